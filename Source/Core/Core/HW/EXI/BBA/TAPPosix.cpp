#include "Core/HW/EXI/BBA/TAP.h"

#include <cstring>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Common/Logging/Log.h"
#include "Common/Network/Socket.h"

namespace ExpansionInterface
{
namespace
{
constexpr int POLL_INTERVAL_MS = 50;
}

struct CEXIETHERNET::TAPNetworkInterface::Device
{
  int handle = -1;
};

CEXIETHERNET::TAPNetworkInterface::TAPNetworkInterface(CEXIETHERNET* adapter)
    : NetworkInterface(adapter), m_device(std::make_unique<Device>())
{
}

CEXIETHERNET::TAPNetworkInterface::~TAPNetworkInterface()
{
  Deactivate();
}

bool CEXIETHERNET::TAPNetworkInterface::IsActive()
{
  return m_device->handle >= 0;
}

// Without the device, or without the right to create an interface, the back end stays inactive.
bool CEXIETHERNET::TAPNetworkInterface::Activate()
{
  if (IsActive())
    return true;

  const int handle = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (handle < 0)
  {
    LOG_ERROR(SP1, "Couldn't open /dev/net/tun, unable to init BBA: {}", Common::StrNetworkError());
    return false;
  }

  ifreq request{};
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::strncpy(request.ifr_name, "Corvane", IFNAMSIZ - 1);
  if (ioctl(handle, TUNSETIFF, &request) < 0)
  {
    LOG_ERROR(SP1, "TUNSETIFF failed: {}", Common::StrNetworkError());
    close(handle);
    return false;
  }
  LOG_INFO(SP1, "BBA initialized with associated tap {}", request.ifr_name);
  m_device->handle = handle;
  return StartReadThread();
}

void CEXIETHERNET::TAPNetworkInterface::Deactivate()
{
  if (!IsActive())
    return;
  m_read_enabled = false;
  m_read_shutdown = true;
  if (m_read_thread.joinable())
    m_read_thread.join();
  close(m_device->handle);
  m_device->handle = -1;
}

bool CEXIETHERNET::TAPNetworkInterface::StartReadThread()
{
  m_read_thread = std::thread(&TAPNetworkInterface::ReadThreadHandler, this);
  return true;
}

bool CEXIETHERNET::TAPNetworkInterface::SendFrame(const u8* frame, u32 size)
{
  if (!IsActive() || write(m_device->handle, frame, size) != ssize_t(size))
  {
    LOG_ERROR(SP1, "WriteFile failed (err={:#x})", errno);
    return false;
  }
  m_adapter->CompleteTransmit();
  return true;
}

void CEXIETHERNET::TAPNetworkInterface::DeliverFrame(u32 size)
{
  if (!m_read_enabled)
    return;
  m_adapter->SetReceiveLength(size);
  m_adapter->ReceiveFrame();
}

void CEXIETHERNET::TAPNetworkInterface::ReadThreadHandler()
{
  while (!m_read_shutdown)
  {
    pollfd descriptor{m_device->handle, POLLIN, 0};
    if (poll(&descriptor, 1, POLL_INTERVAL_MS) <= 0)
      continue;
    const std::span<u8> buffer = m_adapter->GetReceiveBuffer();
    const ssize_t size = read(m_device->handle, buffer.data(), buffer.size());
    if (size < 0)
    {
      LOG_ERROR(SP1, "ReadFile failed (err={:#x})", errno);
      continue;
    }
    DeliverFrame(u32(size));
  }
}
}  // namespace ExpansionInterface

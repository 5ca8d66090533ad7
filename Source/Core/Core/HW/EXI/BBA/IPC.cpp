/*
 * Carries the adapter's frames over a SharedMemoryChannel. Activate connects and starts a reader
 * thread, SendFrame writes from its caller's thread, and the reader passes arrivals to the adapter
 * while receiving is enabled. Two atomic flags let other threads steer the reader.
 */
#include "Core/HW/EXI/BBA/IPC.h"

#include <chrono>

#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Core/HW/EXI/BBA/SharedMemoryChannel.h"

namespace ExpansionInterface
{
namespace
{
constexpr auto RECEIVE_TIMEOUT = std::chrono::milliseconds(50);
constexpr auto SEND_TIMEOUT = std::chrono::milliseconds(3000);
}  // namespace

CEXIETHERNET::IPCNetworkInterface::IPCNetworkInterface(CEXIETHERNET* adapter)
    : NetworkInterface(adapter)
{
}

CEXIETHERNET::IPCNetworkInterface::~IPCNetworkInterface()
{
  Deactivate();
}

// A second software reset finds the channel open, which counts as success.
bool CEXIETHERNET::IPCNetworkInterface::Activate()
{
  if (m_active)
    return true;
  m_channel = SharedMemoryChannel::Connect(CHANNEL_NAME);
  if (!m_channel)
    return false;
  m_read_enabled = false;
  // Cleared before the thread starts, since the flag left set by an earlier Deactivate would end
  // the new reader at once.
  m_read_shutdown = false;
  m_active = true;
  return StartReadThread();
}

void CEXIETHERNET::IPCNetworkInterface::Deactivate()
{
  m_read_enabled = false;
  m_read_shutdown = true;
  // The reader uses m_channel, so it must finish before the channel is reset. It notices the flag
  // once its current receive returns, within about 50 ms when idle.
  if (m_read_thread.joinable())
    m_read_thread.join();
  m_channel.reset();
  m_active = false;
}

bool CEXIETHERNET::IPCNetworkInterface::SendFrame(const u8* frame, u32 size)
{
  if (!m_active)
    return false;
  if (!m_channel->Send({frame, size}, SEND_TIMEOUT))
  {
    LOG_ERROR(SP1, "Failed to send frame");
    return false;
  }
  m_adapter->CompleteTransmit();
  return true;
}

bool CEXIETHERNET::IPCNetworkInterface::StartReadThread()
{
  m_read_thread = std::thread(&IPCNetworkInterface::ReadThreadHandler, this);
  return true;
}

// The channel carries no message beyond the receive buffer's size.
void CEXIETHERNET::IPCNetworkInterface::ReadThreadHandler()
{
  SetCurrentThreadName("BBA IPC Reader");
  while (!m_read_shutdown)
  {
    const std::span<u8> buffer = m_adapter->GetReceiveBuffer();
    const std::size_t size = m_channel->Receive(buffer, RECEIVE_TIMEOUT);
    // Frames that arrive while receiving is off are still taken, then dropped, so this inbox
    // doesn't fill and hold up the senders.
    if (size == 0 || !m_read_enabled)
      continue;
    m_adapter->SetReceiveLength(u32(size));
    m_adapter->ReceiveFrame();
  }
}
}  // namespace ExpansionInterface

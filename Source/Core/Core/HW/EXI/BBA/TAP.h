// The broadband adapter's frames carried unchanged to a virtual network device of the host: a
// TAP-Windows adapter found in the registry, or /dev/net/tun in TAP mode on Linux.

#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "Core/HW/EXI/Devices/Ethernet.h"

namespace ExpansionInterface
{
class CEXIETHERNET::TAPNetworkInterface final : public CEXIETHERNET::NetworkInterface
{
public:
  explicit TAPNetworkInterface(CEXIETHERNET* adapter);
  ~TAPNetworkInterface() override;

  bool Activate() override;
  void Deactivate() override;
  bool IsActive() override;
  bool SendFrame(const u8* frame, u32 size) override;
  bool StartReadThread() override;
  void EnableReceive() override { m_read_enabled = true; }
  void DisableReceive() override { m_read_enabled = false; }

private:
  // What the host's device needs: its handle, and on Windows the records of its overlapped I/O.
  struct Device;

  void ReadThreadHandler();
  void DeliverFrame(u32 size);

  std::thread m_read_thread;
  std::atomic<bool> m_read_enabled = false;
  std::atomic<bool> m_read_shutdown = false;
  std::unique_ptr<Device> m_device;
};
}  // namespace ExpansionInterface

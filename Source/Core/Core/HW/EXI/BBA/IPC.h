// The broadband adapter's frames on a shared-memory channel of the host, which links the
// adapters of several instances of the system: what one sends, all the others receive.

#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "Core/HW/EXI/Devices/Ethernet.h"

namespace ExpansionInterface
{
class SharedMemoryChannel;

class CEXIETHERNET::IPCNetworkInterface final : public CEXIETHERNET::NetworkInterface
{
public:
  static constexpr const char* CHANNEL_NAME = "corvane-emu-bba-ipc";

  explicit IPCNetworkInterface(CEXIETHERNET* adapter);
  ~IPCNetworkInterface() override;

  bool Activate() override;
  void Deactivate() override;
  bool IsActive() override { return m_active; }
  bool SendFrame(const u8* frame, u32 size) override;
  bool StartReadThread() override;
  void EnableReceive() override { m_read_enabled = true; }
  void DisableReceive() override { m_read_enabled = false; }

private:
  void ReadThreadHandler();

  bool m_active = false;
  std::unique_ptr<SharedMemoryChannel> m_channel;
  std::thread m_read_thread;
  std::atomic<bool> m_read_enabled = false;
  std::atomic<bool> m_read_shutdown = false;
};
}  // namespace ExpansionInterface

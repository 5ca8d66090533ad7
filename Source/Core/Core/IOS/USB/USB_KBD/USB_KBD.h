// "/dev/usb/kbd": a USB keyboard made of the host's, for the IOS versions that have one. Every IOS
// update polls the host's keys and queues a 16-byte message of the keys that went down and the
// modifiers held; each ioctl of the guest takes the oldest.

#pragma once

#include <array>
#include <deque>
#include <optional>

#include "Common/CommonTypes.h"
#include "Core/IOS/Device.h"

namespace IOS::HLE
{
class USB_KBD final : public Device
{
public:
  struct Message
  {
    static constexpr u32 KEY_EVENT = 2;

    u8 modifiers = 0;
    std::array<u8, 6> keys{};

    // As the guest reads it.
    std::array<u8, 16> Bytes() const;
  };

  enum class Layout : s32
  {
    Qwerty = 0,
    Azerty = 1,
  };

  USB_KBD(EmulationKernel& ios, const std::string& device_name);

  std::optional<IPCReply> Open(const OpenRequest& request) override;
  std::optional<IPCReply> Write(const ReadWriteRequest& request) override;
  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;
  void Update() override;

  size_t QueuedMessages() const { return m_queue.size(); }

private:
  bool IsWorking() const;

  std::deque<Message> m_queue;
  std::array<bool, 256> m_old_key_state{};
  u8 m_old_modifiers = 0;
  s32 m_layout = 0;
};
}  // namespace IOS::HLE

// "/dev/stm/eventhook": the guest leaves one request here, and it is answered when the console's
// reset or power button is pressed.

#pragma once

#include <optional>

#include "Core/IOS/Device.h"

namespace IOS::HLE
{
enum STMEvent : u32
{
  STM_EVENT_RESET = 0x0002'0000,
  STM_EVENT_POWER = 0x0000'0800,
};

class STMEventHookDevice final : public Device
{
public:
  // The one request that the device takes: register the hook.
  static constexpr u32 IOCTL_STM_EVENTHOOK = 0x1000;

  using Device::Device;

  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;
  std::optional<IPCReply> Close(u32 fd) override;
  void DoState(PointerWrap& p) override;

  bool HasHookInstalled() const { return m_event_hook_request != 0; }
  void ResetButton() { TriggerEvent(STM_EVENT_RESET); }
  void PowerButton() { TriggerEvent(STM_EVENT_POWER); }

private:
  void TriggerEvent(STMEvent event);

  // The address of the pending request's block, or 0.
  u32 m_event_hook_request = 0;
};
}  // namespace IOS::HLE

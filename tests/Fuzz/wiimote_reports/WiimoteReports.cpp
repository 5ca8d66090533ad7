// A guest's output reports to an emulated Wii Remote, as the Bluetooth link hands them over: the
// first byte chooses the attachment and MotionPlus, then each report is a length byte and its
// bytes, with one update of the remote after each.

#include "Core/HW/WiimoteEmu/Wiimote.h"
#include "Fuzz/Support/FuzzInput.h"
#include "InputCommon/ControllerEmu/Groups/Attachments.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  Fuzz::IgnoreAlerts();
  static WiimoteEmu::Wiimote remote(0);
  if (size == 0)
    return 0;

  auto& attachments = static_cast<ControllerEmu::Attachments&>(
      *remote.GetWiimoteGroup(WiimoteEmu::WiimoteGroup::Attachments));
  attachments.SetSelectedAttachment(u32(data[0] % 10));
  remote.Reset();
  u32 received = 0;
  remote.SetInterruptCallback([&received](u8, const u8* report, u32 bytes) {
    received += bytes != 0 ? report[bytes - 1] : 0;
  });

  std::size_t at = 1;
  while (at < size)
  {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    remote.SendOutputReport(data + at + 1, u32(length));
    at += 1 + length;
    WiimoteEmu::DesiredState state;
    remote.PrepareInput(&state, WiimoteCommon::SensorBarState::Enabled);
    state.has_motion_plus = (data[0] & 0x80) != 0;
    remote.Update(state);
  }
  remote.SetInterruptCallback({});
  return 0;
}

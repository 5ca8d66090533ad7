// What one update of the Bluetooth link's input step costs for four emulated Wii Remotes, each with
// MotionPlus and an attachment behind it, reporting buttons, motion, the camera and the extension.

#include <array>
#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "Core/HW/WiimoteEmu/Extension/Extension.h"
#include "Core/HW/WiimoteEmu/Wiimote.h"
#include "InputCommon/ControllerEmu/Groups/Attachments.h"
#include "Support/AllocationCount.h"

namespace
{
constexpr std::array ATTACHMENTS = {
    WiimoteEmu::ExtensionNumber::Nunchuk, WiimoteEmu::ExtensionNumber::Classic,
    WiimoteEmu::ExtensionNumber::Guitar, WiimoteEmu::ExtensionNumber::Drums};

void Send(WiimoteEmu::Wiimote& remote, std::initializer_list<u8> report)
{
  remote.SendOutputReport(std::data(report), u32(report.size()));
}

void FourRemotes(benchmark::State& state)
{
  std::array<std::unique_ptr<WiimoteEmu::Wiimote>, ATTACHMENTS.size()> remotes;
  u64 bytes_sent = 0;
  for (std::size_t i = 0; i < remotes.size(); ++i)
  {
    remotes[i] = std::make_unique<WiimoteEmu::Wiimote>(unsigned(i));
    WiimoteEmu::Wiimote& remote = *remotes[i];
    static_cast<ControllerEmu::Attachments&>(
        *remote.GetWiimoteGroup(WiimoteEmu::WiimoteGroup::Attachments))
        .SetSelectedAttachment(u32(ATTACHMENTS[i]));
    remote.SetInterruptCallback([&bytes_sent](u8, const u8*, u32 size) { bytes_sent += size; });
    remote.Reset();
    // The camera in its basic mode, tracking, and the data report with everything in it.
    Send(remote, {0x13, 0x04});
    Send(remote,
         {0x16, 0x04, 0xB0, 0x00, 0x30, 0x01, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Send(remote,
         {0x16, 0x04, 0xB0, 0x00, 0x33, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }

  const auto update = [&] {
    for (const auto& remote : remotes)
    {
      WiimoteEmu::DesiredState desired;
      remote->PrepareInput(&desired, WiimoteCommon::SensorBarState::Enabled);
      remote->Update(desired);
    }
  };
  // Past the attaching of MotionPlus and of the extension behind it.
  for (int i = 0; i < 8; ++i)
    update();
  for (const auto& remote : remotes)
    Send(*remote, {0x12, 0x00, 0x37});
  bytes_sent = 0;

  const u64 allocations_before = Support::CountAllocationsOfThisThread();
  for (auto _ : state)
    update();
  const u64 allocations = Support::CountAllocationsOfThisThread() - allocations_before;
  if (bytes_sent != u64(state.iterations()) * remotes.size() * 22)
    state.SkipWithError("not every update sent its data report");
  for (const auto& remote : remotes)
  {
    if (!remote->IsMotionPlusAttached() || remote->GetActiveExtension() == 0)
      state.SkipWithError("an attachment is missing");
  }
  state.SetLabel(fmt::format("{} allocations, {} bytes reported", allocations, bytes_sent));
}
BENCHMARK(FourRemotes)->Name("wiimote update/four remotes with extensions");
}  // namespace

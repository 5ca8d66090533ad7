// An emulated Wii Remote of the running controller glue, with the reports that it sends kept for
// the test, and its Wii root in a scratch folder.

#pragma once

#include <initializer_list>
#include <vector>

#include "Common/UserPaths.h"
#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/WiimoteEmu/Extension/Extension.h"
#include "Core/HW/WiimoteEmu/Wiimote.h"
#include "InputCommon/ControllerEmu/Groups/Attachments.h"
#include "InputCommon/InputFixture.h"

using Report = std::vector<u8>;

class RemoteFixture : public InputFixture
{
protected:
  RemoteFixture()
  {
    File::SetUserPath(UserPathIndex::SessionWiiRootDir, m_wii_root.Path());
    remote.SetInterruptCallback([this](u8 hid_type, const u8* data, u32 size) {
      EXPECT_EQ(hid_type, 0xA1);
      reports.emplace_back(data, data + size);
    });
    remote.SetDefaultDevice("Test/0/Fake");
  }

  ~RemoteFixture() override { remote.SetInterruptCallback({}); }

  // A plain value for a setting of one of the remote's groups.
  void SetSetting(WiimoteEmu::WiimoteGroup group, std::string_view name, std::string_view value)
  {
    for (const auto& setting : remote.GetWiimoteGroup(group)->GetSettings())
    {
      if (setting->GetDetails().ini_name == name)
      {
        setting->GetInputReference().SetExpression(std::string(value));
        setting->FoldLiteralExpression();
        return;
      }
    }
    ADD_FAILURE() << "no setting " << name;
  }

  // The extension chosen, with or without MotionPlus.
  void Choose(WiimoteEmu::ExtensionNumber extension, bool motion_plus = false)
  {
    auto& attachments = static_cast<ControllerEmu::Attachments&>(
        *remote.GetWiimoteGroup(WiimoteEmu::WiimoteGroup::Attachments));
    attachments.SetSelectedAttachment(u32(extension));
    SetSetting(WiimoteEmu::WiimoteGroup::Attachments, "Attach MotionPlus", motion_plus ? "1" : "0");
  }

  void Send(std::initializer_list<u8> report)
  {
    remote.SendOutputReport(std::data(report), u32(report.size()));
  }
  void Send(const Report& report) { remote.SendOutputReport(report.data(), u32(report.size())); }

  // One update of the Bluetooth link.
  WiimoteEmu::DesiredState Step()
  {
    WiimoteEmu::DesiredState state;
    remote.PrepareInput(&state, WiimoteCommon::SensorBarState::Enabled);
    remote.Update(state);
    return state;
  }

  // Steps until the attachments have settled and reporting runs in `mode`.
  void Settle(u8 mode = 0x30)
  {
    for (int i = 0; i < 4; ++i)
      Step();
    Send({0x12, 0x00, mode});
    reports.clear();
  }

  std::vector<Report> TakeReports() { return std::exchange(reports, {}); }

  Support::ScratchFolder m_wii_root;
  WiimoteEmu::Wiimote& remote = *Wiimote::GetEmulatedWiimote(0);
  std::vector<Report> reports;
};

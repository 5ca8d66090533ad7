// The GameCube controller, and the Game Boy Advance that can take its place.

#pragma once

#include "InputCommon/ControllerEmu/EmulatedController.h"
#include "InputCommon/ControllerEmu/Groups/AnalogStick.h"
#include "InputCommon/ControllerEmu/Groups/Buttons.h"
#include "InputCommon/ControllerEmu/Groups/Triggers.h"
#include "InputCommon/GCPadStatus.h"

// The group members are references to what AddGroup returned in the constructor. Moving a
// declaration changes the order in which the groups are created.
class GCPad final : public ControllerEmu::EmulatedController
{
public:
  explicit GCPad(int port);

  std::string GetName() const override;
  InputConfig* GetConfig() const override;
  void LoadDefaults(const ControllerInterface& host) override;

  GCPadStatus GetInput() const;
  bool GetMicButton() const;
  // Drives the rumble motor.
  void SetOutput(double strength);

private:
  // GetInput calls this with the state lock held.
  bool IsConnected() const;

  // Counts from zero; the name shown is one higher, so port 0 is "GCPad1".
  int m_port;
  ControllerEmu::Buttons& m_buttons;
  ControllerEmu::AnalogStick& m_main_stick;
  ControllerEmu::AnalogStick& m_c_stick;
  ControllerEmu::MixedTriggers& m_triggers;
  ControllerEmu::Buttons& m_dpad;
  ControllerEmu::Buttons& m_arcade_switches;
  ControllerEmu::Buttons& m_microphone;
  ControllerEmu::ControlGroup& m_rumble;
  // Off by default, in which case the default device or an input override decides the connection.
  ControllerEmu::SettingValue<bool> m_always_connected;
};

// Reports through the same status type as GCPad, but keeps its bindings in a separate
// configuration, Pad::GetGBAConfig.
class GBAPad final : public ControllerEmu::EmulatedController
{
public:
  explicit GBAPad(int port);

  std::string GetName() const override;
  InputConfig* GetConfig() const override;
  void LoadDefaults(const ControllerInterface& host) override;

  GCPadStatus GetInput() const;

private:
  int m_port;
  ControllerEmu::Buttons& m_buttons;
  ControllerEmu::Buttons& m_dpad;
};

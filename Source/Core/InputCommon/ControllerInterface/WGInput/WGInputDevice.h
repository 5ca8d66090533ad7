// One Windows.Gaming.Input raw game controller as a host device. Its buttons and switches are read
// raw; a gamepad's sticks and triggers come from the gamepad reading in place of raw axes, and its
// four motors are its outputs. Haptic feedback and the battery are offered where the controller has
// them.

#pragma once

#include <string>
#include <vector>

#include "InputCommon/ControllerInterface/Device.h"
#include "InputCommon/ControllerInterface/WGInput/ControllerRuntime.h"

namespace ciface::WGInput
{
constexpr std::string_view SOURCE = "WGInput";

class Device final : public Core::Device
{
public:
  // The waveforms name the haptic feedback; the first device to have any builds the names from them
  // for the whole process.
  Device(std::string name, ComPtr<IRawGameController> raw_controller, ComPtr<IGamepad> gamepad,
         IKnownSimpleHapticsControllerWaveformsStatics* waveforms);

  std::string GetName() const override { return m_name; }
  std::string GetSource() const override { return std::string(SOURCE); }
  Core::RefreshStatus UpdateInput() override;
  s32 GetSortPriority() const override { return -1; }

  IRawGameController* GetRawController() const { return m_raw_controller.Get(); }

private:
  void AddButtons();
  void AddGamepadControls();
  void AddAxes();
  void AddSwitches();
  void AddHaptics(IKnownSimpleHapticsControllerWaveformsStatics* waveforms);
  bool UpdateBatteryLevel();

  std::string m_name;
  ComPtr<IRawGameController> m_raw_controller;
  std::vector<boolean> m_buttons;
  std::vector<SwitchPosition> m_switches;
  std::vector<double> m_axes;
  ComPtr<IGamepad> m_gamepad;
  GamepadReading m_gamepad_reading{};
  GamepadVibration m_vibration{};
  ComPtr<IGameControllerBatteryInfo> m_battery_info;
  double m_battery_level = 0;
};
}  // namespace ciface::WGInput

// The Nunchuk: a stick, the C and Z buttons and an accelerometer of its own.

#pragma once

#include "Core/HW/WiimoteEmu/Dynamics.h"
#include "Core/HW/WiimoteEmu/Extension/Extension.h"

namespace ControllerEmu
{
class AnalogStick;
class Buttons;
class IMUAccelerometer;
class MixedTriggers;
class Shake;
class Swing;
class Tilt;
}  // namespace ControllerEmu

namespace WiimoteEmu
{
class Nunchuk final : public CipherExtension
{
public:
  // Zero-g and one-g counts of its accelerometer.
  static constexpr u16 ACCEL_ZERO_G = 512;
  static constexpr u16 ACCEL_ONE_G = 716;

  Nunchuk();

  void LoadDefaults() override;
  void Reset() override;
  void DoState(PointerWrap& p) override;
  void ComputeDesiredState(DesiredExtensionState* state) override;
  void ApplyDesiredState(const DesiredExtensionState& state) override;

private:
  ControllerEmu::Buttons* m_buttons;
  ControllerEmu::AnalogStick* m_stick;
  ControllerEmu::Shake* m_shake;
  ControllerEmu::Tilt* m_tilt;
  ControllerEmu::Swing* m_swing;
  ControllerEmu::IMUAccelerometer* m_imu_accelerometer;

  BodyMotion m_swing_state{};
  AngularMotion m_tilt_state{};
  EulerRotation<2> m_body_rotation;
  LinearMotion m_shake_state{};
};

// Two sticks, analog and digital shoulder triggers and fifteen buttons.
class Classic final : public CipherExtension
{
public:
  Classic();

  void Reset() override;
  void ComputeDesiredState(DesiredExtensionState* state) override;
  void ApplyDesiredState(const DesiredExtensionState& state) override;

private:
  ControllerEmu::Buttons* m_buttons;
  ControllerEmu::AnalogStick* m_left_stick;
  ControllerEmu::AnalogStick* m_right_stick;
  ControllerEmu::MixedTriggers* m_triggers;
  ControllerEmu::Buttons* m_dpad;
};

// A stick coordinate from -1 to 1 as a count from 0 to positive + negative.
u8 StickCount(double value, int positive, int negative);
}  // namespace WiimoteEmu

// Movements of a motion controller that are made with sticks and buttons. The groups give only
// targets and limits; the controller simulates the motion. Angles are given in radians and lengths
// in metres.

#pragma once

#include "InputCommon/ControllerEmu/ReshapableInput.h"

namespace ControllerEmu
{
// Its position is a fraction of a half turn.
class Tilt final : public ReshapableInput
{
public:
  explicit Tilt(const std::string& name);

  double GetMaxRotationalVelocity() const;

  double GetGateRadiusAtAngle(double angle) const override;
  double GetDefaultInputRadiusAtAngle(double angle) const override;
  const Control* GetModifierInput() const override { return &GetControls()[FIRST_OTHER_CONTROL]; }

private:
  SettingValue<double> m_angle;
  SettingValue<double> m_velocity;
  // The gate's shape; its size follows the angle setting.
  SquareStickGate m_square{1.0};
};

class Swing final : public ReshapableInput
{
public:
  explicit Swing(const std::string& name);

  // To the right, up and forward.
  Vec3f GetState(bool adjusted = true) const;
  double GetMaxDistance() const { return m_distance.GetValue() / 100; }
  double GetSpeed() const { return m_speed.GetValue(); }
  double GetReturnSpeed() const { return m_return_speed.GetValue(); }
  double GetTwistAngle() const;

  double GetGateRadiusAtAngle(double) const override { return GetMaxDistance(); }
  double GetDefaultInputRadiusAtAngle(double) const override { return 1.0; }

private:
  SettingValue<double> m_distance;
  SettingValue<double> m_speed;
  SettingValue<double> m_return_speed;
  SettingValue<double> m_angle;
};

class Shake final : public ControlGroup
{
public:
  Shake(const std::string& name, double default_intensity_factor);

  Vec3f GetState(bool adjusted = true) const;
  double GetIntensity() const { return m_intensity.GetValue() / 100; }
  double GetFrequency() const { return m_frequency.GetValue(); }

private:
  SettingValue<double> m_deadzone;
  SettingValue<double> m_intensity;
  SettingValue<double> m_frequency;
};
}  // namespace ControllerEmu

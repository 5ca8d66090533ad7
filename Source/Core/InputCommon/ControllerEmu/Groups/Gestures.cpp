/*
 * Turns stick and button inputs into targets for tilting, swinging and shaking, and converts the
 * limits from the units of the settings. Tilt and Swing pass their two-axis position through
 * ReshapableInput, which calls back into the radius functions to learn how far the stick reaches
 * and how far the result may go. Shake has no gate and only takes a dead zone off each axis.
 */
#include "InputCommon/ControllerEmu/Groups/Gestures.h"

#include "InputCommon/ControlState.h"

namespace ControllerEmu
{
Tilt::Tilt(const std::string& name) : ReshapableInput(name, name, GroupType::Tilt)
{
  AddInputs(Translatability::Translate, {"Forward", "Backward", "Left", "Right", "Modifier"});
  AddSetting(m_angle, {"Angle", "°", "Maximum tilt angle."}, 85, 0, 180);
  AddSetting(m_velocity,
             {"Velocity", "Hz", "Peak angular velocity (measured in turns per second)."}, 7, 1, 50);
}

double Tilt::GetMaxRotationalVelocity() const
{
  return m_velocity.GetValue() * ciface::FULL_TURN;
}

double Tilt::GetGateRadiusAtAngle(double angle) const
{
  // The default of 85 degrees gives 85 / 180, about 0.47 of a half turn.
  return m_square.GetRadiusAtAngle(angle, m_angle.GetValue() / 180);
}

double Tilt::GetDefaultInputRadiusAtAngle(double angle) const
{
  // Input is measured against the full gate, whatever the angle setting. With the gate's radius
  // here too, the two radii would cancel out in Reshape and, without a dead zone, the setting
  // would not limit the tilt.
  return m_square.GetRadiusAtAngle(angle);
}

Swing::Swing(const std::string& name) : ReshapableInput(name, name, GroupType::Swing)
{
  AddInputs(Translatability::Translate, {"Up", "Down", "Left", "Right", "Forward", "Backward"});
  AddSetting(m_distance, {"Distance", "cm", "Distance of travel from neutral position."}, 50, 1,
             100);
  AddSetting(m_speed, {"Speed", "m/s", "Peak velocity of outward swing movements."}, 16, 1, 40);
  AddSetting(m_return_speed,
             {"Return Speed", "m/s", "Peak velocity of movements to neutral position."}, 2, 1, 40);
  AddSetting(m_angle, {"Angle", "°", "Rotation applied at extremities of swing."}, 90, 1, 180);
}

Vec3f Swing::GetState(bool adjusted) const
{
  constexpr std::size_t FORWARD = FIRST_OTHER_CONTROL;
  constexpr std::size_t BACKWARD = FORWARD + 1;

  const Vec2d sideways = GetReshapableState(adjusted);
  double forward = ReadAxis(FORWARD, BACKWARD);
  // Reshape has already scaled the sideways part by the gate, but forward bypasses it and gets its
  // dead zone and distance here: full input at 50 cm gives 0.5.
  if (adjusted)
    forward = GetMaxDistance() * ciface::ApplyDeadzone(forward, GetDeadzonePercentage());
  return {float(sideways.x), float(sideways.y), float(forward)};
}

double Swing::GetTwistAngle() const
{
  return ciface::DegreesToRadians(m_angle.GetValue());
}

Shake::Shake(const std::string& name, double default_intensity_factor)
    : ControlGroup(name, GroupType::Shake)
{
  AddInputs(Translatability::Translate, {"X", "Y", "Z"});
  AddDeadzoneSetting(m_deadzone, 50);
  AddSetting(m_intensity, {"Intensity", "cm", "Total travel distance."},
             10 * default_intensity_factor, -50, 50);
  AddSetting(m_frequency, {"Frequency", "Hz", "Number of shakes per second."}, 6, 1, 20);
}

Vec3f Shake::GetState(bool adjusted) const
{
  const auto read = [&](std::size_t axis) {
    const float state = float(Read(axis));
    return adjusted ? ciface::ApplyDeadzone(state, float(m_deadzone.GetValue() / 100)) : state;
  };
  return {read(0), read(1), read(2)};
}
}  // namespace ControllerEmu

// The ways in which a motion controller can be pointed at the screen. Angles are given in radians
// and lengths in metres.

#pragma once

#include "InputCommon/ControllerEmu/ReshapableInput.h"
#include "InputCommon/InputClock.h"

namespace ControllerEmu
{
// A pointer that a mouse places, or that a stick moves.
class Cursor final : public ReshapableInput
{
public:
  struct StateData
  {
    bool IsVisible() const { return !std::isnan(x); }

    double x = 0;
    double y = 0;
  };

  Cursor(std::string name, std::string ui_name);

  // Only an adjusted read moves the cursor.
  StateData GetState(bool adjusted, const InputOverrideFunction& override_function = nullptr);
  double GetTotalYaw() const;
  double GetTotalPitch() const;
  double GetVerticalOffset() const { return m_vertical_offset.GetValue() / 100; }

  double GetGateRadiusAtAngle(double angle) const override;

private:
  using Milliseconds = std::chrono::milliseconds;
  static constexpr Milliseconds AUTO_HIDE_DELAY{2500};

  Vec2d Update(Vec2d input);
  Vec2d Move(Vec2d input, Milliseconds elapsed) const;

  SettingValue<double> m_vertical_offset;
  SettingValue<double> m_total_yaw;
  SettingValue<double> m_total_pitch;
  SettingValue<bool> m_relative_input;
  SettingValue<bool> m_auto_hide;

  SquareStickGate m_gate{1.0};
  Vec2d m_position;
  Milliseconds m_time_until_hidden = AUTO_HIDE_DELAY;
  ciface::InputClock::TimePoint m_last_update = ciface::InputClock::Now();
};

// The settings of a pointer that follows the motion sensors.
class IMUCursor final : public ControlGroup
{
public:
  IMUCursor(std::string name, std::string ui_name);

  double GetTotalYaw() const;
  double GetAccelerometerWeight() const { return m_accelerometer_influence.GetValue() / 100; }

private:
  SettingValue<double> m_total_yaw;
  SettingValue<double> m_accelerometer_influence;
};

// The four points of light that a real infrared camera sees.
class IRPassthrough final : public ControlGroup
{
public:
  static constexpr std::size_t OBJECT_COUNT = 4;

  IRPassthrough(std::string name, std::string ui_name);

  double GetObjectPositionX(std::size_t object) const { return Read(3 * object); }
  double GetObjectPositionY(std::size_t object) const { return Read(3 * object + 1); }
  double GetObjectSize(std::size_t object) const { return Read(3 * object + 2); }
};
}  // namespace ControllerEmu

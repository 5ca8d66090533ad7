/*
 * Works out where a motion controller points. Cursor keeps its position, a countdown and the time
 * of the last update between reads: an adjusted read goes through Update, which has Move place the
 * cursor and then decides whether it shows. A hidden cursor is reported as NaN, and overrides are
 * applied last, without changing the stored position. The other two groups supply settings and raw
 * inputs.
 */
#include "InputCommon/ControllerEmu/Groups/Pointing.h"

#include <limits>
#include <utility>

#include <fmt/core.h>

#include "InputCommon/ControlState.h"

namespace ControllerEmu
{
namespace
{
using ciface::DegreesToRadians;
using ciface::RoundsToPressed;

enum CursorControl
{
  HIDE = 4,
  RECENTER,
  RELATIVE_INPUT_HOLD,
};

// Full input takes the cursor from the center to an edge in 1 / 0.002 = 500 ms.
constexpr double STEP_PER_MILLISECOND = 0.002;
constexpr double SMALLEST_MOVEMENT = 0.001;
constexpr Vec2d HIDDEN{std::numeric_limits<double>::quiet_NaN(), 0};
}  // namespace

Cursor::Cursor(std::string name, std::string ui_name)
    : ReshapableInput(std::move(name), std::move(ui_name), GroupType::Cursor)
{
  AddInputs(Translatability::Translate,
            {"Up", "Down", "Left", "Right", "Hide", "Recenter", "Relative Input Hold"});
  AddSetting(m_vertical_offset, {"Vertical Offset", "cm"}, 10, -100, 100);
  AddSetting(m_total_yaw, {"Total Yaw", "°", "Total rotation about the yaw axis."}, 25, 0, 360);
  AddSetting(m_total_pitch, {"Total Pitch", "°", "Total rotation about the pitch axis."}, 20, 0,
             360);
  AddSetting(m_relative_input, {"Relative Input"}, false);
  AddSetting(m_auto_hide, {"Auto-Hide"}, false);
}

Cursor::StateData Cursor::GetState(bool adjusted, const InputOverrideFunction& override_function)
{
  const Vec2d input = GetReshapableState(adjusted);
  const Vec2d position = OverridePosition(override_function, adjusted ? Update(input) : input);
  return {position.x, position.y};
}

Vec2d Cursor::Update(Vec2d input)
{
  const auto now = ciface::InputClock::Now();
  // The time is stored in absolute mode too, so a change to relative mode does not begin with one
  // large step.
  const auto elapsed = duration_cast<Milliseconds>(now - std::exchange(m_last_update, now));

  // Move runs before the exchange and so still reads the old m_position.
  const Vec2d previous = std::exchange(m_position, Move(input, elapsed));
  const Vec2d movement = m_position - previous;
  const bool moved = std::max(std::abs(movement.x), std::abs(movement.y)) > SMALLEST_MOVEMENT;
  // The subtraction is capped at what remains, so that the countdown ends at exactly 0, which is
  // tested below: 100 ms left less 300 ms elapsed gives 0, not -200.
  if (!m_auto_hide.GetValue() || moved)
    m_time_until_hidden = AUTO_HIDE_DELAY;
  else
    m_time_until_hidden -= std::min(m_time_until_hidden, elapsed);

  const bool visible = m_time_until_hidden.count() != 0 && ControlReference::GetInputGate() &&
                       !RoundsToPressed(Read(HIDE));
  return visible ? m_position : HIDDEN;
}

// Holding the button selects the mode that the setting does not.
Vec2d Cursor::Move(Vec2d input, Milliseconds elapsed) const
{
  const bool relative = m_relative_input.GetValue();
  // Equal values mean absolute mode: setting off and button up, or setting on and button held. The
  // input is then itself the position, and Recenter has no effect.
  if (relative == RoundsToPressed(Read(RELATIVE_INPUT_HOLD)))
    return input;
  if (RoundsToPressed(Read(RECENTER)))
    return {};

  const Vec2d moved = m_position + input * (elapsed.count() * STEP_PER_MILLISECOND);
  return {std::clamp(moved.x, -1.0, 1.0), std::clamp(moved.y, -1.0, 1.0)};
}

double Cursor::GetTotalYaw() const
{
  return DegreesToRadians(m_total_yaw.GetValue());
}

double Cursor::GetTotalPitch() const
{
  return DegreesToRadians(m_total_pitch.GetValue());
}

double Cursor::GetGateRadiusAtAngle(double angle) const
{
  return m_gate.GetRadiusAtAngle(angle);
}

IMUCursor::IMUCursor(std::string name, std::string ui_name)
    : ControlGroup(std::move(name), std::move(ui_name), GroupType::IMUCursor, DefaultValue::Enabled)
{
  AddInputNamed(Translatability::Translate, "Recenter");
  AddSetting(m_total_yaw, {"Total Yaw", "°", "Clamping of rotation about the yaw axis."}, 25, 0,
             360);
  AddSetting(m_accelerometer_influence,
             {"Accelerometer Influence", "%",
              "Influence of accelerometer data on pitch and roll. Higher values will reduce drift "
              "at the cost of noise. Consider values between 1% and 3%."},
             2, 0, 100);
}

double IMUCursor::GetTotalYaw() const
{
  return DegreesToRadians(m_total_yaw.GetValue());
}

IRPassthrough::IRPassthrough(std::string name, std::string ui_name)
    : ControlGroup(std::move(name), std::move(ui_name), GroupType::IRPassthrough,
                   DefaultValue::Disabled)
{
  // The getters' 3 * object + n relies on this order. Names count from 1 and getters from 0:
  // "Object 2 Y" is input 4, read with object 1.
  for (std::size_t object = 1; object <= OBJECT_COUNT; ++object)
  {
    for (const char* property : {"X", "Y", "Size"})
      AddInputNamed(Translatability::Translate, fmt::format("Object {} {}", object, property));
  }
}
}  // namespace ControllerEmu

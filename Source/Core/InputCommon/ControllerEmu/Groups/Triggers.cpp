/*
 * Reads analog inputs, takes off the dead zone, lets an override replace the result and only then
 * limits it, so that overridden values are limited too. MixedTriggers also derives a digital click
 * from the first half of its inputs, while Triggers keeps its results in a member that the
 * returned span points into.
 */
#include "InputCommon/ControllerEmu/Groups/Triggers.h"

#include "InputCommon/ControlState.h"

namespace ControllerEmu
{
using ciface::ApplyDeadzone;

MixedTriggers::MixedTriggers(const std::string& name) : ControlGroup(name, GroupType::MixedTriggers)
{
  AddDeadzoneSetting(m_deadzone, 25);
  AddSetting(m_threshold, {"Threshold", "%", "Input strength required for activation."}, 90, 1,
             100);
}

void MixedTriggers::GetState(u16& bits, std::span<const u16> masks, std::span<double> analog,
                             const InputOverrideFunction& override_function, bool adjusted) const
{
  const double threshold = m_threshold.GetValue() / 100;
  const double deadzone = adjusted ? m_deadzone.GetValue() / 100 : 0.0;
  const std::vector<Control>& controls = GetControls();
  // With two triggers the inputs are button, button, analog, analog, so input 0 pairs with 2 and 1
  // with 3.
  const std::size_t count = controls.size() / 2;

  for (std::size_t i = 0; i < count; ++i)
  {
    // The threshold applies to the strength left after the dead zone.
    const bool clicked = ApplyDeadzone(Read(i), deadzone) >= threshold;
    const double travel = ApplyDeadzone(Read(count + i), deadzone);

    if (ciface::RoundsToPressed(Override(override_function, controls[i].name, clicked)))
      bits |= masks[i];
    // A click counts as full travel, so a trigger bound only to a button still reports 1. The
    // click is taken before its own override, which therefore changes the bit alone.
    analog[i] = std::min(
        Override(override_function, controls[count + i].name, clicked ? 1.0 : travel), 1.0);
  }
}

Triggers::Triggers(const std::string& name) : ControlGroup(name, GroupType::Triggers)
{
  AddDeadzoneSetting(m_deadzone, 50);
}

std::span<const double> Triggers::GetState(const InputOverrideFunction& override_function)
{
  const double deadzone = m_deadzone.GetValue() / 100;
  m_state.clear();
  for (const Control& control : GetControls())
  {
    const double travel = ApplyDeadzone(control.GetState(), deadzone);
    m_state.push_back(std::min(Override(override_function, control.name, travel), 1.0));
  }
  return m_state;
}

Slider::Slider(std::string name, std::string ui_name)
    : ControlGroup(std::move(name), std::move(ui_name), GroupType::Slider)
{
  AddInputs(Translatability::Translate, {"Left", "Right"});
  AddDeadzoneSetting(m_deadzone, 50);
}

double Slider::GetState(const InputOverrideFunction& override_function) const
{
  enum
  {
    LEFT,
    RIGHT,
  };
  const double position = ApplyDeadzone(ReadAxis(RIGHT, LEFT), m_deadzone.GetValue() / 100);
  return std::clamp(Override(override_function, "X", position), -1.0, 1.0);
}
}  // namespace ControllerEmu

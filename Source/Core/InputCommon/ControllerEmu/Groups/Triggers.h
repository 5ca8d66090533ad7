// Groups of analog inputs that move along one line.

#pragma once

#include <span>

#include "InputCommon/ControllerEmu/ControlGroup.h"

namespace ControllerEmu
{
// Analog triggers that click a button at the end of their travel. The owner adds the buttons of all
// triggers first, and then their analog inputs in the same order.
class MixedTriggers final : public ControlGroup
{
public:
  explicit MixedTriggers(const std::string& name);

  // Adds to `bits` the masks of the triggers that click. Without `adjusted` there is no dead zone.
  void GetState(u16& bits, std::span<const u16> masks, std::span<double> analog,
                const InputOverrideFunction& override_function = nullptr,
                bool adjusted = true) const;

private:
  SettingValue<double> m_threshold;
  SettingValue<double> m_deadzone;
};

// The owner adds one input for each trigger.
class Triggers final : public ControlGroup
{
public:
  explicit Triggers(const std::string& name);

  // Valid until the next call.
  std::span<const double> GetState(const InputOverrideFunction& override_function = nullptr);

private:
  SettingValue<double> m_deadzone;
  std::vector<double> m_state;
};

class Slider final : public ControlGroup
{
public:
  explicit Slider(const std::string& name) : Slider(name, name) {}
  Slider(std::string name, std::string ui_name);

  // From -1 to 1.
  double GetState(const InputOverrideFunction& override_function = nullptr) const;

private:
  SettingValue<double> m_deadzone;
};
}  // namespace ControllerEmu

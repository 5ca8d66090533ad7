// Groups of digital inputs. Their owners add the inputs.

#pragma once

#include <span>

#include "InputCommon/ControllerEmu/ControlGroup.h"

namespace ControllerEmu
{
class Buttons : public ControlGroup
{
public:
  explicit Buttons(const std::string& name) : ControlGroup(name, GroupType::Buttons) {}

  // Adds to `bits` the masks of the pressed inputs. There is one mask for each input.
  void GetState(u16& bits, std::span<const u16> masks,
                const InputOverrideFunction& override_function = nullptr) const;
};

// Buttons that switch options, either with each press or for as long as they are held.
class ToggleButtons final : public Buttons
{
public:
  using Buttons::Buttons;

  void AddInput(std::string_view name, bool toggle);
  void UpdateState();
  const std::vector<bool>& GetActiveStates() const { return m_active; }

private:
  std::vector<bool> m_was_pressed;
  std::vector<bool> m_toggles;
  std::vector<bool> m_active;
};
}  // namespace ControllerEmu

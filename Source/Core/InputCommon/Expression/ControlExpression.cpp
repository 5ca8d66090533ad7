/*
 * Evaluates single controls and hotkey combinations, and keeps a plain binding quiet while a
 * combination uses its input. Bind resolves names to a device's inputs and outputs, and Evaluate
 * then reads them. A combination whose modifiers are held joins one chain shared by all
 * expressions, and each plain control consults that chain before it reports a value. Since joining
 * and leaving happen inside Evaluate, combinations have to be evaluated regularly for suppression
 * to follow the keys.
 */
#include "InputCommon/Expression/ControlExpression.h"

#include <algorithm>
#include <utility>

#include "InputCommon/ControlState.h"

namespace ciface::ExpressionParser
{
using Input = Core::Device::Input;

// The combinations of all controllers whose modifiers are held. They are chained through
// themselves, so that pressing one allocates nothing, and what they suppress is read from their
// present bindings, so that a rebinding leaves nothing behind.
class HotkeySuppressions
{
public:
  void Hold(HotkeyComboExpression& combo)
  {
    // Holding again is harmless. Linking a combination twice would close the chain into a loop.
    if (!std::exchange(combo.m_suppressing, true))
      combo.m_next_suppressing = std::exchange(m_first, &combo);
  }

  void Release(HotkeyComboExpression& combo)
  {
    if (!std::exchange(combo.m_suppressing, false))
      return;
    HotkeyComboExpression** link = &m_first;
    // The search has no end test: it relies on the flag being set exactly while the combination is
    // in the chain. Working on the link itself treats the first element like the others.
    while (*link != &combo)
      link = &(*link)->m_next_suppressing;
    *link = combo.m_next_suppressing;
  }

  bool IsInputSuppressed(const Input* input) const { return IsSuppressedByOthers(input, {}); }

  // Whether a modifier that is none of the given ones suppresses the input.
  bool IsSuppressedByOthers(const Input* input, std::span<const ControlExpression> own) const
  {
    // A modifier without a bound input is not foreign to anyone, so it suppresses nothing.
    const auto is_foreign = [own](const ControlExpression& modifier) {
      return modifier.GetInput() && std::ranges::none_of(own, [&](const ControlExpression& mine) {
               return IsSameModifier(*modifier.GetInput(), mine.GetInput());
             });
    };
    for (const auto* combo = m_first; combo && input; combo = combo->m_next_suppressing)
    {
      // While Ctrl+Shift+A is held, Ctrl+A is suppressed because Shift is not its own. The other
      // way round, a held Ctrl+A does not stop Ctrl+Shift+A, which shares its only modifier.
      if (combo->m_final_input.GetInput() == input &&
          std::ranges::any_of(combo->m_modifiers, is_foreign))
      {
        return true;
      }
    }
    return false;
  }

private:
  // "Ctrl" and the left control key are one modifier.
  static bool IsSameModifier(const Input& a, const Input* b)
  {
    return b && (&a == b || a.IncludesInput(b) || b->IncludesInput(&a));
  }

  HotkeyComboExpression* m_first = nullptr;
};

// Initialised at compile time, so expressions made during static initialisation can already use
// it. It has no lock, so callers must not evaluate or destroy combinations concurrently.
static constinit HotkeySuppressions s_suppressions;

ControlLocator ControlLocator::Parse(std::string_view text)
{
  // Only the first colon separates, so a control name may itself contain colons. Text without one
  // names a control on the default device.
  const std::size_t colon = text.find(':');
  if (colon == text.npos)
    return {std::nullopt, std::string(text)};
  return {Core::DeviceSelector::Parse(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

double ControlExpression::Evaluate()
{
  return s_suppressions.IsInputSuppressed(m_input) ? 0.0 : EvaluateIgnoringSuppression();
}

// The half of an axis is negative while the other half is in use.
double ControlExpression::EvaluateIgnoringSuppression() const
{
  return m_input ? std::max(0.0, m_input->GetState()) : 0.0;
}

void ControlExpression::Assign(double value)
{
  if (m_output)
    m_output->SetState(WithoutNaN(value));
}

void ControlExpression::Bind(const BindingEnvironment& environment)
{
  m_device =
      environment.devices.LookUpDevice(m_locator.device.value_or(environment.default_device));
  // A name found only among the inputs leaves the output null, and Assign then does nothing.
  m_input = m_device ? m_device->LookUpInput(m_locator.control_name) : nullptr;
  m_output = m_device ? m_device->LookUpOutput(m_locator.control_name) : nullptr;
}

HotkeyComboExpression::HotkeyComboExpression(std::vector<ControlExpression> modifiers,
                                             ControlExpression final_input)
    : m_modifiers(std::move(modifiers)), m_final_input(std::move(final_input))
{
}

HotkeyComboExpression::~HotkeyComboExpression()
{
  // The chain holds plain pointers, so a combination must leave it before its memory goes.
  s_suppressions.Release(*this);
}

double HotkeyComboExpression::Evaluate()
{
  const bool modifiers_pressed = std::ranges::all_of(m_modifiers, [](ControlExpression& modifier) {
    return modifier.Evaluate() > PRESS_THRESHOLD;
  });
  // Read past the suppression, as this combination itself suppresses its final input once it is
  // held and would otherwise always see zero.
  const double state = m_final_input.EvaluateIgnoringSuppression();
  const bool pressed = state > PRESS_THRESHOLD;

  if (!modifiers_pressed)
  {
    s_suppressions.Release(*this);
    // Remembers a final input that was down before the modifiers. If A is held and Ctrl follows,
    // the combination stays blocked until A is released and pressed again.
    m_blocked = pressed;
    return 0.0;
  }

  m_blocked = (m_blocked && pressed) ||
              s_suppressions.IsSuppressedByOthers(m_final_input.GetInput(), m_modifiers);
  if (m_blocked)
    return 0.0;
  // Reached even when the final input is still up, so its plain binding is silenced before the
  // press arrives.
  s_suppressions.Hold(*this);
  return state;
}

int HotkeyComboExpression::CountBoundControls() const
{
  int count = m_final_input.CountBoundControls();
  for (const ControlExpression& modifier : m_modifiers)
    count += modifier.CountBoundControls();
  return count;
}

void HotkeyComboExpression::Bind(const BindingEnvironment& environment)
{
  for (ControlExpression& modifier : m_modifiers)
    modifier.Bind(environment);
  m_final_input.Bind(environment);
}
}  // namespace ciface::ExpressionParser

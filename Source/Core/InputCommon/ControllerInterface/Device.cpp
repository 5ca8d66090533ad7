/*
 * Finds a device's controls by name and builds inputs that are computed from others: a merger of
 * two keys, and a whole axis made of its halves. The computed inputs keep bare pointers or
 * references to inputs of the same device and read them at each GetState, so the originals have to
 * stay in the device as long as they do.
 */
#include "InputCommon/ControllerInterface/Device.h"

#include <algorithm>

#include <fmt/core.h>

namespace ciface::Core
{
namespace
{
// The stronger of two inputs, of which either may be missing.
class MergedInput final : public Device::Input
{
public:
  MergedInput(std::string name, const Input* first, const Input* second)
      : Input(std::move(name), Detectable::No), m_first(first), m_second(second)
  {
  }

  double GetState() const override
  {
    // A missing input counts as 0, so with both missing the state is 0.
    const double first = m_first ? m_first->GetState() : 0.0;
    return m_second ? std::max(first, m_second->GetState()) : first;
  }

  bool IncludesInput(const Input* input) const override
  {
    return input == m_first || input == m_second;
  }

private:
  const Input* m_first;
  const Input* m_second;
};

// Runs from 0 to 1 over both halves of an axis, as pedals and some triggers do.
class FullAxisInput final : public Device::Input
{
public:
  FullAxisInput(const Input& low, const Input& high)
      : Input("Full " + high.GetName(), Detectable(low.CanBeDetected() && high.CanBeDetected())),
        m_low(low), m_high(high)
  {
  }

  double GetState() const override
  {
    // At rest this gives 0.5. With the high half at 1 it gives 1, and with the low half at 0.5 it
    // gives (0 + 1 - 0.5) * 0.5 = 0.25. A half may be negative while the other is pushed, so both
    // are cut off at 0.
    return (std::max(0.0, m_high.GetState()) + 1 - std::max(0.0, m_low.GetState())) * 0.5;
  }

  // Older profiles write "Axis 0-+" for "Full Axis 0+".
  bool MatchesName(std::string_view name) const override
  {
    return name == GetName() || name == m_low.GetName() + m_high.GetName().back();
  }

  bool IsUnlisted() const override { return m_low.IsUnlisted() && m_high.IsUnlisted(); }

private:
  const Input& m_low;
  const Input& m_high;
};

template <typename Control>
Control* FindByName(const std::vector<std::unique_ptr<Control>>& controls, std::string_view name)
{
  // The first match wins, so the order in which controls were added decides between equal names.
  const auto found = std::ranges::find_if(
      controls, [name](const auto& control) { return control->MatchesName(name); });
  return found == controls.end() ? nullptr : found->get();
}
}  // namespace

Device::~Device()
{
  // Members are destroyed in reverse order, so without this the outputs would go before the
  // inputs. The derived class's members are already gone here, so a control's destructor must not
  // use them.
  m_inputs.clear();
  m_outputs.clear();
}

std::string Device::GetFullName() const
{
  return fmt::format("{}/{}/{}", GetSource(), m_id, GetName());
}

Device::Input* Device::LookUpInput(std::string_view name) const
{
  return FindByName(m_inputs, name);
}

Device::Output* Device::LookUpOutput(std::string_view name) const
{
  return FindByName(m_outputs, name);
}

void Device::AddMergedInput(std::string name, std::string_view first, std::string_view second)
{
  // The names are looked up now, not at each read, so both inputs have to be added first; one that
  // is not found stays missing for good.
  AddInput(std::make_unique<MergedInput>(std::move(name), LookUpInput(first), LookUpInput(second)));
}

void Device::AddAxisInputs(std::unique_ptr<Input> low, std::unique_ptr<Input> high)
{
  // Both whole axes are made before the halves are moved away, as `low` and `high` are null
  // afterwards. The references stay good, because moving a unique_ptr leaves the input where it
  // is.
  auto rising = std::make_unique<FullAxisInput>(*low, *high);
  auto falling = std::make_unique<FullAxisInput>(*high, *low);
  AddInput(std::move(low));
  AddInput(std::move(high));
  AddInput(std::move(rising));
  AddInput(std::move(falling));
}
}  // namespace ciface::Core

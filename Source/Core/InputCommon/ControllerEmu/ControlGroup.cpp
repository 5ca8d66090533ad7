/*
 * Holds a group's controls and settings, and moves them between an INI section and memory.
 * Constructors of derived groups add the controls, whose order then fixes the indices that reading
 * and SetControlExpression use. Loading only parses expressions, so UpdateReferences has to run
 * before bound values can be read. Settings can carry expressions of their own, and are bound
 * along with the controls.
 */
#include "InputCommon/ControllerEmu/ControlGroup.h"

#include <algorithm>

#include "Common/Text/Parse.h"

namespace ControllerEmu
{
ControlGroup::ControlGroup(const std::string& name, GroupType type, DefaultValue default_value)
    : ControlGroup(name, name, type, default_value)
{
}

ControlGroup::ControlGroup(std::string name, std::string ui_name, GroupType type,
                           DefaultValue default_value)
    : m_name(std::move(name)), m_ui_name(std::move(ui_name)), m_type(type)
{
  const bool enabled = default_value != DefaultValue::Disabled;
  m_enabled.SetValue(enabled);
  // An AlwaysEnabled group leaves m_enabled_setting null, so nothing is loaded or saved for it and
  // m_enabled stays true.
  if (default_value != DefaultValue::AlwaysEnabled)
  {
    m_enabled_setting = std::make_unique<NumericSetting<bool>>(
        m_enabled, NumericSettingDetails{"Enabled"}, enabled, false, true);
  }
}

void ControlGroup::ForEachSetting(const std::function<void(NumericSettingBase&)>& visit) const
{
  // The "Enabled" setting lives outside m_settings, so it is visited separately here. Loading,
  // saving and binding all go through this method and therefore include it.
  if (m_enabled_setting)
    visit(*m_enabled_setting);
  for (const auto& setting : m_settings)
    visit(*setting);
}

void ControlGroup::LoadConfig(const IniDocument::Section& section, const std::string& prefix)
{
  // With an empty prefix, a group "Stick" and a control "Up", the keys are "Stick/Up" and
  // "Stick/Up/Range".
  const std::string group = GetKeyPrefix(prefix);
  ForEachSetting([&](NumericSettingBase& setting) { setting.LoadFromSection(section, group); });

  for (Control& control : m_controls)
  {
    const std::string* expression = section.Find(group + control.name);
    // A missing key clears the old expression, rather than keeping it. Loading an empty section
    // thereby removes every control's binding.
    control.reference->SetExpression(expression ? *expression : "");

    double percent = GetDefaultRangePercent(control);
    if (const std::string* range = section.Find(group + control.name + "/Range"))
      TryParseDouble(*range, &percent);
    // The file holds percent and the reference a factor, so a stored 50 becomes 0.5.
    control.reference->range = percent / 100;
  }
}

void ControlGroup::SaveConfig(IniDocument::Section& section, const std::string& prefix) const
{
  const std::string group = GetKeyPrefix(prefix);
  ForEachSetting([&](NumericSettingBase& setting) { setting.SaveToSection(section, group); });

  for (const Control& control : m_controls)
  {
    StoreUnlessDefault(section, group + control.name, control.reference->GetExpression());
    // The default is formatted in the same way as the value, since the two are compared as text.
    // It has to come from GetDefaultRangePercent, as in LoadConfig, or an omitted range would load
    // as a different one.
    StoreUnlessDefault(section, group + control.name + "/Range",
                       DoubleToString(control.reference->range * 100),
                       DoubleToString(GetDefaultRangePercent(control)));
  }
}

void ControlGroup::UpdateReferences(const BindingEnvironment& environment)
{
  for (Control& control : m_controls)
    control.reference->UpdateReference(environment);
  ForEachSetting([&](NumericSettingBase& setting) {
    setting.GetInputReference().UpdateReference(environment);
  });
}

void ControlGroup::AddInput(Translatability translate, std::string_view name,
                            std::string_view ui_name)
{
  // The control's index is its position in m_controls, so inserting an addition before existing
  // ones shifts the indices of those that follow.
  m_controls.push_back(
      {std::make_unique<InputReference>(), translate, std::string(name), std::string(ui_name)});
}

void ControlGroup::AddInputNamed(Translatability translate, std::string_view name)
{
  AddInput(translate, name, name);
}

void ControlGroup::AddInputs(Translatability translate,
                             std::initializer_list<std::string_view> names)
{
  for (const std::string_view name : names)
    AddInputNamed(translate, name);
}

void ControlGroup::AddOutput(Translatability translate, std::string_view name)
{
  m_controls.push_back(
      {std::make_unique<OutputReference>(), translate, std::string(name), std::string(name)});
}

void ControlGroup::AddSetting(SettingValue<double>& value, const NumericSettingDetails& details,
                              double default_value, double minimum, double maximum)
{
  m_settings.push_back(
      std::make_unique<NumericSetting<double>>(value, details, default_value, minimum, maximum));
}

void ControlGroup::AddSetting(SettingValue<bool>& value, const NumericSettingDetails& details,
                              bool default_value)
{
  m_settings.push_back(
      std::make_unique<NumericSetting<bool>>(value, details, default_value, false, true));
}

void ControlGroup::AddDeadzoneSetting(SettingValue<double>& value, double maximum)
{
  AddSetting(value, {"Dead Zone", "%", "Input strength to ignore and remap."}, 0, 0, maximum);
}

void ControlGroup::AddVirtualNotchSetting(SettingValue<double>& value, double maximum)
{
  AddSetting(value,
             {"Virtual Notches", "°", "Snap the thumbstick position to the nearest octagonal axis.",
              DisplayClass::Advanced},
             0, 0, maximum);
}

void ControlGroup::SetControlExpression(std::size_t index, std::string expression)
{
  // An index past the last control throws std::out_of_range. The new expression is unbound until
  // UpdateReferences.
  m_controls.at(index).reference->SetExpression(std::move(expression));
}

void ControlGroup::SetControlExpressions(std::initializer_list<std::string_view> expressions)
{
  // Controls beyond the end of the list keep their expressions: two entries for a group of five
  // change indices 0 and 1 only.
  std::size_t index = 0;
  for (const std::string_view expression : expressions)
    SetControlExpression(index++, std::string(expression));
}

bool ControlGroup::HasBoundInput() const
{
  // Looks at the controls alone, outputs included. A setting that is bound through an expression
  // does not count.
  return std::ranges::any_of(
      m_controls, [](const Control& control) { return control.reference->BoundCount() > 0; });
}

double ControlGroup::ReadAxis(std::size_t positive, std::size_t negative) const
{
  // Reading into a variable first fixes the order, which C++ leaves open for the operands of a
  // subtraction. Readings of 0.75 and 0.25 give 0.5.
  const double forward = Read(positive);
  return forward - Read(negative);
}

double ControlGroup::Override(const InputOverrideFunction& function, std::string_view control_name,
                              double value) const
{
  // The computed value stands when there is no function, or when the function returns nothing. The
  // function is given the internal group name, not the one for display.
  return function ? function(m_name, control_name, value).value_or(value) : value;
}
}  // namespace ControllerEmu

// Controls and settings that belong together, such as the directions of a stick and its dead zone.
// They are stored under "group/control", "group/control/Range" and "group/setting".

#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "InputCommon/ControlReference/Control.h"
#include "InputCommon/ControllerEmu/NumericSetting.h"

namespace ControllerEmu
{
// Is offered the values that a group has computed, and may replace them.
using InputOverrideFunction = std::function<std::optional<double>(
    std::string_view group_name, std::string_view control_name, double value)>;

enum class GroupType
{
  Other,
  Stick,
  MixedTriggers,
  Buttons,
  Swing,
  Attachments,
  Tilt,
  Cursor,
  Triggers,
  Slider,
  Shake,
  IMUAccelerometer,
  IMUGyroscope,
  IMUCursor,
  IRPassthrough,
};

class ControlGroup
{
public:
  enum class DefaultValue
  {
    // The group has no "Enabled" setting.
    AlwaysEnabled,
    Enabled,
    Disabled,
  };

  explicit ControlGroup(const std::string& name, GroupType type = GroupType::Other,
                        DefaultValue default_value = DefaultValue::AlwaysEnabled);
  ControlGroup(std::string name, std::string ui_name, GroupType type = GroupType::Other,
               DefaultValue default_value = DefaultValue::AlwaysEnabled);
  virtual ~ControlGroup() = default;

  virtual void LoadConfig(const IniDocument::Section& section, const std::string& prefix);
  virtual void SaveConfig(IniDocument::Section& section, const std::string& prefix) const;
  virtual void UpdateReferences(const BindingEnvironment& environment);

  void AddInput(Translatability translate, std::string_view name, std::string_view ui_name);
  void AddInputNamed(Translatability translate, std::string_view name);
  void AddInputs(Translatability translate, std::initializer_list<std::string_view> names);
  void AddOutput(Translatability translate, std::string_view name);

  // The value must live as long as the group.
  void AddSetting(SettingValue<double>& value, const NumericSettingDetails& details,
                  double default_value, double minimum, double maximum);
  void AddSetting(SettingValue<bool>& value, const NumericSettingDetails& details,
                  bool default_value);
  void AddDeadzoneSetting(SettingValue<double>& value, double maximum);
  void AddVirtualNotchSetting(SettingValue<double>& value, double maximum);

  void SetControlExpression(std::size_t index, std::string expression);
  // From the first control on.
  void SetControlExpressions(std::initializer_list<std::string_view> expressions);

  const std::string& GetName() const { return m_name; }
  const std::string& GetUIName() const { return m_ui_name; }
  GroupType GetType() const { return m_type; }
  bool IsEnabled() const { return m_enabled.GetValue(); }
  bool HasBoundInput() const;
  const std::vector<Control>& GetControls() const { return m_controls; }
  const std::vector<std::unique_ptr<NumericSettingBase>>& GetSettings() const { return m_settings; }

protected:
  double Read(std::size_t control) const { return m_controls[control].GetState(); }
  double ReadAxis(std::size_t positive, std::size_t negative) const;
  double Override(const InputOverrideFunction& function, std::string_view control_name,
                  double value) const;

  std::string GetKeyPrefix(const std::string& prefix) const { return prefix + m_name + '/'; }
  // The range that a control has when its section names none.
  virtual double GetDefaultRangePercent(const Control&) const { return 100; }

private:
  void ForEachSetting(const std::function<void(NumericSettingBase&)>& visit) const;

  std::string m_name;
  std::string m_ui_name;
  GroupType m_type;
  SettingValue<bool> m_enabled;
  std::unique_ptr<NumericSetting<bool>> m_enabled_setting;
  std::vector<Control> m_controls;
  std::vector<std::unique_ptr<NumericSettingBase>> m_settings;
};
}  // namespace ControllerEmu

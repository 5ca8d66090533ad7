// The tunable numbers of a control group, such as dead zones and thresholds. In place of a plain
// value, each may hold an expression, and then follows the host's input.

#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include "Common/HookableEvent.h"
#include "Common/IniDocument.h"
#include "InputCommon/ControlReference/ControlReference.h"

namespace ControllerEmu
{
enum class SettingType
{
  Int,
  Double,
  Bool,
};

enum class DisplayClass
{
  Ordinary,
  Advanced,
};

struct NumericSettingDetails
{
  std::string_view ini_name;
  std::string_view ui_suffix;
  std::string_view ui_description;
  DisplayClass display_class = DisplayClass::Ordinary;
  std::string_view ui_name = ini_name;
};

// T is bool, int or double.
template <typename T>
class SettingValue
{
public:
  virtual ~SettingValue() = default;

  // While the input gate is closed, an expression keeps the value that it had last.
  virtual T GetValue() const;
  // Clears the expression.
  virtual void SetValue(T value);

  bool HasNoExpression() const { return m_input.GetExpression().empty(); }
  InputReference& GetInputReference() const { return m_input; }

protected:
  mutable std::atomic<T> m_value{};
  mutable InputReference m_input;
};

class SubscribableSettingValue final : public SettingValue<int>
{
public:
  int GetValue() const override;
  void SetValue(int value) override;

  // The callback runs on the thread that has changed the value, or has found it changed.
  [[nodiscard]] Common::EventHook Subscribe(std::function<void(int)> callback)
  {
    return m_changed.Register(std::move(callback));
  }

private:
  mutable Common::HookableEvent<int> m_changed;
};

class NumericSettingBase
{
public:
  explicit NumericSettingBase(const NumericSettingDetails& details) : m_details(details) {}
  virtual ~NumericSettingBase() = default;

  const NumericSettingDetails& GetDetails() const { return m_details; }

  virtual void LoadFromSection(const IniDocument::Section& section, const std::string& prefix) = 0;
  virtual void SaveToSection(IniDocument::Section& section, const std::string& prefix) const = 0;
  virtual InputReference& GetInputReference() const = 0;
  virtual bool HasNoExpression() const = 0;
  // An expression that is only a number becomes the plain value, and the reverse.
  virtual void FoldLiteralExpression() = 0;
  virtual void ExpressionFromValue() = 0;
  virtual SettingType GetValueType() const = 0;
  virtual void ResetToDefault() = 0;

private:
  NumericSettingDetails m_details;
};

// The limits are advice for an editor; values are not held to them.
template <typename T>
class NumericSetting final : public NumericSettingBase
{
public:
  NumericSetting(SettingValue<T>& value, const NumericSettingDetails& details, T default_value,
                 T minimum, T maximum);

  void LoadFromSection(const IniDocument::Section& section, const std::string& prefix) override;
  void SaveToSection(IniDocument::Section& section, const std::string& prefix) const override;
  InputReference& GetInputReference() const override { return m_value.GetInputReference(); }
  bool HasNoExpression() const override { return m_value.HasNoExpression(); }
  void FoldLiteralExpression() override;
  void ExpressionFromValue() override;
  SettingType GetValueType() const override;
  void ResetToDefault() override { m_value.SetValue(m_default); }

  T GetDefault() const { return m_default; }
  T GetMinimum() const { return m_minimum; }
  T GetMaximum() const { return m_maximum; }

private:
  SettingValue<T>& m_value;
  T m_default;
  T m_minimum;
  T m_maximum;
};

// A section holds only what differs from the defaults, and each value on one line.
void StoreUnlessDefault(IniDocument::Section& section, std::string_view key, std::string text,
                        std::string_view default_text = {});
}  // namespace ControllerEmu

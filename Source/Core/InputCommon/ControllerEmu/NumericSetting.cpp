/*
 * Holds a setting either as a plain value or as an expression that is evaluated when it is read;
 * an empty expression marks the plain form. Loading stores the text as an expression and then
 * folds it into a value where it parses as one. Saving removes the key of a plain default, and
 * loading takes a missing key as the default. Traits supplies what differs between the value
 * types.
 */
#include "InputCommon/ControllerEmu/NumericSetting.h"

#include <cmath>

#include <fmt/core.h>

#include "Common/Math/MathUtil.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "InputCommon/ControlState.h"

namespace ControllerEmu
{
namespace
{
template <typename T>
struct Traits;

template <>
struct Traits<bool>
{
  static constexpr SettingType TYPE = SettingType::Bool;
  static constexpr auto TryParse = TryParseBool;
  static constexpr auto ToText = BoolToString;
  static bool FromState(double state) { return ciface::RoundsToPressed(state); }
};

template <>
struct Traits<int>
{
  static constexpr SettingType TYPE = SettingType::Int;
  static constexpr auto ToText = IntToString;
  // Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  static int FromState(double state) { return Common::SaturatingCast<int>(std::round(state)); }

  static bool TryParse(std::string_view text, int* value)
  {
    const std::optional<int> parsed = ParseInteger<int>(text);
    *value = parsed.value_or(0);
    return parsed.has_value();
  }
};

template <>
struct Traits<double>
{
  static constexpr SettingType TYPE = SettingType::Double;
  static constexpr auto TryParse = TryParseDouble;
  static constexpr auto ToText = DoubleToString;
  static double FromState(double state) { return state; }
};
}  // namespace

void StoreUnlessDefault(IniDocument::Section& section, std::string_view key, std::string text,
                        std::string_view default_text)
{
  // The breaks go first, so that the comparison sees the text as it would be stored. Deleting the
  // key also clears an entry left by an earlier save.
  ReplaceBreaksWithSpaces(text);
  if (text == default_text)
    section.Delete(key);
  else
    section.Set(key, std::move(text));
}

template <typename T>
T SettingValue<T>::GetValue() const
{
  if (!HasNoExpression() && ControlReference::GetInputGate())
    m_value = Traits<T>::FromState(m_input.State());
  return m_value;
}

template <typename T>
void SettingValue<T>::SetValue(T value)
{
  // An expression left in place would overwrite the value at the next read.
  m_value = value;
  m_input.SetExpression({});
}

int SubscribableSettingValue::GetValue() const
{
  const int before = m_value;
  const int value = SettingValue::GetValue();
  // An expression changes the value only when something reads it, so subscribers hear of the
  // change from within this const call.
  if (value != before)
    m_changed.Trigger(value);
  return value;
}

void SubscribableSettingValue::SetValue(int value)
{
  const int before = m_value;
  SettingValue::SetValue(value);
  if (value != before)
    m_changed.Trigger(value);
}

template <typename T>
NumericSetting<T>::NumericSetting(SettingValue<T>& value, const NumericSettingDetails& details,
                                  T default_value, T minimum, T maximum)
    : NumericSettingBase(details), m_value(value), m_default(default_value), m_minimum(minimum),
      m_maximum(maximum)
{
  // The value belongs to the caller and must outlive this setting. It gets its default here.
  ResetToDefault();
}

template <typename T>
void NumericSetting<T>::LoadFromSection(const IniDocument::Section& section,
                                        const std::string& prefix)
{
  const std::string* text = section.Find(prefix + std::string(GetDetails().ini_name));
  if (!text)
    return ResetToDefault();
  GetInputReference().SetExpression(*text);
  FoldLiteralExpression();
}

template <typename T>
void NumericSetting<T>::SaveToSection(IniDocument::Section& section,
                                      const std::string& prefix) const
{
  std::string text = GetInputReference().GetExpression();
  if (text.empty() && m_value.GetValue() != m_default)
    text = Traits<T>::ToText(m_value.GetValue());
  // A text that is still empty means a plain default, for which the key is dropped.
  StoreUnlessDefault(section, prefix + std::string(GetDetails().ini_name), std::move(text));
}

template <typename T>
void NumericSetting<T>::FoldLiteralExpression()
{
  if (T value; Traits<T>::TryParse(StripWhitespace(GetInputReference().GetExpression()), &value))
    m_value.SetValue(value);
}

// The sign keeps "1" from being taken for the key of that name.
template <typename T>
void NumericSetting<T>::ExpressionFromValue()
{
  // 5 becomes "+5" and true becomes "+1". Six significant digits are kept, so 0.1234567 becomes
  // "+0.123457".
  GetInputReference().SetExpression(fmt::format("{:+g}", double(m_value.GetValue())));
}

template <typename T>
SettingType NumericSetting<T>::GetValueType() const
{
  return Traits<T>::TYPE;
}

// The members are defined in this file, so each T that others use has to be instantiated here. A
// new one also needs a Traits specialization.
template class SettingValue<bool>;
template class SettingValue<int>;
template class SettingValue<double>;
template class NumericSetting<bool>;
template class NumericSetting<int>;
template class NumericSetting<double>;
}  // namespace ControllerEmu

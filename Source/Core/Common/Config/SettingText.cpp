#include "Common/Config/SettingText.h"

#include "Common/Text/Parse.h"

namespace
{
template <typename T>
bool TryParseInteger(const std::string& text, T* value)
{
  const std::optional<T> parsed = ParseInteger<T>(text);
  if (parsed)
    *value = *parsed;
  return parsed.has_value();
}
}  // namespace

bool TryParseSettingText(const std::string& text, bool* value)
{
  return TryParseBool(text, value);
}

bool TryParseSettingText(const std::string& text, s16* value)
{
  return TryParseInteger(text, value);
}

bool TryParseSettingText(const std::string& text, s32* value)
{
  return TryParseInteger(text, value);
}

bool TryParseSettingText(const std::string& text, u32* value)
{
  return TryParseInteger(text, value);
}

bool TryParseSettingText(const std::string& text, u64* value)
{
  return TryParseInteger(text, value);
}

bool TryParseSettingText(const std::string& text, float* value)
{
  return TryParseFloat(text, value);
}

bool TryParseSettingText(const std::string& text, std::string* value)
{
  *value = text;
  return true;
}

std::string ToSettingText(bool value)
{
  return BoolToString(value);
}

std::string ToSettingText(s32 value)
{
  return IntToString(value);
}

std::string ToSettingText(u32 value)
{
  return ToHexString32(value);
}

std::string ToSettingText(u64 value)
{
  return ToHexString64(value);
}

std::string ToSettingText(float value)
{
  return FloatToString(value);
}

std::string ToSettingText(std::string value)
{
  return value;
}

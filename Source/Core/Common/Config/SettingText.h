// The conversions between a setting's value and the text that layers and files hold.

#pragma once

#include <string>
#include <type_traits>

#include "Common/CommonTypes.h"

// Each leaves the value untouched unless the whole text parses.
bool TryParseSettingText(const std::string& text, bool* value);
bool TryParseSettingText(const std::string& text, s16* value);
bool TryParseSettingText(const std::string& text, s32* value);
bool TryParseSettingText(const std::string& text, u32* value);
bool TryParseSettingText(const std::string& text, u64* value);
bool TryParseSettingText(const std::string& text, float* value);
bool TryParseSettingText(const std::string& text, std::string* value);

template <typename T>
requires std::is_enum_v<T>
bool TryParseSettingText(const std::string& text, T* value)
{
  s32 number;
  if (!TryParseSettingText(text, &number))
    return false;
  *value = T(number);
  return true;
}

std::string ToSettingText(bool value);
std::string ToSettingText(s32 value);
std::string ToSettingText(u32 value);
std::string ToSettingText(u64 value);
std::string ToSettingText(float value);
std::string ToSettingText(std::string value);

template <typename T>
requires std::is_enum_v<T> std::string ToSettingText(T value)
{
  return ToSettingText(s32(value));
}

// The binary form of a usage report: a version byte, then pairs of a key and a typed value.

#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

class AnalyticsReportBuilder
{
public:
  template <typename T>
  AnalyticsReportBuilder& Add(std::string_view key, const T& value)
  {
    Append(key);
    Append(value);
    return *this;
  }

  const std::vector<u8>& GetBytes() const { return m_bytes; }

private:
  static constexpr u8 FORMAT_VERSION = 1;

  void Append(std::string_view text);
  void Append(const char* text) { Append(std::string_view(text)); }
  void Append(bool value);
  void Append(u32 value);
  void Append(s32 value);
  void Append(float value);
  void Append(std::span<const u32> values);
  void AppendVariableLength(u64 value);

  std::vector<u8> m_bytes{FORMAT_VERSION};
};

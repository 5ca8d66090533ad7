#include "Common/Network/AnalyticsReport.h"

#include <array>
#include <bit>
#include <cstdlib>

namespace
{
enum TypeCode : u8
{
  TEXT,
  BOOLEAN,
  UNSIGNED,
  SIGNED,
  FLOAT,
  UNSIGNED_ARRAY = 0x80 | UNSIGNED,
};

u8 TruthByte(bool value)
{
  return value ? 0xFF : 0x00;
}
}  // namespace

void AnalyticsReportBuilder::Append(std::string_view text)
{
  m_bytes.push_back(TEXT);
  AppendVariableLength(text.size());
  m_bytes.insert(m_bytes.end(), text.begin(), text.end());
}

void AnalyticsReportBuilder::Append(bool value)
{
  m_bytes.push_back(BOOLEAN);
  m_bytes.push_back(TruthByte(value));
}

void AnalyticsReportBuilder::Append(u32 value)
{
  m_bytes.push_back(UNSIGNED);
  AppendVariableLength(value);
}

void AnalyticsReportBuilder::Append(s32 value)
{
  m_bytes.push_back(SIGNED);
  m_bytes.push_back(TruthByte(value >= 0));
  AppendVariableLength(u64(std::abs(s64{value})));
}

void AnalyticsReportBuilder::Append(float value)
{
  m_bytes.push_back(FLOAT);
  for (const u8 byte : std::bit_cast<std::array<u8, sizeof(value)>>(value))
    m_bytes.push_back(byte);
}

void AnalyticsReportBuilder::Append(std::span<const u32> values)
{
  m_bytes.push_back(UNSIGNED_ARRAY);
  AppendVariableLength(values.size());
  for (const u32 value : values)
    AppendVariableLength(value);
}

// Seven bits a byte, the lowest first. The top bit says that more follow.
void AnalyticsReportBuilder::AppendVariableLength(u64 value)
{
  constexpr u8 MORE = 0x80;
  for (; value >= MORE; value >>= 7)
    m_bytes.push_back(u8(value) | MORE);
  m_bytes.push_back(u8(value));
}

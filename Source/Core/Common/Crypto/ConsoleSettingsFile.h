// The Wii's setting.txt: 256 scrambled bytes of "key=value" lines that give the console's area,
// model and serial number.

#pragma once

#include <array>
#include <ctime>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

class ConsoleSettingsFile
{
public:
  using Image = std::array<u8, 256>;

  void Reset() { *this = {}; }
  // What no longer fits is dropped.
  void AddSetting(std::string_view key, std::string_view value);
  void WriteBytes(std::string_view bytes);
  const Image& GetImage() const { return m_image; }

  // The plain text without carriage returns. Noise follows its last line.
  static std::string Decode(const Image& image);
  // Empty when the decoded text lacks the key.
  static std::string GetValue(std::string_view text, std::string_view key);
  static std::string GenerateSerialNumber(std::time_t now = std::time(nullptr));

private:
  Image m_image{};
  size_t m_position = 0;
};

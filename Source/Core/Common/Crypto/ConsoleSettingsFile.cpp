#include "Common/Crypto/ConsoleSettingsFile.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

namespace
{
// Our own choice. That a real console starts from the same value is unproven, so images are not
// known to be exchangeable with one.
constexpr u32 INITIAL_KEY = 0x9E37'79B9;

// The key rotates left by one bit after every byte.
u8 Scramble(u8 byte, size_t position)
{
  return byte ^ u8(std::rotl(INITIAL_KEY, int(position)));
}

bool ScramblesToZero(std::string_view bytes, size_t position)
{
  return std::ranges::any_of(bytes, [&](char byte) { return Scramble(u8(byte), position++) == 0; });
}
}  // namespace

void ConsoleSettingsFile::AddSetting(std::string_view key, std::string_view value)
{
  WriteBytes(fmt::format("{}={}\r\n", key, value));
}

// A zero in the image ends the file for some readers, so line feeds push the bytes along until
// none of them scrambles to one.
void ConsoleSettingsFile::WriteBytes(std::string_view bytes)
{
  const auto fitting = [&] { return bytes.substr(0, m_image.size() - m_position); };
  const auto write = [&](char byte) {
    m_image[m_position] = Scramble(u8(byte), m_position);
    ++m_position;
  };

  while (ScramblesToZero(fitting(), m_position))
    write('\n');
  std::ranges::for_each(fitting(), write);
}

std::string ConsoleSettingsFile::Decode(const Image& image)
{
  std::string text;
  for (size_t position = 0; position < image.size(); ++position)
    text += char(Scramble(image[position], position));
  std::erase(text, '\r');
  return text;
}

std::string ConsoleSettingsFile::GetValue(std::string_view text, std::string_view key)
{
  const std::string line_start = fmt::format("\n{}=", key);
  const std::string_view text_start = std::string_view(line_start).substr(1);
  if (const size_t found = text.find(line_start); found != text.npos)
    text.remove_prefix(found + line_start.size());
  else if (text.starts_with(text_start))
    text.remove_prefix(text_start.size());
  else
    return {};

  // An unfinished line loses its last character.
  return std::string(text.substr(0, std::min(text.find('\n'), text.size() - 1)));
}

std::string ConsoleSettingsFile::GenerateSerialNumber(std::time_t now)
{
  return fmt::format("{:09}", now % 1'000'000'000);
}

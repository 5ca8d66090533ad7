/*
 * Converts text and paths through the Windows API. Both code page functions call the converter
 * twice, first to measure and then to fill a string of that length. The wide-string and path
 * functions build on them with the UTF-8 code page, relying on wchar_t being a UTF-16 unit here.
 */
#include "Common/Text/HostText.h"

#include <cstdio>

#include <windows.h>

#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/Path.h"

std::u16string CPToUTF16(CodePage code_page, std::string_view bytes)
{
  // With no room, the call writes nothing and returns the length needed.
  const auto convert = [&](char16_t* output, int room) {
    return MultiByteToWideChar(UINT(code_page), 0, bytes.data(), int(bytes.size()),
                               reinterpret_cast<wchar_t*>(output), room);
  };
  // The API reports a length of zero as an error, so empty text is answered here.
  if (bytes.empty())
    return {};

  const int length = convert(nullptr, 0);
  std::u16string text(length, u'\0');
  if (convert(text.data(), length) != length)
    return {};
  return text;
}

std::string UTF16ToCP(CodePage code_page, std::u16string_view text)
{
  const auto convert = [&](char* output, int room) {
    return WideCharToMultiByte(UINT(code_page), 0, reinterpret_cast<const wchar_t*>(text.data()),
                               int(text.size()), output, room, nullptr, nullptr);
  };
  if (text.empty())
    return {};

  const int length = convert(nullptr, 0);
  std::string bytes(length, '\0');
  if (convert(bytes.data(), length) != length)
  {
    // Read before anything else runs, because converting the text for the log may overwrite it.
    const DWORD error = GetLastError();
    LOG_ERROR(COMMON, "WideCharToMultiByte Error in String '{}': {}", UTF16ToUTF8(text), error);
    return {};
  }
  return bytes;
}

std::wstring UTF8ToWString(std::string_view text)
{
  const std::u16string units = CPToUTF16(CodePage::UTF8, text);
  // Copies unit by unit, since the two string types are distinct despite equal widths.
  return {units.begin(), units.end()};
}

std::string WStringToUTF8(std::wstring_view text)
{
  return UTF16ToCP(CodePage::UTF8, {reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

std::filesystem::path StringToPath(std::string_view path)
{
  return UTF8ToWString(path);
}

std::string PathToString(const std::filesystem::path& path)
{
  return WStringToUTF8(path.native());
}

namespace HostText
{
constexpr std::string_view DIRECTORY_ENDS = "/:";

// This C runtime has no per-thread locales, and we never take it out of the "C" one.
int PrintInCLocale(char* buffer, std::size_t size, const char* format, std::va_list arguments)
{
  return std::vsnprintf(buffer, size, format, arguments);
}
}  // namespace HostText

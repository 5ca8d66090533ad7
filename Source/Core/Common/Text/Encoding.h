// Conversions between UTF-8, which all internal text is, and the encodings of the console and the
// host. Characters that cannot be converted are replaced; nothing throws.

#pragma once

#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

// The values are Windows code page numbers.
enum class CodePage : u32
{
  ShiftJIS = 932,
  Windows1252 = 1252,
  UTF8 = 65001,
};

std::u16string CPToUTF16(CodePage code_page, std::string_view bytes);
std::string UTF16ToCP(CodePage code_page, std::u16string_view text);

std::string UTF16ToUTF8(std::u16string_view text);
std::u16string UTF8ToUTF16(std::string_view text);

std::string CP1252ToUTF8(std::string_view bytes);
std::string SHIFTJISToUTF8(std::string_view bytes);
std::string UTF8ToSHIFTJIS(std::string_view text);

// Reads big-endian units, at any alignment, up to the first zero or until there are `max_units`.
std::string UTF16BEToUTF8(const void* units, std::size_t max_units);

std::size_t UTF8CodePointCount(std::string_view text);

#ifdef _WIN32
// UTF-16 in the character type that the Windows interfaces take.
std::wstring UTF8ToWString(std::string_view text);
std::string WStringToUTF8(std::wstring_view text);
#endif

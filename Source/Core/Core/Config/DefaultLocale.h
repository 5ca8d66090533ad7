// The defaults that follow the host's locale: the Wii's country and language, and the region of
// software that names none. Each is worked out once.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "DiscIO/Enums.h"

u8 GetDefaultCountry();
DiscIO::Language GetDefaultLanguage();
DiscIO::Region GetDefaultRegion();

// Locales are written like "en-US" or "zh-Hans-CN".
const std::vector<std::string>& GetPreferredLocales();
// A two-letter ISO 3166 code, or empty.
std::string GetHostCountryCode();

std::optional<std::string> TryParseCountryCode(const std::string& locale);
std::optional<DiscIO::Language> TryParseLanguage(const std::string& locale);
// The Wii's number for an ISO 3166 code; Switzerland for a country that it does not know.
u8 CountryFromCode(std::string_view code);

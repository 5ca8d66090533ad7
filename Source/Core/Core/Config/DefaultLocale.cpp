/*
 * Derives default country, region and language from the host's locale data. The country comes from
 * the host's geographic region, else from the first preferred locale that names one, else it is
 * Switzerland; the region follows from the country, while the language is read from the locales
 * alone. The defaults and the locale list are computed on first use and then kept, so later
 * changes on the host go unnoticed until a restart.
 */
#include "Core/Config/DefaultLocale.h"

#include <algorithm>
#include <array>

#include "Common/Assert.h"
#include "Common/Text/StringUtil.h"
#include "Core/Config/HostLocale.h"

using DiscIO::Language;

namespace
{
// Countries with consecutive numbers. Each code is followed by a space.
struct CountryRun
{
  u8 first_number;
  std::string_view codes;
};
constexpr size_t CODE_LENGTH = 2;

// A code's number is its run's first number plus its position, so inserting a code shifts all that
// follow it. "CH" is at position 20 of the run from 88, which gives 108, the value of SWITZERLAND
// below.
constexpr CountryRun COUNTRIES[] = {
    {1, "JP "},
    {8, "AI AG AR AW BS BB BZ BO BR VG CA KY CL CO CR DM DO EC SV GF GD GP GT GY "},
    {32, "HT HN JM MQ MX MS AN NI PA PY PE KN LC VC SR TT TC US UY VI VE "},
    {64, "AL AU AT BE BA BW BG HR CY CZ DK EE FI FR DE GR HU IS IE IT LV LS LI LT "},
    {88, "LU MK MT ME MZ NA NL NZ NO PL PT RO RU RS SK SI ZA ES SZ SE CH TR GB ZM "},
    {112, "ZW AZ MR ML NE TD SD ER DJ SO "},
    {128, "TW "},
    {136, "KR "},
    {144, "HK MO "},
    {152, "ID SG TH PH MY "},
    {160, "CN "},
    {168, "AE IN EG OM QA KW SA SY BH JO "},
};
constexpr u8 SWITZERLAND = 108;

// Indexed by language number.
constexpr auto LANGUAGE_CODES =
    std::to_array<std::string_view>({"ja", "en", "de", "fr", "es", "it", "nl", "zh", "zh", "ko"});

// A script decides; without one, the country does.
Language ChooseChinese(const std::vector<std::string>& parts)
{
  // "zh-Hant-CN" is traditional despite its country, "zh-SG" is simplified, and a bare "zh" is
  // traditional.
  const auto has = [&](std::string_view part) { return std::ranges::count(parts, part) != 0; };
  const bool simplified = has("Hans") || (!has("Hant") && (has("CN") || has("SG")));
  return simplified ? Language::SimplifiedChinese : Language::TraditionalChinese;
}

Language ComputeDefaultLanguage()
{
  // Locales in unsupported languages are passed over: "pt-BR" followed by "fr-FR" gives French.
  for (const std::string& locale : GetPreferredLocales())
  {
    if (const std::optional<Language> language = TryParseLanguage(locale))
      return *language;
  }
  return Language::English;
}

DiscIO::Region ComputeDefaultRegion()
{
  const DiscIO::Region region = DiscIO::SysConfCountryToRegion(GetDefaultCountry());
  // Every number that CountryFromCode can return needs a region, so an addition to COUNTRIES must
  // be known to SysConfCountryToRegion too.
  ASSERT(region != DiscIO::Region::Unknown);
  return region;
}
}  // namespace

u8 GetDefaultCountry()
{
  static const u8 country = CountryFromCode(GetHostCountryCode());
  return country;
}

Language GetDefaultLanguage()
{
  static const Language language = ComputeDefaultLanguage();
  return language;
}

DiscIO::Region GetDefaultRegion()
{
  static const DiscIO::Region region = ComputeDefaultRegion();
  return region;
}

const std::vector<std::string>& GetPreferredLocales()
{
  static const std::vector<std::string> locales = HostLocale::ReadPreferredLocales();
  return locales;
}

std::string GetHostCountryCode()
{
  // The geographic setting wins over the locales, so a host in Japan that is set to "en-US" counts
  // as Japanese.
  if (std::string code = HostLocale::ReadGeographicRegion(); !code.empty())
    return code;
  for (const std::string& locale : GetPreferredLocales())
  {
    if (const std::optional<std::string> code = TryParseCountryCode(locale))
      return *code;
  }
  return {};
}

std::optional<std::string> TryParseCountryCode(const std::string& locale)
{
  const auto is_capital = [](char c) { return c >= 'A' && c <= 'Z'; };
  for (const std::string& part : SplitString(locale, '-'))
  {
    // Length and capitals tell the country from language and script: "zh-Hant-TW" gives "TW", and
    // "es-419" gives nothing.
    if (part.size() == CODE_LENGTH && std::ranges::all_of(part, is_capital))
      return part;
  }
  return std::nullopt;
}

std::optional<Language> TryParseLanguage(const std::string& locale)
{
  const std::vector<std::string> parts = SplitString(locale, '-');
  if (parts.empty())
    return std::nullopt;
  // Handled before the search, which would stop at the first of the two "zh" entries.
  if (parts[0] == "zh")
    return ChooseChinese(parts);
  const auto code = std::ranges::find(LANGUAGE_CODES, parts[0]);
  if (code == LANGUAGE_CODES.end())
    return std::nullopt;
  // The position is the language number, as with "fr" at 3, so the table must keep the enum's
  // order.
  return Language(code - LANGUAGE_CODES.begin());
}

u8 CountryFromCode(std::string_view code)
{
  // The Netherlands Antilles were still one country when the Wii was made.
  if (code == "BQ" || code == "CW" || code == "SX")
    code = "AN";

  for (const auto& [first_number, codes] : COUNTRIES)
  {
    // Steps over a code and its space, three characters at a time: "MO" is found at i = 1 of the
    // run from 144 and gives 145.
    for (size_t i = 0; i * (CODE_LENGTH + 1) < codes.size(); ++i)
    {
      if (codes.substr(i * (CODE_LENGTH + 1), CODE_LENGTH) == code)
        return u8(first_number + i);
    }
  }
  // Unlisted codes end here, as does the empty one of a host that names no country.
  return SWITZERLAND;
}

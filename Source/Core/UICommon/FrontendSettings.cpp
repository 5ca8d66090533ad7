/*
 * Reads, checks and writes the launcher's config.ini by way of one table, Keys, whose entries each
 * tie a line of the file to a field of the settings. Parsing looks up each line's key there and
 * lets the entry check and store the value; printing walks the table in order. Before a line is
 * written, its value is parsed again by the same entry, so saving refuses what loading would
 * refuse. Loading reports trouble through the error field of the settings it returns, while
 * setting and saving return an Outcome. A new setting needs a field and a table entry, and then
 * takes part in all of this.
 */
#include "UICommon/FrontendSettings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <utility>

#include <fmt/core.h>

#include "Common/FileUtil.h"
#include "Common/IniDocument.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "UICommon/GraphicsBackends.h"

namespace
{
using Settings = FrontendSettings;

// The first row doubles as the fallback of GetResolution, so the order matters.
constexpr std::array RESOLUTIONS = {
    InternalResolution{"640x528", 1},    InternalResolution{"1280x720", 2},
    InternalResolution{"1920x1080", 3},  InternalResolution{"2560x1440", 4},
    InternalResolution{"3840x2160", 6},  InternalResolution{"5120x2880", 8},
    InternalResolution{"7680x4320", 12},
};
constexpr const char* FIRST_RUN_RESOLUTION = "1920x1080";
// A position in this list is what the aspect field holds, while the file holds the name.
// Reordering it therefore changes what the number means to other code, but not what saved files
// mean.
constexpr std::array<std::string_view, 4> ASPECT_NAMES = {"auto", "wide", "standard", "stretch"};

// One line of the file in both directions. `parse` stores a value and returns true, or returns
// false and leaves the settings as they were. `print` must give text that `parse` accepts, or the
// settings can't be saved.
struct Key
{
  std::string_view section;
  std::string name;
  // What the player is told when `parse` refuses a value.
  std::string rule;
  std::function<bool(Settings&, std::string_view)> parse;
  std::function<std::string(const Settings&)> print;
};

std::optional<int> ParseInRange(std::string_view text, int lowest, int highest)
{
  // An empty optional compares less than any number, so text that isn't a number fails the lower
  // bound and needs no test of its own.
  const std::optional<int> value = text.empty() ? std::nullopt : ParseInteger<int>(text, 10);
  return value >= lowest && value <= highest ? value : std::nullopt;
}

std::optional<int> FindName(std::span<const std::string_view> names, std::string_view text)
{
  // Gives the position in the list, ignoring case: "WIDE" among the aspect names gives 1.
  const auto found = std::ranges::find_if(
      names, [&](std::string_view name) { return CaseInsensitiveEquals(name, text); });
  return found != names.end() ? std::optional(int(found - names.begin())) : std::nullopt;
}

// `read` gives the field's value for a text, or nothing.
template <typename T>
Key FieldKey(std::string_view section, std::string name, T Settings::*field, std::string rule,
             auto read, auto write)
{
  const auto parse = [field, read](Settings& settings, std::string_view text) {
    const auto value = read(text);
    // The field is written only after the text was accepted. The explicit conversion to the
    // field's type lets one template serve numbers, strings and enumerations, whose readers give a
    // position in a list of names.
    if (value)
      settings.*field = T(*value);
    return value.has_value();
  };
  return {section, std::move(name), std::move(rule), parse,
          [field, write](const Settings& settings) { return std::string(write(settings.*field)); }};
}

// For fields that fmt can print as they are; a bool comes out as true or false.
template <typename T>
Key FieldKey(std::string_view section, std::string name, T Settings::*field, std::string rule,
             auto read)
{
  return FieldKey(section, std::move(name), field, std::move(rule), read,
                  [](const T& value) { return fmt::format("{}", value); });
}

Key Switch(std::string name, bool Settings::*field, std::string_view section = "Video")
{
  // The name is copied and not moved, because the same call also builds the rule from it and the
  // order in which arguments are evaluated is not fixed.
  return FieldKey(section, name, field, name + " must be true or false", [](std::string_view text) {
    // Pairs of no and yes, so an odd position means true: "on" is at 5 and gives true, "off" is at
    // 4 and gives false. Words added here must keep the pairs.
    constexpr std::array<std::string_view, 8> NO_AND_YES = {"false", "true", "0",  "1",
                                                            "off",   "on",   "no", "yes"};
    const std::optional<int> index = FindName(NO_AND_YES, text);
    return index ? std::optional(*index % 2 != 0) : std::nullopt;
  });
}

Key Number(std::string_view section, std::string name, int Settings::*field, std::string_view title,
           int lowest, int highest)
{
  // The message and the check are built from the same bounds, so they can't drift apart: volume
  // gives "volume must be a value from 0 to 100".
  return FieldKey(section, std::move(name), field,
                  fmt::format("{} must be a value from {} to {}", title, lowest, highest),
                  [=](std::string_view text) { return ParseInRange(text, lowest, highest); });
}

Key Text(std::string_view section, std::string name, std::string Settings::*field, std::string rule,
         bool (*is_valid)(std::string_view))
{
  return FieldKey(section, std::move(name), field, std::move(rule),
                  [is_valid](std::string_view text) {
                    return is_valid(text) ? std::optional(text) : std::nullopt;
                  });
}

Key Controller(size_t port)
{
  const auto parse = [port](Settings& settings, std::string_view device) {
    // The list grows to reach the port but never shrinks. If controller3 is the first one set, the
    // list has three entries, the first two empty.
    settings.controller.resize(std::max(settings.controller.size(), port + 1));
    settings.controller[port] = device;
    // Any text is accepted, so the empty rule of this key is never shown.
    return true;
  };
  // A port beyond the list prints as empty, so all four controller lines are written even when
  // fewer are in use.
  const auto print = [port](const Settings& settings) {
    return port < settings.controller.size() ? settings.controller[port] : "";
  };
  return {"Input", fmt::format("controller{}", port + 1), "", parse, print};
}

bool IsResolution(std::string_view text)
{
  // Empty text is allowed and leaves the choice to GetResolution's fallback. Other text must match
  // a row exactly, including the small x.
  return text.empty() || std::ranges::count(RESOLUTIONS, text, &InternalResolution::text) != 0;
}

// By what config.ini shows or by the emulator's own name.
std::optional<std::string_view> ReadBackend(std::string_view text)
{
  for (const GraphicsBackendName& backend : GetPlayerGraphicsBackends())
  {
    // Whichever of the two names matched, the setting is what gets stored, so the rest of the
    // program has one spelling to deal with.
    if (CaseInsensitiveEquals(text, backend.label) || CaseInsensitiveEquals(text, backend.setting))
      return backend.setting;
  }
  return std::nullopt;
}

std::string BackendRule()
{
  const std::span<const GraphicsBackendName> backends = GetPlayerGraphicsBackends();
  std::string rule = "graphics backend must be ";
  for (size_t i = 0; i < backends.size(); ++i)
  {
    // Commas between the labels and "or" before the last: three labels A, B and C read as "A, B or
    // C", two as "A or B".
    if (i > 0)
      rule += i + 1 == backends.size() ? " or " : ", ";
    rule += backends[i].label;
  }
  return rule;
}

std::optional<std::string_view> ReadCore(std::string_view text)
{
  constexpr std::array<std::string_view, 2> NAMES = {"static", "jit"};
  const std::optional<int> index = FindName(NAMES, text);
  // Gives the list's own spelling, so "JIT" is stored as "jit". The view may outlive the local
  // array because it points at a string literal.
  return index ? std::optional(NAMES[*index]) : std::nullopt;
}

std::optional<int> ReadSampleCount(std::string_view text)
{
  const std::optional<int> samples = ParseInRange(text, 1, 8);
  // A power of two has a single bit set: 4 is 100 in binary and passes, 6 is 110 and is refused.
  // The range check before it has already ruled out zero and negative numbers.
  return samples && std::has_single_bit(unsigned(*samples)) ? samples : std::nullopt;
}

bool IsBuffer(std::string_view text)
{
  // Unlike the values looked up with FindName, "auto" must be in lower case here.
  return text == "auto" || ParseInRange(text, 1, Settings::MAX_BUFFER);
}

// In the order of the file.
const std::vector<Key>& Keys()
{
  // Built once, on the first call. Keys of one section must stay together, since Print starts a
  // new header whenever the section changes. Names must be unique across sections, because
  // SetFrontendSetting searches by name alone and takes the first match.
  static const std::vector<Key> keys = {
      Text("Video", "resolution", &Settings::resolution,
           "resolution must be 640x528, 1280x720, 1920x1080, 2560x1440, 3840x2160, 5120x2880 or "
           "7680x4320",
           IsResolution),
      FieldKey("Video", "backend", &Settings::backend, BackendRule(), ReadBackend),
      Switch("fullscreen", &Settings::fullscreen),
      Switch("show_fps_in_title", &Settings::show_fps_in_title),
      FieldKey("Video", "msaa", &Settings::msaa, "msaa must be 1, 2, 4 or 8", ReadSampleCount),
      Switch("ssaa", &Settings::ssaa),
      Number("Video", "anisotropy", &Settings::anisotropy, "anisotropy", 0, 4),
      Switch("vsync", &Settings::vsync),
      FieldKey(
          "Video", "aspect", &Settings::aspect, "aspect must be auto, wide, standard or stretch",
          [](std::string_view text) { return FindName(ASPECT_NAMES, text); },
          [](size_t aspect) { return aspect < ASPECT_NAMES.size() ? ASPECT_NAMES[aspect] : ""; }),
      Switch("widescreen_hack", &Settings::widescreen_hack),
      Switch("efb_access", &Settings::efb_access),
      Switch("mute", &Settings::mute),
      Number("Video", "volume", &Settings::volume, "volume", 0, 100),
      FieldKey("Video", "cpu_core", &Settings::cpu_core, "cpu_core must be static or jit",
               ReadCore),
      // The emulator's own name for it.
      Switch("EnableCheats", &Settings::enable_cheats, "Core"),
      Switch("EnableMods", &Settings::enable_mods, "Settings"),
      Controller(0),
      Controller(1),
      Controller(2),
      Controller(3),
      FieldKey(
          "Input", "controller_layout", &Settings::controller_layout,
          "controller_layout must be auto, standard, nintendo or keyboard",
          [](std::string_view text) { return FindName(CONTROLLER_LAYOUT_NAMES, text); },
          ControllerLayoutName),
      Text("Netplay", "nickname", &Settings::nickname,
           "netplay nickname cannot exceed 30 characters",
           [](std::string_view text) { return text.size() <= Settings::MAX_NICKNAME_BYTES; }),
      Text("Netplay", "address", &Settings::address,
           "netplay address cannot be empty or hold spaces",
           [](std::string_view text) { return !text.empty() && !text.contains(' '); }),
      Number("Netplay", "port", &Settings::port, "netplay port", 1, 65535),
      Text("Netplay", "buffer", &Settings::buffer,
           "netplay buffer must be auto or a value from 1 to 20", IsBuffer),
  };
  return keys;
}

Settings Failure(std::string error)
{
  // The other fields keep their defaults, so a caller never sees settings that were read halfway.
  return {.error = std::move(error)};
}

std::expected<std::string, std::string> Print(const Settings& settings)
{
  std::string text = "# Brassvale Recomp settings. The launcher rewrites this file.\n";
  std::string_view section;
  // A scratch object that takes the values parsed back and is then thrown away.
  Settings read_back;
  for (const Key& key : Keys())
  {
    const std::string value = key.print(settings);
    // The file is read line by line, so a nickname holding a line break and "port=1" would come
    // back as two settings. Controller names depend on this test, as their `parse` refuses
    // nothing.
    if (value.find_first_of("\r\n") != value.npos)
      return std::unexpected(key.name + " cannot hold a line break");
    // The value is stripped as the reader will strip it, so it is judged in the form that loading
    // will see. An aspect outside the list prints as empty text and is caught here.
    if (!key.parse(read_back, StripWhitespace(value)))
      return std::unexpected(key.rule);

    // `exchange` stores the new section and returns the one before it. The first key always
    // differs from the empty start, so the file's first group gets its header too.
    if (std::exchange(section, key.section) != key.section)
      text += fmt::format("\n[{}]\n", key.section);
    text += fmt::format("{}={}\n", key.name, value);
  }
  return text;
}
}  // namespace

std::span<const InternalResolution> ListInternalResolutions()
{
  return RESOLUTIONS;
}

const InternalResolution& FrontendSettings::GetResolution() const
{
  // Empty or unknown text gives the first row, 640x528. The reference points into the constant
  // table, so it stays valid after the settings are gone.
  const auto found = std::ranges::find(RESOLUTIONS, resolution, &InternalResolution::text);
  return found != RESOLUTIONS.end() ? *found : RESOLUTIONS.front();
}

std::string GetFrontendSettingsPath(std::string_view user_directory)
{
  return JoinPath(user_directory, "config.ini");
}

Outcome SetFrontendSetting(FrontendSettings& settings, std::string_view name,
                           std::string_view value)
{
  const auto key = std::ranges::find(Keys(), name, &Key::name);
  // A name that isn't in the table is passed over and counts as success, so a file with extra keys
  // still loads. Names must match in case. The value is taken as it comes; trimming is left to the
  // caller.
  if (key != Keys().end() && !key->parse(settings, value))
    return std::unexpected(key->rule);
  return {};
}

FrontendSettings ParseFrontendSettings(std::string_view text)
{
  // Some Windows editors start a file with this.
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  if (text.starts_with(BYTE_ORDER_MARK))
    text.remove_prefix(BYTE_ORDER_MARK.size());

  Settings settings;
  int number = 0;
  for (const std::string& whole_line : SplitString(text, '\n'))
  {
    // Counted before any line is skipped, so blank lines and comments are included and the number
    // in an error matches what an editor shows.
    ++number;
    const std::string_view line = StripWhitespace(whole_line);
    // Section headers are skipped like comments, so a key is understood under any header. The test
    // for an empty line must come first, since front() needs a character.
    if (line.empty() || std::string_view("#;[").contains(line.front()))
      continue;

    // The first equals sign splits the line, so a value may hold more of them: "nickname=a=b"
    // gives "a=b". When a key is repeated, the later line overwrites the earlier one.
    const size_t equals = line.find('=');
    if (equals == line.npos)
      return Failure(fmt::format("line {} is not of the form key=value", number));
    const Outcome set = SetFrontendSetting(settings, StripWhitespace(line.substr(0, equals)),
                                           StripWhitespace(line.substr(equals + 1)));
    if (!set)
      return Failure(set.error());
  }

  // Gaps can be closed only after the last line, because until then a position is a port. If
  // controller1 is empty and controller2 names a device, that device moves to the front, becomes
  // the selected one and is saved as controller1 next time.
  std::erase(settings.controller, "");
  if (!settings.controller.empty())
    settings.selected_controller = settings.controller.front();
  return settings;
}

FrontendSettings LoadFrontendSettings(std::string_view user_directory, bool create_when_missing)
{
  const std::string path = GetFrontendSettingsPath(user_directory);
  // Only a missing file is replaced by first-run settings; one that exists but can't be opened is
  // left alone and reported below. The new file is then read back like any other, so both cases
  // give settings that went through the parser.
  if (create_when_missing && File::IsMissing(path))
  {
    const Outcome saved =
        SaveFrontendSettings(user_directory, {.resolution = FIRST_RUN_RESOLUTION});
    if (!saved)
      return Failure(saved.error());
  }

  const std::optional<std::string> text = IniDocument::ReadSettingsText(path);
  if (!text)
    return Failure("can't open " + path);
  return ParseFrontendSettings(*text);
}

Outcome SaveFrontendSettings(std::string_view user_directory, const FrontendSettings& settings)
{
  // Printing comes first because it also checks: a refused setting returns here, before the folder
  // or the old file is touched.
  const std::expected<std::string, std::string> text = Print(settings);
  if (!text)
    return std::unexpected(text.error());
  if (const Outcome created = CreateFolder(user_directory); !created)
    return std::unexpected("can't create user directory: " + created.error());

  const std::string path = GetFrontendSettingsPath(user_directory);
  if (!File::WriteFileAtomically(path, *text))
    return std::unexpected("can't write " + path);
  return {};
}

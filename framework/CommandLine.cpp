/*
 * Turns the runner's arguments into a RunnerOptions, or into a message about the first thing found
 * wrong. ParseCommandLine walks the arguments once and looks each name up in constant tables,
 * whose entries pair it with the member to set or with words for an error. The port and the
 * controllers, which fit no table, are handled in the loop itself. Rules about finished values and
 * their combinations are checked after the loop, so the order of the options does not matter to
 * them.
 */
#include "framework/CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/core.h>

#include "UICommon/ControllerProfile.h"
#include "framework/Netplay/NetplayDriver.h"

namespace lumenforge
{
// Kept by hand beside the tables below: an option added to one has to be added to the other, and
// the limits named here are repeated in the parser's checks.
const std::string_view USAGE = R"(usage: BrassvaleRecompRunner [options]

Plays the extracted game. The launcher, BrassvaleRecomp, imports it and keeps the settings.

  --game FOLDER         the extracted game (default: the one that default-game.txt names)
  --module FILE         its recompiled module (default: $STATICRECOMP_MODULE, or g<disc ID>_recomp
                        beside this program or in the user directory's StaticRecompModules)
  --user-dir FOLDER     where settings, saves and logs are kept
  --title TEXT          the window's title
  --load-state FILE     start from a save state
  --core static|jit     run the recompiled module, or compile the game while it runs
  --allow-interpreter   start the static core even without a module
  --graphics NAME       Vulkan, OpenGL, D3D or D3D12 (Windows), Software or Null
  --audio NAME          Cubeb, OpenAL, WASAPI (Windows) or None
  --mute                start without sound
  --controller DEVICE   map the next port to a device such as "SDL/0/Name"; up to four times
  --headless            open no window
  --netplay-host        host a netplay game, which the others join
  --netplay-join HOST   join the netplay game of that host name or address
  --netplay-port PORT   the host's UDP port, 1 to 65535 (default: config.ini's)
  --nickname NAME       what the other players see, at most 30 characters
  --buffer auto|FRAMES  the netplay input delay, 1 to 20 frames, or chosen from the pings
  --x11, -X11, --wayland
                        accepted; on Linux the window is always an X11 one, through XWayland if need be
  --no-mods             accepted; no mods are ever loaded
  --help                show this text

Not supported: --mods and --automation-dir.

With KV_BOOT_ISO set to a disc image, that image boots in place of the game's sys/main.dol.
The --controller device "Script/0/NAME" plays Config/InputScripts/NAME.txt in the user directory:
each line a number of polls and the inputs held for them, such as "30 Button S, Left X+ = 0.5".

In the window, F1 saves a state, and F11 or Alt+Enter switches to fullscreen and back.
)";

namespace
{
using Options = RunnerOptions;

// One row of a table. T is a pointer to a member of the options for those that set something, or
// plain text for those that are refused.
template <typename T>
struct Option
{
  std::string_view name;
  T meaning;
};

using TextOption = Option<std::string Options::*>;
constexpr std::array TEXT_OPTIONS = {
    TextOption{"--game", &Options::game},
    TextOption{"--module", &Options::module},
    TextOption{"--user-dir", &Options::user_dir},
    TextOption{"--title", &Options::title},
    TextOption{"--load-state", &Options::load_state},
    TextOption{"--core", &Options::core},
    TextOption{"--graphics", &Options::graphics},
    TextOption{"--audio", &Options::audio},
    TextOption{"--netplay-join", &Options::netplay_join},
    TextOption{"--nickname", &Options::nickname},
    TextOption{"--buffer", &Options::buffer},
};

// Those without a field change nothing.
using FlagOption = Option<bool Options::*>;
// The rows with a null pointer are still needed, as a name found in no table is refused as
// unknown.
constexpr std::array FLAG_OPTIONS = {
    FlagOption{"--mute", &Options::mute},
    FlagOption{"--headless", &Options::headless},
    FlagOption{"--allow-interpreter", &Options::allow_interpreter},
    FlagOption{"--help", &Options::help},
    FlagOption{"--netplay-host", &Options::netplay_host},
    FlagOption{"--no-mods", nullptr},
    FlagOption{"--wayland", nullptr},
    FlagOption{"--x11", nullptr},
    FlagOption{"-X11", nullptr},
};

using UnsupportedOption = Option<std::string_view>;
// The text is the middle of a sentence: "--mods: mods are not supported by this build".
constexpr std::array UNSUPPORTED_OPTIONS = {
    UnsupportedOption{"--mods", "mods are"},
    UnsupportedOption{"--automation-dir", "automation is"},
};

// Compares whole names, so "--core=jit" is not found and a value must be an argument of its own.
// The result points into the table, or is null when no row has the name.
template <typename T, size_t N>
const Option<T>* Find(const std::array<Option<T>, N>& table, std::string_view name)
{
  const auto found = std::ranges::find(table, name, &Option<T>::name);
  return found != table.end() ? &*found : nullptr;
}
}  // namespace

// The first element is already taken for an option, so the caller must leave out the program's
// name.
std::expected<RunnerOptions, std::string> ParseCommandLine(std::span<const std::string> arguments)
{
  Options options;
  for (auto argument = arguments.begin(); argument != arguments.end(); ++argument)
  {
    // Refers to the option's own string, so the messages can still name it after the iterator has
    // moved on to the value.
    const std::string& name = *argument;
    if (const UnsupportedOption* unsupported = Find(UNSUPPORTED_OPTIONS, name))
      return std::unexpected(
          fmt::format("{}: {} not supported by this build", name, unsupported->meaning));

    if (const FlagOption* flag = Find(FLAG_OPTIONS, name))
    {
      // Even --help only sets its field, and a mistake later in the line is still reported as an
      // error.
      if (flag->meaning)
        options.*flag->meaning = true;
      continue;
    }

    // Null for --netplay-port and --controller too, which have no row in the table and are told
    // apart by name below.
    const TextOption* const text = Find(TEXT_OPTIONS, name);
    if (name == "--netplay-port")
    {
      if (++argument == arguments.end())
        return std::unexpected(name + " needs a value");
      const auto [end, error] = std::from_chars(
          argument->data(), argument->data() + argument->size(), options.netplay_port);
      // The number must take up the whole argument: "80x" stops at the x and is refused, as is an
      // empty value. A number too large for the field is reported by from_chars, and one that fits
      // is held to the range here.
      if (error != std::errc{} || end != argument->data() + argument->size() ||
          options.netplay_port < 1 || options.netplay_port > 65535)
      {
        return std::unexpected("--netplay-port must be 1 to 65535");
      }
      continue;
    }
    if (!text && name != "--controller")
      return std::unexpected(fmt::format("unknown option {} (see --help)", name));
    // An empty value is refused because an empty string means "not given" in the checks below.
    // Anything else is taken as it is, even if it looks like an option: "--title --mute" sets the
    // title to "--mute". A text option given twice keeps its last value, while each --controller
    // adds another entry.
    if (++argument == arguments.end() || argument->empty())
      return std::unexpected(name + " needs a value");
    (text ? options.*text->meaning : options.controllers.emplace_back()) = *argument;
  }

  if (!options.core.empty() && options.core != "static" && options.core != "jit")
    return std::unexpected("--core must be static or jit");
  // Checked only now, since either of the two may come first.
  if (options.netplay_host && !options.netplay_join.empty())
    return std::unexpected("--netplay-host and --netplay-join exclude each other");
  if (!options.buffer.empty() && !IsValidPadBuffer(options.buffer))
    return std::unexpected("--buffer must be auto or 1 to 20");
  // The loop takes in any number of controllers, and the limit is applied to the total. The
  // message spells out the number, so it has to change along with MAX_CONTROLLERS.
  if (options.controllers.size() > MAX_CONTROLLERS)
    return std::unexpected("--controller can be given four times at most");
  return options;
}
}  // namespace lumenforge

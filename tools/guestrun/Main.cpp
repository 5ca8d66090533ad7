// Runs one guest program on the emulated console and prints what it prints.

#include <cstdio>
#include <expected>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Host/CommandLine.h"
#include "Common/Logging/LogManager.h"
#include "Common/ScopeGuard.h"
#include "Common/Text/Parse.h"
#include "Common/Text/Path.h"
#include "Common/UserPaths.h"
#include "Core/Boot/BootParameters.h"
#include "Core/State.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "guestrun/Session.h"

namespace
{
using GuestRun::Session;

// As the timeout command has them, beyond the codes that guest programs use.
constexpr int EXIT_TIMED_OUT = 124;
constexpr int EXIT_FAILED = 125;

constexpr std::string_view USAGE = R"(usage: guestrun [options] PROGRAM

Runs a disc image, a game folder, a DOL, an ELF or a FIFO log, and prints the lines of the UART.
Ends with N at the line "exit N", with 124 at the time-out and with 125 when it cannot do its job.

  --core interpreter|cached|jit|static
  --module FILE                   the recompiled module for the static core
  --video NAME                    the video back end (Null)
  --frames N                      end with 0 after N video fields
  --png FILE                      save the picture of the last of these fields
  --load-state FILE               start from a save state
  --save-state FILE               save the state at the end
  --set Group.Section.Key=VALUE   a setting for this run, such as Main.Core.CPUThread=True
  --user-dir DIR                  the user folder (a scratch one)
  --timeout SECONDS               (60)
)";

// An empty string or a frame count of 0 stands for an option that was not given, which is why
// ParseOption refuses such values.
struct Options
{
  GuestRun::MachineOptions machine;
  std::string program;
  u64 frames = 0;
  std::string png;
  std::string load_state;
  std::string save_state;
  std::string user_dir;
  double timeout_seconds = 60;
};

// Returns false for an unknown name as well as for a bad value. An option may have been stored by
// then, so the caller must drop the options on failure.
bool ParseOption(Options& options, std::string_view name, const std::string& value)
{
  const std::pair<std::string_view, std::string*> texts[] = {
      {"--core", &options.machine.core},     {"--module", &options.machine.module},
      {"--video", &options.machine.video},   {"--png", &options.png},
      {"--load-state", &options.load_state}, {"--save-state", &options.save_state},
      {"--user-dir", &options.user_dir},
  };
  for (const auto& [text_name, text] : texts)
  {
    if (name == text_name)
      return !(*text = value).empty();
  }

  if (name == "--set")
    return !options.machine.settings.emplace_back(value).empty();
  // Text that is no number, or one beyond 32 bits, becomes 0 and is refused like a plain 0.
  if (name == "--frames")
    return (options.frames = ParseInteger<u32>(value, 10).value_or(0)) != 0;
  // The limit keeps the deadline in RunSession within the clock's range: a year is 31,536,000 s,
  // or about 3.2e16 ns, well inside 64 bits. The comparisons also refuse NaN and infinity.
  constexpr double ONE_YEAR = 365 * 24 * 3600;
  return name == "--timeout" && TryParseDouble(value, &options.timeout_seconds) &&
         options.timeout_seconds > 0 && options.timeout_seconds <= ONE_YEAR;
}

std::expected<Options, std::string> ParseArguments(const std::vector<std::string>& arguments)
{
  Options options;
  for (size_t i = 0; i < arguments.size(); ++i)
  {
    const std::string& argument = arguments[i];
    // The first argument without dashes is the program. A second one is taken for an option name
    // and refused. The value after an option is used as it stands, even if it begins with dashes.
    if (!argument.starts_with("--") && options.program.empty())
      options.program = argument;
    else if (++i == arguments.size() || !ParseOption(options, argument, arguments[i]))
      return std::unexpected("unknown option or bad value: " + argument);
  }

  if (options.program.empty())
    return std::unexpected("no program given");
  if (!options.png.empty() && options.frames == 0)
    return std::unexpected("--png needs --frames");
  return options;
}

// Hands back the exit code so that callers can report and return in one statement.
int Fail(std::string_view reason)
{
  fmt::print(stderr, "guestrun: {}\n", reason);
  return EXIT_FAILED;
}

int TimedOut(const Options& options)
{
  fmt::print(stderr, "guestrun: the program ran past its time-out of {} s\n",
             options.timeout_seconds);
  return EXIT_TIMED_OUT;
}

// The save-state code speaks to the player on screen.
int FailWithLastMessage()
{
  const std::vector<std::string> messages = OSD::GetMessageTexts();
  return Fail(messages.empty() ? "the save state failed" : messages.back());
}

// Nobody is there to answer, so a failed assertion goes on and a question is declined.
bool PrintAlert(const char*, const char* text, bool yes_no, AlertStyle style)
{
  return Common::NonBlockingAlertHandler("guestrun: alert", text, yes_no, style);
}

void PrintLine(const std::string& line)
{
  fmt::print("{}\n", line);
  // Without the flush, lines would wait in the buffer when the output goes to a pipe or file.
  std::fflush(stdout);
}

int RunSession(const Options& options)
{
  // Taken before the session starts, so booting and loading a state use up the same time as the
  // program itself.
  const auto deadline =
      Session::Clock::now() + std::chrono::duration_cast<Session::Clock::duration>(
                                  std::chrono::duration<double>(options.timeout_seconds));

  Session session(PrintLine);
  const std::string error =
      session.Start(BootParameters::GenerateFromPath(options.program), options.machine, deadline);
  // An error that comes back after the deadline is reported as a time-out, whatever its text says.
  if (!error.empty())
    return Session::Clock::now() < deadline ? Fail(error) : TimedOut(options);

  Core::System& system = session.GetSystem();
  // The state goes into a machine that has started but not yet run, so the program continues from
  // it.
  if (!options.load_state.empty() && !State::LoadAs(system, options.load_state))
    return FailWithLastMessage();

  session.PauseAfterFields(options.frames, options.png);
  const Session::Halt halt = session.Run(deadline);
  if (halt == Session::Halt::TimedOut)
    return TimedOut(options);
  if (halt == Session::Halt::Paused)
    return Fail("the CPU was stopped by a breakpoint or an error");

  // Reached neither after a time-out nor after a stop by a breakpoint. Both calls must succeed,
  // and they come while the session that owns the system is still alive.
  if (!options.save_state.empty() &&
      !(State::SaveAs(system, options.save_state) && State::FlushSaves()))
  {
    return FailWithLastMessage();
  }
  // A program that names no exit code counts as a success.
  return session.GetExitCode().value_or(0);
}

// Sets up what must outlive the session. RunSession destroys its session on return, and only then
// does logging shut down, followed by the environment.
int Run(const Options& options)
{
  const GuestRun::Environment environment;
  Common::Log::LogManager::Init();
  const Common::ScopeGuard end_logging(Common::Log::LogManager::Shutdown);

  // A picture left by an earlier run would otherwise pass the check for existence below.
  if (!options.png.empty())
    File::Delete(options.png, File::MissingPathReport::Quiet);
  const int code = RunSession(options);
  // The picture is complete once the video back end has shut down.
  if (code == 0 && !options.png.empty() && !File::Exists(options.png))
    return Fail("no picture was written to " + options.png);
  return code;
}

// Returns an empty string on failure. create_directory is false for a folder that already exists,
// so a clash of names is a failure too, and main never deletes a folder that another run made.
std::string MakeScratchFolder()
{
  std::random_device random;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error) /
                                       fmt::format("guestrun-{:08x}{:08x}", random(), random());
  return std::filesystem::create_directory(folder, error) ? PathToString(folder) : "";
}
}  // namespace

int main(int argc, char** argv)
{
  const std::vector<std::string> arguments = Common::GetProgramArguments(argc, argv);
  if (arguments == std::vector<std::string>{"--help"})
  {
    fmt::print("{}", USAGE);
    return 0;
  }
  const auto options = ParseArguments(arguments);
  if (!options)
    return Fail(options.error() + " (see --help)");

  const bool scratch = options->user_dir.empty();
  const std::string user_dir = scratch ? MakeScratchFolder() : options->user_dir;
  if (user_dir.empty() || !File::CreateDirs(user_dir))
    return Fail("could not create the user folder");
  // The folder and the alert handler are set before Run, so the logging and the session started
  // there already find them.
  File::SetUserPath(UserPathIndex::RootDir, user_dir);
  Common::SetAlertHandler(PrintAlert);

  const int code = Run(*options);
  // Only a folder made here is deleted, never one given with --user-dir, and only after Run has
  // shut down the session and logging that may use it.
  if (scratch)
    File::DeleteDirRecursively(user_dir);
  return code;
}

/*
 * Runs one guest program at a time and turns what the machine reports through callbacks into a
 * result the caller can wait for. Start puts the options into the volatile config layer, hands
 * over the static core's module, boots paused and checks which core came up. Run then resumes the
 * machine and sleeps in WaitForHalt until a state change, a finished field count or an exit code
 * ends the wait. The callbacks meet the waiting thread through m_mutex and m_changed, while the
 * field counters are touched only with the CPU thread held or by that thread itself.
 */
#include "guestrun/Session.h"

#include <algorithm>
#include <utility>

#include "Common/FileUtil.h"
#include "Common/Text/Parse.h"
#include "Common/WindowInfo.h"
#include "Core/Boot/BootManager.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/ConfigLoaders/BaseConfigLoader.h"
#include "Core/ConfigLoaders/SysConfFile.h"
#include "Core/Core.h"
#include "Core/Debugger/GDB/GDBStub.h"
#include "Core/HW/CPU.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/IOS/SysConf.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/PowerPC/StaticRecomp/BootImage.h"
#include "Core/PowerPC/StaticRecomp/RecompiledModule.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompQueries.h"
#include "Core/System.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/Present/FrameDumper.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoEvents.h"

namespace GuestRun
{
namespace
{
struct CoreChoice
{
  std::string_view option;
  PowerPC::CPUCore kind;
  // Compared with GetCPUName after boot, so it has to match that text exactly, or Start rejects a
  // core that is in fact running.
  std::string_view running_name;
};

constexpr CoreChoice CORES[] = {
    {"interpreter", PowerPC::CPUCore::Interpreter, "Interpreter64"},
    {"cached", PowerPC::CPUCore::CachedInterpreter, "Cached Interpreter"},
    {"jit", PowerPC::CPUCore::JIT64, "JIT64"},
    {"static", PowerPC::CPUCore::StaticRecomp, "StaticRecomp"},
};

// Null for an empty option as well as an unknown one; ApplyOptions tells the two apart and reports
// only the unknown one.
const CoreChoice* FindCore(std::string_view option)
{
  const auto core = std::ranges::find(CORES, option, &CoreChoice::option);
  return core == std::end(CORES) ? nullptr : core;
}

bool IsVideoBackend(const std::string& name)
{
  return std::ranges::any_of(VideoBackendBase::GetBackendList(),
                             [&name](const auto& backend) { return backend->GetName() == name; });
}

// The key may hold dots of its own.
bool ApplySetting(const std::string& assignment)
{
  const size_t equals = assignment.find('=');
  const size_t first_dot = assignment.find('.');
  const size_t second_dot = assignment.find('.', first_dot + 1);
  // This one comparison covers each form with too few dots: a missing second dot is npos, and a
  // dot inside the value lies past the equals sign. "A.B.C.D=1.5" gives group A, section B, key
  // C.D and value 1.5.
  if (equals == std::string::npos || second_dot >= equals)
    return false;

  const std::string group_name = assignment.substr(0, first_dot);
  const auto group = group_name == "Main" ? ConfigSystem::Main : FindConfigSystemByName(group_name);
  if (!group)
    return false;
  SetSettingValueText(ConfigLayerId::Volatile,
                      {*group, assignment.substr(first_dot + 1, second_dot - first_dot - 1),
                       assignment.substr(second_dot + 1, equals - second_dot - 1)},
                      assignment.substr(equals + 1));
  return true;
}

// A bare executable has no game ID, so it takes that of its module.
std::string ProvideModule(Core::System& system, BootParameters& boot, const MachineOptions& options)
{
  StaticRecompModuleSource source = options.module_source;
  if (!options.module.empty())
  {
    source.kind = StaticRecompModuleSource::Kind::Path;
    source.path = options.module;
  }

  std::optional<std::string> game_id;
  // The record in memory is tried first, then the file. If neither can be used, that is an error
  // only when options.module names a file; otherwise the boot goes on without a game ID.
  if (CheckModuleRecord(source.record, {}).empty())
    game_id = source.record->game_id;
  else if (const auto module = RecompiledModule::Load(source.path, {}))
    game_id = module->GetRecord().game_id;
  else if (!options.module.empty())
    return "cannot use the module \"" + options.module + "\": " + module.error().reason;
  // The source is moved from here, so whatever needs its record or path has to come before this.
  system.GetJitInterface().SetStaticRecompModuleSource(std::move(source));

  std::string image;
  if (auto* const executable = std::get_if<BootParameters::Executable>(&boot.parameters))
  {
    executable->game_id = game_id;
    if (game_id && executable->path.ends_with(".dol"))
      File::ReadFileToString(executable->path, image);
  }
  // Called even when nothing was read, so the image handed over belongs to this boot. It stays
  // empty unless the boot is of a .dol file and a game ID was found.
  SetStaticRecompBootImage({image.begin(), image.end()});
  return {};
}

std::string ApplyOptions(const MachineOptions& options)
{
  SetVolatileSetting(Config::Core::EmulationSpeed, 0.0f);
  SetVolatileSetting(Config::DSP::Backend, "No Audio Output");
  SetVolatileSetting(Config::General::EnablePlayTimeTracking, false);
  // A program sees the same date in every run, and every field has a picture that can be saved.
  SetVolatileSetting(Config::Core::EnableCustomRTC, true);
  SetVolatileSetting(Config::Graphics::SkipDuplicateXFBs, false);

  if (!IsVideoBackend(options.video))
    return "there is no video back end \"" + options.video + "\"";
  SetVolatileSetting(Config::Core::GFXBackend, options.video);

  if (const CoreChoice* const core = FindCore(options.core))
    SetVolatileSetting(Config::Core::CPUCore, core->kind);
  else if (!options.core.empty())
    return "there is no CPU core \"" + options.core + "\"";

  // These come last and go to the same layer, so an assignment can replace any of the values set
  // above, the CPU core included.
  for (const std::string& assignment : options.settings)
  {
    if (!ApplySetting(assignment))
      return "\"" + assignment + "\" is not of the form Group.Section.Key=VALUE";
  }
  return {};
}
}  // namespace

Environment::Environment()
{
  InitConfig();
  SetSysConfOpener(OpenSysConfOnNand);
  AddConfigLayer(CreateBaseConfigLoader());
  ConfigManager::CreateInstance();
}

// Undoes the constructor in reverse: the manager goes while the config layers still exist.
Environment::~Environment()
{
  ConfigManager::DestroyInstance();
  ClearConfigLayers();
}

Session::Session(LineHandler on_line)
    : m_system(Core::System::GetInstance()), m_on_line(std::move(on_line))
{
  Core::SetHost(this);
  m_hooks.push_back(ExpansionInterface::GetUARTLineEvent().Register(
      [this](const std::string& line) { OnLine(line); }));
  m_hooks.push_back(m_system.GetVideoEvents().end_of_field.Register([this] { OnEndOfField(); }));
  m_hooks.push_back(
      Core::AddOnStateChangedCallback([this](Core::State state) { OnStateChanged(state); }));
}

// The hooks stay registered until the body has ended, so stopping the machine can still call
// OnStateChanged; the members it uses are still alive then.
Session::~Session()
{
  Core::Stop(m_system);
  BootManager::RestoreConfig();
  Core::SetHost(nullptr);
}

std::string Session::Start(std::unique_ptr<BootParameters> boot, const MachineOptions& options,
                           Clock::time_point deadline)
{
  if (std::string error = ApplyOptions(options); !error.empty())
    return error;

  if (boot)
  {
    if (std::string error = ProvideModule(m_system, *boot, options); !error.empty())
      return error;
    boot->session.start_paused = true;
  }
  // WaitForHalt also returns true when the machine goes back to Uninitialized, so IsRunning is
  // needed to tell a paused machine from one whose boot came to nothing.
  if (!BootManager::BootCore(m_system, std::move(boot), WindowInfo{}) || !WaitForHalt(deadline) ||
      !Core::IsRunning(m_system))
  {
    return "the program did not boot";
  }

  // The machine falls back to another core without much ado, which would make a test meaningless.
  const CoreChoice* const core = FindCore(options.core);
  const std::string_view running = m_system.GetPowerPC().GetCPUName();
  // With "jit" chosen, anything but "JIT64" is an error. An empty option gives a null core and
  // skips the check, and a FIFO log is let through because it plays on a core of its own.
  if (core && running != core->running_name && running != "FifoPlayer")
    return "the CPU core \"" + options.core + "\" is not available";
  if (!options.module.empty() && g_static_recomp_core && !g_static_recomp_core->HasModule())
    return "the module \"" + options.module + "\" is that of another game";
  return {};
}

Session::Halt Session::Run(Clock::time_point deadline)
{
  if (Config::General::GDBPort.Get() > 0)
    return RunUnderDebugger(deadline);

  {
    // Cleared before the machine resumes. Done afterwards, it could wipe out the halt of a program
    // that ends at once, and the wait would last until the deadline.
    std::lock_guard lock(m_mutex);
    m_halted = false;
    m_exit_code.reset();
  }
  Core::SetState(m_system, Core::State::Running);
  if (!WaitForHalt(deadline))
  {
    Core::SetState(m_system, Core::State::Paused);
    return Halt::TimedOut;
  }

  // Taken and cleared together, so that the next run doesn't report these fields again. An exit
  // code wins if both came in the same run.
  const bool fields_done = std::exchange(m_fields_done, false);
  if (GetExitCode())
    return Halt::Exited;
  return fields_done ? Halt::FieldsDone : Halt::Paused;
}

// It is for the debugger to pause and resume the program, if one has connected.
Session::Halt Session::RunUnderDebugger(Clock::time_point deadline)
{
  // A halt that is neither an exit nor the end of the field count, such as a breakpoint, just
  // starts another round. The exit code is looked at before resuming, so a program that has exited
  // isn't set going again.
  while (true)
  {
    {
      std::lock_guard lock(m_mutex);
      m_halted = false;
      if (m_exit_code)
        return Halt::Exited;
    }
    if (!GDBStub::IsActive())
      Core::SetState(m_system, Core::State::Running);
    if (!WaitForHalt(deadline))
      return Halt::TimedOut;
    if (std::exchange(m_fields_done, false))
      return Halt::FieldsDone;
  }
}

bool Session::WaitForHalt(Clock::time_point deadline)
{
  std::unique_lock lock(m_mutex);
  // On timeout the predicate has the last word, so a halt that came just before the deadline still
  // counts.
  while (m_changed.wait_until(lock, deadline, [this] { return m_halted || m_has_host_jobs; }))
  {
    // Jobs go before the halt: if both flags are set, the jobs run first and the next round finds
    // m_halted still true. Clearing the flag before dispatching keeps a job queued meanwhile from
    // being lost.
    if (!std::exchange(m_has_host_jobs, false))
      return true;
    // WakeUp and OnStateChanged take this mutex, so a job that leads to either would deadlock if
    // it were still held.
    lock.unlock();
    Core::HostDispatchJobs(m_system);
    lock.lock();
  }
  return false;
}

void Session::PauseAfterFields(u64 count, std::string png_path)
{
  const Core::CPUThreadGuard guard(m_system);
  m_fields_left = count;
  m_png_path = std::move(png_path);
  // With a count of 1 there is no earlier field whose end could ask for the picture, so it is
  // asked for here.
  if (count == 1)
    RequestPicture();
}

void Session::OnEndOfField()
{
  if (m_fields_left == 0)
    return;
  // The picture is requested one field ahead. With a count of 3, the first end leaves 2, the
  // second leaves 1 and makes the request, and the third leaves 0 and breaks.
  if (--m_fields_left == 1)
    RequestPicture();
  if (m_fields_left == 0)
  {
    m_fields_done = true;
    m_system.GetCPU().Break();
  }
}

// By way of the video thread's queue, so that it is not an earlier field's picture that is taken.
void Session::RequestPicture()
{
  if (!m_png_path.empty())
  {
    // The path is copied into the request, which runs later, when m_png_path may have changed.
    GpuThreadRequests::GetInstance().PushRequest(
        [path = m_png_path] { g_frame_dumper->RequestScreenshot(path); });
  }
}

void Session::OnLine(const std::string& line)
{
  constexpr std::string_view EXIT = "exit ";
  // Once there is an exit code, further lines are dropped, so neither the handler nor the code
  // sees what is printed before the CPU stops.
  if (GetExitCode())
    return;

  m_on_line(line);
  // The handler has already had this line too. "exit 3" ends the run with code 3, while "exit "
  // alone or followed by something that isn't a number is ordinary output.
  if (line.starts_with(EXIT) && line.size() > EXIT.size())
  {
    if (const std::optional<int> code = ParseInteger<int>(line.substr(EXIT.size()), 10))
      Exit(*code);
  }
}

void Session::OnGuestExit()
{
  Exit(0);
}

// The code is stored before the break, so whoever the halt wakes finds it. The lock is released
// first because the break leads to OnStateChanged, which takes it as well.
void Session::Exit(int code)
{
  {
    std::lock_guard lock(m_mutex);
    m_exit_code = code;
  }
  m_system.GetCPU().Break();
}

std::optional<int> Session::GetExitCode() const
{
  std::lock_guard lock(m_mutex);
  return m_exit_code;
}

void Session::OnStateChanged(Core::State state)
{
  // Other states leave m_halted alone; it is the run functions that clear it before they resume.
  if (state != Core::State::Paused && state != Core::State::Uninitialized)
    return;
  std::lock_guard lock(m_mutex);
  m_halted = true;
  m_changed.notify_all();
}

// Only raises a flag: the jobs themselves run on the thread that is in WaitForHalt, or wait there
// for the next call.
void Session::WakeUp()
{
  std::lock_guard lock(m_mutex);
  m_has_host_jobs = true;
  m_changed.notify_all();
}
}  // namespace GuestRun

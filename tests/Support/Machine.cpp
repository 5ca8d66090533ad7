#include "Support/Machine.h"

#include <stdexcept>

#include "Common/ScopeGuard.h"
#include "Common/Threading/Event.h"
#include "Core/Boot/BootParameters.h"
#include "Core/CoreTiming.h"
#include "Core/HW/CPU.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/Debug/BranchWatch.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "DiscIO/Volume.h"
#include "Support/GuestRun.h"

namespace Support
{
namespace
{
using GuestRun::Session;

// Only a program that hangs should meet this: under Wine's software renderers on a loaded machine a
// test's program can take several minutes, and ctest's own limit of 15 minutes is the backstop.
Session::Clock::time_point Deadline()
{
  return Session::Clock::now() + std::chrono::minutes(12);
}

class IdleProgram final : public ExecutableReader
{
public:
  IdleProgram() : ExecutableReader({0x48, 0x00, 0x00, 0x00})  // b .
  {
    m_entry_point = Machine::IDLE_ADDRESS;
    m_sections.push_back({m_entry_point, m_file, u32(m_file.size()), true});
  }
};

std::unique_ptr<BootParameters> MakeBootParameters(const std::string& program,
                                                   std::optional<u64> nand_title)
{
  if (nand_title)
    return std::make_unique<BootParameters>(BootParameters::NANDTitle{*nand_title},
                                            BootSessionData{});
  if (!program.empty())
    return BootParameters::GenerateFromPath(ResolveGuestProgram(program));
  return std::make_unique<BootParameters>(
      BootParameters::Executable{"idle.dol", std::make_unique<IdleProgram>()}, BootSessionData{});
}

// The machine's own, for its callback; there is one machine at a time in a process.
CoreTiming::EventType* s_pause_event = nullptr;

// A compiling core looks for a pause only at the end of the slice that follows the events, so the
// pause makes that slice short with a second event. Scheduled together with the pause instead,
// the second would fire in the same pass whenever a block ran past both.
void OnPauseEvent(Core::System& system, u64 pauses, s64)
{
  if (!pauses)
    return;
  system.GetCPU().Break();
  system.GetCoreTiming().ScheduleEvent(1, s_pause_event, false);
}
}  // namespace

Machine::Machine() : Machine(Options{}) {}

Machine::Machine(const Options& options)
    : m_session([this](const std::string& line) { OnLine(line); })
{
  const std::string error =
      m_session.Start(MakeBootParameters(options.program, options.nand_title),
                      {options.core, GetModuleFor(options.core, options.program), options.video,
                       options.settings, options.module_source},
                      Deadline());
  if (!error.empty())
    throw std::runtime_error(error);

  m_guard.emplace(GetSystem());
  m_pause_event = s_pause_event =
      GetSystem().GetCoreTiming().RegisterEvent("TestPause", OnPauseEvent);

  // The system outlives each machine of the process, and so does the debugger's branch watch: a
  // test that recorded branches must not leave its hits, or its recording, to the next machine.
  BranchWatch& watch = GetSystem().GetPowerPC().GetBranchWatch();
  watch.Pause();
  watch.Clear();
}

Machine::~Machine() = default;

u64 Machine::GetTicks() const
{
  return GetSystem().GetCoreTiming().GetTicks();
}

void Machine::WithoutGuard(const std::function<void()>& action)
{
  m_guard.reset();
  const Common::ScopeGuard take_guard([this] { m_guard.emplace(GetSystem()); });
  action();
}

void Machine::OnCPUThread(const std::function<void()>& job)
{
  WithoutGuard([&] {
    if (!Core::RunOnCPUThread(GetSystem(), job, true))
      throw std::runtime_error("the machine has stopped");
  });
}

void Machine::RunUntil(Session::Halt expected)
{
  Session::Halt halt;
  WithoutGuard([&] { halt = m_session.Run(Deadline()); });
  if (halt == expected)
    return;

  std::string message = halt == Session::Halt::TimedOut ? "the program has timed out"
                        : halt == Session::Halt::Exited ? "the program has exited early"
                                                        : "the CPU was paused unexpectedly";
  for (const std::string& line : m_output)
    message += "\n" + line;
  throw std::runtime_error(message);
}

int Machine::RunToExit()
{
  RunUntil(Session::Halt::Exited);
  return *m_session.GetExitCode();
}

void Machine::RunToBreak()
{
  RunUntil(Session::Halt::Paused);
}

void Machine::RunTicks(u64 ticks)
{
  auto& timing = GetSystem().GetCoreTiming();
  const Common::ScopeGuard remove_events([&] { timing.RemoveEvent(m_pause_event); });
  timing.ScheduleEvent(s64(ticks), m_pause_event, true);
  RunToBreak();
}

void Machine::RunFields(u64 count)
{
  m_session.PauseAfterFields(count);
  RunUntil(Session::Halt::FieldsDone);
}

void Machine::RunToLine(std::string_view line)
{
  m_awaited_line = line;
  RunToBreak();
}

void Machine::OnLine(const std::string& line)
{
  m_output.push_back(line);
  if (line == m_awaited_line)
  {
    m_awaited_line.reset();
    GetSystem().GetCPU().Break();
  }
}

void Machine::Step(u32 count)
{
  Common::Event done;
  WithoutGuard([&] {
    for (u32 i = 0; i < count; ++i)
    {
      GetSystem().GetCPU().StepOpcode(&done);
      done.Wait();
    }
  });
}

void Machine::LoadCode(u32 address, const std::vector<u32>& instructions)
{
  for (u32 i = 0; i < instructions.size(); ++i)
    PowerPC::MMU::HostWriteU32(GetGuard(), instructions[i], address + i * sizeof(u32));

  PowerPC::PowerPCState& state = GetSystem().GetPPCState();
  state.dCache.FlushAll(GetSystem().GetMemory());
  state.iCache.Reset(GetSystem().GetJitInterface());
  state.pc = state.npc = address;
}

template <typename T>
T Machine::ReadRegister(u32 address)
{
  return GetSystem().GetMemory().GetMMIOMapping()->Read<T>(GetSystem(), address);
}

template <typename T>
void Machine::WriteRegister(u32 address, std::type_identity_t<T> value)
{
  GetSystem().GetMemory().GetMMIOMapping()->Write<T>(GetSystem(), address, value);
}

template u8 Machine::ReadRegister<u8>(u32);
template u16 Machine::ReadRegister<u16>(u32);
template u32 Machine::ReadRegister<u32>(u32);
template void Machine::WriteRegister<u8>(u32, u8);
template void Machine::WriteRegister<u16>(u32, u16);
template void Machine::WriteRegister<u32>(u32, u32);
}  // namespace Support

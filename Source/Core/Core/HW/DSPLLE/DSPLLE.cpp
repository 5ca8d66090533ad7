#include "Core/HW/DSPLLE/DSPLLE.h"

#include <chrono>

#include "Common/Config/Config.h"
#include "Common/FileUtil.h"
#include "Common/Hash.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Common/Threading/Thread.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Core.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Interpreter/DSPInterpreter.h"
#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"

namespace DSP::LLE
{
namespace
{
constexpr int CPU_TICKS_PER_INSTRUCTION = 6;
constexpr u32 UPDATE_RATE_TICKS = 12600;

// A batch is handed over and run in a few microseconds, and a CPU that polls the mailbox hands one
// over for every look: far less than it takes to put a thread to sleep and wake it again. So each
// side watches for the other's answer for a while before it sleeps on the other's event. After a
// long watch in vain the other thread is most likely waiting for a core, and a thread that sleeps
// gets one sooner, once woken, than a thread that has spun its share of the processor away: the
// next watch is short, and the one after it long again.
constexpr auto LONG_SPIN = std::chrono::microseconds(50);
constexpr auto SHORT_SPIN = std::chrono::microseconds(2);
constexpr int SPINS_BETWEEN_CLOCK_READS = 64;

// The user's own file wins over the one beside the program.
std::string RomPath(const char* name)
{
  const std::string user = File::GetUserPath(UserPathIndex::GCUserDir) + name;
  if (File::Exists(user))
    return user;
  return File::GetSysDirectory() + "GC/" + name;
}
}  // namespace

bool LoadRomImage(std::span<u16> words, const std::string& path)
{
  std::string bytes;
  if (!File::ReadFileToString(path, bytes))
    return false;
  const size_t expected = words.size_bytes();
  if (bytes.size() != expected)
  {
    LOG_ERROR(DSPLLE, "{} has a wrong size ({}, expected {})", path, bytes.size(), expected);
    return false;
  }
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = Common::ReadBigEndian<u16>(&bytes[2 * i]);
  return true;
}

RomDigests DigestRomFiles()
{
  const auto digest = [](std::span<u16> words, const char* name) {
    if (!LoadRomImage(words, RomPath(name)))
      return 0u;
    return ComputeAdler32({reinterpret_cast<const u8*>(words.data()), words.size_bytes()});
  };
  std::array<u16, IROM_WORDS> irom;
  std::array<u16, COEF_WORDS> coef;
  return {digest(irom, "dsp_rom.bin"), digest(coef, "dsp_coef.bin")};
}

template <typename Answered>
bool DSPLLE::HandoffWait::Spin(const Answered& answered)
{
  if (answered())
    return true;
  const bool long_watch = m_long_watch;
  m_long_watch = true;
  const auto deadline = std::chrono::steady_clock::now() + (long_watch ? LONG_SPIN : SHORT_SPIN);
  do
  {
    for (int spin = 0; spin < SPINS_BETWEEN_CLOCK_READS; ++spin)
    {
      SpinPause();
      if (answered())
        return true;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  m_long_watch = !long_watch;
  return false;
}

DSPLLE::DSPLLE(Core::System& system) : m_host(system), m_core(m_host) {}

DSPLLE::~DSPLLE()
{
  StopDSPThread();
  m_core.Shutdown();
}

bool DSPLLE::Initialize(bool wii, bool dsp_thread)
{
  m_disable_thread_request = false;

  DSPCoreOptions options;
  if (!LoadRomImage(options.irom_image, RomPath("dsp_rom.bin")) ||
      !LoadRomImage(options.coef_image, RomPath("dsp_coef.bin")))
  {
    return false;
  }
  const bool jit = Config::DSP::EnableJIT.Get();
  options.core_kind = jit ? DSPCoreOptions::CoreKind::Jit : DSPCoreOptions::CoreKind::Interpreter;
  m_on_thread = dsp_thread && jit && !Core::WantsDeterminism();
  options.on_thread = m_on_thread;
  if (Config::DSP::CaptureLog.Get())
  {
    options.capture_logger = std::make_unique<PCAPDSPCaptureLogger>(
        File::GetUserPath(UserPathIndex::DumpDSPDir) + "dsp.pcap");
  }
  if (!m_core.Initialize(std::move(options)))
    return false;

  m_wii = wii;
  m_core.Reset();
  BuildOpcodeLookup();

  if (m_on_thread)
  {
    m_thread_running = true;
    m_thread = std::thread(&DSPLLE::ThreadLoop, this);
  }
  return true;
}

// The thread must be stopped first: the memories go with the core.
void DSPLLE::Shutdown()
{
  StopDSPThread();
  m_core.Shutdown();
}

void DSPLLE::ThreadLoop()
{
  SetCurrentThreadName("DSP thread");
  HandoffWait wait;
  while (m_thread_running)
  {
    if (m_pending_cycles > 0 && m_thread_mutex.try_lock())
    {
      if (m_core.HasJit())
        m_core.RunCycles(m_pending_cycles);
      else
        m_core.GetInterpreter().RunCyclesOnThread(m_pending_cycles);
      m_pending_cycles = 0;
      m_thread_mutex.unlock();
      continue;
    }
    // The CPU's event is set as soon as the thread is idle, for a CPU that sleeps already, and
    // again before the thread sleeps, for one that has taken it since. A batch that a lock keeps
    // out is not spun for: whoever holds the lock hands it back.
    m_cpu_event.Set();
    if (m_pending_cycles == 0 &&
        wait.Spin([this] { return m_pending_cycles > 0 || !m_thread_running; }))
    {
      continue;
    }
    m_cpu_event.Set();
    m_dsp_event.Wait();
  }
}

void DSPLLE::StopDSPThread()
{
  if (!m_thread.joinable())
    return;
  m_thread_running = false;
  m_cpu_event.Set();
  m_dsp_event.Set();
  m_thread.join();
}

void DSPLLE::LeaveThreadMode()
{
  StopDSPThread();
  m_on_thread = false;
  m_disable_thread_request = false;
  SetBaseOrVolatileSetting(Config::DSP::DSPThread, false);
}

void DSPLLE::Update(int cycles)
{
  const int instructions = cycles / CPU_TICKS_PER_INSTRUCTION;
  if (instructions <= 0)
    return;

  if (m_on_thread && (m_disable_thread_request || Core::WantsDeterminism()))
    LeaveThreadMode();

  // Cycles handed to a thread that has stopped since, or restored by a state saved with the thread,
  // are still owed to the DSP.
  if (!m_on_thread)
  {
    m_core.RunCycles(instructions + m_pending_cycles.exchange(0));
    return;
  }
  WaitForBatchDone();
  m_pending_cycles += instructions;
  m_dsp_event.Set();
}

// The DSP thread clears the pending cycles once their batch is run, and then sets the CPU's event;
// an event left set by a batch that was seen done while spinning only makes the wait look again.
void DSPLLE::WaitForBatchDone()
{
  const auto done = [this] { return m_pending_cycles == 0 || !m_thread_running; };
  if (m_cpu_wait.Spin(done))
    return;
  while (!done())
    m_cpu_event.Wait();
}

void DSPLLE::PauseAndLock()
{
  m_thread_mutex.lock();
  m_paused = true;
}

void DSPLLE::UnpauseAndUnlock()
{
  m_paused = false;
  m_thread_mutex.unlock();
  if (!m_on_thread)
    return;
  m_cpu_event.Wait();
  m_dsp_event.Set();
}

void DSPLLE::WriteMailBoxHigh(bool cpu_mailbox, u16 value)
{
  DSPCoreState& state = m_core.GetState();
  if (!cpu_mailbox)
  {
    LOG_ERROR(DSPLLE, "CPU can't write to DSP mailbox");
    return;
  }
  if (state.IsMailPending(MAILBOX_CPU))
    LOG_WARNING(DSPLLE, "Mailbox isn't empty ... strange");
  state.WriteMailHigh(MAILBOX_CPU, value);
}

void DSPLLE::WriteMailBoxLow(bool cpu_mailbox, u16 value)
{
  if (!cpu_mailbox)
  {
    LOG_ERROR(DSPLLE, "CPU can't write to DSP mailbox");
    return;
  }
  m_core.GetState().WriteMailLow(MAILBOX_CPU, value);
}

u16 DSPLLE::ReadMailBoxHigh(bool cpu_mailbox)
{
  return m_core.GetState().ReadMailHigh(cpu_mailbox ? MAILBOX_CPU : MAILBOX_DSP);
}

u16 DSPLLE::ReadMailBoxLow(bool cpu_mailbox)
{
  return m_core.GetState().ReadMailLow(cpu_mailbox ? MAILBOX_CPU : MAILBOX_DSP);
}

// While the machine is paused, the pausing thread holds the mutex already and no batch runs.
DSPLLE::BatchesKeptOut::BatchesKeptOut(DSPLLE& dsp) : m_dsp(dsp)
{
  if (!m_dsp.m_paused)
    m_lock = std::unique_lock(m_dsp.m_thread_mutex);
}

DSPLLE::BatchesKeptOut::~BatchesKeptOut()
{
  if (!m_lock.owns_lock())
    return;
  m_lock.unlock();
  if (m_dsp.m_pending_cycles > 0)
    m_dsp.m_dsp_event.Set();
}

u16 DSPLLE::ReadControlRegister()
{
  const BatchesKeptOut kept_out(*this);
  return m_core.GetInterpreter().ReadControlRegister();
}

// A reset or the init copy must never meet a batch of the DSP thread.
u16 DSPLLE::WriteControlRegister(u16 value)
{
  const BatchesKeptOut kept_out(*this);
  DSPCoreState& state = m_core.GetState();
  m_core.GetInterpreter().WriteControlRegister(value);
  if (value & DSP_CONTROL_EXT_INT)
  {
    if (m_on_thread)
    {
      m_disable_thread_request = true;
      state.SetExtIntPending(true);
    }
    else
    {
      state.LatchExternalInterrupt();
      state.TakePendingException();
    }
  }
  return m_core.GetInterpreter().ReadControlRegister();
}

u32 DSPLLE::GetUpdateRate()
{
  return UPDATE_RATE_TICKS;
}

void DSPLLE::DoState(PointerWrap& p)
{
  bool is_hle = false;
  p.Do(is_hle);
  if (is_hle)
  {
    Core::DisplayMessage("State is incompatible with current DSP engine. Aborting load state.",
                         HLE::REFUSAL_DISPLAY_MS);
    return p.FailLoad();
  }
  m_core.DoState(p);
  p.Do(m_pending_cycles);
}
}  // namespace DSP::LLE

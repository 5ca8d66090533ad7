/*
 * Brings up one DSP, runs it and saves or restores its state. Initialize allocates the four
 * memories, copies in and checks the ROM images, sets the registers and picks the JIT or the
 * interpreter; RunCycles then hands the cycle budget to that engine. The state class serves
 * memory, stack and exception requests. Code that reaches IRAM must be followed by OnCodeLoaded,
 * which renews what was derived from the old words. IRAM is write-protected between copies, so a
 * store to it belongs between UnprotectIram and ProtectIram.
 */
#include "Core/DSP/DSPCore.h"

#include <algorithm>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Hash.h"
#include "Common/Logging/Log.h"
#include "Common/MemoryUtil.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/DSP/DSPCodeUtil.h"
#include "Core/DSP/DSPHost.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Interpreter/DSPInterpreter.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"
#include "Core/HW/DSPLLE/DSPSymbols.h"

namespace DSP
{
namespace
{
enum class RomSet
{
  Console,
  OldFree,
  CurrentFree,
};

struct RomDigests
{
  u32 irom;
  u32 coef;
  RomSet set;
};

// The ROM images whose digests are known. Ours are built from guest/dsp; a test holds the build's
// images against this table.
constexpr std::array KNOWN_ROMS = {
    RomDigests{0x1C5D'4517, 0x7E19'965E, RomSet::CurrentFree},
};

constexpr size_t IRAM_BYTES = IRAM_WORDS * sizeof(u16);
constexpr size_t IROM_BYTES = IROM_WORDS * sizeof(u16);
constexpr size_t DRAM_BYTES = DRAM_WORDS * sizeof(u16);
constexpr size_t COEF_BYTES = COEF_WORDS * sizeof(u16);

u16* AllocateWords(size_t bytes)
{
  return static_cast<u16*>(AllocatePages(bytes));
}

std::span<const u8> Bytes(const u16* words, size_t count)
{
  return {reinterpret_cast<const u8*>(words), count * sizeof(u16)};
}
}  // namespace

// The two middle parts are summed in 64 bits, so their carry reaches bit 32 instead of being lost.
// Only the low byte of h counts, as a signed number: parts 0xFF'FFFF'FFFF give 0xFFFF'FFFF -
// 0x1'0000'0000 = -1.
s64 ProductValue(u64 parts)
{
  const u64 low = parts & 0xFFFF;
  const u64 mid1 = (parts >> 16) & 0xFFFF;
  const s64 high = s8(parts >> 32);
  const u64 mid2 = (parts >> 48) & 0xFFFF;
  return s64(((mid1 + mid2) << 16) | low) + (high << 32);
}

// Keeps the low 40 bits and leaves m2 zero, so ProductValue gives back any value that fits in 40
// signed bits.
u64 ProductParts(s64 value)
{
  return u64(value) & 0xFF'FFFF'FFFF;
}

DSPCore::DSPCore(DSPHost& host)
    : m_host(host), m_state(*this),
      m_interpreter(std::make_unique<Interpreter::DSPInterpreter>(*this)),
      m_capture_logger(std::make_unique<NullDSPCaptureLogger>())
{
}

DSPCore::~DSPCore()
{
  Shutdown();
}

void DSPCore::AllocateMemories()
{
  m_state.irom = AllocateWords(IROM_BYTES);
  m_state.iram = AllocateWords(IRAM_BYTES);
  m_state.dram = AllocateWords(DRAM_BYTES);
  m_state.coef = AllocateWords(COEF_BYTES);
}

void DSPCore::FreeMemories()
{
  FreeMemoryPages(m_state.irom, IROM_BYTES);
  FreeMemoryPages(m_state.iram, IRAM_BYTES);
  FreeMemoryPages(m_state.dram, DRAM_BYTES);
  FreeMemoryPages(m_state.coef, COEF_BYTES);
  m_state.irom = m_state.iram = m_state.dram = m_state.coef = nullptr;
}

bool DSPCore::Initialize(DSPCoreOptions options)
{
  Shutdown();
  AllocateMemories();
  if (!m_state.irom || !m_state.iram || !m_state.dram || !m_state.coef)
  {
    FreeMemories();
    return false;
  }
  // The check below reads the allocated copies, so the images must be copied first.
  std::ranges::copy(options.irom_image, m_state.irom);
  std::ranges::copy(options.coef_image, m_state.coef);
  if (!CheckRomImages())
  {
    // The run state is still Stopped here, so Shutdown would return early and not free the
    // memories.
    FreeMemories();
    return false;
  }

  ClearRegisters();
  // IRAM must be filled while its pages are still writable, before ProtectIram.
  std::fill_n(m_state.iram, IRAM_WORDS, HALT_WORD);
  std::fill_n(m_state.dram, DRAM_WORDS, u16(0));
  m_state.ProtectIram();

  // Noted before the move below, which leaves the option's pointer null.
  m_captures_accesses = options.capture_logger != nullptr;
  if (options.capture_logger)
    m_capture_logger = std::move(options.capture_logger);
  m_on_thread = options.on_thread;
  m_jit.reset();
  // With a null m_jit, RunCycles uses the interpreter.
  if (options.core_kind == DSPCoreOptions::CoreKind::Jit)
    m_jit = JIT::x64::DSPEmitter::Create(*this);
  // Set last, since this is what makes Shutdown release the memories and lets the interpreter loop
  // run.
  m_run_state = State::Running;
  return true;
}

// True means carry on. The questions ask whether to stop, so a Yes is negated to false. Both
// digests must match the same table entry.
bool DSPCore::CheckRomImages() const
{
  const u32 irom = ComputeAdler32(Bytes(m_state.irom, IROM_WORDS));
  const u32 coef = ComputeAdler32(Bytes(m_state.coef, COEF_WORDS));
  const auto known = std::ranges::find_if(
      KNOWN_ROMS, [=](const RomDigests& rom) { return rom.irom == irom && rom.coef == coef; });
  if (known != KNOWN_ROMS.end() && known->set != RomSet::OldFree)
    return true;

  if (known == KNOWN_ROMS.end())
  {
    return !ASK_YES_NO(
        "Your DSP ROMs have incorrect hashes.\n\nDelete the dsp_rom.bin and dsp_coef.bin files in "
        "the GC folder in the User folder to use the free DSP ROM, or replace them with good dumps "
        "from a real GameCube/Wii.\n\nWould you like to stop now to fix the problem?\nIf you "
        "select \"No\", audio might be garbled.");
  }
  return !ASK_YES_NO(
      "You are using an old free DSP ROM made by the Corvane Team.\nDue to emulation accuracy "
      "improvements, this ROM no longer works correctly.\n\nDelete the dsp_rom.bin and "
      "dsp_coef.bin files in the GC folder in the User folder to use the most recent free DSP "
      "ROM, or replace them with good dumps from a real GameCube/Wii.\n\nWould you like to stop "
      "now to fix the problem?\nIf you select \"No\", audio might be garbled.");
}

void DSPCore::ClearRegisters()
{
  m_state.r = {};
  m_state.stack_ptrs = {};
  for (auto& stack : m_state.stacks)
    stack.fill(0);
  m_state.r.wr.fill(0xFFFF);
  m_state.dsp_control = DSP_CONTROL_INIT | DSP_CONTROL_HALT;
  // The registers were zeroed above, so SR becomes 0x0A00 here.
  m_state.r.sr |= SR_BIT_INT_ENABLE | SR_BIT_EXT_INT_ENABLE;
  m_state.ResetHwRegisters();
}

void DSPCore::Shutdown()
{
  // The exchange lets just one caller go on to free the memories; a repeated call finds Stopped
  // and returns.
  if (m_run_state.exchange(State::Stopped) == State::Stopped)
    return;
  m_jit.reset();
  FreeMemories();
  // A null logger takes the old one's place, so the Log calls still have an object to reach.
  m_capture_logger = std::make_unique<NullDSPCaptureLogger>();
  m_captures_accesses = false;
}

// Leaves the memories and the other registers as they are. The analysis is made again from the
// code now in memory.
void DSPCore::Reset()
{
  m_state.pc = RESET_VECTOR;
  m_state.r.wr.fill(0xFFFF);
  m_state.analyzer.Analyze(m_state);
}

int DSPCore::RunCycles(int cycles)
{
  // The JIT counts its budget in 16 bits; a longer run is cut to the most that it can count.
  if (m_jit)
    return m_jit->ExecuteCycles(u16(std::clamp(cycles, 0, 0xFFFF)));
  // The interpreter's answer becomes the new budget, so it is called again while cycles remain and
  // the core still runs.
  while (cycles > 0 && m_run_state == State::Running)
    cycles = m_interpreter->RunCycles(cycles);
  return cycles;
}

// Saving and loading share this one sequence, so the order of the fields is the state's format.
void DSPCore::DoState(PointerWrap& p)
{
  p.Do(m_state.r, m_state.pc, m_state.dsp_control, m_state.init_code_clear_time);
  // PushStack and PopStack use these as indices into 32-entry stacks, so 0 to 31 are the valid
  // values.
  p.DoChecked(m_state.stack_ptrs, [](const std::array<u8, 4>& indices) {
    return std::ranges::all_of(indices, [](u8 index) { return index < STACK_DEPTH; });
  });
  p.Do(m_state.pending_exceptions, m_state.ext_int_pending, m_state.stacks, m_state.steps_executed,
       m_state.hw_regs, *m_state.accelerator, m_state.mailboxes);
  DoIramState(p);
  p.DoArray(m_state.dram, DRAM_WORDS);
  if (m_jit)
    m_jit->DoState(p);
}

void DSPCore::ClearJitIram()
{
  if (m_jit)
    m_jit->InvalidateIRAM();
}

// Loading writes to IRAM, hence the unprotected stretch. When loading, the words are then turned
// back to guest byte order, 0x0021 into 00 21, because OnCodeLoaded hashes and dumps guest bytes.
void DSPCore::DoIramState(PointerWrap& p)
{
  m_state.UnprotectIram();
  p.DoArray(m_state.iram, IRAM_WORDS);
  m_state.ProtectIram();
  if (!p.IsReading())
    return;

  std::array<u8, IRAM_BYTES> guest_order;
  for (size_t i = 0; i < IRAM_WORDS; ++i)
    Common::WriteBigEndian<u16>(&guest_order[2 * i], m_state.iram[i]);
  m_state.OnCodeLoaded(guest_order);
}

DSPCoreState::DSPCoreState(DSPCore& owner_)
    : accelerator(std::make_unique<LLEAccelerator>(*this)), owner(owner_)
{
}

DSPCoreState::~DSPCoreState() = default;

DSPHost& DSPCoreState::GetHost() const
{
  return owner.GetHost();
}

void DSPCoreState::UnprotectIram()
{
  UnWriteProtectMemory(iram, IRAM_BYTES);
}

void DSPCoreState::ProtectIram()
{
  WriteProtectMemory(iram, IRAM_BYTES);
}

// IROM answers at 0x8000-0x8FFF, so 0x8010 reads irom[0x10]; an unmapped address reads as 0.
u16 DSPCoreState::PeekInstructionMemory(u16 address) const
{
  if (address < IRAM_WORDS)
    return iram[address];
  if (address >= IROM_BASE && address < IROM_BASE + IROM_WORDS)
    return irom[address - IROM_BASE];
  return 0;
}

u16 DSPCoreState::ReadInstructionMemoryOutsideIram(u16 address) const
{
  const bool mapped =
      address < IRAM_WORDS || (address >= IROM_BASE && address < IROM_BASE + IROM_WORDS);
  if (!mapped) [[unlikely]]
    LOG_ERROR(DSPLLE, "{:04x} DSP ERROR: Executing from invalid ({:04x}) memory", pc, address);
  return PeekInstructionMemory(address);
}

u16 DSPCoreState::ReadDataMemory(u16 address)
{
  if (address < DRAM_WORDS)
    return dram[address];
  // The 0x800 coefficient words appear twice in 0x1000-0x1FFF: 0x1000 and 0x1800 both mask to
  // index 0.
  if (address < COEF_BASE + 0x1000)
    return coef[address & (COEF_WORDS - 1)];
  if (address >= 0xF000)
    return ReadHwRegister(address);
  LOG_ERROR(DSPLLE, "{:04x} DSP ERROR: Read from UNKNOWN ({:04x}) memory", pc, address);
  return 0;
}

// The coefficients can't be written: addresses from 0x1000 to 0xEFFF are logged and the value is
// dropped.
void DSPCoreState::WriteDataMemory(u16 address, u16 value)
{
  if (address < DRAM_WORDS)
    dram[address] = value;
  else if (address >= 0xF000)
    WriteHwRegister(address, value);
  else
    LOG_ERROR(DSPLLE, "{:04x} DSP ERROR: Write to UNKNOWN ({:04x}) memory", pc, address);
}

// pc must already stand on the instruction to skip. Its size has to be looked up, as a two-word
// instruction moves pc by 2.
void DSPCoreState::SkipNextInstruction()
{
  pc += LookupOpcodeInfo(ReadInstructionMemory(pc))->size;
}

// The top of each stack lives in r.st[n], and the array holds the entries beneath it. A push first
// saves the old top there. The index wraps from 31 to 0, so from index 0 the 33rd push overwrites
// the slot of the first.
void DSPCoreState::PushStack(int n, u16 value)
{
  stack_ptrs[n] = (stack_ptrs[n] + 1) & (STACK_DEPTH - 1);
  stacks[n][stack_ptrs[n]] = r.st[n];
  r.st[n] = value;
}

// Undoes PushStack in reverse order: the slot is read before the index steps back, and index 0
// steps back to 31.
u16 DSPCoreState::PopStack(int n)
{
  const u16 value = r.st[n];
  r.st[n] = stacks[n][stack_ptrs[n]];
  stack_ptrs[n] = (stack_ptrs[n] - 1) & (STACK_DEPTH - 1);
  return value;
}

// Tries exceptions 7 down to 1, so the highest pending number wins, and a masked one stays
// pending. The external one isn't masked here, because LatchExternalInterrupt tests its enable bit
// before raising it.
bool DSPCoreState::TakeHighestException()
{
  for (int n = EXC_EXTERNAL; n > 0; --n)
  {
    const bool enabled = n == EXC_EXTERNAL || (r.sr & SR_BIT_INT_ENABLE);
    if (!(pending_exceptions & (1 << n)) || !enabled)
      continue;
    PushStack(STACK_CALL, pc);
    // Pushed before the enable bit is cleared below, so the saved SR still has it set.
    PushStack(STACK_DATA, r.sr);
    // Vectors are two words apart: exception 5 goes to address 10, exception 7 to 14.
    pc = u16(2 * n);
    pending_exceptions &= u8(~(1 << n));
    r.sr &= n == EXC_EXTERNAL ? ~SR_BIT_EXT_INT_ENABLE : ~SR_BIT_INT_ENABLE;
    return true;
  }
  return false;
}

// The new words must already be in IRAM: the bytes passed serve the hash and the dump, while the
// symbols and the analysis work from this state. The hash comes first because it names the dump.
void DSPCoreState::OnCodeLoaded(std::span<const u8> guest_order_bytes)
{
  iram_crc = HashRotatingXor(guest_order_bytes);
  if (GetHost().ShouldDumpUCode())
    DumpUcode(GetHost().DumpFolder(), guest_order_bytes, iram_crc);
  LOG_NOTICE(DSPLLE, "g_dsp.iram_crc: {:08x}", iram_crc);

  Symbols::ClearSymbols();
  Symbols::DisassembleRange(*this, 0x0000, 0x1000);
  Symbols::DisassembleRange(*this, IROM_BASE, IROM_BASE + 0x1000);
  owner.ClearJitIram();
  analyzer.Analyze(*this);
}

// While the interrupt is disabled, the control bit stays set, so a later call can still deliver
// it. Once raised as an exception, the bit is cleared so that one request isn't raised twice.
void DSPCoreState::LatchExternalInterrupt()
{
  if (!(r.sr & SR_BIT_EXT_INT_ENABLE))
    return;
  RaiseException(EXC_EXTERNAL);
  dsp_control &= ~DSP_CONTROL_EXT_INT;
}
}  // namespace DSP

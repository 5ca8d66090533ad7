// The console's audio DSP, low-level: a 16-bit fixed-point processor with separate instruction and
// data memories, four address registers with modulo wrapping, two 40-bit accumulators, a 40-bit
// product, four hardware stacks, a block of memory-mapped registers and eight exception vectors.
// DSPCore holds one such DSP; DSPCoreState is its architectural state.

#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <span>

#include "Common/CommonTypes.h"
#include "Core/DSP/DSPAccelerator.h"
#include "Core/DSP/DSPAnalyzer.h"
#include "Core/DSP/DSPCaptureLogger.h"

class PointerWrap;

namespace DSP
{
class DSPCore;
class DSPHost;
namespace Interpreter
{
class DSPInterpreter;
}
namespace JIT::x64
{
class DSPEmitter;
}

constexpr size_t IRAM_WORDS = 0x1000;
constexpr size_t IROM_WORDS = 0x1000;
constexpr size_t DRAM_WORDS = 0x1000;
constexpr size_t COEF_WORDS = 0x0800;
constexpr u16 IROM_BASE = 0x8000;
constexpr u16 COEF_BASE = 0x1000;
constexpr u16 RESET_VECTOR = 0x8000;
// The HALT instruction, which fills IRAM until code arrives.
constexpr u16 HALT_WORD = 0x0021;

enum StatusBit : u16
{
  SR_BIT_CARRY = 0x0001,
  SR_BIT_OVERFLOW = 0x0002,
  SR_BIT_ZERO = 0x0004,
  SR_BIT_SIGN = 0x0008,
  SR_BIT_ABOVE_S32 = 0x0010,
  SR_BIT_TOP2 = 0x0020,
  SR_BIT_LOGIC_ZERO = 0x0040,
  SR_BIT_OVERFLOW_STICKY = 0x0080,
  SR_BIT_INT_ENABLE = 0x0200,
  SR_BIT_EXT_INT_ENABLE = 0x0800,
  SR_BIT_NO_DOUBLE = 0x2000,
  SR_BIT_40 = 0x4000,
  SR_BIT_UNSIGNED_MUL = 0x8000,
};
constexpr u16 SR_FLAG_GROUP = 0x003F;
// Bit 8 can be set only by restoring the whole register.
constexpr u16 SR_WRITABLE = 0xFEFF;

enum ControlBit : u16
{
  DSP_CONTROL_RESET = 0x0001,
  DSP_CONTROL_EXT_INT = 0x0002,
  DSP_CONTROL_HALT = 0x0004,
  DSP_CONTROL_INIT_CODE = 0x0400,
  DSP_CONTROL_INIT = 0x0800,
};

enum StackNumber : int
{
  STACK_CALL = 0,
  STACK_DATA = 1,
  STACK_LOOP_ADDRESS = 2,
  STACK_LOOP_COUNTER = 3,
};
constexpr size_t STACK_DEPTH = 32;

enum ExceptionNumber : int
{
  EXC_ACCEL_RAW_READ_END = 3,
  EXC_ACCEL_RAW_WRITE = 4,
  EXC_ACCEL_SAMPLE_END = 5,
  EXC_EXTERNAL = 7,
};

enum Mailbox : int
{
  MAILBOX_CPU = 0,
  MAILBOX_DSP = 1,
};
constexpr u32 MAIL_PENDING = 0x8000'0000;

// The accelerator's decoded sample: every read gives the next one.
constexpr u16 ACDSAMP_ADDRESS = 0xFFDD;
// The first of the 16 ADPCM coefficient registers.
constexpr u16 COEF_A1_0_ADDRESS = 0xFFA0;

// Saved in states as raw bytes, so its layout is fixed.
struct DSPRegisters
{
  std::array<u16, 4> ar;
  std::array<u16, 4> ix;
  std::array<u16, 4> wr;
  std::array<u16, 4> st;
  u16 cr;
  u16 sr;
  u32 padding;
  // Parts l, m1, h and m2 from the bottom; the value is (m1 + m2) << 16 | l, plus h's low byte.
  u64 prod;
  // Part l in the low half, h in the high half.
  std::array<u32, 2> ax;
  // Parts l, m and h from the bottom, sign-extended from bit 39.
  std::array<s64, 2> ac;
};
static_assert(sizeof(DSPRegisters) == 72);
static_assert(offsetof(DSPRegisters, cr) == 32 && offsetof(DSPRegisters, prod) == 40);
static_assert(offsetof(DSPRegisters, ax) == 48 && offsetof(DSPRegisters, ac) == 56);

// The accelerator as the DSP's own registers see it: its ends raise exceptions.
class LLEAccelerator final : public Accelerator
{
public:
  explicit LLEAccelerator(class DSPCoreState& state) : m_state(state) {}

protected:
  void OnRawReadEnd() override;
  void OnRawWrite() override;
  void OnSampleEnd() override;
  u8 ReadMemory(u32 address) override;
  void WriteMemory(u32 address, u8 value) override;
  const u8* ViewMemory(u32 address, u32 size) override;

private:
  DSPCoreState& m_state;
};

class DSPCoreState
{
public:
  explicit DSPCoreState(DSPCore& owner);
  DSPCoreState(const DSPCoreState&) = delete;
  DSPCoreState& operator=(const DSPCoreState&) = delete;
  ~DSPCoreState();

  u16 ReadInstructionMemory(u16 address) const
  {
    if (address < IRAM_WORDS) [[likely]]
      return iram[address];
    return ReadInstructionMemoryOutsideIram(address);
  }
  // The same without the message for unmapped addresses, for tools that look at code.
  u16 PeekInstructionMemory(u16 address) const;
  u16 ReadDataMemory(u16 address);
  void WriteDataMemory(u16 address, u16 value);
  u16 FetchNext() { return ReadInstructionMemory(pc++); }
  void SkipNextInstruction();

  void PushStack(int n, u16 value);
  u16 PopStack(int n);

  void RaiseException(int n) { pending_exceptions |= u8(1 << n); }
  // Called before every instruction, so the usual answer comes without a call.
  bool TakePendingException() { return pending_exceptions != 0 && TakeHighestException(); }
  void LatchExternalInterrupt();
  void SetExtIntPending(bool pending) { ext_int_pending.store(pending); }

  // The memory-mapped registers at 0xFF00-0xFFFF.
  u16 ReadHwRegister(u16 address);
  // The same as ReadHwRegister(ACDSAMP_ADDRESS), the one register that decoding reads for every
  // sample.
  u16 ReadAcceleratorSample();
  // The ADPCM coefficient registers, as the accelerator takes them: the registers hold the
  // coefficients' two's complement, and s16 may alias u16.
  Accelerator::Coefficients AdpcmCoefficients() const
  {
    return Accelerator::Coefficients(
        reinterpret_cast<const s16*>(&hw_regs[COEF_A1_0_ADDRESS & 0xFF]), 16);
  }
  void WriteHwRegister(u16 address, u16 value);
  void ResetHwRegisters();

  // Each changes the whole word in one atomic step: the CPU may touch the same box meanwhile.
  u16 ReadMailHigh(int box) const { return u16(mailboxes[box].load() >> 16); }
  u16 ReadMailLow(int box);
  void WriteMailHigh(int box, u16 value);
  void WriteMailLow(int box, u16 value);
  bool IsMailPending(int box) const { return (mailboxes[box].load() & MAIL_PENDING) != 0; }

  void RunDma();
  // Handles code that has just reached IRAM: its hash, dump, symbols, the JIT and the analysis.
  void OnCodeLoaded(std::span<const u8> guest_order_bytes);

  // Makes IRAM writable for the length of a copy into it.
  void UnprotectIram();
  void ProtectIram();

  DSPHost& GetHost() const;

  DSPRegisters r{};
  u16 pc = 0;
  u16 dsp_control = 0;
  u64 init_code_clear_time = 0;
  std::array<u8, 4> stack_ptrs{};
  u8 pending_exceptions = 0;
  std::atomic<bool> ext_int_pending = false;
  bool jit_reset_pending = false;
  std::array<std::array<u16, STACK_DEPTH>, 4> stacks{};
  u16* iram = nullptr;
  u16* dram = nullptr;
  u16* irom = nullptr;
  u16* coef = nullptr;
  u32 iram_crc = 0;
  u64 steps_executed = 0;
  std::array<u16, 256> hw_regs{};
  std::unique_ptr<LLEAccelerator> accelerator;
  std::array<std::atomic<u32>, 2> mailboxes{};
  DSPCore& owner;
  DSPAnalyzer analyzer;

private:
  u16 ReadInstructionMemoryOutsideIram(u16 address) const;
  bool TakeHighestException();
  u16 ReadAcceleratorRegister(u16 address);
  bool WriteAcceleratorRegister(u16 address, u16 value);
  void RequestDma(u16 length);
  static void CopyFromGuest(u16* words, std::span<const u8> guest);
};

struct DSPCoreOptions
{
  enum class CoreKind
  {
    Interpreter,
    Jit,
  };

  std::array<u16, IROM_WORDS> irom_image{};
  std::array<u16, COEF_WORDS> coef_image{};
  CoreKind core_kind = CoreKind::Interpreter;
  // The core runs on a thread of its own: the JIT then ends a run when an interrupt waits.
  bool on_thread = false;
  std::unique_ptr<DSPCaptureLogger> capture_logger;
};

class DSPCore
{
public:
  enum class State
  {
    Stopped,
    Running,
  };

  // The host stays the caller's and must outlive the core.
  explicit DSPCore(DSPHost& host);
  DSPCore(const DSPCore&) = delete;
  DSPCore& operator=(const DSPCore&) = delete;
  ~DSPCore();

  // False when the check of the ROM images says stop.
  bool Initialize(DSPCoreOptions options);
  void Shutdown();
  void Reset();
  int RunCycles(int cycles);
  void DoState(PointerWrap& p);

  // Whether accesses are logged to a capture file; fixed from Initialize to Shutdown.
  bool CapturesAccesses() const { return m_captures_accesses; }
  void LogHwRead(u16 address, u16 value) { m_capture_logger->LogHwRead(address, value); }
  void LogHwWrite(u16 address, u16 value) { m_capture_logger->LogHwWrite(address, value); }
  void LogDma(u16 control, u32 guest_address, u16 dsp_address, u16 length, const u8* data)
  {
    m_capture_logger->LogDma(control, guest_address, dsp_address, length, data);
  }

  DSPCoreState& GetState() { return m_state; }
  const DSPCoreState& GetState() const { return m_state; }
  Interpreter::DSPInterpreter& GetInterpreter() { return *m_interpreter; }
  bool HasJit() const { return m_jit != nullptr; }
  JIT::x64::DSPEmitter* GetJit() { return m_jit.get(); }
  // Tells the JIT that IRAM holds new code.
  void ClearJitIram();
  bool IsDspThreadEnabled() const { return m_on_thread; }
  DSPHost& GetHost() const { return m_host; }
  State GetRunState() const { return m_run_state.load(); }

private:
  void AllocateMemories();
  void FreeMemories();
  bool CheckRomImages() const;
  void ClearRegisters();
  void DoIramState(PointerWrap& p);

  DSPHost& m_host;
  DSPCoreState m_state;
  std::atomic<State> m_run_state = State::Stopped;
  std::unique_ptr<Interpreter::DSPInterpreter> m_interpreter;
  std::unique_ptr<JIT::x64::DSPEmitter> m_jit;
  std::unique_ptr<DSPCaptureLogger> m_capture_logger;
  bool m_captures_accesses = false;
  bool m_on_thread = false;
};

// The two values a product's parts are read as, and the parts a value is written as.
s64 ProductValue(u64 parts);
u64 ProductParts(s64 value);
}  // namespace DSP

// The records that the cached interpreter compiles a block into. In memory a record is the address
// of its callback followed by its operands; running a block is calling the callbacks in turn.

#pragma once

#include <iosfwd>
#include <string>
#include <type_traits>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/Debug/BranchWatch.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/JitCommon/JitBlock.h"

namespace CoreTiming
{
class CoreTimingManager;
}
namespace PowerPC
{
class PowerPCManager;
}

namespace CachedRecords
{
using PowerPC::PowerPCState;

// Answers the distance to the next record, or 0 at the end of the block.
using Callback = s32 (*)(PowerPCState& state, const void* operands);

// The operands are a struct with `bool Run(state) const`, which answers whether the block goes on,
// and `Describe()`, which gives its line in a listing.
template <typename Operands>
constexpr s32 RECORD_SIZE = sizeof(Callback) + (std::is_empty_v<Operands> ? 0 : sizeof(Operands));

template <typename Operands>
s32 RunRecord(PowerPCState& state, const void* operands)
{
  static_assert(RECORD_SIZE<Operands> % alignof(Callback) == 0);
  return static_cast<const Operands*>(operands)->Run(state) ? RECORD_SIZE<Operands> : 0;
}

// Fills code space that holds no block.
struct PoisonCallback
{
  bool Run(PowerPCState& state) const;
  std::string Describe() const;
};

// Only an instruction that can end the block needs to see its own pc.
template <bool write_pc>
struct Interpret
{
  bool Run(PowerPCState& state) const
  {
    if constexpr (write_pc)
    {
      state.pc = current_pc;
      state.npc = current_pc + sizeof(inst);
    }
    handler(*interpreter, inst);
    return true;
  }
  std::string Describe() const;

  Interpreter* interpreter;
  Interpreter::Routine handler;
  u32 current_pc;
  PowerPC::Instruction inst;
};

// In the records that can leave a block early, `downcount` is the cycles up to that point.
template <bool write_pc>
struct InterpretAndCheckExceptions
{
  bool Run(PowerPCState& state) const;
  std::string Describe() const;

  Interpret<write_pc> interpret;
  PowerPC::PowerPCManager* power_pc;
  u32 downcount;
};

struct CheckBreakpoint
{
  bool Run(PowerPCState& state) const;
  std::string Describe() const;

  PowerPC::PowerPCManager* power_pc;
  u32 current_pc;
  u32 downcount;
};

struct CheckFPU
{
  bool Run(PowerPCState& state) const;
  std::string Describe() const;

  PowerPC::PowerPCManager* power_pc;
  u32 current_pc;
  u32 downcount;
};

struct CheckIdle
{
  bool Run(PowerPCState& state) const;
  std::string Describe() const;

  CoreTiming::CoreTimingManager* core_timing;
  u32 idle_pc;
};

struct HLEFunction
{
  bool Run(PowerPCState& state) const;
  std::string Describe() const;

  Core::System* system;
  u32 current_pc;
  u32 hook_index;
};

struct StartProfiledBlock
{
  bool Run(PowerPCState& state) const;
  std::string Describe() const;

  JitBlock::Profile* profile;
};

struct alignas(Callback) WriteBrokenBlockNPC
{
  bool Run(PowerPCState& state) const;
  std::string Describe() const;

  u32 current_pc;
};

struct alignas(Callback) EndBlock
{
  bool Run(PowerPCState& state) const
  {
    state.pc = state.npc;
    state.downcount -= s32(downcount);
    if (state.feature_flags & FEATURE_FLAG_PERFMON) [[unlikely]]
      CountPerformanceEvents();
    return false;
  }
  void CountPerformanceEvents() const;
  std::string Describe(bool profiled = false) const;

  u32 downcount;
  u32 num_load_stores;
  u32 num_fp_inst;
};

struct EndProfiledBlock
{
  bool Run(PowerPCState& state) const;
  std::string Describe() const { return end.Describe(true); }

  EndBlock end;
  JitBlock::Profile* profile;
};

// A conditional branch and the end of its block in one record: the branch tests its own condition
// instead of calling the interpreter's routine, and the block ends without a record of its own.
struct ConditionalBranch
{
  bool Run(PowerPCState& state) const
  {
    state.pc = current_pc;
    state.npc = current_pc + sizeof(inst);
    const bool taken = Interpreter::CountAndTest(state, inst);
    if (taken)
    {
      if (inst.LK())
        state.LR() = state.npc;
      state.npc = target;
    }
    if (interpreter->GetBranchWatch().IsRecording()) [[unlikely]]
      interpreter->RecordBranch(inst, taken);
    return end.Run(state);
  }
  std::string Describe() const;

  Interpreter* interpreter;
  u32 current_pc;
  PowerPC::Instruction inst;
  u32 target;
  EndBlock end;
};

// Lists the records from `begin` to `end`, one a line, and answers how many there were.
size_t Disassemble(const u8* begin, const u8* end, std::ostream& stream);
}  // namespace CachedRecords

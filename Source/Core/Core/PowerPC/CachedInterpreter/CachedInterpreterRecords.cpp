/*
 * Holds the record bodies that are not inlined, and the listing of compiled blocks. A record that
 * leaves its block early goes through LeaveAt, which sets the pc and charges the cycles that the
 * skipped end record would have charged, and then answers false, which RunRecord turns into a
 * distance of 0. For a listing, Disassemble maps each callback address back to its record type,
 * which supplies the text and the step to the next record.
 */
#include "Core/PowerPC/CachedInterpreter/CachedInterpreterRecords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <utility>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HLE/HLE.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace CachedRecords
{
namespace
{
// npc follows too, since an interrupt that is taken before the next block resumes there.
void LeaveAt(PowerPCState& state, u32 pc, u32 cycles)
{
  state.pc = state.npc = pc;
  // May take downcount to zero or below, which makes CachedInterpreter::Run go back to Advance.
  state.downcount -= s32(cycles);
}
}  // namespace

bool PoisonCallback::Run(PowerPCState&) const
{
  ASSERT_MSG(JIT, false,
             "The Cached Interpreter reached a poisoned callback. This should never happen!");
  // Ends the block if execution continues past the assertion, since no valid record need follow.
  return false;
}

std::string PoisonCallback::Describe() const
{
  return "PoisonCallback()";
}

template <bool write_pc>
std::string Interpret<write_pc>::Describe() const
{
  return fmt::format("Interpret<write_pc={:>5}>(current_pc=0x{:08x}, inst=0x{:08x})", write_pc,
                     current_pc, inst.hex);
}

template <bool write_pc>
bool InterpretAndCheckExceptions<write_pc>::Run(PowerPCState& state) const
{
  interpret.Run(state);
  // Tests just these three bits, so any other pending exception does not end the block here.
  if ((state.Exceptions & (EXCEPTION_DSI | EXCEPTION_ALIGNMENT | EXCEPTION_PROGRAM)) == 0)
    return true;

  // Interpret<false> leaves pc alone, so the instruction's address is stored here. This has to
  // come before CheckExceptions, or it would overwrite the pc of a handler entered there.
  LeaveAt(state, interpret.current_pc, downcount);
  power_pc->CheckExceptions();
  return false;
}

template <bool write_pc>
std::string InterpretAndCheckExceptions<write_pc>::Describe() const
{
  return fmt::format("InterpretAndCheckExceptions<write_pc={:>5}>(current_pc=0x{:08x}, "
                     "inst=0x{:08x}, downcount={})",
                     write_pc, interpret.current_pc, interpret.inst.hex, downcount);
}

// The emitter's users need these members, but the definitions are visible only in this file, so
// both forms are instantiated here.
template struct InterpretAndCheckExceptions<false>;
template struct InterpretAndCheckExceptions<true>;

bool CheckBreakpoint::Run(PowerPCState& state) const
{
  // The debugger may clear the cache, and this record with it, before the check returns.
  const u32 cycles = downcount;
  state.pc = current_pc;
  if (!power_pc->CheckBreakPoints())
    return true;

  // Uses the local copy and state.pc instead of the members, which may no longer exist.
  LeaveAt(state, state.pc, cycles);
  return false;
}

std::string CheckBreakpoint::Describe() const
{
  return fmt::format("CheckBreakpoint(current_pc=0x{:08x}, downcount={})", current_pc, downcount);
}

bool CheckFPU::Run(PowerPCState& state) const
{
  if (state.msr.FP())
    return true;

  // The FPU instruction has not run yet, and pc is left pointing at it. The exception bit must be
  // set before CheckExceptions looks for it.
  LeaveAt(state, current_pc, downcount);
  state.Exceptions |= EXCEPTION_FPU_UNAVAILABLE;
  power_pc->CheckExceptions();
  return false;
}

std::string CheckFPU::Describe() const
{
  return fmt::format("CheckFPU(current_pc=0x{:08x}, downcount={})", current_pc, downcount);
}

bool CheckIdle::Run(PowerPCState& state) const
{
  // The loop is idle only if its branch goes back to the start of the block: with idle_pc
  // 0x80003000, a taken branch leaves that value in npc, while falling through leaves another. The
  // block goes on either way, to its end record.
  if (state.npc == idle_pc)
    core_timing->Idle();
  return true;
}

std::string CheckIdle::Describe() const
{
  return fmt::format("CheckIdle(idle_pc=0x{:08x})", idle_pc);
}

bool HLEFunction::Run(PowerPCState& state) const
{
  state.pc = current_pc;
  const Core::CPUThreadGuard guard(*system);
  HLE::Execute(guard, current_pc, hook_index);
  // Goes on even when the hook replaces the function, because DoJit has then put an end record
  // straight after this one.
  return true;
}

std::string HLEFunction::Describe() const
{
  return fmt::format("HLEFunction(current_pc=0x{:08x}, hook_index={}) [\"{}\"]", current_pc,
                     hook_index, HLE::GetFunctionInfo(hook_index).name);
}

bool StartProfiledBlock::Run(PowerPCState&) const
{
  JitBlock::Profile::Begin(profile);
  return true;
}

std::string StartProfiledBlock::Describe() const
{
  return "StartProfiledBlock()";
}

bool WriteBrokenBlockNPC::Run(PowerPCState& state) const
{
  // Here current_pc holds the address that follows the block, not that of an instruction in it.
  state.npc = current_pc;
  return true;
}

std::string WriteBrokenBlockNPC::Describe() const
{
  return fmt::format("WriteBrokenBlockNPC(current_pc=0x{:08x})", current_pc);
}

void EndBlock::CountPerformanceEvents() const
{
  // The record carries no pointer to the system, which keeps it to three counts, so the system is
  // looked up on this rare path.
  Core::System::GetInstance().GetPowerPC().UpdatePerformanceMonitor(downcount, num_load_stores,
                                                                    num_fp_inst);
}

std::string EndBlock::Describe(bool profiled) const
{
  return fmt::format("EndBlock<profiled={}>(downcount={}, num_load_stores={}, num_fp_inst={})",
                     profiled, downcount, num_load_stores, num_fp_inst);
}

std::string ConditionalBranch::Describe() const
{
  return fmt::format("ConditionalBranch(current_pc=0x{:08x}, inst=0x{:08x}, target=0x{:08x}) + {}",
                     current_pc, inst.hex, target, end.Describe());
}

bool EndProfiledBlock::Run(PowerPCState& state) const
{
  end.Run(state);
  JitBlock::Profile::End(profile, end.downcount);
  return false;
}

namespace
{
struct RecordKind
{
  Callback callback;
  std::string (*describe)(const void* operands);
  s32 size;
};

template <typename... Operands>
constexpr std::array KINDS_OF = {RecordKind{
    RunRecord<Operands>,
    [](const void* operands) { return static_cast<const Operands*>(operands)->Describe(); },
    RECORD_SIZE<Operands>}...};

// Each record type that can be written has to be listed here, or a listing stops when it meets
// one.
constexpr std::array RECORD_KINDS =
    KINDS_OF<PoisonCallback, HLEFunction, Interpret<false>, Interpret<true>,
             InterpretAndCheckExceptions<false>, InterpretAndCheckExceptions<true>, CheckBreakpoint,
             CheckFPU, CheckIdle, StartProfiledBlock, WriteBrokenBlockNPC, EndBlock,
             EndProfiledBlock, ConditionalBranch>;

// The records' callbacks by address, for a bisection. Identical code folded into one routine would
// make two kinds indistinguishable.
using LookupKV = std::pair<std::uintptr_t, const RecordKind*>;

const std::array<LookupKV, RECORD_KINDS.size()>& SortedLookup()
{
  static const std::array table = [] {
    std::array<LookupKV, RECORD_KINDS.size()> sorted_lookup;
    // The kind is taken by reference because the table keeps its address, which must point into
    // RECORD_KINDS and not at a copy.
    std::ranges::transform(RECORD_KINDS, sorted_lookup.begin(), [](const RecordKind& kind) {
      return LookupKV{reinterpret_cast<std::uintptr_t>(kind.callback), &kind};
    });
    std::ranges::sort(sorted_lookup, {}, &LookupKV::first);
    const auto end = sorted_lookup.end();
    // Sorting puts equal addresses side by side, so comparing neighbours finds any duplicate.
    ASSERT_MSG(JIT, std::ranges::adjacent_find(sorted_lookup, {}, &LookupKV::first) == end,
               "Sorted lookup should not contain duplicate keys.");
    return sorted_lookup;
  }();
  return table;
}

const RecordKind* FindKind(Callback callback)
{
  const auto& lookup = SortedLookup();
  const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(callback);
  const auto found = std::ranges::lower_bound(lookup, key, {}, &LookupKV::first);
  // The search gives the first key that is not below the wanted one, so equality is still to be
  // tested: among 0x10, 0x20 and 0x30, a search for 0x18 stops at 0x20 and answers null.
  return found != lookup.end() && found->first == key ? found->second : nullptr;
}
}  // namespace

size_t Disassemble(const u8* begin, const u8* end, std::ostream& stream)
{
  size_t count = 0;
  for (const u8* record = begin; record < end;)
  {
    // Counted before the lookup, so an unknown callback is included: two known records and then an
    // unknown one give 3.
    ++count;
    const RecordKind* const kind = FindKind(*reinterpret_cast<const Callback*>(record));
    if (!kind)
    {
      stream << "UNKNOWN OR ILLEGAL CALLBACK\n";
      // Without a kind there is no size, so the next record cannot be found.
      break;
    }
    stream << kind->describe(record + sizeof(Callback)) << '\n';
    record += kind->size;
  }
  return count;
}
}  // namespace CachedRecords

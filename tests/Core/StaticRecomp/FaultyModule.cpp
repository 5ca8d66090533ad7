/*
 * Stands in for a translated module: it hands the host a record of one routine and a dispatch
 * function that runs the routine in a single call. Dispatch reads the fault from r7 and departs
 * from the right result in that one respect. The host may set a journal through the second export,
 * and Dispatch then reports its direct stores to RAM there, each before it is made.
 */
#include "FaultyModule.h"

#include "Common/Swap.h"
#include "Core/PowerPC/StaticRecomp/ModuleABI.h"

namespace
{
using namespace FaultyModule;

constexpr u32 STRAY_DISTANCE = 0x100;

// Null until the host sets it, so it is tested before each call.
MemWriteJournalFn s_journal;
void* s_journal_context;

bool Dispatch(CPUState* s, u32 pc)
{
  s->pc = END;
  // Charged before the paths divide. At END, the branch to itself, 100 a time uses up a run of 500
  // ticks in a few dispatches.
  s->cycles -= pc == END ? 100 : 3;
  if (pc == END)
    return true;

  const u32 fault = s->gpr[7];
  if (fault == UNDERCHARGE)
  {
    // What bdnz leaves behind, reached without looping: the registers come out right and only the
    // charge of 3 is wrong.
    s->ctr = 0;
    return true;
  }
  if (fault == STORE_THROUGH_HOST)
  {
    // The journal and mem1_base both count from the start of RAM: 0x80008000 becomes 0x8000.
    const u32 offset = s->gpr[4] - CACHED_MEM1_BASE;
    s->gpr[6] = Common::ReadBigEndian<u32>(s->mem1_base + offset);
    const u32 value = ++s->gpr[3];
    if (s_journal)
      s_journal(offset, sizeof(u32), s_journal_context);
    // The complement differs from the final word, so the host finds neither the old contents nor
    // the new: for 0x11 it finds 0xFFFFFFEE.
    Common::WriteBigEndian<u32>(s->mem1_base + offset, ~value);
    s->write_memory(s, s->gpr[4], value, sizeof(u32));
    return true;
  }
  const u32 value = ++s->gpr[3];
  // Comes after value is taken, so the stores still write 0x11 while r3 ends as 0x13.
  if (fault == WRONG_REGISTER)
    s->gpr[3] += 2;
  if (fault != MISSING_STORE)
  {
    const u32 offset = s->gpr[4] - CACHED_MEM1_BASE;
    if (s_journal)
      s_journal(offset, sizeof(u32), s_journal_context);
    Common::WriteBigEndian<u32>(s->mem1_base + offset, value + (fault == WRONG_STORE));
    if (fault == STRAY_STORE)
    {
      if (s_journal)
        s_journal(offset + STRAY_DISTANCE, sizeof(u32), s_journal_context);
      Common::WriteBigEndian<u32>(s->mem1_base + offset + STRAY_DISTANCE, value);
    }
  }
  if (fault != MISSING_HARDWARE_WRITE)
    s->write_memory(s, s->gpr[5], value + (fault == WRONG_HARDWARE_WRITE), sizeof(u32));
  return true;
}

// Ends are exclusive, so END + 4 takes in the closing branch. One range serves as code and as
// chunk, which tiles the code exactly.
constexpr StaticRecompRange RANGE = {ROUTINE, END + 4};
constexpr u64 LEARNED_HASH = 0;
constexpr StaticRecompModuleInfo RECORD = {.abi_version = 3,
                                           .cpu_abi_version = 4,
                                           .cpu_state_size = sizeof(CPUState),
                                           .game_id = "GTST01",
                                           .entry = ROUTINE,
                                           .dispatch = Dispatch,
                                           .code_ranges = &RANGE,
                                           .code_range_count = 1,
                                           .chunk_ranges = &RANGE,
                                           .chunk_range_count = 1,
                                           .chunk_hashes = &LEARNED_HASH};
}  // namespace

extern "C" const StaticRecompModuleInfo* staticrecomp_get_module()
{
  return &RECORD;
}

extern "C" void ppc_set_mem_write_journal(MemWriteJournalFn callback, void* context)
{
  s_journal = callback;
  s_journal_context = context;
}

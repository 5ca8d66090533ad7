// The module's two exports and its dispatcher.

#include "Module.h"

u32 guest_call_depth;

namespace
{
bool RunHook(CPUState& s, u32 pc)
{
  s.pc = pc;
  return s.dispatch_hook && s.dispatch_hook(&s, pc);
}

bool RunChunk(CPUState& s, u32 pc)
{
  ChunkFunction* const chunk = FindChunkFunction(pc);
  if (!chunk)
    return false;
  s.pc = pc;
  // A hook that has run may have written the block.
  RefreshRamWindow(s);
  chunk(s);
  return true;
}

// With translation off, the guest names the same code by its physical address.
[[gnu::noinline]] bool DispatchPhysical(CPUState& s, u32 pc)
{
  const u32 cached = pc | CACHED_MEM1_BASE;
  return pc < s.mem1_size && cached != pc && (RunHook(s, cached) || RunChunk(s, cached));
}
}  // namespace

bool DispatchElsewhere(CPUState& s, u32 pc)
{
  if (s.dispatch_hook && (RunHook(s, pc) || RunChunk(s, pc)))
    return true;
  s.pc = pc;
  return DispatchPhysical(s, pc);
}

void module_take_block(CPUState* s)
{
  module_sync_fpscr(s);
  RefreshRamWindow(*s);
}

// The linker is told to export these: see ExportsPosix.map and ExportsWindows.def.
extern "C" [[gnu::visibility("default")]] const StaticRecompModuleInfo* staticrecomp_get_module()
{
  return &MODULE_RECORD;
}

extern "C" [[gnu::visibility("default")]] void ppc_set_mem_write_journal(MemWriteJournalFn callback,
                                                                         void* context)
{
  SetMemWriteJournal(callback, context);
}

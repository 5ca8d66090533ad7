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
  for (u32 index = 0; index < MODULE_RECORD.code_range_count && pc % sizeof(u32) == 0; ++index)
  {
    const StaticRecompRange range = MODULE_RECORD.code_ranges[index];
    if (const u32 offset = pc - range.start; offset < range.Size())
    {
      s.pc = pc;
      RefreshRamWindow(s);
      CHUNK_TABLES[index][offset / CHUNK_SIZE](s);
      return true;
    }
  }
  return false;
}
}  // namespace

bool module_dispatch(CPUState* s, u32 pc)
{
  if (RunHook(*s, pc) || RunChunk(*s, pc)) [[likely]]
    return true;

  // With translation off, the guest names the same code by its physical address.
  const u32 cached = pc | CACHED_MEM1_BASE;
  return pc < s->mem1_size && cached != pc && (RunHook(*s, cached) || RunChunk(*s, cached));
}

// The linker is told to export these: see ExportsPosix.map and ExportsWindows.def.
extern "C" [[gnu::visibility("default")]] const StaticRecompModuleInfo* staticrecomp_get_module()
{
  return &MODULE_RECORD;
}

extern "C" [[gnu::visibility("default")]] void ppc_set_mem_write_journal(MemWriteJournalFn callback,
                                                                         void* context)
{
  mem_write_journal = callback;
  mem_write_journal_ctx = context;
}

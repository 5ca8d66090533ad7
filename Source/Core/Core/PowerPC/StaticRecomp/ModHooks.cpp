/*
 * Connects hooks, keyed by guest address, to a module source through static callbacks that get the
 * ModHooks object back as user_data. That pointer is not owning, so the object must outlive its
 * use by the source.
 */
#include "Core/PowerPC/StaticRecomp/ModHooks.h"

#include <algorithm>

void ModHooks::AttachTo(StaticRecompModuleSource& source)
{
  if (m_hooks.empty())
    return;
  source.hook_handler = RunModHooks;
  source.address_predicate = IsModAddress;
  source.chunk_predicate = ModTouchesRange;
  source.user_data = this;
}

bool ModHooks::RunModHooks(CPUState* state, u32 address, void* user_data)
{
  const auto [first, last] = static_cast<ModHooks*>(user_data)->m_hooks.equal_range(address);
  // Stops at the first hook that returns true, so later ones at that address do not run.
  return std::any_of(first, last, [state](const auto& entry) { return entry.second(*state); });
}

bool ModHooks::IsModAddress(u32 address, void* user_data)
{
  return static_cast<ModHooks*>(user_data)->m_hooks.contains(address);
}

bool ModHooks::ModTouchesRange(u32 start, u32 end, void* user_data)
{
  const auto& hooks = static_cast<ModHooks*>(user_data)->m_hooks;
  const auto next = hooks.lower_bound(start);
  // The end is exclusive: a hook exactly at `end` does not count.
  return next != hooks.end() && next->first < end;
}

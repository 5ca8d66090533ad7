// The guest addresses at which host code runs before the guest's own.

#pragma once

#include <functional>
#include <map>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/StaticRecomp/ModuleSource.h"

class ModHooks
{
public:
  // True when the hook has run in place of the guest's code; it has then set pc.
  using Hook = std::function<bool(CPUState& state)>;

  // Hooks at one address run in the order added, until one of them answers true.
  void Add(u32 address, Hook hook) { m_hooks.emplace(address, std::move(hook)); }

  // The table must outlive the core and stay as it is. An empty one costs the core nothing.
  void AttachTo(StaticRecompModuleSource& source);

private:
  static bool RunModHooks(CPUState* state, u32 address, void* user_data);
  static bool IsModAddress(u32 address, void* user_data);
  static bool ModTouchesRange(u32 start, u32 end, void* user_data);

  std::multimap<u32, Hook> m_hooks;
};

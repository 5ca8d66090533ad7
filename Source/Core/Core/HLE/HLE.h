// High-level emulation: host routines that run in front of guest functions, or in their place. The
// map from addresses to hooks has no lock; it belongs to the CPU thread and is not saved in states.

#pragma once

#include <array>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/CPUCore.h"

class PPCSymbolDB;
namespace Core
{
class CPUThreadGuard;
class System;
}  // namespace Core

namespace HLE
{
enum class HookType : u32
{
  None,
  // The guest's instruction runs after the hook.
  Entry,
  // Execution goes on at the npc that the hook leaves.
  Replace,
};

enum class HookFlag : u32
{
  Generic,
  // Compiled code calls it in debug mode only.
  Debug,
  // Placed at a known address, never by a symbol's name.
  Fixed,
};

struct HookRecord
{
  std::string_view name;
  void (*function)(const Core::CPUThreadGuard& guard);
  HookType type;
  HookFlag flags;
};

struct Hook
{
  explicit operator bool() const { return type != HookType::None; }

  u32 index = 0;
  HookType type = HookType::None;
};

const HookRecord& GetFunctionInfo(u32 index);

// An unknown name changes nothing.
void Patch(Core::System& system, u32 address, std::string_view name);
// Places every hook that goes by a symbol anew.
void PatchFunctions(Core::System& system);
// Starts over: the fixed hooks, and then those that go by symbols.
void PatchFixedFunctions(Core::System& system);

// Answers an address that it has freed, or 0.
u32 UnPatch(Core::System& system, std::string_view name);
// Answers how many words of [start, end) were hooked.
u32 UnpatchRange(Core::System& system, u32 start, u32 end);
// Leaves compiled code as it is.
void ClearHooks();

namespace detail
{
// Set for every hooked address, and for those that share its low bits.
inline constinit std::array<bool, 0x1'0000> g_filter{};

inline bool& FilterEntry(u32 address)
{
  return g_filter[address / sizeof(u32) % g_filter.size()];
}
}  // namespace detail

// False for nearly every address, and cheap enough to ask before each instruction.
inline bool MayBeHooked(u32 address)
{
  return detail::FilterEntry(address);
}

// The hook that a core in this mode has to run at the address, if any.
Hook TryReplaceFunction(PPCSymbolDB& symbols, u32 address, PowerPC::CoreMode mode);

// Only the low 20 bits of the index count.
void Execute(const Core::CPUThreadGuard& guard, u32 current_pc, u32 hook_index);
void ExecuteFromJIT(u32 current_pc, u32 hook_index, Core::System& system);
}  // namespace HLE

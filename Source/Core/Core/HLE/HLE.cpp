/*
 * Keeps a fixed table of hooks and a map from guest addresses to indices into it. The patching
 * functions fill the map through Insert, which also marks the address in the filter and
 * invalidates code cached for it. A core asks TryReplaceFunction about an address and passes the
 * index it gets to Execute, or to ExecuteFromJIT from compiled code. Removal goes by index, by
 * symbol or by address range, and invalidates cached code too, except in ClearHooks.
 */
#include "Core/HLE/HLE.h"

#include <algorithm>
#include <map>
#include <optional>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Core.h"
#include "Core/HLE/HLE_OS.h"
#include "Core/HLE/HLE_System.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/PowerPCState.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Core/System.h"

namespace HLE
{
namespace
{
using enum HookType;
using enum HookFlag;
using enum HLE_OS::ArgumentKind;
using HLE_OS::DescriptorPrint;
using HLE_OS::ReportPrint;
using HLE_OS::StreamPrint;

// A HookRecord holds a plain function pointer that takes only the guard, so the argument kind is
// bound at compile time and each pair of handler and kind becomes a function of its own.
template <auto handler, HLE_OS::ArgumentKind kind>
void With(const Core::CPUThreadGuard& guard)
{
  handler(guard, kind);
}

// clang-format off
constexpr HookRecord HOOKS[] = {
    {"FAKE_TO_SKIP_0",               SkipFunction,                    Replace, Generic},
    {"HBReload",                     HomebrewReloadStop,              Replace, Fixed},
    {"OSPanic",                      HLE_OS::Panic,                   Replace, Debug},
    {"JUTWarningConsole_f",          With<ReportPrint, Variadic>,     Entry,   Debug},
    {"OSReport",                     With<ReportPrint, Variadic>,     Entry,   Debug},
    {"DEBUGPrint",                   With<ReportPrint, Variadic>,     Entry,   Debug},
    {"WUD_DEBUGPrint",               With<ReportPrint, Variadic>,     Entry,   Debug},
    {"__DSP_debug_printf",           With<ReportPrint, Variadic>,     Entry,   Debug},
    {"vprintf",                      With<ReportPrint, VaList>,       Entry,   Debug},
    {"printf",                       With<ReportPrint, Variadic>,     Entry,   Debug},
    {"vdprintf",                     With<DescriptorPrint, VaList>,   Entry,   Debug},
    {"dprintf",                      With<DescriptorPrint, Variadic>, Entry,   Debug},
    {"vfprintf",                     With<StreamPrint, VaList>,       Entry,   Debug},
    {"fprintf",                      With<StreamPrint, Variadic>,     Entry,   Debug},
    {"nlPrintf",                     With<ReportPrint, Variadic>,     Entry,   Debug},
    {"DWC_Printf",                   With<ReportPrint, Variadic>,     Entry,   Debug},
    {"RANK_Printf",                  With<ReportPrint, Variadic>,     Entry,   Debug},
    {"puts",                         With<ReportPrint, Variadic>,     Entry,   Debug},
    {"___blank",                     With<ReportPrint, Variadic>,     Entry,   Debug},
    {"__write_console",              HLE_OS::WriteConsole,            Entry,   Debug},
    {"GeckoCodehandler",             GeckoHandlerCacheFlush,          Entry,   Fixed},
    {"GeckoHandlerReturnTrampoline", GeckoHandlerReturn,              Replace, Fixed},
    {"AppLoaderReport",              With<ReportPrint, Variadic>,     Entry,   Fixed},
};
// clang-format on

// Index 0 stands for no hook.
constexpr u32 FIRST_HOOK = 1;
constexpr u32 HOOK_COUNT = std::size(HOOKS);
constexpr u32 HOOK_INDEX_MASK = 0xF'FFFF;

// A function that is hooked by its symbol has an entry for each of its words.
std::map<u32, u32> s_hooks;

std::optional<u32> FindHook(std::string_view name)
{
  // The placeholder at index 0 can be found by name as well, so a result with a value is not yet a
  // usable hook; Patch compares it with FIRST_HOOK.
  const auto record = std::ranges::find(HOOKS, name, &HookRecord::name);
  return record == std::end(HOOKS) ? std::nullopt : std::optional(u32(record - HOOKS));
}

void InvalidateCode(Core::System& system, u32 address)
{
  system.GetPPCState().iCache.Invalidate(system.GetJitInterface(), address);
}

// A hook already at the address is replaced, so the last one placed wins.
void Insert(Core::System& system, u32 address, u32 index)
{
  s_hooks[address] = index;
  detail::FilterEntry(address) = true;
  // Code cached for this address was fetched without regard to the hook and would go on running
  // past it.
  InvalidateCode(system, address);
}

// The filter keeps its mark for a removed address, since another hooked address may share the
// entry. A stale mark costs no more than a lookup in the map.
template <typename Predicate>
u32 RemoveIf(Core::System& system, Predicate is_unwanted)
{
  return u32(std::erase_if(s_hooks, [&](const auto& entry) {
    if (!is_unwanted(entry.first, entry.second))
      return false;
    InvalidateCode(system, entry.first);
    return true;
  }));
}

template <typename Function>
void ForEachWord(const Common::Symbol& symbol, Function function)
{
  // A size of 10 gives the offsets 0, 4 and 8, so a partial last word counts. The offset has 64
  // bits because a 32-bit one would wrap to 0 for a size just below 4 GiB, and the loop would not
  // end.
  for (u64 offset = 0; offset < symbol.size; offset += sizeof(u32))
    function(u32(symbol.address + offset));
}

// Homebrew looks for the signature to learn that it may jump to the stub.
void InstallReloadStub(Core::System& system)
{
  constexpr std::string_view SIGNATURE = "STUBHAXX";
  constexpr u32 SIGNATURE_ADDRESS = 0x1804;
  Patch(system, RELOAD_STUB_ADDRESS, "HBReload");
  system.GetMemory().CopyToEmu(SIGNATURE_ADDRESS, SIGNATURE.data(), SIGNATURE.size());
}
}  // namespace

// The index must be below HOOK_COUNT. Execute masks the upper bits off, but this does not.
const HookRecord& GetFunctionInfo(u32 index)
{
  return HOOKS[index];
}

void Patch(Core::System& system, u32 address, std::string_view name)
{
  if (const u32 index = FindHook(name).value_or(0); index >= FIRST_HOOK)
    Insert(system, address, index);
}

void PatchFunctions(Core::System& system)
{
  // Symbols may have moved or gone since the last call, so their hooks are all dropped first.
  // Fixed hooks do not depend on symbols and stay.
  RemoveIf(system, [](u32, u32 index) { return HOOKS[index].flags != Fixed; });

  for (u32 index = FIRST_HOOK; index < HOOK_COUNT; ++index)
  {
    const HookRecord& hook = HOOKS[index];
    if (hook.flags == Fixed)
      continue;
    // Several symbols can share a name, and each of them gets the hook.
    for (const Common::Symbol* symbol : system.GetPPCSymbolDB().GetSymbolsFromName(hook.name))
    {
      ForEachWord(*symbol, [&](u32 address) { Insert(system, address, index); });
      LOG_INFO(HLE, "Patching {} {:08x}", hook.name, symbol->address);
    }
  }
}

void PatchFixedFunctions(Core::System& system)
{
  ClearHooks();
  // Under MIOS only the hooks that go by symbols are placed.
  if (!system.IsMIOS())
  {
    // The stub and the cheat code handler want the same memory.
    if (!GetEnableCheatsSetting())
      InstallReloadStub(system);
    Patch(system, GECKO_ENTRY_ADDRESS, "GeckoCodehandler");
    Patch(system, GECKO_TRAMPOLINE_ADDRESS, "GeckoHandlerReturnTrampoline");
  }
  PatchFunctions(system);
}

u32 UnPatch(Core::System& system, std::string_view name)
{
  const std::optional<u32> wanted = FindHook(name);
  if (!wanted)
    return 0;

  // A fixed hook has no symbol to lead to its address, so the whole map is searched for its index.
  if (HOOKS[*wanted].flags == Fixed)
  {
    // The map is walked in ascending order, so the highest of the freed addresses is answered, or
    // 0 if the hook was not placed.
    u32 last_address = 0;
    RemoveIf(system, [&](u32 address, u32 index) {
      if (index == wanted)
        last_address = address;
      return index == wanted;
    });
    return last_address;
  }

  const auto symbols = system.GetPPCSymbolDB().GetSymbolsFromName(name);
  if (symbols.empty())
    return 0;
  // Words that have no entry do no harm here: erasing them changes nothing.
  ForEachWord(*symbols.front(), [&](u32 address) {
    s_hooks.erase(address);
    InvalidateCode(system, address);
  });
  return symbols.front()->address;
}

u32 UnpatchRange(Core::System& system, u32 start, u32 end)
{
  // The count is of words, not functions: a hooked function of 0x10 bytes that lies wholly in the
  // range counts as 4, and one that lies partly in it loses only the words inside.
  return RemoveIf(system, [&](u32 address, u32 index) {
    if (address < start || address >= end)
      return false;
    LOG_INFO(HLE, "Unpatch HLE hooks [{:08x};{:08x}): {} at {:08x}", start, end, HOOKS[index].name,
             address);
    return true;
  });
}

void ClearHooks()
{
  s_hooks.clear();
  // With the map empty, no address needs its mark any more, so this is the one place where marks
  // can be taken back.
  detail::g_filter.fill(false);
}

Hook TryReplaceFunction(PPCSymbolDB& symbols, u32 address, PowerPC::CoreMode mode)
{
  // The filter spares most addresses the search in the map.
  const auto entry = MayBeHooked(address) ? s_hooks.find(address) : s_hooks.end();
  if (entry == s_hooks.end())
    return {};

  const HookRecord& hook = HOOKS[entry->second];
  if (hook.flags != Fixed)
  {
    // Every word of a hooked function is in the map, but the hook may run only where the symbol
    // begins. For a function at 0x80001000, the entry for 0x80001004 is found and turned down
    // here; otherwise the hook would run again at each instruction.
    const Common::Symbol* const symbol = symbols.LookupAddress(address);
    if (!symbol || symbol->address != address)
      return {};
  }
  // The interpreter runs debug hooks regardless of the setting; the other cores leave them out
  // unless debug mode is on.
  if (hook.flags == Debug && mode != PowerPC::CoreMode::Interpreter &&
      !GetSetting(Config::Interface::DebugModeEnabled))
  {
    return {};
  }
  return {entry->second, hook.type};
}

void Execute(const Core::CPUThreadGuard& guard, u32, u32 hook_index)
{
  const u32 index = hook_index & HOOK_INDEX_MASK;
  // Index 0 and anything past the table raise an alert instead of a call through a wrong entry.
  if (index >= FIRST_HOOK && index < HOOK_COUNT)
    HOOKS[index].function(guard);
  else
    ALERT_WARNING("HLE system tried to call an undefined HLE function {}.", index);
}

// The pc has to be stored before the hook runs, because handlers such as HLE_OS::Panic write it to
// the log.
void ExecuteFromJIT(u32 current_pc, u32 hook_index, Core::System& system)
{
  ASSERT(Core::IsCPUThread());
  // Compiled code does not keep pc up to date.
  system.GetPPCState().pc = current_pc;
  Execute(Core::CPUThreadGuard(system), current_pc, hook_index);
}
}  // namespace HLE

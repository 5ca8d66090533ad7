/*
 * Sets the core up, tears it down, and tells the sub-core which addresses it must leave to this
 * core. Init obtains a checked record and prepares its chunks before it creates the lockstep
 * checker and the Jit64 that runs everything else; without an accepted record the module stays
 * inactive. The sub-core asks its questions through a global pointer that is valid from Init to
 * Shutdown. News of changed guest code arrives through the block cache, which holds no blocks but
 * passes it on to the chunks and, for a full clear, to the sub-core.
 */
#include "Core/PowerPC/StaticRecomp/StaticRecompCore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ranges>
#include <utility>

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompLockstep.h"

namespace
{
constexpr size_t DISPATCH_SITES_SHOWN = 16;
}

// A free function, because the sub-core is given a plain function to ask. It answers false while
// no static core is in use.
bool StaticRecompClaimsAddress(u32 address)
{
  return g_static_recomp_core && g_static_recomp_core->ClaimsAddress(address);
}

StaticRecompCore::StaticRecompCore(Core::System& system, StaticRecompModuleSource source)
    : JitBase(system), m_source(std::move(source))
{
}

StaticRecompCore::~StaticRecompCore() = default;

void StaticRecompCore::Init()
{
  g_static_recomp_core = this;
  RefreshConfig();
  m_sample_dispatches = std::getenv("STATICRECOMP_DISPATCH_SAMPLES") != nullptr;
  ReadFallbackRanges();

  jo.fastmem = jo.fastmem_arena = false;
  m_block_cache.Init();
  InstallCallbacks();
  fmt::print(stderr, "[staticrecomp] core init\n");

  LoadModule();
  m_idle_address = GetSetting(Config::Core::StaticRecompIdlePC);
  m_lockstep = std::make_unique<StaticRecompLockstep>(*this);
  m_lockstep->Configure();
  CreateSubCore();
}

void StaticRecompCore::RestartLockstep(LockstepStores stores)
{
  m_lockstep = std::make_unique<StaticRecompLockstep>(*this, stores);
  m_lockstep->Configure();
}

void StaticRecompCore::ReadFallbackRanges()
{
  // The variable overrides the setting even when it is empty.
  const char* const variable = std::getenv("STATICRECOMP_FALLBACK_RANGES");
  const std::string text =
      variable ? variable : GetSetting(Config::Core::StaticRecompFallbackRanges);

  m_fallback_ranges.clear();
  // Each piece is a pair of hexadecimal addresses with the end excluded:
  // "80003100-80003200,80005000-80005040" gives two ranges. A piece that does not parse, or whose
  // start is not below its end, is passed over without a message.
  for (const std::string& piece : SplitString(text, ','))
  {
    StaticRecompRange range;
    if (std::sscanf(piece.c_str(), "%x-%x", &range.start, &range.end) == 2 &&
        range.start < range.end)
    {
      m_fallback_ranges.push_back(range);
    }
  }
}

void StaticRecompCore::LoadModule()
{
  // Forgets for which game the active flag was last worked out, even if no record is obtained
  // below.
  m_module_active_for_game_changes.reset();
  if (!ObtainRecord())
    return;

  m_module_active = true;
  m_has_rel_modules = !RelModulesOf(*m_record).empty();
  PrepareChunks();

  fmt::print(stderr, "[staticrecomp] module loaded: {} entry=0x{:08X}\n", m_source.path,
             m_record->entry);
  LOG_NOTICE(PowerPC,
             "StaticRecomp: loaded module '{}' (game_id={} entry=0x{:08X} code_ranges={} "
             "smc_ranges={})",
             m_source.path, m_record->game_id, m_record->entry, u32(m_record->code_range_count),
             u32(m_record->smc_range_count));
}

// Sets m_record only on success. A record handed over directly is checked just like one from a
// library, but m_library then stays empty.
bool StaticRecompCore::ObtainRecord()
{
  if (m_source.kind == StaticRecompModuleSource::Kind::None)
  {
    LOG_NOTICE(PowerPC, "StaticRecomp: no explicit module source; interpreter-only.");
    return false;
  }

  const auto reject = [this](const std::string& reason) {
    LOG_ERROR(PowerPC, "StaticRecomp: rejecting module '{}': {}. Interpreter-only.", m_source.path,
              reason);
    return false;
  };

  const std::string game_id = ConfigManager::GetInstance().GetGameID();
  if (m_source.kind == StaticRecompModuleSource::Kind::Record)
  {
    if (const std::string reason = CheckModuleRecord(m_source.record, game_id); !reason.empty())
      return reject(reason);
    m_record = m_source.record;
    return true;
  }

  auto library = RecompiledModule::Load(m_source.path, game_id);
  if (!library)
  {
    // A refused record is logged with its reason, a file that could not be opened only with its
    // path.
    if (library.error().opened)
      return reject(library.error().reason);
    LOG_ERROR(PowerPC, "StaticRecomp: failed to open explicit module '{}'.", m_source.path);
    return false;
  }
  // The record belongs to the loaded library, so m_library has to be kept for as long as m_record
  // is in use.
  m_library = std::move(*library);
  m_record = &m_library->GetRecord();
  return true;
}

// The only faults of the core's own are those of the lockstep checker's watch on RAM.
bool StaticRecompCore::HandleFault(uintptr_t address, MachineContext*)
{
  // There is no checker before Init has made one or after Shutdown; the fault is then reported as
  // not handled.
  return m_lockstep && m_lockstep->LetWriteThrough(address);
}

void StaticRecompCore::CreateSubCore()
{
  m_sub_core = std::make_unique<Jit64>(m_system, StaticRecompClaimsAddress);
  m_sub_core->Init();
}

// The global pointer goes first, so that no claim reaches a core that is half torn down. The
// record pointer is dropped before the library that may hold it is unloaded.
void StaticRecompCore::Shutdown()
{
  g_static_recomp_core = nullptr;
  PrintStatistics();

  m_lockstep.reset();
  m_block_cache.Shutdown();
  m_module_active = false;
  m_module_active_for_game_changes.reset();
  m_record = nullptr;
  m_library.reset();
  if (m_sub_core)
    m_sub_core->Shutdown();
  m_sub_core.reset();
}

void StaticRecompCore::PrintStatistics() const
{
  fmt::print(stderr,
             "[staticrecomp] shutdown: native={} fallback={} native_exc={} hook_fb={} "
             "smc_failed={} verifications={} reverify_events={} bursts={} cycles={}\n",
             m_stats.native_dispatches, m_stats.fallback_steps, m_stats.native_exceptions,
             m_stats.hook_fallback_instructions, m_stats.failed_chunks, m_stats.verifications,
             m_stats.reverify_events, m_stats.native_bursts, m_stats.charged_cycles);

  using Site = std::pair<u32, u64>;
  // The map has no order of its own, so its entries are copied out and sorted with the most
  // samples first. Fewer entries than the limit are simply all printed.
  std::vector<Site> sites(m_dispatch_samples.begin(), m_dispatch_samples.end());
  std::ranges::sort(sites, std::greater(), &Site::second);
  for (const auto& [address, samples] : sites | std::views::take(DISPATCH_SITES_SHOWN))
    fmt::print(stderr, "[staticrecomp] dispatch-site pc={:08x} samples={}\n", address, samples);

  LOG_NOTICE(PowerPC,
             "StaticRecomp: shutdown. native_dispatches={} fallback_steps={} native_exceptions={} "
             "hook_fallback_instructions={} smc_failed_chunks={} verifications={} "
             "reverify_events={}",
             m_stats.native_dispatches, m_stats.fallback_steps, m_stats.native_exceptions,
             m_stats.hook_fallback_instructions, m_stats.failed_chunks, m_stats.verifications,
             m_stats.reverify_events);
}

void StaticRecompCore::ClearCache()
{
  // The settings that this core was built with would otherwise look changed for ever.
  RefreshConfig();
  if (m_sub_core)
    m_sub_core->ClearCache();
  ResetAllChunks();
}

// This is the way of an instruction-cache flush, which may come while the sub-core's code runs.
void StaticRecompCore::BlockCache::Clear()
{
  // Clears the sub-core's block cache instead of calling its ClearCache, which would also discard
  // the code that may be running. There may be no sub-core yet, since Init sets this cache up
  // before it creates one.
  if (m_core.m_sub_core)
    m_core.m_sub_core->GetBlockCache()->Clear();
  m_core.ResetAllChunks();
}

void StaticRecompCore::BlockCache::InvalidateICacheInternal(u32 physical_address, u32 address,
                                                            u32 length, bool)
{
  m_core.InvalidateRange(physical_address, address, length);
}

bool StaticRecompCore::IsModPatchedAddress(u32 address) const
{
  // An address below the size of MEM1 is asked about a second time in its cached form, so
  // 0x00003100 also finds a patch at 0x80003100.
  const auto predicate = m_source.address_predicate;
  return predicate && (predicate(address, m_source.user_data) ||
                       (address < m_state.mem1_size &&
                        predicate(address | CACHED_MEM1_BASE, m_source.user_data)));
}

// Answers false for a skipped address once per arming, which lets the sub-core run it. Say
// 0x80003100 is armed: the first question clears it and gets false, OnBlockCompiled arms it again,
// the second question gets false too, and the third gets the usual answer. If the block was
// already compiled, the second question gets the usual answer.
bool StaticRecompCore::ClaimsAddress(u32 address)
{
  if (m_skip_address == address)
  {
    m_just_skipped_address = std::exchange(m_skip_address, std::nullopt);
    return false;
  }
  // A question about another address ends the skip, so that compiling the skipped one later does
  // not arm it again.
  if (m_just_skipped_address != address)
    m_just_skipped_address.reset();
  // A patched address is claimed even if its chunk is not ready, as its hook has to run first.
  return IsNativeReady(address) || IsModPatchedAddress(address);
}

// The sub-core asks again once it has the block, and the hook must not run a second time.
void StaticRecompCore::OnBlockCompiled(u32 address)
{
  // Blocks compiled for other addresses leave the skip as it is.
  if (m_just_skipped_address == address)
    m_skip_address = address;
}

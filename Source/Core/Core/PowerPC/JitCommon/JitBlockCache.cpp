/*
 * Keeps the compiled blocks in a multimap by physical start address, with side indexes that refer
 * to them without owning them: the fast map for dispatch, the exit index for linking and the
 * granules for invalidation. AllocateBlock creates a record, and FinalizeBlock enters it in the
 * indexes once its code exists. Dispatch reads the fast map and searches the multimap on a miss.
 * Invalidation translates effective addresses, looks up the granules and erases the blocks that
 * overlap. A block must leave the indexes before its record is erased.
 */
#include "Core/PowerPC/JitCommon/JitBlockCache.h"

#include <algorithm>
#include <ranges>

#include <fmt/format.h>

#include "Common/OnDemandMemoryRegion.h"
#include "Common/X64/JitSymbolMap.h"
#include "Core/Config/CPUSettings.h"
#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompQueries.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Core/System.h"

namespace
{
using PowerPC::CACHE_LINE_SIZE;

// A unit size must be a power of two, because ForEachUnit aligns with a mask.
constexpr u32 GRANULE_SIZE = 0x100;
constexpr u32 GUEST_PAGE_SIZE = 0x1000;
constexpr u32 GUEST_BAT_BLOCK_SIZE = 0x2'0000;
constexpr u32 LINES_PER_WORD = 32;
constexpr size_t VALID_LINES_BYTES = (u64{1} << 32) / CACHE_LINE_SIZE / 8;
// With 64-bit pointers each flag combination takes 2^30 * 8 bytes, or 8 GiB, so EnterInFastMap
// makes just the slot it needs writable.
constexpr size_t ENTRY_MAP_BYTES =
    (size_t{FEATURE_FLAG_COMBINATIONS} << JitBlockCache::ENTRY_MAP_FLAGS_SHIFT) * sizeof(u8*);

// Calls the function with the start of every aligned unit that holds code of the block.
template <typename Function>
void ForEachUnit(const JitBlock& block, u32 unit_size, Function function)
{
  for (const auto [start, end] : block.physical_ranges)
  {
    // The counter is 64 bits wide so that stepping past the last unit below 4 GiB cannot wrap to
    // 0. A range 0x1234 to 0x1301 with unit 0x100 visits 0x1200 and 0x1300. Two ranges in one unit
    // visit it twice, so the function must tolerate repeats.
    for (u64 unit = start & ~(unit_size - 1); unit < end; unit += unit_size)
      function(u32(unit));
  }
}

// Drops a key along with its last block. A missing key or block is fine, as happens when two exits
// of a block share a target.
template <typename Index>
void RemoveFromIndex(Index& index, u32 key, JitBlock* block)
{
  const auto entry = index.find(key);
  if (entry != index.end() && entry->second.erase(block) != 0 && entry->second.empty())
    index.erase(entry);
}

std::array<JitState::AddressSet*, 3> FailedAssumptions(JitState& state)
{
  return {&state.gatherWriteAddresses, &state.quantizerCheckAddresses,
          &state.constantCheckAddresses};
}
}  // namespace

// There is room for one start time, so each Begin needs its End before the next Begin on the same
// profile.
void JitBlock::Profile::Begin(Profile* profile)
{
  ++profile->run_count;
  profile->run_start = Clock::now();
}

void JitBlock::Profile::End(Profile* profile, u32 cycles)
{
  profile->cycles += cycles;
  profile->host_time += Clock::now() - profile->run_start;
}

JitBlockCache::JitBlockCache(JitBase& jit)
    : m_jit(jit), m_valid_lines(MakeUniquePages(VALID_LINES_BYTES)),
      m_entry_point_region(std::make_unique<OnDemandMemoryRegion>()),
      m_fallback_table(FALLBACK_TABLE_SIZE)
{
}

// Defined here because the header only declares OnDemandMemoryRegion, which unique_ptr must see
// complete to delete.
JitBlockCache::~JitBlockCache() = default;

void JitBlockCache::Init()
{
  JitSymbolMap::Init(GetSetting(Config::Core::PerfMapDir));
  // A null m_entry_points is the switch that sends every fast-map operation to the fallback table.
  if (GetSetting(Config::Core::LargeEntryPointsMap))
    m_entry_points = reinterpret_cast<u8**>(m_entry_point_region->Create(ENTRY_MAP_BYTES));
  Clear();
}

void JitBlockCache::Shutdown()
{
  JitSymbolMap::Shutdown();
  m_entry_point_region->Release();
  m_entry_points = nullptr;
}

void JitBlockCache::Clear()
{
  for (JitState::AddressSet* addresses : FailedAssumptions(m_jit.js))
    addresses->clear();

  // Destroying a block patches exits of other blocks, so all records must still exist during this
  // loop. It also empties the fallback table, slot by slot.
  for (JitBlock& block : m_blocks | std::views::values)
  {
    DestroyBlock(block);
    RetireProfile(block);
  }
  m_blocks.clear();
  m_exit_index.clear();
  m_granules.clear();

  std::fill_n(GetValidBits(), m_valid_words_used, 0);
  m_valid_words_used = 0;
  if (m_entry_points)
    m_entry_point_region->Clear();
}

JitBlock* JitBlockCache::AllocateBlock(u32 effective_address)
{
  m_retired_profiles.clear();

  const u32 physical_address = m_jit.m_mmu.TranslateInstructionAddress(effective_address).address;
  // Blocks may share a physical address and differ in effective address or flags. Multimap nodes
  // do not move, so the indexes can hold pointers to the record until it is erased.
  JitBlock& block = m_blocks.emplace(physical_address, JitBlock{})->second;
  block.effective_address = effective_address;
  block.physical_address = physical_address;
  block.feature_flags = m_jit.m_ppc_state.feature_flags;
  if (m_jit.IsProfilingEnabled())
    block.profile = std::make_unique<JitBlock::Profile>();
  return &block;
}

// The block's normal_entry and exits must be filled in by now, since the fast map and the links
// are made from them. The physical ranges have to be copied before MarkCode walks them.
void JitBlockCache::FinalizeBlock(JitBlock& block, bool link,
                                  const BlockAnalysis::AnalyzedBlock& code_block,
                                  std::span<const BlockAnalysis::AnalyzedOp> code_buffer)
{
  EnterInFastMap(block);

  block.physical_ranges = code_block.physical_ranges;
  block.instruction_count = code_block.instruction_count;
  if (m_jit.IsDebuggingEnabled())
  {
    for (const BlockAnalysis::AnalyzedOp& op : code_buffer.first(block.instruction_count))
      block.source_instructions.push_back({op.address, op.inst.hex});
  }

  MarkCode(block);
  // Without linking, the exits stay out of m_exit_index, so no later block links them either.
  if (link)
    LinkBlock(block);
  if (JitSymbolMap::IsEnabled())
    RegisterForProfilers(block);
}

void JitBlockCache::RegisterForProfilers(const JitBlock& block) const
{
  const Common::Symbol* const symbol =
      m_jit.m_system.GetPPCSymbolDB().LookupAddress(block.effective_address);
  const std::string name =
      symbol ? fmt::format("JIT_PPC_{}_{:08x}", symbol->name, block.physical_address)
             : fmt::format("JIT_PPC_{:08x}", block.physical_address);
  // Covers the main code from the normal entry on; the far code is not registered.
  JitSymbolMap::Register(block.normal_entry, u32(block.near_end - block.normal_entry), name);
}

const u8* JitBlockCache::Dispatch()
{
  const u32 pc = m_jit.m_ppc_state.pc;
  const u32 flags = m_jit.m_ppc_state.feature_flags;
  if (g_static_recomp_core && g_static_recomp_core->ClaimsAddress(pc))
    return nullptr;

  const u64 index = FastMapIndex(pc, flags);
  if (m_entry_points)
  {
    // The index holds the whole word address and the flags, so an entry needs no further check.
    if (const u8* entry = m_entry_points[index]) [[likely]]
      return entry;
  }
  else if (const JitBlock* block = m_fallback_table[index])
  {
    // Addresses 0x40000 apart, and all flag combinations, share a slot here, so the block found
    // may be another one.
    if (block->effective_address == pc && block->feature_flags == flags)
      return block->normal_entry;
  }

  const JitBlock* const block = PromoteToFastMap(pc, flags);
  return block ? block->normal_entry : nullptr;
}

JitBlock* JitBlockCache::FindBlock(u32 address, u32 feature_flags)
{
  u32 physical_address = address;
  // With instruction translation off, the effective address is already the physical one.
  if (feature_flags & FEATURE_FLAG_MSR_IR)
  {
    const auto translation = m_jit.m_mmu.TranslateInstructionAddress(address);
    if (!translation.valid)
      return nullptr;
    physical_address = translation.address;
  }

  const auto [first, last] = m_blocks.equal_range(physical_address);
  for (JitBlock& block : std::ranges::subrange(first, last) | std::views::values)
  {
    if (block.effective_address == address && block.feature_flags == feature_flags)
      return &block;
  }
  return nullptr;
}

JitBlock* JitBlockCache::PromoteToFastMap(u32 address, u32 feature_flags)
{
  JitBlock* const block = FindBlock(address, feature_flags);
  if (block)
  {
    // If another block has taken the slot, removal leaves it alone and the entry below replaces
    // it.
    RemoveFromFastMap(*block);
    EnterInFastMap(*block);
  }
  return block;
}

// With flags 3 and address 0x80003100 the large map gives 0xC0000000 | 0x20000C40 = 0xE0000C40.
// The fallback table drops the flags and the upper bits, which leaves 0x0C40.
u64 JitBlockCache::FastMapIndex(u32 address, u32 feature_flags) const
{
  if (m_entry_points)
    return u64{feature_flags} << ENTRY_MAP_FLAGS_SHIFT | address >> 2;
  return address >> 2 & FALLBACK_TABLE_MASK;
}

// If the slot cannot be made writable, the block stays out of the map and Dispatch finds it
// through FindBlock each time.
void JitBlockCache::EnterInFastMap(JitBlock& block)
{
  const u64 index = FastMapIndex(block.effective_address, block.feature_flags);
  block.fast_map_index = index;
  if (!m_entry_points)
    m_fallback_table[index] = &block;
  else if (m_entry_point_region->MakeRangeWritable(index * sizeof(u8*), sizeof(u8*)))
    m_entry_points[index] = block.normal_entry;
}

void JitBlockCache::RemoveFromFastMap(const JitBlock& block)
{
  const u64 index = block.fast_map_index;
  if (m_entry_points)
  {
    // The slot is cleared only if it still leads to this block. A record without an entry point
    // was never entered, and its index of 0 means nothing.
    if (block.normal_entry && m_entry_points[index] == block.normal_entry)
      m_entry_points[index] = nullptr;
  }
  else if (m_fallback_table[index] == &block)
  {
    m_fallback_table[index] = nullptr;
  }
}

void JitBlockCache::LinkBlock(JitBlock& block)
{
  // Exits are indexed even when their target does not exist yet; that is how a target compiled
  // later finds them below.
  for (const JitBlock::Exit& exit : block.exits)
    m_exit_index[exit.target_address].insert(&block);
  LinkExits(block);

  const auto sources = m_exit_index.find(block.effective_address);
  if (sources == m_exit_index.end())
    return;
  for (JitBlock* source : sources->second)
  {
    // LinkExits searches with the source's own flags, so a source with other flags could not reach
    // this block.
    if (source->feature_flags == block.feature_flags)
      LinkExits(*source);
  }
}

void JitBlockCache::LinkExits(JitBlock& block)
{
  for (JitBlock::Exit& exit : block.exits)
  {
    // A mod's hook runs from the dispatcher, which a direct jump would pass by.
    if (exit.linked ||
        (g_static_recomp_core && g_static_recomp_core->IsModPatchedAddress(exit.target_address)))
    {
      continue;
    }

    if (const JitBlock* target = FindBlock(exit.target_address, block.feature_flags))
    {
      WriteLinkBlock(exit, target);
      exit.linked = true;
    }
  }
}

void JitBlockCache::UnlinkBlock(JitBlock& block)
{
  // The block may still be running, and must then leave through the dispatcher.
  for (const JitBlock::Exit& exit : block.exits)
  {
    WriteLinkBlock(exit, nullptr);
    RemoveFromIndex(m_exit_index, exit.target_address, &block);
  }

  // Looked up only now, because the loop above may erase this very entry when the block jumps to
  // itself.
  const auto sources = m_exit_index.find(block.effective_address);
  if (sources == m_exit_index.end())
    return;
  for (JitBlock* source : sources->second)
  {
    if (source->feature_flags != block.feature_flags)
      continue;
    for (JitBlock::Exit& exit : source->exits)
    {
      if (exit.target_address != block.effective_address)
        continue;
      WriteLinkBlock(exit, nullptr);
      // The source stays in m_exit_index, so the exit is linked again once a block for this
      // address is finalised.
      exit.linked = false;
    }
  }
}

// Leaves the record and its granule entries in place; the callers remove those afterwards.
void JitBlockCache::DestroyBlock(JitBlock& block)
{
  RemoveFromFastMap(block);
  UnlinkBlock(block);
  WriteDestroyBlock(block);
}

// Moving the pointer keeps the profile at its address, so a run in progress can still pass it to
// End.
void JitBlockCache::RetireProfile(JitBlock& block)
{
  if (block.profile)
    m_retired_profiles.push_back(std::move(block.profile));
}

void JitBlockCache::EraseSingleBlock(const JitBlock& erased)
{
  const auto [first, last] = m_blocks.equal_range(erased.physical_address);
  // Compares addresses, as other blocks may start at the same physical address.
  const auto entry = std::find_if(first, last, [&](auto& pair) { return &pair.second == &erased; });
  if (entry == last)
    return;

  JitBlock& block = entry->second;
  ForEachUnit(block, GRANULE_SIZE, [&](u32 start) { RemoveFromIndex(m_granules, start, &block); });
  DestroyBlock(block);
  RetireProfile(block);
  m_blocks.erase(entry);
}

void JitBlockCache::DestroyBlocksInRange(u32 physical_address, u32 length)
{
  // The sum is clamped instead of wrapping: 0xFFFFF000 + 0x1000 ends at 0xFFFFFFFF, not 0.
  const u32 end = u32(std::min<u64>(u64{physical_address} + length, 0xFFFF'FFFF));
  // Collected first, because erasing a block changes m_granules during the walk. The set also
  // keeps a block that spans two granules from being erased twice.
  BlockSet overlapping;
  for (auto granule = m_granules.lower_bound(physical_address & ~(GRANULE_SIZE - 1));
       granule != m_granules.end() && granule->first < end; ++granule)
  {
    for (JitBlock* block : granule->second)
    {
      if (block->physical_ranges.Overlaps(physical_address, end))
        overlapping.insert(block);
    }
  }

  for (const JitBlock* block : overlapping)
    EraseSingleBlock(*block);
}

void JitBlockCache::InvalidateICache(u32 address, u32 length, bool forced)
{
  while (length != 0)
  {
    const auto translation = m_jit.m_mmu.TranslateInstructionAddress(address);
    const u32 unit = translation.from_bat ? GUEST_BAT_BLOCK_SIZE : GUEST_PAGE_SIZE;
    // Adjacent effective pages can map to unrelated physical ones, so each part ends at a unit
    // boundary. From 0x80001F80 with length 0x100 and 4 KiB pages, the parts are 0x80 and 0x80.
    // Parts without a translation are skipped.
    const u32 part = std::min(length, unit - address % unit);
    if (translation.valid)
      InvalidateICacheInternal(translation.address, address, part, forced);
    address += part;
    length -= part;
  }
}

void JitBlockCache::InvalidateICacheLine(u32 address)
{
  // An aligned line cannot cross a page, so one translation is enough.
  const u32 line = address & ~(CACHE_LINE_SIZE - 1);
  const auto translation = m_jit.m_mmu.TranslateInstructionAddress(line);
  if (translation.valid)
    InvalidateICacheInternal(translation.address, line, CACHE_LINE_SIZE, false);
}

void JitBlockCache::InvalidateICacheInternal(u32 physical_address, u32 address, u32 length,
                                             bool forced)
{
  // Every cache instruction comes here, and hardly any of them concerns code.
  const bool one_line = length == CACHE_LINE_SIZE && physical_address % CACHE_LINE_SIZE == 0;
  if (one_line && !IsLineValid(physical_address / CACHE_LINE_SIZE))
    return;

  // A line that is covered only in part may hold other blocks.
  ClearLines(u32((u64{physical_address} + CACHE_LINE_SIZE - 1) / CACHE_LINE_SIZE),
             u32((u64{physical_address} + length) / CACHE_LINE_SIZE));
  DestroyBlocksInRange(physical_address, length);
  // CompileExceptionCheck forces the invalidation to keep the address it has just recorded;
  // otherwise the new block would make the same assumption.
  if (!forced)
    ForgetFailedAssumptions(address, length);
}

void JitBlockCache::ForgetFailedAssumptions(u32 address, u32 length)
{
  for (JitState::AddressSet* addresses : FailedAssumptions(m_jit.js))
  {
    // The sets hold effective addresses. A 32-bit offset would wrap and never reach a length such
    // as 0xFFFFFFFF.
    for (u64 offset = 0; offset < length && !addresses->empty(); offset += sizeof(u32))
      addresses->erase(u32(address + offset));
  }
}

void JitBlockCache::MarkCode(JitBlock& block)
{
  ForEachUnit(block, GRANULE_SIZE, [&](u32 start) { m_granules[start].insert(&block); });
  ForEachUnit(block, CACHE_LINE_SIZE, [&](u32 start) {
    const u32 line = start / CACHE_LINE_SIZE;
    GetValidBits()[line / LINES_PER_WORD] |= 1u << line % LINES_PER_WORD;
    m_valid_words_used = std::max<size_t>(m_valid_words_used, line / LINES_PER_WORD + 1);
  });
}

// A set bit may be stale, since erasing a block does not clear the bits of its other lines.
bool JitBlockCache::IsLineValid(u32 line) const
{
  return (GetValidBits()[line / LINES_PER_WORD] >> line % LINES_PER_WORD & 1) != 0;
}

void JitBlockCache::ClearLines(u32 first, u32 end)
{
  end = std::min(end, u32(m_valid_words_used) * LINES_PER_WORD);
  for (u32 line = first; line < end; ++line)
    GetValidBits()[line / LINES_PER_WORD] &= ~(1u << line % LINES_PER_WORD);
}

// The self-modifying-code guard. A chunk runs natively only while guest memory is known to hold
// the bytes that it was translated from.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Core/PowerPC/StaticRecomp/BootImage.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompCore.h"

namespace
{
bool LiesInRelSection(const StaticRecompModuleInfo& record, StaticRecompRange chunk)
{
  for (const StaticRecompRelModule& module : RelModulesOf(record))
  {
    for (const StaticRecompRelSection& section : SectionsOf(module))
    {
      if (section.address <= chunk.start && chunk.end <= u64{section.address} + section.size)
        return true;
    }
  }
  return false;
}
}  // namespace

void StaticRecompCore::PrepareChunks()
{
  m_chunks.clear();
  for (const StaticRecompRange range : ChunkRangesOf(*m_record))
  {
    m_chunks.push_back(
        {range, m_record->chunk_hashes[m_chunks.size()], LiesInRelSection(*m_record, range)});
    ClassifyModChunk(m_chunks.back());
  }

  m_rel_placements = {};
  m_stats.rel_rescans = m_stats.failed_chunks = 0;
  m_mapped_mem1_size = m_mapped_exram_size = 0;
  m_address_map.reset();
}

// This only informs: the run loop asks about hooks address by address.
bool StaticRecompCore::ClassifyModChunk(Chunk& chunk) const
{
  if (!m_source.address_predicate)
    return false;
  if (chunk.mod_class != ModClass::Unknown)
    return chunk.mod_class == ModClass::Touched;

  const auto [start, end] = chunk.range;
  const bool touched = m_source.chunk_predicate
                           ? m_source.chunk_predicate(start, end, m_source.user_data)
                           : HasModPatchedWord(chunk.range);
  chunk.mod_class = touched ? ModClass::Touched : ModClass::Untouched;
  if (touched)
    fmt::print(stderr, "[staticrecomp] mod fallback: chunk [0x{:08X},0x{:08X})\n", start, end);
  return touched;
}

bool StaticRecompCore::HasModPatchedWord(StaticRecompRange range) const
{
  for (u64 address = range.start; address < range.end; address += sizeof(u32))
  {
    if (IsModPatchedAddress(u32(address)))
      return true;
  }
  return false;
}

void StaticRecompCore::RebuildAddressMap(u32 mem1_size, u32 exram_size)
{
  if (mem1_size == m_mapped_mem1_size && exram_size == m_mapped_exram_size)
    return;
  m_mapped_mem1_size = mem1_size;
  m_mapped_exram_size = exram_size;
  if (!m_record)
  {
    m_address_map.reset();
    return;
  }

  m_address_map = MakeUniquePages(mem1_size + exram_size);
  for (s32 slot = 0; slot < std::ssize(m_chunks); ++slot)
  {
    const std::optional<u32> first = MapIndex(m_chunks[slot].range.start);
    const std::optional<u32> last = MapIndex(m_chunks[slot].range.end - sizeof(u32));
    if (first && last && *first <= *last)
      std::fill_n(GetAddressMap() + *first, *last - *first + 1, slot + 1);
  }
}

bool StaticRecompCore::InFallbackRange(u32 address) const
{
  return std::ranges::any_of(m_fallback_ranges,
                             [address](const auto& range) { return range.Contains(address); });
}

s32 StaticRecompCore::ChunkSlotFor(u32 address)
{
  if (!m_module_active)
    return NO_CHUNK;
  if (!m_has_rel_modules)
    return MapEntry(address);
  const std::optional<u32> module_address = ToModuleAddress(address);
  return module_address ? MapEntry(*module_address) : NO_CHUNK;
}

bool StaticRecompCore::IsNativeReady(u32 address)
{
  const s32 slot = InFallbackRange(address) ? NO_CHUNK : ChunkSlotFor(address);
  if (slot != NO_CHUNK && m_chunks[slot].state == ChunkState::Unverified)
    VerifyChunk(m_chunks[slot]);
  return IsVerified(slot);
}

bool StaticRecompCore::IsNativeVerified(u32 address)
{
  return !InFallbackRange(address) && IsVerified(ChunkSlotFor(address));
}

void StaticRecompCore::VerifyChunk(Chunk& chunk)
{
  ++m_stats.verifications;
  const auto [start, end] = chunk.range;
  const u32 offset = ToGuestAddress(start) - CACHED_MEM1_BASE;
  if (u64{offset} + chunk.range.Size() > m_state.mem1_size)
  {
    FailChunk(chunk);
    LOG_ERROR(PowerPC, "StaticRecomp: chunk [0x{:08X},0x{:08X}) outside guest RAM", start, end);
    return;
  }

  const std::span<const u8> bytes = GetMEM1().subspan(offset, chunk.range.Size());
  const u64 hash = HashChunk(bytes.data(), bytes.size());
  if (chunk.expected_hash != 0 && chunk.expected_hash != hash)
  {
    if (!DiffersFromBootImageInDataOnly(start, bytes))
    {
      FailChunk(chunk);
      fmt::print(stderr,
                 "[staticrecomp] SMC: chunk [0x{:08X},0x{:08X}) hash mismatch; interpreter until "
                 "next invalidation ({} failed)\n",
                 start, end, m_stats.failed_chunks);
      LOG_WARNING(PowerPC,
                  "StaticRecomp: chunk [0x{:08X},0x{:08X}) failed verification (guest code differs "
                  "from module); interpreter until next invalidation",
                  start, end);
      return;
    }
    fmt::print(stderr, "[staticrecomp] SMC: chunk [0x{:08X},0x{:08X}) accepted data-only write\n",
               start, end);
  }
  chunk.expected_hash = hash;
  chunk.state = ChunkState::Verified;
}

void StaticRecompCore::FailChunk(Chunk& chunk)
{
  chunk.state = ChunkState::Failed;
  ++m_stats.failed_chunks;
}

// False when the chunk was unverified already.
bool StaticRecompCore::ResetChunk(Chunk& chunk)
{
  m_verified_range = {};
  if (chunk.state == ChunkState::Failed)
    --m_stats.failed_chunks;
  return std::exchange(chunk.state, ChunkState::Unverified) != ChunkState::Unverified;
}

void StaticRecompCore::ResetChunks(u32 address, u32 length)
{
  const u32 start = m_has_rel_modules ? ToModuleAddress(address).value_or(address) : address;
  auto chunk = std::ranges::partition_point(
      m_chunks, [start](const Chunk& candidate) { return candidate.range.end <= start; });
  for (; chunk != m_chunks.end() && chunk->range.start < u64{start} + length; ++chunk)
    m_stats.reverify_events += ResetChunk(*chunk);
}

void StaticRecompCore::ResetAllChunks()
{
  if (!m_record)
    return;
  for (Chunk& chunk : m_chunks)
    ResetChunk(chunk);
  ++m_stats.reverify_events;
}

void StaticRecompCore::InvalidateRange(u32 physical_address, u32 address, u32 length)
{
  if (m_sub_core)
    m_sub_core->GetBlockCache()->InvalidateICache(address, length, false);
  if (!m_module_active || length == 0)
    return;

  ResetChunks(address, length);
  // The guest may name the same bytes untranslated, or through another mapping.
  const u32 cached_address = physical_address | CACHED_MEM1_BASE;
  if (physical_address < m_state.mem1_size && cached_address != address)
    ResetChunks(cached_address, length);
}

std::optional<u32> StaticRecompCore::ToModuleAddress(u32 address)
{
  if (const std::optional<u32> placed = m_rel_placements.ToModuleAddress(address))
    return placed;
  if (const s32 slot = MapEntry(address); slot != NO_CHUNK && !m_chunks[slot].is_relocatable)
    return address;
  RescanRelModules();
  return m_rel_placements.ToModuleAddress(address);
}

void StaticRecompCore::RescanRelModules()
{
  if (!m_rel_placements.Rescan(RelModulesOf(*m_record), GetMEM1()))
    return;

  ++m_stats.rel_rescans;
  for (size_t slot = 0; slot < m_chunks.size(); ++slot)
  {
    if (!m_chunks[slot].is_relocatable)
      continue;
    ResetChunk(m_chunks[slot]);
    m_chunks[slot].expected_hash = m_record->chunk_hashes[slot];
  }
}

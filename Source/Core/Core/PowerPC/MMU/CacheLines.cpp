// The data-cache instructions, and the DMA between memory and the locked cache.

#include "Core/PowerPC/MMU.h"

#include <algorithm>
#include <cstring>

#include "Common/Align.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/Memmap.h"

namespace PowerPC
{
namespace
{
// The DMA engine tells its targets apart by these bits alone.
constexpr u32 DMA_TARGET_MASK = 0x0F00'0000;

// Calls function(cache bytes, offset in the transfer, size) for pieces of at most `max_size`. The
// transfer wraps at the end of the locked cache.
template <typename Function>
void ForEachPiece(u8* cache, u32 cache_address, u32 line_count, u32 max_size, Function function)
{
  const u32 total = line_count * CACHE_LINE_SIZE;
  // The start is rounded down to a whole line, and the modulo below then turns the address into an
  // offset within the cache array.
  cache_address = Common::AlignDown(cache_address, CACHE_LINE_SIZE);
  // With a line count of zero the function is never called. The step uses the size that the body
  // has just set.
  for (u32 done = 0, size = 0; done < total; done += size)
  {
    const u32 offset = (cache_address + done) % Memory::L1_CACHE_SIZE;
    // The smallest of three limits wins: what is left to copy, the caller's limit, and the room
    // before the end of the cache. So a piece never crosses the wrap, and the next one starts at
    // offset 0.
    size = std::min({total - done, max_size, Memory::L1_CACHE_SIZE - offset});
    function(cache + offset, done, size);
  }
}
}  // namespace

// In a direct-store segment the cache instructions do nothing.
std::optional<u32> MMU::ResolveCacheLine(u32 address, bool may_fault)
{
  address = Common::AlignDown(address, CACHE_LINE_SIZE);
  // With data translation off, the effective address already is the physical one, and no fault is
  // possible.
  if (!m_ppc_state.msr.DR())
    return address;

  const Translation where = Translate(AccessKind::Write, address);
  // The fault is raised here, yet the result is still empty, so callers must skip their cache
  // operation when they get nothing.
  if (where.kind == TranslationKind::PageFault && may_fault)
    RaiseDataFault(address, true);
  return where.Succeeded() ? std::optional(where.address) : std::nullopt;
}

void MMU::ClearDCacheLine(u32 line_address)
{
  // The address goes to the fast path as it is; only ResolveCacheLine rounds it down.
  if (u8* line = FindDirectStorePointer(line_address, CACHE_LINE_SIZE))
  {
    std::memset(line, 0, CACHE_LINE_SIZE);
  }
  else if (const std::optional<u32> physical = ResolveCacheLine(line_address, true))
  {
    // The line is translated once and the stores are physical, so a page fault comes before the
    // first word is cleared and never halfway through the line.
    for (u32 offset = 0; offset < CACHE_LINE_SIZE; offset += sizeof(u32))
      StoreToAddress(AccessKind::Write, Addressing::Physical, *physical + offset, 0, sizeof(u32));
  }
}

void MMU::FlushDCacheLine(u32 address)
{
  // Resolving comes before the test of data_cache_enabled, because a missing page has to fault
  // even when the data cache is not emulated.
  const std::optional<u32> line = ResolveCacheLine(address, true);
  if (line && m_ppc_state.data_cache_enabled)
    m_ppc_state.dCache.Flush(m_memory, *line);
}

void MMU::StoreDCacheLine(u32 address)
{
  const std::optional<u32> line = ResolveCacheLine(address, true);
  if (line && m_ppc_state.data_cache_enabled)
    m_ppc_state.dCache.Store(m_memory, *line);
}

void MMU::InvalidateDCacheLine(u32 address)
{
  // Unlike a flush or a store, this passes false: a missing page makes the invalidation do nothing
  // and raises no fault.
  const std::optional<u32> line = ResolveCacheLine(address, false);
  if (line && m_ppc_state.data_cache_enabled)
    m_ppc_state.dCache.Invalidate(m_memory, *line);
}

void MMU::DMALockedCacheToMemory(u32 memory_address, u32 cache_address, u32 line_count)
{
  const u32 target = memory_address & DMA_TARGET_MASK;
  // The EFB and the hardware registers are accessed one 32-bit word at a time. For other targets
  // the limit is the whole cache, so a transfer is split only where it wraps.
  const bool by_words = target == Memory::EFB_BASE || target == Memory::MMIO_BASE;

  // The target was chosen from the start address and holds for the whole transfer. The cache holds
  // guest byte order, so words are converted for the EFB and the registers, while plain memory
  // takes the bytes unchanged.
  const auto send = [&](const u8* bytes, u32 offset, u32 size) {
    const u32 address = memory_address + offset;
    if (target == Memory::EFB_BASE)
      WriteEFB(address, Common::ReadBigEndian<u32>(bytes));
    else if (target == Memory::MMIO_BASE)
      m_memory.GetMMIOMapping()->Write<u32>(m_system, address, Common::ReadBigEndian<u32>(bytes));
    else
      m_memory.CopyToEmu(address, bytes, size);
  };
  ForEachPiece(m_memory.GetL1Cache(), cache_address, line_count,
               by_words ? sizeof(u32) : Memory::L1_CACHE_SIZE, send);
}

void MMU::DMAMemoryToLockedCache(u32 cache_address, u32 memory_address, u32 line_count)
{
  const u32 source = memory_address & DMA_TARGET_MASK;
  const bool by_words = source == Memory::EFB_BASE || source == Memory::MMIO_BASE;

  // Here the piece of the cache is the destination, so words read from the EFB or the registers
  // are turned back into big-endian order.
  const auto fetch = [&](u8* bytes, u32 offset, u32 size) {
    const u32 address = memory_address + offset;
    if (source == Memory::EFB_BASE)
      Common::WriteBigEndian<u32>(bytes, ReadEFB(address));
    else if (source == Memory::MMIO_BASE)
      Common::WriteBigEndian<u32>(bytes, m_memory.GetMMIOMapping()->Read<u32>(m_system, address));
    else
      m_memory.CopyFromEmu(bytes, address, size);
  };
  ForEachPiece(m_memory.GetL1Cache(), cache_address, line_count,
               by_words ? sizeof(u32) : Memory::L1_CACHE_SIZE, fetch);
}
}  // namespace PowerPC

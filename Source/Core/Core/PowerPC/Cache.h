// The model of an L1 cache: 32 KiB, eight ways, 32-byte lines, pseudo-LRU replacement. It holds
// real data, so a line is served from here until it is written back or dropped.

#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <vector>

#include "Common/CommonTypes.h"

class JitInterface;
class PointerWrap;
namespace Memory
{
class MemoryManager;
}

namespace PowerPC
{
struct PowerPCState;

constexpr u32 CACHE_LINE_SIZE = 32;
constexpr u32 CACHE_SETS = 128;
constexpr u32 CACHE_WAYS = 8;
constexpr u32 LAST_WORD_OF_LINE = CACHE_LINE_SIZE - sizeof(u32);

constexpr u32 CacheSetOf(u32 address)
{
  return address / CACHE_LINE_SIZE % CACHE_SETS;
}

// All addresses are physical.
class Cache
{
public:
  void Init(Memory::MemoryManager& memory);
  void Reset();
  void DoState(PointerWrap& p);

  // A locked cache takes in no new lines: a miss goes straight to memory.
  void Read(Memory::MemoryManager& memory, u32 address, void* destination, u32 length, bool locked);
  void Write(Memory::MemoryManager& memory, u32 address, const void* source, u32 length,
             bool locked);

  // The bytes of the line, valid until the cache next changes; null after a miss while locked.
  const u8* FetchLine(Memory::MemoryManager& memory, u32 address, bool locked);

  // Writes the line back and keeps it.
  void Store(Memory::MemoryManager& memory, u32 address);
  // Writes the line back and drops it.
  void Flush(Memory::MemoryManager& memory, u32 address);
  // Drops the line, losing any change.
  void Invalidate(Memory::MemoryManager& memory, u32 address);
  void FlushAll(Memory::MemoryManager& memory);

  // Drops all eight lines of the address's set.
  void InvalidateSet(u32 address);

private:
  using Line = std::array<u8, CACHE_LINE_SIZE>;

  struct Slot
  {
    u32 set;
    u32 way;
  };

  // The way that holds each line of one memory region.
  struct WayIndex
  {
    std::vector<u8> ways;
    u32 address_mask = 0;
  };

  u8& WayOf(u32 address);
  std::optional<Slot> Access(Memory::MemoryManager& memory, u32 address, bool fill);
  Slot Fill(Memory::MemoryManager& memory, u32 address);
  void WriteBack(Memory::MemoryManager& memory, Slot slot);
  void Drop(Slot slot);

  template <typename Function>
  void ForEachValidLine(Function function);

  std::array<std::array<Line, CACHE_WAYS>, CACHE_SETS> m_data{};
  std::array<std::array<u32, CACHE_WAYS>, CACHE_SETS> m_tags{};
  std::array<u8, CACHE_SETS> m_plru{};
  std::array<u8, CACHE_SETS> m_valid{};
  std::array<u8, CACHE_SETS> m_modified{};

  WayIndex m_ram_index;
  WayIndex m_exram_index;
  WayIndex m_fake_vmem_index;
};

// Whatever leaves the instruction cache also leaves the compiled code.
class InstructionCache
{
public:
  InstructionCache() { ForgetRecentLines(); }
  InstructionCache(const InstructionCache&) = delete;
  InstructionCache& operator=(const InstructionCache&) = delete;
  ~InstructionCache();

  void Init(Memory::MemoryManager& memory);
  void Shutdown();
  void Reset(JitInterface& jit_interface);
  void RefreshConfig();
  void DoState(PointerWrap& p);

  u32 ReadInstruction(Memory::MemoryManager& memory, const PowerPCState& state, u32 address);
  void Invalidate(JitInterface& jit_interface, u32 address);

  // Whether fetches go through the cache at all, given HID0's enable bit.
  bool IsInUse(bool enabled) const
  {
    return enabled && !m_disabled.load(std::memory_order_relaxed);
  }

  // The bytes of the line if it is the last that its set served, else null. Fetching from it
  // again changes nothing in the model, for as long as the set's generation stays the same.
  const u8* RecentLineHolding(u32 address) const
  {
    const RecentLine& recent = m_recent[CacheSetOf(address)];
    return address - recent.address <= LAST_WORD_OF_LINE ? recent.bytes : nullptr;
  }
  u64 GetSetGeneration(u32 address) const { return m_recent[CacheSetOf(address)].generation; }

private:
  struct RecentLine
  {
    const u8* bytes = nullptr;
    u32 address = 0;
    // Unique to each change of the entry, and never 0.
    u64 generation = 0;
  };

  u32 ReadFromOtherLine(Memory::MemoryManager& memory, u32 address, bool locked);
  void SetRecentLine(u32 line_address, const u8* bytes);
  void ForgetRecentLine(u32 address);
  void ForgetRecentLines();

  Cache m_cache;
  // The line that each set served last: a hit on it again leaves the replacement bits as they are.
  std::array<RecentLine, CACHE_SETS> m_recent{};
  u64 m_generations = 0;

  std::optional<u64> m_config_listener;
  std::atomic<bool> m_disabled = false;
};
}  // namespace PowerPC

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
  InstructionCache() = default;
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

private:
  u32 ReadFromOtherLine(Memory::MemoryManager& memory, u32 address, bool locked);

  Cache m_cache;
  // The line of the last fetch, or null. Fetching from it again changes nothing in the model.
  const u8* m_current_line = nullptr;
  u32 m_current_line_address = 0;

  std::optional<u64> m_config_listener;
  std::atomic<bool> m_disabled = false;
};
}  // namespace PowerPC

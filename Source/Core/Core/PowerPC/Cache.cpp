/*
 * Emulates a set-associative, write-back cache for guest memory, and builds the instruction cache
 * on it, with a shortcut for recently fetched lines. WayOf turns an address into its way without
 * comparing tags. Access has Fill load a missing line unless the caller forbids it, then marks the
 * way as used. Tags, valid bits and way indexes describe the same lines, so they have to change
 * together. The shortcut holds pointers into the cache's data, so they are forgotten before that
 * data is reset, reloaded or invalidated.
 */
#include "Core/PowerPC/Cache.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Common/BitSet.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/Config/CPUSettings.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/PowerPCState.h"

namespace PowerPC
{
namespace
{
// Ways run from 0 to 7, so this value in a way index cannot be taken for one.
constexpr u8 NOT_CACHED = 0xFF;
constexpr u8 ALL_WAYS = 0xFF;
constexpr u32 FAKE_VMEM_BIT = 0x2000'0000;
constexpr u32 EXRAM_BIT = 0x1000'0000;

// The seven pseudo-LRU bits are a binary tree with the children of node n at 2n + 1 and 2n + 2 and
// the ways as its leaves. Each bit points towards the half that was used less recently.
constexpr u32 FIRST_LEAF = CACHE_WAYS - 1;

// Walks from the root to a leaf, going right where the node's bit is set. With a tree of 0x0B,
// node 0 leads to 2, whose bit is clear, then to 5 and to leaf 11, which is way 4.
constexpr u32 LeastRecentWay(u8 tree)
{
  u32 node = 0;
  while (node < FIRST_LEAF)
    node = 2 * node + 1 + (tree >> node & 1);
  return node - FIRST_LEAF;
}

struct TreePath
{
  u8 nodes;
  u8 pointing_away;
};

// Way 5 is reached through nodes 0, 2 and 5, hence 0x25. The path goes right, left, right, and
// only the left turn needs a set bit to point away, hence 0x04.
constexpr std::array<TreePath, CACHE_WAYS> PATH_TO_WAY = {{{0x0B, 0x0B},
                                                           {0x0B, 0x03},
                                                           {0x13, 0x11},
                                                           {0x13, 0x01},
                                                           {0x25, 0x24},
                                                           {0x25, 0x04},
                                                           {0x45, 0x40},
                                                           {0x45, 0x00}}};

constexpr u32 SetOf(u32 address)
{
  return CacheSetOf(address);
}

// Calls the function with the offset and size of each part of a transfer that lies in one line.
template <typename Function>
void ForEachLinePart(u32 address, u32 length, Function function)
{
  // With 32-byte lines, 8 bytes at 0x1C make two parts of 4. A length of 0 makes none.
  for (u32 offset = 0; offset < length;)
  {
    const u32 size =
        std::min(length - offset, CACHE_LINE_SIZE - (address + offset) % CACHE_LINE_SIZE);
    function(offset, size);
    offset += size;
  }
}
}  // namespace

void Cache::Init(Memory::MemoryManager& memory)
{
  m_ram_index = {.address_mask = memory.GetRamMask()};
  m_exram_index = {.address_mask = memory.GetExRamMask()};
  m_fake_vmem_index = {.address_mask = memory.GetFakeVMemMask()};

  m_data = {};
  m_tags = {};
  m_valid = {};
  Reset();
}

// Discards every line, and modified bytes with it. Dropping them one by one also clears their
// index entries.
void Cache::Reset()
{
  ForEachValidLine([this](Slot slot) { Drop(slot); });
  m_plru = {};
  m_modified = {};
}

void Cache::DoState(PointerWrap& p)
{
  // The way indexes are not saved but follow from the tags. On loading, the old lines leave them
  // while the old tags are still there to find the entries, and the loaded lines are entered
  // afterwards.
  const bool loading = p.IsReading();
  if (loading)
    ForEachValidLine([this](Slot slot) { WayOf(m_tags[slot.set][slot.way]) = NOT_CACHED; });

  p.Do(m_data, m_plru, m_valid, m_tags, m_modified);

  if (loading)
    ForEachValidLine([this](Slot slot) { WayOf(m_tags[slot.set][slot.way]) = u8(slot.way); });
}

template <typename Function>
void Cache::ForEachValidLine(Function function)
{
  for (u32 set = 0; set < CACHE_SETS; ++set)
  {
    for (const u32 way : Common::BitSet8::FromMask(m_valid[set]))
      function(Slot{set, way});
  }
}

inline u8& Cache::WayOf(u32 address)
{
  WayIndex& index = address & FAKE_VMEM_BIT ? m_fake_vmem_index
                    : address & EXRAM_BIT   ? m_exram_index
                                            : m_ram_index;

  // An index is made when it is first needed. It covers everything that its mask lets through,
  // which is more than the memory itself.
  if (index.ways.empty()) [[unlikely]]
    index.ways.resize(index.address_mask / CACHE_LINE_SIZE + 1, NOT_CACHED);
  return index.ways[(address & index.address_mask) / CACHE_LINE_SIZE];
}

// Finds the line and marks it as the most recently used of its set.
// Inlined, because every instruction that the interpreter fetches comes through here.
[[gnu::always_inline]] inline std::optional<Cache::Slot>
Cache::Access(Memory::MemoryManager& memory, u32 address, bool fill)
{
  Slot slot{SetOf(address), WayOf(address)};
  if (slot.way == NOT_CACHED) [[unlikely]]
  {
    if (!fill)
      return std::nullopt;
    slot = Fill(memory, address);
  }

  const TreePath path = PATH_TO_WAY[slot.way];
  m_plru[slot.set] = (m_plru[slot.set] & ~path.nodes) | path.pointing_away;
  return slot;
}

Cache::Slot Cache::Fill(Memory::MemoryManager& memory, u32 address)
{
  Slot slot{SetOf(address), 0};
  if (m_valid[slot.set] == ALL_WAYS)
  {
    // WriteBack comes first, as Drop clears the modified bit that it goes by, and changed bytes
    // would be lost.
    slot.way = LeastRecentWay(m_plru[slot.set]);
    WriteBack(memory, slot);
    Drop(slot);
  }
  else
  {
    // The lowest way that is free: valid bits of 0b0000'0111 give 3.
    slot.way = std::countr_one(m_valid[slot.set]);
  }

  const u32 line_address = address & ~(CACHE_LINE_SIZE - 1);
  memory.CopyFromEmu(m_data[slot.set][slot.way].data(), line_address, CACHE_LINE_SIZE);
  m_tags[slot.set][slot.way] = line_address;
  m_valid[slot.set] |= 1 << slot.way;
  m_modified[slot.set] &= ~(1 << slot.way);
  WayOf(address) = u8(slot.way);
  return slot;
}

void Cache::WriteBack(Memory::MemoryManager& memory, Slot slot)
{
  if ((m_modified[slot.set] & 1 << slot.way) == 0)
    return;
  memory.CopyToEmu(m_tags[slot.set][slot.way], m_data[slot.set][slot.way].data(), CACHE_LINE_SIZE);
  m_modified[slot.set] &= ~(1 << slot.way);
}

// Relies on the tag still being that of the line in the slot, since it names the index entry to
// clear.
void Cache::Drop(Slot slot)
{
  WayOf(m_tags[slot.set][slot.way]) = NOT_CACHED;
  m_valid[slot.set] &= ~(1 << slot.way);
  m_modified[slot.set] &= ~(1 << slot.way);
}

void Cache::Read(Memory::MemoryManager& memory, u32 address, void* destination, u32 length,
                 bool locked)
{
  ForEachLinePart(address, length, [&](u32 offset, u32 size) {
    u8* const out = static_cast<u8*>(destination) + offset;
    const u32 at = address + offset;
    // A locked cache still serves hits, but a miss goes to memory and takes no way.
    if (const std::optional<Slot> slot = Access(memory, at, !locked))
      std::memcpy(out, &m_data[slot->set][slot->way][at % CACHE_LINE_SIZE], size);
    else
      memory.CopyFromEmu(out, at, size);
  });
}

// Points at the start of the line, not at the address, and is null only on a miss while locked.
// The bytes change once the slot is filled again.
const u8* Cache::FetchLine(Memory::MemoryManager& memory, u32 address, bool locked)
{
  const std::optional<Slot> slot = Access(memory, address, !locked);
  return slot ? m_data[slot->set][slot->way].data() : nullptr;
}

void Cache::Write(Memory::MemoryManager& memory, u32 address, const void* source, u32 length,
                  bool locked)
{
  ForEachLinePart(address, length, [&](u32 offset, u32 size) {
    const u8* const in = static_cast<const u8*>(source) + offset;
    const u32 at = address + offset;
    if (const std::optional<Slot> slot = Access(memory, at, !locked))
    {
      std::memcpy(&m_data[slot->set][slot->way][at % CACHE_LINE_SIZE], in, size);
      m_modified[slot->set] |= 1 << slot->way;
    }
    else
    {
      memory.CopyToEmu(at, in, size);
    }
  });
}

// Store keeps the line, Flush drops it too, and Invalidate drops it without writing. None of them
// loads a missing line, but a hit counts as a use in the tree.
void Cache::Store(Memory::MemoryManager& memory, u32 address)
{
  if (const std::optional<Slot> slot = Access(memory, address, false))
    WriteBack(memory, *slot);
}

void Cache::Flush(Memory::MemoryManager& memory, u32 address)
{
  if (const std::optional<Slot> slot = Access(memory, address, false))
  {
    WriteBack(memory, *slot);
    Drop(*slot);
  }
}

void Cache::Invalidate(Memory::MemoryManager& memory, u32 address)
{
  if (const std::optional<Slot> slot = Access(memory, address, false))
    Drop(*slot);
}

void Cache::FlushAll(Memory::MemoryManager& memory)
{
  ForEachValidLine([&](Slot slot) { WriteBack(memory, slot); });
  Reset();
}

void Cache::InvalidateSet(u32 address)
{
  const u32 set = SetOf(address);
  for (const u32 way : Common::BitSet8::FromMask(m_valid[set]))
    Drop({set, way});
}

InstructionCache::~InstructionCache()
{
  Shutdown();
}

void InstructionCache::Init(Memory::MemoryManager& memory)
{
  if (!m_config_listener)
    m_config_listener = AddConfigListener([this] { RefreshConfig(); });
  RefreshConfig();
  ForgetRecentLines();
  m_cache.Init(memory);
}

void InstructionCache::Shutdown()
{
  if (m_config_listener)
    RemoveConfigListener(*m_config_listener);
  m_config_listener.reset();
}

void InstructionCache::Reset(JitInterface& jit_interface)
{
  ForgetRecentLines();
  m_cache.Reset();
  jit_interface.ClearBlockCache();
}

void InstructionCache::RefreshConfig()
{
  m_disabled.store(GetSetting(Config::Core::DisableICache), std::memory_order_relaxed);
}

u32 InstructionCache::ReadInstruction(Memory::MemoryManager& memory, const PowerPCState& state,
                                      u32 address)
{
  const HID0 hid0 = state.GetHID0();
  if (!IsInUse(hid0.ICE()))
    return memory.ReadU32(address);

  // Skipping Access here changes nothing in the tree: the recent line of a set is the one accessed
  // last in it, and marking it again would give the same bits.
  if (const u8* line = RecentLineHolding(address)) [[likely]]
    return Common::ReadBigEndian<u32>(line + address % CACHE_LINE_SIZE);
  return ReadFromOtherLine(memory, address, hid0.ILOCK());
}

[[gnu::noinline]] u32 InstructionCache::ReadFromOtherLine(Memory::MemoryManager& memory,
                                                          u32 address, bool locked)
{
  const u32 offset = address % CACHE_LINE_SIZE;
  const u8* const line =
      offset <= LAST_WORD_OF_LINE ? m_cache.FetchLine(memory, address, locked) : nullptr;
  // Also done when `line` is null, since the read below may fill a slot of this set and overwrite
  // the bytes that the old entry points at.
  SetRecentLine(address - offset, line);
  if (line) [[likely]]
    return Common::ReadBigEndian<u32>(line + offset);

  // A miss while locked, or a word across two lines after an `rfi` to an odd address. The second
  // line's set has seen an access too.
  Common::BigEndian<u32> word;
  m_cache.Read(memory, address, &word, sizeof(word), locked);
  ForgetRecentLine(address + sizeof(word));
  return word;
}

void InstructionCache::SetRecentLine(u32 line_address, const u8* bytes)
{
  // Each set has one entry, so a new line pushes out the last. The generation number moves on even
  // when a line is forgotten, which tells the entry from what it was before.
  m_recent[CacheSetOf(line_address)] = {bytes, line_address, ++m_generations};
}

void InstructionCache::ForgetRecentLine(u32 address)
{
  SetRecentLine(address & ~(CACHE_LINE_SIZE - 1), nullptr);
}

void InstructionCache::ForgetRecentLines()
{
  for (RecentLine& recent : m_recent)
    recent = {nullptr, 0, ++m_generations};
}

void InstructionCache::DoState(PointerWrap& p)
{
  ForgetRecentLines();
  m_cache.DoState(p);
}

// The processor does not compare tags here: it empties the whole set.
void InstructionCache::Invalidate(JitInterface& jit_interface, u32 address)
{
  // The entry goes even if it holds another line of the set, which fits InvalidateSet, as that
  // drops every valid way.
  ForgetRecentLine(address);
  m_cache.InvalidateSet(address);
  jit_interface.InvalidateICacheLine(address);
}
}  // namespace PowerPC

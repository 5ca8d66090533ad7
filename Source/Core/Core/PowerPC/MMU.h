// Address translation (BATs, segments, TLB and hashed page table) and every load, store and fetch
// by effective address, both the guest's own and those of debuggers and tools.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"
#include "Core/HW/AddressMap.h"
#include "Core/PowerPC/MMUAccessHooks.h"
#include "Core/PowerPC/PowerPCState.h"

class PointerWrap;
namespace Core
{
class CPUThreadGuard;
class System;
}  // namespace Core
namespace Memory
{
class MemoryManager;
}

namespace PowerPC
{
class PageTableMirror;
class PowerPCManager;
struct PageTableEntry;

// The probes raise no fault and leave the TLB and the page table's R and C bits alone.
enum class AccessKind
{
  Probe,
  Read,
  Write,
  Fetch,
  FetchProbe,
};

enum class TranslationKind : u8
{
  Bat,
  PageTable,
  DirectStore,
  PageFault,
};

struct Translation
{
  bool Succeeded() const { return kind <= TranslationKind::PageTable; }

  u32 address = 0;
  TranslationKind kind = TranslationKind::PageFault;
  // Write-through or cache-inhibited.
  bool wi = false;
};

struct InstructionTranslation
{
  bool valid = false;
  bool translated = false;
  bool from_bat = false;
  u32 address = 0;
};

struct TryReadInstructionResult
{
  bool valid = false;
  // Also true when translation is off.
  bool from_bat = false;
  u32 hex = 0;
  u32 physical_address = 0;
};

enum class AddressSpace
{
  // Translated or not, as the MSR says.
  Effective,
  Physical,
  // Translated; refused while the MSR has translation off.
  Logical,
};

template <typename T>
struct HostReadResult
{
  bool translated;
  T value;
};

struct HostWriteResult
{
  bool translated;
};

class MMU
{
public:
  MMU(Core::System& system, Memory::MemoryManager& memory, PowerPCManager& power_pc);
  MMU(const MMU&) = delete;
  MMU& operator=(const MMU&) = delete;
  ~MMU();

  void DoState(PointerWrap& p, bool segments_changed);

  // The guest's accesses. A fault or a memory check sets EXCEPTION_DSI for the caller to act on.
  u32 ReadU8(u32 address) { return Load<u8>(address); }
  u32 ReadU16(u32 address) { return Load<u16>(address); }
  u32 ReadU32(u32 address) { return Load<u32>(address); }
  u64 ReadU64(u32 address) { return Load<u64>(address); }
  // The short stores take the whole register, because past the cache all of it reaches memory.
  void WriteU8(u32 value, u32 address) { Store<u8>(value, address); }
  void WriteU16(u32 value, u32 address) { Store<u16>(value, address); }
  void WriteU32(u32 value, u32 address) { Store<u32>(value, address); }
  void WriteU64(u64 value, u32 address) { Store<u64>(value, address); }
  void WriteU16Swapped(u32 value, u32 address)
  {
    WriteU16((value & 0xFFFF'0000) | Common::ByteSwap(u16(value)), address);
  }
  void WriteU32Swapped(u32 value, u32 address) { WriteU32(Common::ByteSwap(value), address); }
  void WriteU64Swapped(u64 value, u32 address) { WriteU64(Common::ByteSwap(value), address); }

  // Gives 0 after raising an ISI.
  u32 ReadOpcode(u32 address);
  TryReadInstructionResult TryReadInstruction(u32 address);

  void ClearDCacheLine(u32 line_address);
  void FlushDCacheLine(u32 address);
  void StoreDCacheLine(u32 address);
  void InvalidateDCacheLine(u32 address);
  void DMALockedCacheToMemory(u32 memory_address, u32 cache_address, u32 line_count);
  void DMAMemoryToLockedCache(u32 cache_address, u32 memory_address, u32 line_count);

  // Accesses for debuggers and tools: they reach memory only and raise no guest exception.
  static u8 HostReadU8(const Core::CPUThreadGuard& guard, u32 address);
  static u16 HostReadU16(const Core::CPUThreadGuard& guard, u32 address);
  static u32 HostReadU32(const Core::CPUThreadGuard& guard, u32 address);
  static u64 HostReadU64(const Core::CPUThreadGuard& guard, u32 address);
  static u32 HostReadInstruction(const Core::CPUThreadGuard& guard, u32 address);
  static void HostWriteU8(const Core::CPUThreadGuard& guard, u32 value, u32 address);
  static void HostWriteU16(const Core::CPUThreadGuard& guard, u32 value, u32 address);
  static void HostWriteU32(const Core::CPUThreadGuard& guard, u32 value, u32 address);
  static void HostWriteU64(const Core::CPUThreadGuard& guard, u64 value, u32 address);

  // For u8, u16 and u32. Empty, without an alert, where the address is not RAM.
  template <typename T>
  static std::optional<HostReadResult<T>> HostTryRead(const Core::CPUThreadGuard& guard,
                                                      u32 address,
                                                      AddressSpace space = AddressSpace::Effective);
  template <typename T>
  static std::optional<HostWriteResult> HostTryWrite(const Core::CPUThreadGuard& guard, T value,
                                                     u32 address,
                                                     AddressSpace space = AddressSpace::Effective);

  static bool HostIsRAMAddress(const Core::CPUThreadGuard& guard, u32 address,
                               AddressSpace space = AddressSpace::Effective);
  static bool HostIsInstructionRAMAddress(const Core::CPUThreadGuard& guard, u32 address,
                                          AddressSpace space = AddressSpace::Effective);

  // A maximum length of 0 is no limit.
  static std::string HostGetString(const Core::CPUThreadGuard& guard, u32 address,
                                   size_t max_length = 0);
  static std::u16string HostGetU16String(const Core::CPUThreadGuard& guard, u32 address,
                                         size_t max_length = 0);

  // Translates whatever the MSR says, and raises nothing.
  Translation Translate(AccessKind kind, u32 address);
  std::optional<u32> GetTranslatedAddress(u32 address);
  InstructionTranslation TranslateInstructionAddress(u32 address);
  bool IsPhysicalRAMAddress(u32 address) const;

  // What a compiling core asks before it inlines an access to a known address.
  bool IsOptimizableRAMAddress(u32 address, u32 access_bits) const;
  // The register's physical address, or 0.
  u32 IsOptimizableMMIOAccess(u32 address, u32 access_bits) const;
  bool IsOptimizableGatherPipeWrite(u32 address) const;
  const BatTable& GetIBATTable() const { return m_ibat_table; }
  const BatTable& GetDBATTable() const { return m_dbat_table; }

  void IBATUpdated();
  void DBATUpdated();
  void SDRUpdated();
  void InvalidateTLBEntry(u32 address);

  // These keep the fastmem arena's mirror of the page table in step with the guest's.
  void PageTableUpdated();
  void RemapPageTable();
  void ClearPageTable();

private:
  enum class Addressing
  {
    Effective,
    Physical,
  };

  u8* FindDirectPointer(u32 address, u32 size) const;
  u8* FindDirectStorePointer(u32 address, u32 size) const;
  template <typename T>
  T Load(u32 address);
  template <typename T>
  void Store(u64 value, u32 address);
  u64 CheckedLoad(u32 address, u32 size);
  void CheckedStore(u64 value, u32 address, u32 size);
  void MemoryCheck(u32 address, u64 value, bool write, u32 size);

  // The general path, for every kind of access and every target.
  u64 LoadFromAddress(AccessKind kind, Addressing addressing, u32 address, u32 size);
  void StoreToAddress(AccessKind kind, Addressing addressing, u32 address, u32 value, u32 size);
  bool IsTranslating(AccessKind kind) const;
  Translation Resolve(AccessKind kind, Addressing addressing, u32 address);
  u32 LoadFromHardware(u32 address, u32 size);
  void StoreToHardware(u32 address, u32 value, u32 size);
  u64 LoadFromMemory(AccessKind kind, Translation where, u32 size);
  void StoreToMemory(AccessKind kind, Translation where, u32 value, u32 size);
  void StoreUncachedSubWord(AccessKind kind, u32 address, u32 value, u32 size);
  static u32 ReadEFB(u32 address);
  static void WriteEFB(u32 address, u32 value);
  void ReportUnresolved(u32 address, bool write);
  void RaiseDataFault(u32 address, bool write);
  void BreakAtAccess();

  u32 ReadOpcodeFromOtherLine(u32 address);
  u32 ReadPagedOpcode(u32 address);
  u32 FetchInstruction(u32 physical_address);
  std::optional<u32> ResolveCacheLine(u32 address, bool may_fault);

  u64 ProbeLoad(u32 address, u32 size);
  void ProbeStore(u32 value, u32 address, u32 size);
  template <typename Char>
  std::basic_string<Char> ProbeString(u32 address, size_t max_length);
  bool IsRAMAddress(AccessKind probe, AddressSpace space, u32 address);

  void RebuildBatTable(BatTable& table, u32 first_spr, u32 first_extended_spr);
  void FillBatTable(BatTable& table, u32 first_spr);
  void AddFakeVMemBlocks(BatTable& table);
  u32 MakeBatEntry(u32 block, u32 physical_address, bool wi) const;
  bool MayInlineAccesses() const;

  Translation SearchPageTable(AccessKind kind, u32 address);
  // These two give the second word of the page's entry.
  std::optional<u32> WalkPageTable(AccessKind kind, u32 address, u32 vsid);
  u32 MarkPageUsed(AccessKind kind, u32 address, u32 entry_address, PageTableEntry entry);
  bool WantsPageTableMappings() const;

  Core::System& m_system;
  Memory::MemoryManager& m_memory;
  PowerPCManager& m_power_pc;
  PowerPCState& m_ppc_state;
  // The memory manager's logical lookup table.
  u8* const* m_host_blocks;

  BatTable m_ibat_table{};
  BatTable m_dbat_table{};
  std::unique_ptr<PageTableMirror> m_mirror;

  // For each set of the instruction cache, the line that it served last, by effective address,
  // where that fetch was untranslated or went through a BAT. Until the set serves another line,
  // translation is turned on or off, the BATs change or the cache is turned off, the next fetch
  // from the same line needs none of those steps.
  struct FetchWindow
  {
    const u8* line = nullptr;
    u32 address = 0;
    bool translated = false;
    // The set's generation when the window was made; 0 for none.
    u64 generation = 0;
  };
  std::array<FetchWindow, CACHE_SETS> m_fetch_windows{};
};

[[gnu::always_inline]] inline u32 MMU::ReadOpcode(u32 address)
{
  const FetchWindow& window = m_fetch_windows[CacheSetOf(address)];
  const u32 offset = address - window.address;
  if (offset <= LAST_WORD_OF_LINE &&
      window.generation == m_ppc_state.iCache.GetSetGeneration(address) &&
      window.translated == m_ppc_state.msr.IR() &&
      m_ppc_state.iCache.IsInUse(m_ppc_state.GetHID0().ICE())) [[likely]]
  {
    return Common::ReadBigEndian<u32>(window.line + offset);
  }
  return ReadOpcodeFromOtherLine(address);
}

// Nearly every access is to cached RAM behind a BAT. The logical lookup table holds just the blocks
// where that is all there is to it, so one look settles translation, routing and memory checks.
inline u8* MMU::FindDirectPointer(u32 address, u32 size) const
{
  u8* const block = m_host_blocks[address >> BAT_BLOCK_SHIFT];
  const u32 offset = address & BAT_BLOCK_MASK;
  if (block && offset <= BAT_BLOCK_SIZE - size && m_ppc_state.msr.DR() &&
      !m_ppc_state.data_cache_enabled) [[likely]]
  {
    return block + offset;
  }
  return nullptr;
}

inline u8* MMU::FindDirectStorePointer(u32 address, u32 size) const
{
  return g_lockstep_hooks.ObservesStores() ? nullptr : FindDirectPointer(address, size);
}

template <typename T>
[[gnu::always_inline]] inline T MMU::Load(u32 address)
{
  if (const u8* source = FindDirectPointer(address, sizeof(T))) [[likely]]
    return Common::ReadBigEndian<T>(source);
  return T(CheckedLoad(address, sizeof(T)));
}

template <typename T>
[[gnu::always_inline]] inline void MMU::Store(u64 value, u32 address)
{
  if (u8* destination = FindDirectStorePointer(address, sizeof(T))) [[likely]]
    Common::WriteBigEndian<T>(destination, T(value));
  else
    CheckedStore(value, address, sizeof(T));
}
}  // namespace PowerPC

// The guest's physical memory. All regions are views of one shared segment, so that the fastmem
// arena can show the same storage at further addresses. Addresses here are never translated.

#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>

#include "Common/CommonTypes.h"
#include "Core/HW/AddressMap.h"

class MemArena;
class PointerWrap;
namespace Core
{
class System;
}
namespace MMIO
{
class Mapping;
}

namespace Memory
{
class FastmemArena;

struct PhysicalMemoryRegion
{
  // The part that lies in the range; absent if there is none.
  PhysicalMemoryRegion Intersect(u32 address, u32 length) const;

  // Null while the region is absent.
  u8* pointer = nullptr;
  u32 physical_address = 0;
  u32 size = 0;
  u32 segment_offset = 0;
};

// One host pointer for each 128 KiB of guest addresses; null where there is no RAM.
using LookupTable = std::array<u8*, PowerPC::BAT_BLOCK_COUNT>;

class MemoryManager
{
public:
  explicit MemoryManager(Core::System& system);
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;
  ~MemoryManager();

  void Init();
  void InitMMIO(Core::System& system);
  void Shutdown();
  void DoState(PointerWrap& p);
  // Has the host provide every page of the regions now, rather than at the guest's first touch.
  // Any thread, while the machine stays built.
  void PopulateRegions() const;
  bool IsInitialized() const { return m_is_initialized; }

  // The "real" sizes are those the guest has; the others are raised to a power of two.
  u8* GetRAM() const { return m_regions[MEM1].pointer; }
  u32 GetRamSizeReal() const { return m_ram_size_real; }
  u32 GetRamSize() const { return m_regions[MEM1].size; }
  u32 GetRamMask() const { return GetRamSize() - 1; }

  u8* GetEXRAM() const { return m_regions[EXRAM].pointer; }
  u32 GetExRamSizeReal() const { return m_exram_size_real; }
  u32 GetExRamSize() const { return m_regions[EXRAM].size; }
  u32 GetExRamMask() const { return GetExRamSize() - 1; }

  u8* GetL1Cache() const { return m_regions[L1_CACHE].pointer; }
  u32 GetL1CacheSize() const { return L1_CACHE_SIZE; }
  u32 GetL1CacheMask() const { return L1_CACHE_SIZE - 1; }

  // Stands in for the memory that games map through the page table, unless the MMU is emulated.
  u8* GetFakeVMEM() const { return m_regions[FAKE_VMEM].pointer; }
  u32 GetFakeVMemSize() const { return FAKE_VMEM_SIZE; }
  u32 GetFakeVMemMask() const { return FAKE_VMEM_SIZE - 1; }

  MMIO::Mapping* GetMMIOMapping() const { return m_mmio_mapping.get(); }
  const LookupTable& GetPhysicalLookupTable() const { return m_physical_table; }
  const LookupTable& GetLogicalLookupTable() const { return m_logical_table; }

  // These reach MEM1 and EXRAM, through any mirror. A bad range raises an alert and gives null, an
  // empty span or zero, and transfers nothing.
  u8* GetPointerForRange(u32 address, size_t size) const;
  // For ranges that outside data names: says nothing when the range lies outside RAM.
  bool IsRangeInRAM(u32 address, size_t size) const;
  std::span<u8> GetSpanForAddress(u32 address) const;
  void CopyFromEmu(void* destination, u32 address, size_t size) const;
  void CopyToEmu(u32 address, const void* source, size_t size);
  void Memset(u32 address, u8 value, size_t size);
  // With size 0, reads up to the terminator however far away it is.
  std::string GetString(u32 address, size_t size = 0) const;

  u8 ReadU8(u32 address) const;
  u16 ReadU16(u32 address) const;
  u32 ReadU32(u32 address) const;
  u64 ReadU64(u32 address) const;
  u32 ReadU32NoSwap(u32 address) const;

  void WriteU8(u8 value, u32 address);
  void WriteU16(u16 value, u32 address);
  void WriteU32(u32 value, u32 address);
  void WriteU64(u64 value, u32 address);
  void WriteU32NoSwap(u32 value, u32 address);
  void WriteU64NoSwap(u64 value, u32 address);

  bool InitFastmemArena();
  void ShutdownFastmemArena();
  bool IsAddressInFastmemArea(const u8* host_address) const;
  // The two 4 GiB views for compiled code, with translation off and on; null without an arena.
  u8* GetPhysicalBase() const;
  u8* GetLogicalBase() const;

  void UpdateDBATMappings(const PowerPC::BatTable& dbat_table);
  void AddPageTableMapping(u32 logical_address, u32 physical_address, bool writable);
  void RemovePageTableMappings(std::span<const u32> logical_addresses);
  void RemoveAllPageTableMappings();

private:
  enum RegionIndex
  {
    MEM1,
    L1_CACHE,
    FAKE_VMEM,
    EXRAM,
    REGION_COUNT,
  };

  void MapRegions();
  void MapLogicalRun(u32 logical_address, u32 physical_address, u32 size);
  u8* FindRangeBeyondMEM1(u32 address, size_t size) const;
  const u8* FindSource(u32 address, size_t size) const;
  u8* FindDestination(u32 address, size_t size);
  template <typename T>
  T Read(u32 address) const;
  template <typename T>
  void Write(T value, u32 address);

  std::array<PhysicalMemoryRegion, REGION_COUNT> m_regions{};
  u32 m_ram_size_real = 0;
  u32 m_exram_size_real = 0;
  bool m_is_initialized = false;

  std::unique_ptr<MMIO::Mapping> m_mmio_mapping;
  std::unique_ptr<MemArena> m_arena;
  std::unique_ptr<FastmemArena> m_fastmem;

  LookupTable m_physical_table{};
  LookupTable m_logical_table{};

  Core::System& m_system;
};
}  // namespace Memory

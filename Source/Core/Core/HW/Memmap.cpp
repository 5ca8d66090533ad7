/*
 * Lays out the guest's RAM in one shared segment and gives access to it by guest address. Init
 * sizes the regions and MapRegions maps them; from then on a region's null pointer is the one sign
 * that it is absent, and the other methods test it. Accessors strip the mirror bits, check the
 * range against the sizes the guest has, and convert from and to big-endian. The physical lookup
 * table is fixed at Init, while the logical one is rebuilt with the fastmem views whenever the
 * BATs change. Shutdown undoes all of this in reverse, views before segment.
 */
#include "Core/HW/Memmap.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/MemArena.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/Config/BootSettings.h"
#include "Core/Core.h"
#include "Core/HW/FastmemArena.h"
#include "Core/HW/MMIO.h"
#include "Core/PowerPC/PowerPCState.h"
#include "Core/System.h"

namespace Memory
{
using PowerPC::BAT_BLOCK_SHIFT;
using PowerPC::BAT_BLOCK_SIZE;

namespace
{
// The cached and uncached mirrors differ from the physical address in the top two bits only.
constexpr u32 UNMIRRORED_BITS = 0x3FFF'FFFF;

// The lookup tables have one entry per BAT block, so a region must fill at least one. The upper
// limit is 256 MiB, itself a power of two, so rounding up never exceeds it.
constexpr u32 MIN_RAM_SIZE = BAT_BLOCK_SIZE;
constexpr u32 MAX_RAM_SIZE = 0x1000'0000;

// A size outside the limits is logged and replaced by the retail size, so the caller can use the
// result unchecked.
u32 ConfiguredSize(std::string_view name, const SettingDef<u32>& setting, u32 retail_size)
{
  if (!GetSettingBool(Config::Core::RAMOverrideEnable))
    return retail_size;

  const u32 size = GetSettingUInt32(setting);
  if (size >= MIN_RAM_SIZE && size <= MAX_RAM_SIZE)
    return size;

  LOG_ERROR(MI, "{} cannot have {:#x} bytes; using {:#x}.", name, size, retail_size);
  return retail_size;
}

// Each entry points to the start of its own block, not of the region: with address 0, the entry
// for 0x00020000 is index 1 and holds pointer + 0x20000. The address and size must be whole
// blocks.
void FillLookupTable(LookupTable& table, u32 address, u8* pointer, u32 size)
{
  for (u32 offset = 0; offset < size; offset += BAT_BLOCK_SIZE)
    table[(address + offset) >> BAT_BLOCK_SHIFT] = pointer + offset;
}

// Transfers a value that a state must share with the running machine.
template <typename T>
bool DoMatching(PointerWrap& p, T current)
{
  // Works on a copy, so that loading a state cannot overwrite the running machine's value. On a
  // save the copy stays as it was and the result is true.
  T stored = current;
  p.Do(stored);
  return stored == current;
}
}  // namespace

// The fastmem arena keeps using the arena and the regions, so both must be declared before it in
// the class: members are built in that order and destroyed in the opposite one.
MemoryManager::MemoryManager(Core::System& system)
    : m_arena(std::make_unique<MemArena>()),
      m_fastmem(std::make_unique<FastmemArena>(*m_arena, m_regions)), m_system(system)
{
}

// Defined here because the header only forward-declares the types that the unique_ptr members must
// delete.
MemoryManager::~MemoryManager() = default;

void MemoryManager::Init()
{
  m_ram_size_real = ConfiguredSize("MEM1", Config::Core::MEM1Size, MEM1_SIZE_RETAIL);
  m_exram_size_real = ConfiguredSize("MEM2", Config::Core::MEM2Size, MEM2_SIZE_RETAIL);

  // Rounded up so that size - 1 works as an address mask: 24 MiB becomes 32 MiB, with mask
  // 0x01FFFFFF. Range checks still use the real size. The pointers start out null and are set by
  // MapRegions for the regions this machine has.
  m_regions[MEM1] = {.physical_address = MEM1_BASE, .size = std::bit_ceil(m_ram_size_real)};
  m_regions[L1_CACHE] = {.physical_address = L1_CACHE_BASE, .size = L1_CACHE_SIZE};
  m_regions[FAKE_VMEM] = {.physical_address = FAKE_VMEM_BASE, .size = FAKE_VMEM_SIZE};
  m_regions[EXRAM] = {.physical_address = EXRAM_BASE, .size = std::bit_ceil(m_exram_size_real)};
  MapRegions();

  LOG_INFO(MI, "Memory system initialized. RAM at {}", static_cast<const void*>(GetRAM()));
  m_is_initialized = true;
}

// A new segment is all zeros, and its pages cost nothing until the guest touches them.
void MemoryManager::MapRegions()
{
  std::vector<PhysicalMemoryRegion*> present{&m_regions[MEM1], &m_regions[L1_CACHE]};
  if (m_system.IsWii())
    present.push_back(&m_regions[EXRAM]);
  else if (!m_system.IsMMUMode())
    present.push_back(&m_regions[FAKE_VMEM]);

  u32 segment_size = 0;
  // Gives each region the running total as its offset, then adds its size. With 32 MiB of MEM1,
  // the L1 cache starts at 0x02000000 in the segment.
  for (PhysicalMemoryRegion* region : present)
    region->segment_offset = std::exchange(segment_size, segment_size + region->size);
  m_arena->CreateSharedSegment(segment_size, "corvane-emu");

  for (PhysicalMemoryRegion* region : present)
  {
    region->pointer = m_arena->MapFileView(region->segment_offset, region->size);
    if (!region->pointer)
    {
      ALERT_WARNING("Memory::Init(): Failed to create view for physical region at 0x{:08X} "
                    "(size 0x{:08X}).",
                    region->physical_address, region->size);
      // Ends the process at once, without running destructors or exit handlers.
      std::_Exit(EXIT_FAILURE);
    }
    FillLookupTable(m_physical_table, region->physical_address, region->pointer, region->size);
  }
}

void MemoryManager::Shutdown()
{
  // The fastmem views show the same segment, so they go before the segment is released below.
  ShutdownFastmemArena();
  m_is_initialized = false;

  m_physical_table.fill(nullptr);
  m_logical_table.fill(nullptr);
  for (PhysicalMemoryRegion& region : m_regions)
  {
    // Clearing the pointer marks the region as absent again, so that a second pass would not unmap
    // it twice.
    if (region.pointer)
      m_arena->UnmapFileView(std::exchange(region.pointer, nullptr), region.size);
  }
  m_arena->ReleaseSharedSegment();
  m_mmio_mapping.reset();
  LOG_INFO(MI, "Memory system shut down.");
}

void MemoryManager::DoState(PointerWrap& p)
{
  // Every value is transferred even after a mismatch, since &= does not short-circuit. The sizes
  // compared are the rounded ones, which are also the byte counts copied below.
  bool compatible = DoMatching(p, GetRamSize());
  compatible &= DoMatching(p, L1_CACHE_SIZE);
  for (const PhysicalMemoryRegion& region : {m_regions[FAKE_VMEM], m_regions[EXRAM]})
  {
    compatible &= DoMatching(p, region.pointer != nullptr);
    compatible &= DoMatching(p, region.pointer ? region.size : 0);
  }
  // Must come before the first DoBytes: memory of another layout would be read with the wrong
  // lengths, and the running machine is still untouched at this point.
  if (!compatible)
  {
    Core::DisplayMessage("State is incompatible with current memory settings (MMU and/or memory "
                         "overrides). Aborting load state.",
                         3000);
    p.FailLoad();
    return;
  }

  const auto do_region = [&](RegionIndex index) {
    if (m_regions[index].pointer)
      p.DoBytes(m_regions[index].pointer, m_regions[index].size);
  };
  do_region(MEM1);
  do_region(L1_CACHE);
  p.DoMarker("Memory RAM");
  do_region(FAKE_VMEM);
  p.DoMarker("Memory FakeVMEM");
  do_region(EXRAM);
  p.DoMarker("Memory EXRAM");
}

void MemoryManager::PopulateRegions() const
{
  for (const PhysicalMemoryRegion& region : m_regions)
  {
    if (region.pointer)
      m_arena->PopulateFileView(region.pointer, region.size);
  }
}

// The span runs from the address to the end of its region's real size, so callers can compare its
// length with what they need. Only an address outside both regions gives an empty one.
std::span<u8> MemoryManager::GetSpanForAddress(u32 address) const
{
  const u32 physical = address & UNMIRRORED_BITS;
  if (physical < m_ram_size_real) [[likely]]
    return {GetRAM() + physical, m_ram_size_real - physical};

  // Below EXRAM_BASE the subtraction wraps to a huge value, which fails the size test, so one
  // comparison covers both ends.
  const u32 exram_offset = physical - EXRAM_BASE;
  if (GetEXRAM() && exram_offset < m_exram_size_real)
    return {GetEXRAM() + exram_offset, m_exram_size_real - exram_offset};

  const PowerPC::PowerPCState& state = m_system.GetPPCState();
  ALERT_WARNING("Unknown Pointer {:#010x} PC {:#010x} LR {:#010x}", physical, state.pc, state.LR());
  return {};
}

u8* MemoryManager::GetPointerForRange(u32 address, size_t size) const
{
  const u32 physical = address & UNMIRRORED_BITS;
  // Comparing size with what remains, instead of adding it to the address, cannot overflow however
  // large size is.
  if (physical < m_ram_size_real && size <= m_ram_size_real - physical) [[likely]]
    return GetRAM() + physical;
  return FindRangeBeyondMEM1(address, size);
}

// The whole range must lie in one region. Size 0 passes at an address inside RAM, but not at the
// one just past its end.
bool MemoryManager::IsRangeInRAM(u32 address, size_t size) const
{
  const u32 physical = address & UNMIRRORED_BITS;
  if (physical < m_ram_size_real)
    return size <= m_ram_size_real - physical;
  const u32 exram_offset = physical - EXRAM_BASE;
  return GetEXRAM() && exram_offset < m_exram_size_real && size <= m_exram_size_real - exram_offset;
}

// The slow path, kept out of line so that the MEM1 check stays small. It also receives ranges that
// start in MEM1 and run past its end: those find a non-empty but too short span and get the second
// alert.
[[gnu::noinline]] u8* MemoryManager::FindRangeBeyondMEM1(u32 address, size_t size) const
{
  const std::span<u8> rest = GetSpanForAddress(address);
  if (rest.empty())
    return nullptr;
  if (rest.size() >= size)
    return rest.data();

  ALERT_WARNING("Oversized range in GetPointerForRange. {:x} bytes at {:#010x}", size, address);
  return nullptr;
}

// Adds an alert that names the operation to the one GetPointerForRange has already raised.
const u8* MemoryManager::FindSource(u32 address, size_t size) const
{
  const u8* source = GetPointerForRange(address, size);
  if (!source) [[unlikely]]
    ALERT_WARNING("Invalid range in CopyFromEmu. {:x} bytes from {:#010x}", size, address);
  return source;
}

u8* MemoryManager::FindDestination(u32 address, size_t size)
{
  u8* destination = GetPointerForRange(address, size);
  if (!destination) [[unlikely]]
    ALERT_WARNING("Invalid range in CopyToEmu. {:x} bytes to {:#010x}", size, address);
  return destination;
}

void MemoryManager::CopyFromEmu(void* destination, u32 address, size_t size) const
{
  // Size 0 does nothing and never looks at the address, so it raises no alert even for a bad one.
  // memmove allows the host buffer to overlap guest RAM.
  if (const u8* source = size != 0 ? FindSource(address, size) : nullptr)
    std::memmove(destination, source, size);
}

void MemoryManager::CopyToEmu(u32 address, const void* source, size_t size)
{
  if (u8* destination = size != 0 ? FindDestination(address, size) : nullptr)
    std::memmove(destination, source, size);
}

void MemoryManager::Memset(u32 address, u8 value, size_t size)
{
  if (size == 0)
    return;

  if (u8* destination = GetPointerForRange(address, size))
    std::memset(destination, value, size);
  else
    ALERT_WARNING("Invalid range in Memset. {:x} bytes at {:#010x}", size, address);
}

std::string MemoryManager::GetString(u32 address, size_t size) const
{
  if (size != 0)
  {
    // The full size must lie in RAM even if the text ends earlier; otherwise the result is empty.
    // Without a terminator the string has exactly size characters.
    const u8* text = FindSource(address, size);
    return text ? std::string(text, std::find(text, text + size, 0)) : std::string();
  }

  std::string text;
  // Each byte is checked on its own. Running off the end of RAM raises an alert and reads as 0,
  // which also ends the loop.
  while (const u8 character = ReadU8(address++))
    text += char(character);
  return text;
}

template <typename T>
T MemoryManager::Read(u32 address) const
{
  const u8* source = FindSource(address, sizeof(T));
  return source ? Common::ReadBigEndian<T>(source) : 0;
}

template <typename T>
void MemoryManager::Write(T value, u32 address)
{
  if (u8* destination = FindDestination(address, sizeof(T)))
    Common::WriteBigEndian<T>(destination, value);
}

u8 MemoryManager::ReadU8(u32 address) const
{
  return Read<u8>(address);
}

u16 MemoryManager::ReadU16(u32 address) const
{
  return Read<u16>(address);
}

u32 MemoryManager::ReadU32(u32 address) const
{
  return Read<u32>(address);
}

u64 MemoryManager::ReadU64(u32 address) const
{
  return Read<u64>(address);
}

// Undoes the conversion made by Read. Guest bytes 12 34 56 78 read as 0x12345678 and come back as
// 0x78563412, which a little-endian host stores as the same four bytes.
u32 MemoryManager::ReadU32NoSwap(u32 address) const
{
  return Common::ByteSwap(Read<u32>(address));
}

void MemoryManager::WriteU8(u8 value, u32 address)
{
  Write(value, address);
}

void MemoryManager::WriteU16(u16 value, u32 address)
{
  Write(value, address);
}

void MemoryManager::WriteU32(u32 value, u32 address)
{
  Write(value, address);
}

void MemoryManager::WriteU64(u64 value, u32 address)
{
  Write(value, address);
}

// Swaps first so that the swap in Write cancels it, leaving the value's bytes in guest memory as a
// little-endian host holds them.
void MemoryManager::WriteU32NoSwap(u32 value, u32 address)
{
  Write(Common::ByteSwap(value), address);
}

void MemoryManager::WriteU64NoSwap(u64 value, u32 address)
{
  Write(Common::ByteSwap(value), address);
}

bool MemoryManager::InitFastmemArena()
{
  return m_fastmem->Init();
}

void MemoryManager::ShutdownFastmemArena()
{
  m_fastmem->Shutdown();
}

bool MemoryManager::IsAddressInFastmemArea(const u8* host_address) const
{
  return m_fastmem->Contains(host_address);
}

u8* MemoryManager::GetPhysicalBase() const
{
  return m_fastmem->GetPhysicalBase();
}

u8* MemoryManager::GetLogicalBase() const
{
  return m_fastmem->GetLogicalBase();
}

// Neighbouring blocks that are also neighbours physically make one run, and so one view.
void MemoryManager::UpdateDBATMappings(const PowerPC::BatTable& dbat_table)
{
  // Old views and entries are dropped first, so a block the new table no longer maps does not keep
  // its former memory.
  m_fastmem->UnmapLogicalViews();
  m_logical_table.fill(nullptr);

  // After each turn, first moves to the block that ended the run and end to the one after it.
  for (u32 first = 0, end = 1; first < dbat_table.size(); first = end++)
  {
    if (!(dbat_table[first] & PowerPC::BAT_RAM))
      continue;
    // Entries hold flags below the address, so equality after adding one block also demands equal
    // flags. Blocks 0x80000000 and 0x80020000 that map to 0x00000000 and 0x00020000 make one run
    // of 0x40000 bytes.
    while (end < dbat_table.size() && dbat_table[end] == dbat_table[end - 1] + BAT_BLOCK_SIZE)
      ++end;
    MapLogicalRun(first << BAT_BLOCK_SHIFT, dbat_table[first] & PowerPC::BAT_ADDRESS_MASK,
                  (end - first) << BAT_BLOCK_SHIFT);
  }
}

void MemoryManager::MapLogicalRun(u32 logical_address, u32 physical_address, u32 size)
{
  // A run can reach past a region or touch several, so each region contributes only the part it
  // shares. A 256 MiB run from physical 0 with 32 MiB of MEM1 maps the first 32 MiB from that
  // region.
  for (const PhysicalMemoryRegion& region : m_regions)
  {
    const PhysicalMemoryRegion piece = region.Intersect(physical_address, size);
    if (!piece.pointer)
      continue;

    // Shifts the piece by as much as it starts after the run's own physical start, which keeps the
    // logical and physical offsets equal.
    const u32 piece_address = logical_address + (piece.physical_address - physical_address);
    m_fastmem->MapBatView(piece_address, piece);
    FillLookupTable(m_logical_table, piece_address, piece.pointer, piece.size);
  }
}

void MemoryManager::AddPageTableMapping(u32 logical_address, u32 physical_address, bool writable)
{
  m_fastmem->AddPage(logical_address, physical_address, writable);
}

void MemoryManager::RemovePageTableMappings(std::span<const u32> logical_addresses)
{
  for (const u32 address : logical_addresses)
    m_fastmem->RemovePage(address);
}

void MemoryManager::RemoveAllPageTableMappings()
{
  m_fastmem->RemoveAllPages();
}

// The host pointer and the segment offset advance together, so the piece can be mapped again as a
// view of the same storage. A region of 0x02000000 bytes at 0, cut by 0x40000 bytes from
// 0x01FE0000, gives 0x20000 bytes at offset 0x01FE0000.
PhysicalMemoryRegion PhysicalMemoryRegion::Intersect(u32 address, u32 length) const
{
  const u32 start = std::max(address, physical_address);
  // Computed in 64 bits because a range may end at the top of the address space: 0xFFFE0000 +
  // 0x20000 would wrap to 0 in a u32 and look empty.
  const u64 end = std::min(u64{address} + length, u64{physical_address} + size);
  if (!pointer || start >= end)
    return {};

  const u32 offset = start - physical_address;
  return {pointer + offset, start, u32(end - start), segment_offset + offset};
}
}  // namespace Memory

// The general path of loads, stores and fetches: it translates an address and routes it to its
// target.

#include "Core/PowerPC/MMU.h"

#include <array>
#include <bit>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/Debugger/GDB/GDBStub.h"
#include "Core/HW/CPU.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/PowerPC/MMU/TranslationFormats.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "VideoCommon/EFB/EFBInterface.h"

namespace PowerPC
{
namespace
{
// Loads and stores that the inline fast path in MMU.h cannot settle are carried out here.
// CheckedLoad and CheckedStore add the memory checks around LoadFromAddress and StoreToAddress,
// which split accesses at page boundaries, translate through Resolve and then choose between
// hardware and memory, with or without the data-cache model. A failure is not returned to the
// caller: it shows in m_ppc_state.Exceptions or in an alert, and the load gives 0. Opcode fetches
// have a path of their own, which fills m_fetch_windows so that ReadOpcode can serve the next
// fetch from the same line inline.
constexpr u32 DSISR_PAGE_FAULT = 0x4000'0000;
constexpr u32 DSISR_STORE = 0x0200'0000;

// The bus moves eight bytes at a time.
constexpr u32 BUS_WIDTH = 8;

// The address itself names the pixel and the buffer. Offset 0x0040'3008 into the window, for
// example, is the depth at X 2, Y 3: 0x008 >> 2 is 2, the field from bit 12 holds 3 and bit 22 is
// set.
struct EFBAddress : Register32
{
  constexpr u16 X() const { return Bits<2, 10>(); }
  constexpr u16 Y() const { return Bits<12, 10>(); }
  constexpr bool Depth() const { return Bit<22>(); }
  constexpr bool DepthAndColor() const { return Bit<23>(); }
};

// Where a physical address lies in RAM.
struct RAMLocation
{
  // Null where no RAM answers the address; callers test this before they use the other fields.
  u8* pointer = nullptr;
  u32 offset = 0;
  // Points at the hook itself, which may be empty, so StoreToMemory tests both the pointer and the
  // hook.
  const StoreObserver* observer = nullptr;
  // Empty for the regions that the data-cache model does not cover.
  std::optional<u32> cache_address;
};

bool IsLockedCache(u32 address)
{
  // The subtraction is unsigned, so an address below the base wraps to a huge value and one
  // comparison checks both ends.
  return address - Memory::L1_CACHE_BASE < Memory::L1_CACHE_SIZE;
}

bool IsHardware(u32 address)
{
  return address >= Memory::EFB_BASE && address < Memory::EXRAM_BASE;
}

RAMLocation Locate(const Memory::MemoryManager& memory, u32 address)
{
  if (address < Memory::EFB_BASE)
  {
    // The mask folds addresses past the end of RAM back onto it. The cache gets the folded offset
    // too, so that all mirrors of a byte share one cache line.
    const u32 offset = address & memory.GetRamMask();
    return {memory.GetRAM() + offset, offset, &g_lockstep_hooks.mem1_observer, offset};
  }
  if (const u32 offset = address - Memory::L1_CACHE_BASE; IsLockedCache(address))
    return {memory.GetL1Cache() + offset, offset, &g_lockstep_hooks.locked_cache_observer};

  if (const u32 offset = address - Memory::EXRAM_BASE;
      memory.GetEXRAM() && offset < memory.GetExRamSizeReal())
  {
    // The cache gets the full address here, not the offset, because an EXRAM offset could equal a
    // main memory offset and the two would then share a line.
    return {memory.GetEXRAM() + offset, offset, nullptr, address};
  }
  if (const u32 offset = address - Memory::FAKE_VMEM_BASE;
      memory.GetFakeVMEM() && offset < Memory::FAKE_VMEM_SIZE)
  {
    return {memory.GetFakeVMEM() + offset, offset, &g_lockstep_hooks.fake_vmem_observer};
  }
  return {};
}

u32 BytesLeftInPage(u32 address)
{
  // Ranges from 1 to the page size and is never 0. At page offset 0xFFE it gives 2, so a u16 still
  // fits there and a u32 has to be split.
  return GUEST_PAGE_SIZE - (address & GUEST_PAGE_MASK);
}

u64 ReadValue(const u8* bytes, u32 size)
{
  switch (size)
  {
  case 1:
    return *bytes;
  case 2:
    return Common::ReadBigEndian<u16>(bytes);
  case 4:
    return Common::ReadBigEndian<u32>(bytes);
  default:
    return Common::ReadBigEndian<u64>(bytes);
  }
}

// Byte `index` of a value of `size` bytes, the most significant first.
u8 ByteOf(u32 value, u32 size, u32 index)
{
  // Bits above `size` bytes drop out in the cast: byte 0 of the 3-byte value 0x00112233 is 0x11.
  return u8(value >> (size - 1 - index) * 8);
}

void StoreToGatherPipe(GPFifo::GPFifoManager& pipe, u32 value, u32 size)
{
  if (size == sizeof(u32))
    return pipe.Write32(value);
  if (size == sizeof(u16))
    return pipe.Write16(u16(value));
  // A store split at a page boundary can arrive as 3 bytes. They go out singly, the most
  // significant first, since the pipe takes them in order.
  for (u32 i = 0; i < size; ++i)
    pipe.Write8(ByteOf(value, size, i));
}

void StoreToRegister(Core::System& system, u32 address, u32 value, u32 size)
{
  MMIO::Mapping& mmio = *system.GetMemory().GetMMIOMapping();
  if (size == sizeof(u32))
    return mmio.Write<u32>(system, address, value);
  if (size == sizeof(u16))
    return mmio.Write<u16>(system, address, u16(value));
  for (u32 i = 0; i < size; ++i)
    mmio.Write<u8>(system, address + i, ByteOf(value, size, i));
}
}  // namespace

u64 MMU::CheckedLoad(u32 address, u32 size)
{
  // The load comes before the check because a memory check is handed the value that was read.
  const u64 value = LoadFromAddress(AccessKind::Read, Addressing::Effective, address, size);
  MemoryCheck(address, value, false, size);
  return value;
}

void MMU::CheckedStore(u64 value, u32 address, u32 size)
{
  MemoryCheck(address, value, true, size);
  if (size == sizeof(u64))
  {
    // StoreToAddress carries at most 32 bits, so a u64 goes out as two words, the high one at the
    // lower address. The memory check has already seen the value whole, and so counts one hit
    // rather than two.
    size = sizeof(u32);
    StoreToAddress(AccessKind::Write, Addressing::Effective, address, u32(value >> 32), size);
    address += size;
  }
  StoreToAddress(AccessKind::Write, Addressing::Effective, address, u32(value), size);
}

void MMU::MemoryCheck(u32 address, u64 value, bool write, u32 size)
{
  MemChecks& checks = m_power_pc.GetMemChecks();
  if (!checks.HasAny()) [[likely]]
    return;

  // A step has to get past the access that stopped the CPU.
  MemChecks::MemCheck* check = checks.GetMemCheck(address, size);
  if (!check || m_system.GetCPU().IsStepping())
    return;

  ++check->hit_count;
  if (check->Action(m_system, value, address, write, size, m_ppc_state.pc))
    BreakAtAccess();
}

void MMU::BreakAtAccess()
{
  m_system.GetCPU().Break();
  GDBStub::TakeControl();
  // The DSI makes the caller act as it would on a fault, while the second flag marks the stop as a
  // debugger's. DSISR and DAR keep their values, since no translation failed.
  m_ppc_state.Exceptions |= EXCEPTION_DSI | EXCEPTION_FAKE_MEMCHECK_HIT;
}

bool MMU::IsTranslating(AccessKind kind) const
{
  return IsFetch(kind) ? m_ppc_state.msr.IR() : m_ppc_state.msr.DR();
}

Translation MMU::Translate(AccessKind kind, u32 address)
{
  // A valid BAT entry settles the matter, and the page table is searched only for blocks that no
  // BAT covers.
  const u32 entry = (IsFetch(kind) ? m_ibat_table : m_dbat_table)[address >> BAT_BLOCK_SHIFT];
  if (entry & BAT_VALID)
    return {ApplyBatEntry(entry, address), TranslationKind::Bat, (entry & BAT_WI) != 0};
  return SearchPageTable(kind, address);
}

Translation MMU::Resolve(AccessKind kind, Addressing addressing, u32 address)
{
  // An untranslated access is labelled Bat so that Succeeded() accepts it. Its wi stays false, so
  // it counts as cacheable.
  if (addressing == Addressing::Physical || !IsTranslating(kind))
    return {address, TranslationKind::Bat};

  const Translation where = Translate(kind, address);
  if (!where.Succeeded() && !IsProbe(kind)) [[unlikely]]
    RaiseDataFault(address, kind == AccessKind::Write);
  return where;
}

u64 MMU::LoadFromAddress(AccessKind kind, Addressing addressing, u32 address, u32 size)
{
  if (size > BytesLeftInPage(address)) [[unlikely]]
  {
    // Adjacent effective pages may lie far apart in physical memory, so each byte is translated on
    // its own. A single byte always fits in its page, which ends the recursion after one level.
    u64 value = 0;
    for (u32 i = 0; i < size; ++i)
      value = value << 8 | u8(LoadFromAddress(kind, addressing, address + i, 1));
    return value;
  }

  const Translation where = Resolve(kind, addressing, address);
  if (!where.Succeeded())
    return 0;
  // The EFB peeks take no size, so the result is cut to the width asked for: a size of 2 shifts
  // the mask by 48 and leaves 0xFFFF. Probes stay away from hardware, where even a read can change
  // state.
  if (IsHardware(where.address) && !IsProbe(kind))
    return LoadFromHardware(where.address, size) & (~u64{0} >> (64 - size * 8));
  return LoadFromMemory(kind, where, size);
}

void MMU::StoreToAddress(AccessKind kind, Addressing addressing, u32 address, u32 value, u32 size)
{
  if (const u32 head = BytesLeftInPage(address); size > head) [[unlikely]]
  {
    const u32 tail = size - head;
    // Both pieces take their bytes from the low end of the value. With 0xAABBCCDD and one byte
    // left in the page, the rotation by 24 gives 0xBBCCDDAA, so 0xAA is stored first and 0xBBCCDD
    // follows on the next page. Rotating rather than shifting keeps the whole register, which
    // StoreUncachedSubWord needs.
    StoreToAddress(kind, addressing, address, std::rotr(value, tail * 8), head);
    StoreToAddress(kind, addressing, address + head, value, tail);
    return;
  }

  const Translation where = Resolve(kind, addressing, address);
  if (!where.Succeeded())
    return;

  const bool is_whole_word = size == sizeof(u32) && where.address % sizeof(u32) == 0;
  if (IsHardware(where.address) && !IsProbe(kind))
    StoreToHardware(where.address, value, size);
  else if (where.wi && !is_whole_word && !IsLockedCache(where.address))
    StoreUncachedSubWord(kind, where.address, value, size);
  else
    StoreToMemory(kind, where, value, size);
}

u32 MMU::LoadFromHardware(u32 address, u32 size)
{
  // A hook stands in for the hardware altogether: neither the registers nor the EFB are touched,
  // and its answer becomes the value read.
  if (g_lockstep_hooks.hardware_read) [[unlikely]]
    return g_lockstep_hooks.hardware_read(address, size);
  if (address < Memory::MMIO_BASE)
    return ReadEFB(address);

  MMIO::Mapping& mmio = *m_memory.GetMMIOMapping();
  switch (size)
  {
  case 1:
    return mmio.Read<u8>(m_system, address);
  case 2:
    return mmio.Read<u16>(m_system, address);
  case 4:
    return mmio.Read<u32>(m_system, address);
  default:
    return 0;
  }
}

void MMU::StoreToHardware(u32 address, u32 value, u32 size)
{
  if (g_lockstep_hooks.hardware_write) [[unlikely]]
    g_lockstep_hooks.hardware_write(address, value, size);
  else if ((address & ~GUEST_PAGE_MASK) == Memory::GATHER_PIPE_ADDRESS)
    StoreToGatherPipe(m_system.GetGPFifo(), value, size);
  else if (address < Memory::MMIO_BASE)
    WriteEFB(address, value);
  else
    StoreToRegister(m_system, address, value, size);
}

u64 MMU::LoadFromMemory(AccessKind kind, Translation where, u32 size)
{
  const RAMLocation location = Locate(m_memory, where.address);
  if (!location.pointer)
  {
    ReportUnresolved(where.address, false);
    return 0;
  }
  if (!m_ppc_state.data_cache_enabled || where.wi || !location.cache_address)
    return ReadValue(location.pointer, size);

  std::array<u8, sizeof(u64)> bytes;
  // With `locked` set, a miss takes in no line, so a debugger's read does not change what the
  // guest finds in its cache.
  const bool locked = IsProbe(kind) || m_ppc_state.GetHID0().DLOCK();
  m_ppc_state.dCache.Read(m_memory, *location.cache_address, bytes.data(), size, locked);
  return ReadValue(bytes.data(), size);
}

void MMU::StoreToMemory(AccessKind kind, Translation where, u32 value, u32 size)
{
  const RAMLocation location = Locate(m_memory, where.address);
  if (!location.pointer)
    return ReportUnresolved(where.address, true);

  const bool is_probe = IsProbe(kind);
  // The observer is told before the bytes change and gets the offset within its region, not the
  // physical address. FindDirectStorePointer sends stores this way while they are observed.
  if (!is_probe && location.observer && *location.observer)
    (*location.observer)(location.offset, size);

  // Puts the bytes to be stored first in host memory, which relies on a little-endian host. For a
  // u16 with the register 0x1234ABCD, the shift gives 0xABCD0000 and the swap 0x0000CDAB, which
  // lies in memory as AB CD 00 00. The size must be 1 to 4, as 0 would shift by 32.
  const u32 bytes = Common::ByteSwap(value << (32 - size * 8));
  if (m_ppc_state.data_cache_enabled && !where.wi && location.cache_address)
  {
    // A debugger's store reaches both the cache and RAM, and takes in no line.
    const bool locked = is_probe || m_ppc_state.GetHID0().DLOCK();
    m_ppc_state.dCache.Write(m_memory, *location.cache_address, &bytes, size, locked);
    if (!is_probe)
      return;
  }
  std::memcpy(location.pointer, &bytes, size);
}

// Main memory has no byte enables. Past the cache, a store of less than an aligned word fills the
// whole width of the bus with the rotated register, and the processor interface notes an error.
void MMU::StoreUncachedSubWord(AccessKind kind, u32 address, u32 value, u32 size)
{
  m_system.GetProcessorInterface().SetInterrupt(ProcessorInterface::INT_CAUSE_PI_ERROR);

  // The rotation brings the stored bytes to their own place within the word. A u8 store of
  // 0x11223344 at word offset 1 rotates by 16 to 0x33441122, whose byte 1 is 0x44.
  const u32 word = std::rotr(value, (address % sizeof(u32) + size) * 8);
  const u32 end = Common::AlignUp(address + size, BUS_WIDTH);
  // A store that straddles two bus units writes both: 4 bytes at offset 6 cover offsets 0 to 15.
  // The words are aligned and Physical addressing skips translation, so StoreToAddress does not
  // lead back here.
  for (u32 at = Common::AlignDown(address, BUS_WIDTH); at != end; at += sizeof(u32))
    StoreToAddress(kind, Addressing::Physical, at, word, sizeof(u32));
}

u32 MMU::ReadEFB(u32 address)
{
  const EFBAddress pixel{address};
  if (pixel.DepthAndColor())
  {
    LOG_ERROR(MI, "Unimplemented Z+Color EFB read @ {:#010x}", address);
    return 0;
  }
  return pixel.Depth() ? g_efb_interface->PeekDepth(pixel.X(), pixel.Y())
                       : g_efb_interface->PeekColor(pixel.X(), pixel.Y());
}

void MMU::WriteEFB(u32 address, u32 value)
{
  const EFBAddress pixel{address};
  if (pixel.DepthAndColor())
    LOG_ERROR(MI, "Unimplemented Z+Color EFB write. {:08x} @ {:#010x}", value, address);
  else if (pixel.Depth())
    g_efb_interface->PokeDepth(pixel.X(), pixel.Y(), value);
  else
    g_efb_interface->PokeColor(pixel.X(), pixel.Y(), value);
}

void MMU::ReportUnresolved(u32 address, bool write)
{
  // Set ahead of the quiet return below, so the interrupt is raised even when no alert is shown.
  m_system.GetProcessorInterface().SetInterrupt(ProcessorInterface::INT_CAUSE_PI_ERROR);

  // Start-up code, still running untranslated, reads here to learn whether there is EXRAM.
  if (!write && address == Memory::EXRAM_BASE && m_ppc_state.pc < Memory::EXRAM_BASE)
    return;

  if (write)
    ALERT_WARNING("Unable to resolve write address {:x} PC {:x}", address, m_ppc_state.pc);
  else
    ALERT_WARNING("Unable to resolve read address {:x} PC {:x}", address, m_ppc_state.pc);

  if (m_system.IsPauseOnPanicMode())
    BreakAtAccess();
}

void MMU::RaiseDataFault(u32 address, bool write)
{
  // In MMU mode the guest's own handler deals with the fault and finds its cause in DSISR
  // (0x4200'0000 for a store) and the address in DAR. These must be set along with the exception.
  // Otherwise the user is alerted, and unless that pauses the CPU, execution goes on with the load
  // giving 0 or the store dropped.
  if (m_system.IsMMUMode())
  {
    m_ppc_state.spr[SPR_DSISR] = DSISR_PAGE_FAULT | (write ? DSISR_STORE : 0);
    m_ppc_state.spr[SPR_DAR] = address;
    m_ppc_state.Exceptions |= EXCEPTION_DSI;
    return;
  }

  ALERT_WARNING("Invalid {} {:#010x}, PC = {:#010x}.\n\nThe game probably would have crashed on "
                "real hardware. Enable MMU in advanced settings to accurately emulate game "
                "crashes.",
                write ? "write to" : "read from", address, m_ppc_state.pc);
  if (m_system.IsPauseOnPanicMode())
    BreakAtAccess();
}

u32 MMU::FetchInstruction(u32 physical_address)
{
  const u32 offset = physical_address - Memory::FAKE_VMEM_BASE;
  // Fake VMEM is read straight from its buffer and does not pass through the instruction cache.
  // The bound leaves room for a whole word at the end.
  if (offset <= Memory::FAKE_VMEM_SIZE - sizeof(u32) && m_memory.GetFakeVMEM()) [[unlikely]]
    return Common::ReadBigEndian<u32>(m_memory.GetFakeVMEM() + offset);
  return m_ppc_state.iCache.ReadInstruction(m_memory, m_ppc_state, physical_address);
}

[[gnu::noinline]] u32 MMU::ReadOpcodeFromOtherLine(u32 address)
{
  FetchWindow& window = m_fetch_windows[CacheSetOf(address)];
  // Emptied first, so that each early return below leaves no window for ReadOpcode to match.
  window = {};
  const bool translated = m_ppc_state.msr.IR();
  u32 physical_address = address;
  if (translated)
  {
    const u32 entry = m_ibat_table[address >> BAT_BLOCK_SHIFT];
    // Fetches through the page table get no window, because a change to the TLB or the page table
    // is not among the things that end one.
    if ((entry & BAT_VALID) == 0)
      return ReadPagedOpcode(address);
    physical_address = ApplyBatEntry(entry, address);
  }

  const u32 word = FetchInstruction(physical_address);
  const InstructionCache& cache = m_ppc_state.iCache;
  if (!cache.IsInUse(m_ppc_state.GetHID0().ICE()))
    return word;
  // A BAT keeps the offset within its block, so both addresses have the same set and offset.
  if (const u8* line = cache.RecentLineHolding(physical_address))
  {
    // The window starts at the effective address of the line. For 0x8000'3124 mapped to 0x3124,
    // the remainder is 4 and the window begins at 0x8000'3120, so a fetch from 0x8000'3128 finds
    // offset 8. The generation is read after the fetch, which may itself have changed the set.
    window = {line, address - physical_address % CACHE_LINE_SIZE, translated,
              cache.GetSetGeneration(physical_address)};
  }
  return word;
}

[[gnu::noinline]] u32 MMU::ReadPagedOpcode(u32 address)
{
  // The caller has already found no valid IBAT entry, so the search goes directly to the page
  // table.
  const Translation where = SearchPageTable(AccessKind::Fetch, address);
  if (where.Succeeded())
    return FetchInstruction(where.address);

  m_ppc_state.npc = address;
  m_ppc_state.Exceptions |= EXCEPTION_ISI;
  LOG_WARNING(PowerPC, "ISI exception at {:#010x}", m_ppc_state.pc);
  return 0;
}

TryReadInstructionResult MMU::TryReadInstruction(u32 address)
{
  // Unlike ReadOpcode, this raises no ISI when translation fails, and it neither uses nor fills
  // the fetch windows.
  const InstructionTranslation where = TranslateInstructionAddress(address);
  if (!where.valid)
    return {};
  return {true, where.from_bat || !where.translated, FetchInstruction(where.address),
          where.address};
}
}  // namespace PowerPC

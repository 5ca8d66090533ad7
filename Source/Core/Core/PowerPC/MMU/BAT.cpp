// Block address translation: the BAT registers expanded into tables, and what these tables tell a
// compiling core.

#include "Core/PowerPC/MMU.h"

#include "Common/Logging/Log.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU/PageTableMirror.h"
#include "Core/PowerPC/MMU/TranslationFormats.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace PowerPC
{
namespace
{
// The BAT registers become flat tables with one entry per block, so that a translation takes a
// single lookup. IBATUpdated and DBATUpdated rebuild their table from scratch and then renew or
// drop what was derived from it, such as fetch windows, host mappings and compiled blocks. The
// IsOptimizable queries answer from the data table, and code compiled on their answers holds only
// while that table stands, which is why the block cache is cleared after a rebuild.
constexpr u32 BAT_PAIRS_PER_BANK = 4;

// The segments in which games set up virtual memory.
constexpr u32 FAKE_VMEM_SEGMENTS[] = {0x4000'0000, 0x7000'0000};
constexpr u32 SEGMENT_SIZE = 1 << SEGMENT_SHIFT;

constexpr u32 REGISTER_WINDOW_MASK = 0xFFFF'0000;
constexpr u32 WII_MMIO_MIRROR = 0x0D80'0000;

void WarnOfBadSetup(BatUpper upper, BatLower lower)
{
  const u32 length_mask = upper.LengthMask();
  if (upper.EffectiveBlock() & length_mask)
    LOG_WARNING(PowerPC, "Bad BAT setup: BEPI overlaps BL");
  if (lower.PhysicalBlock() & length_mask)
    LOG_WARNING(PowerPC, "Bad BAT setup: BPRN overlaps BL");
  // A proper mask is a run of ones from bit 0: 0b011 & 0b100 is 0, whereas 0b101 & 0b110 leaves
  // 0b100 and draws the warning. The BAT is expanded all the same.
  if (length_mask & (length_mask + 1))
    LOG_WARNING(PowerPC, "Bad BAT setup: invalid mask in BL");
}
}  // namespace

// m_host_blocks keeps a raw pointer into the lookup table, whose storage must therefore stay in
// place as long as this object lives.
MMU::MMU(Core::System& system, Memory::MemoryManager& memory, PowerPCManager& power_pc)
    : m_system(system), m_memory(memory), m_power_pc(power_pc), m_ppc_state(power_pc.GetPPCState()),
      m_host_blocks(memory.GetLogicalLookupTable().data()),
      m_mirror(std::make_unique<PageTableMirror>(memory, m_ppc_state, power_pc.GetMemChecks(),
                                                 m_dbat_table))
{
}

// Defined here because the header only forward-declares PageTableMirror, and unique_ptr needs the
// complete type to delete it.
MMU::~MMU() = default;

void MMU::IBATUpdated()
{
  RebuildBatTable(m_ibat_table, SPR_IBAT0U, SPR_IBAT4U);
  m_fetch_windows = {};
  m_system.GetJitInterface().ClearBlockCache();
}

void MMU::DBATUpdated()
{
  RebuildBatTable(m_dbat_table, SPR_DBAT0U, SPR_DBAT4U);
  // The host mappings are made from the rebuilt table, so this cannot come earlier. The page
  // table's mappings follow, since a changed BAT can cover or uncover pages.
  m_memory.UpdateDBATMappings(m_dbat_table);
  if (!m_mirror->IsEmpty())
    RemapPageTable();
  m_system.GetJitInterface().ClearBlockCache();
}

void MMU::RebuildBatTable(BatTable& table, u32 first_spr, u32 first_extended_spr)
{
  // Zero has no BAT_VALID, so blocks of a BAT that was switched off disappear. Later steps
  // overwrite earlier ones: where ranges overlap, the higher pair wins, then the extended bank,
  // then fake VMEM.
  table.fill(0);
  FillBatTable(table, first_spr);
  if (m_system.IsWii() && m_ppc_state.GetHID4().SBE())
    FillBatTable(table, first_extended_spr);
  if (m_memory.GetFakeVMEM())
    AddFakeVMemBlocks(table);
}

void MMU::FillBatTable(BatTable& table, u32 first_spr)
{
  for (u32 pair = 0; pair < BAT_PAIRS_PER_BANK; ++pair)
  {
    const BatUpper upper{m_ppc_state.spr[first_spr + 2 * pair]};
    const BatLower lower{m_ppc_state.spr[first_spr + 2 * pair + 1]};
    if (!upper.Valid())
      continue;

    WarnOfBadSetup(upper, lower);
    // The bound is inclusive, so a mask of 0 still maps one block. Indices with bits outside the
    // mask are skipped: 0b011 gives blocks 0 to 3, and 0b101 gives 0, 1, 4 and 5.
    for (u32 i = 0; i <= upper.LengthMask(); ++i)
    {
      if ((i & upper.LengthMask()) != i)
        continue;
      const u32 block = upper.EffectiveBlock() | i;
      table[block] =
          MakeBatEntry(block, (lower.PhysicalBlock() | i) << BAT_BLOCK_SHIFT, lower.WI());
    }
  }
}

void MMU::AddFakeVMemBlocks(BatTable& table)
{
  for (const u32 segment : FAKE_VMEM_SEGMENTS)
  {
    for (u32 offset = 0; offset < SEGMENT_SIZE; offset += BAT_BLOCK_SIZE)
    {
      const u32 block = (segment + offset) >> BAT_BLOCK_SHIFT;
      // The remainder repeats the buffer through the segment wherever the segment is the larger.
      const u32 physical_address = Memory::FAKE_VMEM_BASE + offset % Memory::FAKE_VMEM_SIZE;
      table[block] = MakeBatEntry(block, physical_address, false);
    }
  }
}

u32 MMU::MakeBatEntry(u32 block, u32 physical_address, bool wi) const
{
  const u32 entry = physical_address | BAT_VALID;
  if (wi)
    return entry | BAT_WI;

  const MemChecks& checks = m_power_pc.GetMemChecks();
  // One memory check inside a block denies BAT_RAM to the whole block, so that its accesses take
  // the general path, where MemoryCheck sees them.
  const bool watched =
      checks.HasAny() && checks.OverlapsMemcheck(block << BAT_BLOCK_SHIFT, BAT_BLOCK_SIZE);
  return IsPhysicalRAMAddress(physical_address) && !watched ? entry | BAT_RAM : entry;
}

std::optional<u32> MMU::GetTranslatedAddress(u32 address)
{
  const Translation where = Translate(AccessKind::Probe, address);
  return where.Succeeded() ? std::optional(where.address) : std::nullopt;
}

InstructionTranslation MMU::TranslateInstructionAddress(u32 address)
{
  if (!m_ppc_state.msr.IR())
    return {.valid = true, .address = address};

  const Translation where = Translate(AccessKind::Fetch, address);
  if (!where.Succeeded())
    return {};
  return {true, true, where.kind == TranslationKind::Bat, where.address};
}

bool MMU::IsPhysicalRAMAddress(u32 address) const
{
  const auto lies_in = [address](const u8* region, u32 base, u32 size) {
    // An address below the base wraps round and fails the comparison. Main memory counts only up
    // to its real size here, although Locate would fold higher addresses back onto it.
    return region && address - base < size;
  };
  return lies_in(m_memory.GetRAM(), Memory::MEM1_BASE, m_memory.GetRamSizeReal()) ||
         lies_in(m_memory.GetEXRAM(), Memory::EXRAM_BASE, m_memory.GetExRamSizeReal()) ||
         lies_in(m_memory.GetFakeVMEM(), Memory::FAKE_VMEM_BASE, Memory::FAKE_VMEM_SIZE) ||
         lies_in(m_memory.GetL1Cache(), Memory::L1_CACHE_BASE, Memory::L1_CACHE_SIZE);
}

bool MMU::MayInlineAccesses() const
{
  // Inlined code does not call MemoryCheck, so a single check at any address rules out inlining
  // everywhere.
  return m_ppc_state.msr.DR() && !m_power_pc.GetMemChecks().HasAny();
}

// An access that wraps round to address 0 does not go on in the host's view of memory.
bool MMU::IsOptimizableRAMAddress(u32 address, u32 access_bits) const
{
  // Both ends are looked up because an access can span two blocks: 32 bits at 0x8001'FFFE end at
  // 0x8002'0001, in the next one. At 0xFFFF'FFFE the last byte wraps to 1 and the test below
  // refuses it.
  const u32 last_byte = address + access_bits / 8 - 1;
  return last_byte >= address && MayInlineAccesses() && !m_ppc_state.data_cache_enabled &&
         (m_dbat_table[address >> BAT_BLOCK_SHIFT] & m_dbat_table[last_byte >> BAT_BLOCK_SHIFT] &
          BAT_RAM);
}

u32 MMU::IsOptimizableMMIOAccess(u32 address, u32 access_bits) const
{
  const u32 entry = m_dbat_table[address >> BAT_BLOCK_SHIFT];
  if (!MayInlineAccesses() || m_ppc_state.data_cache_enabled || !(entry & BAT_VALID))
    return 0;

  const u32 physical = ApplyBatEntry(entry, address);
  const u32 window = physical & REGISTER_WINDOW_MASK;
  const bool is_wii_register = window == Memory::WII_MMIO_BASE || window == WII_MMIO_MIRROR;
  const bool is_register = window == Memory::MMIO_BASE || (is_wii_register && m_system.IsWii());
  // Tested on the physical address and against the access's own width: at an address ending in 2,
  // 16 bits pass and 32 do not. The gather pipe is left out below, as it has its own query.
  const bool is_aligned = physical % (access_bits / 8) == 0;
  return is_register && is_aligned && physical != Memory::GATHER_PIPE_ADDRESS ? physical : 0;
}

bool MMU::IsOptimizableGatherPipeWrite(u32 address) const
{
  const u32 entry = m_dbat_table[address >> BAT_BLOCK_SHIFT];
  // Only the pipe's exact address qualifies, whereas StoreToHardware accepts its whole page. Other
  // addresses there still work through the general path.
  return MayInlineAccesses() && (entry & BAT_VALID) &&
         ApplyBatEntry(entry, address) == Memory::GATHER_PIPE_ADDRESS;
}
}  // namespace PowerPC

// Translation through the segment registers, the TLB and the hashed page table.

#include "Core/PowerPC/MMU.h"

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU/PageTableMirror.h"
#include "Core/PowerPC/MMU/TranslationFormats.h"
#include "Core/System.h"

namespace PowerPC
{
namespace
{
// The tag is the whole effective page number, segment included: 0x80123456 gives 0x80123.
u32 TLBTag(u32 address)
{
  return address >> GUEST_PAGE_SHIFT;
}

// Instructions and data have separate tables. The low bits of the page number choose the set, so
// neighbouring pages fall into different sets.
TLBEntry& TLBSet(PowerPCState& state, AccessKind kind, u32 address)
{
  const u32 table = IsFetch(kind) ? INSTRUCTION_TLB_INDEX : DATA_TLB_INDEX;
  return state.tlb[table][TLBTag(address) % TLB_SETS];
}

std::optional<u32> FindWay(const TLBEntry& set, u32 address, u32 vsid)
{
  for (u32 way = 0; way < TLB_WAYS; ++way)
  {
    // The VSID must match too, so after a segment register gets another VSID its old entries no
    // longer hit, even though nothing has flushed them.
    if (set.tag[way] == TLBTag(address) && set.vsid[way] == vsid)
      return way;
  }
  return std::nullopt;
}

void FillTLB(TLBEntry& set, u32 address, u32 vsid, PageFrame frame)
{
  // Way 0 is taken if it is empty or if way 1 was used last. In an empty set the first fill takes
  // way 0 and marks it recent, so the second takes way 1.
  const u32 way = set.recent == 1 || set.tag[0] == TLBEntry::INVALID_TAG ? 0 : 1;
  set.recent = way;
  set.tag[way] = TLBTag(address);
  set.physical_page[way] = frame.PhysicalPage();
  set.vsid[way] = vsid;
  set.pte[way] = frame.hex;
}

Translation TranslateThrough(PageFrame frame, AccessKind kind, u32 address)
{
  return {frame.PhysicalPage() | (address & GUEST_PAGE_MASK), TranslationKind::PageTable,
          frame.WI() && kind != AccessKind::Probe};
}
}  // namespace

Translation MMU::SearchPageTable(AccessKind kind, u32 address)
{
  const Segment segment{m_ppc_state.sr[EffectiveAddress{address}.SegmentIndex()]};
  TLBEntry& set = TLBSet(m_ppc_state, kind, address);

  const std::optional<u32> way = FindWay(set, address, segment.VSID());
  if (way)
  {
    const PageFrame cached{set.pte[*way]};
    // A hit is enough for anything but a store to a page whose C bit is not yet set in the cached
    // entry.
    if (kind != AccessKind::Write || cached.Changed())
    {
      if (!IsProbe(kind))
        set.recent = *way;
      return TranslateThrough(cached, kind, address);
    }
    // The first store to a page goes to the table once more, to mark the page there.
    set.pte[*way] |= PageFrame::CHANGED;
  }

  if (segment.DirectStore())
    return {.kind = TranslationKind::DirectStore};
  if (IsFetch(kind) && segment.NoExecute())
    return {.kind = TranslationKind::PageFault};

  // The frame comes back with the new R and C bits in it, so a TLB entry filled by a store lets
  // later stores hit at once.
  const std::optional<u32> frame = WalkPageTable(kind, address, segment.VSID());
  if (!frame)
    return {.kind = TranslationKind::PageFault};

  // If a way already matched, its entry was updated above, and filling again would put the page in
  // both ways.
  if (!way && !IsProbe(kind))
    FillTLB(set, address, segment.VSID(), {*frame});
  return TranslateThrough({*frame}, kind, address);
}

std::optional<u32> MMU::WalkPageTable(AccessKind kind, u32 address, u32 vsid)
{
  // A probe reads the table with probes as well. The loads are physical, so the walk cannot start
  // another translation.
  const AccessKind load_kind = IsProbe(kind) ? AccessKind::Probe : AccessKind::Read;
  const auto load = [&](u32 at) {
    return u32(LoadFromAddress(load_kind, Addressing::Physical, at, sizeof(u32)));
  };

  const PageTag primary = PageTag::Primary(vsid, EffectiveAddress{address}.API());
  const u32 hash = EffectiveAddress{address}.PageIndex() ^ vsid;
  for (const PageTag tag : {primary, primary.AsSecondary()})
  {
    // The secondary group uses the inverted hash. In the smallest table, with hash mask 0xFFC0, a
    // hash of 5 gives offset 0x140 for the primary group and 0xFE80 for the secondary one.
    const u32 group_offset = (tag.Secondary() ? ~hash : hash) * PAGE_GROUP_SIZE;
    const u32 group = m_ppc_state.pagetable_base | (group_offset & m_ppc_state.pagetable_hashmask);
    for (u32 at = group; at != group + PAGE_GROUP_SIZE; at += PageTableEntry::SIZE)
    {
      // One comparison covers the valid bit, VSID, API and the secondary bit, so an entry of the
      // wrong kind in the group is passed over.
      if (load(at) == tag.hex)
        return MarkPageUsed(kind, address, at, {tag, {load(at + PageTableEntry::FRAME_OFFSET)}});
    }
  }
  return std::nullopt;
}

u32 MMU::MarkPageUsed(AccessKind kind, u32 address, u32 entry_address, PageTableEntry entry)
{
  const u32 marks = PageFrame::REFERENCED | (kind == AccessKind::Write ? PageFrame::CHANGED : 0);
  // The table is written only if a mark is missing, and never for a probe.
  if (IsProbe(kind) || (entry.frame.hex & marks) == marks)
    return entry.frame.hex;

  // Like a probe, this reaches a cached copy too, whose write-back would otherwise undo the marks.
  entry.frame.hex |= marks;
  StoreToAddress(AccessKind::Probe, Addressing::Physical,
                 entry_address + PageTableEntry::FRAME_OFFSET, entry.frame.hex, sizeof(u32));
  // The mirror has to hear of the marks, since it leaves a page unmapped until R is set and needs
  // C for stores.
  m_mirror->EntryMarked(address & ~GUEST_PAGE_MASK, entry_address - m_ppc_state.pagetable_base,
                        entry);
  return entry.frame.hex;
}

void MMU::InvalidateTLBEntry(u32 address)
{
  // Both ways of the set are dropped in both tables, whichever pages they hold.
  for (const AccessKind kind : {AccessKind::Read, AccessKind::Fetch})
    TLBSet(m_ppc_state, kind, address).tag.fill(TLBEntry::INVALID_TAG);

  // With data translation off, the comparison of the table is put off. The flag keeps it due until
  // PageTableUpdated clears it.
  if (m_ppc_state.msr.DR())
    PageTableUpdated();
  else
    m_ppc_state.page_table_update_pending = true;
}

void MMU::SDRUpdated()
{
  const SDR1 sdr{m_ppc_state.spr[SPR_SDR1]};
  const u32 mask = sdr.TableMask();
  // A proper mask is a run of ones from bit 0: 0b0111 & 0b1000 is 0, while 0b0101 & 0b0110 is not.
  // A bad mask is only reported, and still used below.
  if (mask & (mask + 1))
    LOG_WARNING(PowerPC, "Invalid HTABMASK: 0b{:032b}", mask);
  if (sdr.TableOrigin() & mask)
  {
    LOG_WARNING(PowerPC, "Invalid HTABORG: htaborg=0x{:08x} htabmask=0x{:08x}", sdr.TableOrigin(),
                mask);
  }

  m_ppc_state.pagetable_base = sdr.TableOrigin() * PAGE_TABLE_BLOCK_SIZE;
  // A mask of 1 gives 2 * 0x10000 - 0x40 = 0x1FFC0, which selects among 2,048 groups of 64 bytes.
  m_ppc_state.pagetable_hashmask = (mask + 1) * PAGE_TABLE_BLOCK_SIZE - PAGE_GROUP_SIZE;
  PageTableUpdated();
}

bool MMU::WantsPageTableMappings() const
{
  return m_system.GetJitInterface().WantsPageTableMappings();
}

void MMU::PageTableUpdated()
{
  m_ppc_state.page_table_update_pending = false;
  if (!WantsPageTableMappings())
    return ClearPageTable();

  const u32 start = m_ppc_state.pagetable_base;
  // Base 0x100000 with hash mask 0x1FFC0 gives 0x11FFC0, rounded up to 0x120000, so the table is
  // 0x20000 bytes long.
  const u32 end = Common::AlignUp(start | m_ppc_state.pagetable_hashmask, PAGE_TABLE_BLOCK_SIZE);
  if (const u8* table = m_memory.GetPointerForRange(start, end - start))
    return m_mirror->Update({table, end - start});

  // Without a host pointer to the whole range nothing is mapped, and accesses have to find their
  // pages by SearchPageTable.
  LOG_WARNING(PowerPC, "Failed to read page table at {:#010x}-{:#010x}", start, end);
  ClearPageTable();
}

void MMU::ClearPageTable()
{
  m_mirror->Clear();
}

void MMU::RemapPageTable()
{
  if (WantsPageTableMappings())
    m_mirror->Reload();
  else
    ClearPageTable();
}

void MMU::DoState(PointerWrap& p, bool segments_changed)
{
  // The mirror's copy is saved because it may lag behind the table in memory, where the guest can
  // edit entries before it invalidates the TLB.
  std::vector<u8> table = p.IsReading() ? std::vector<u8>() : m_mirror->GetTable();
  p.DoByteVector(table);
  if (!p.IsReading())
    return;

  const bool wanted = WantsPageTableMappings();
  // Other segments move entries to other effective pages even where the table's bytes are equal,
  // so a comparison would miss them. Clearing makes the update below enter the whole table.
  if (!wanted || segments_changed)
    ClearPageTable();
  if (wanted)
    m_mirror->Update(table);
}
}  // namespace PowerPC

/*
 * Checks which guest addresses the host can reach directly, by asking what access the host grants
 * at an address and by comparing bytes seen through two paths. A typical test changes the BATs,
 * the page table or the memory checks, has the mappings refreshed and then probes the logical
 * view. Page table entries reach that view through a mirror, either one that the fixture owns and
 * updates by hand or the processor's own. Two tests exercise the arena and the host page record
 * without a machine.
 */
#include <map>
#include <random>

#include "Common/MemArena.h"
#include "Core/HW/FastmemArena.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU/PageTableMirror.h"
#include "Core/PowerPC/PowerPC.h"
#include "MemoryFixture.h"
#include "Support/AlertCapture.h"
#include "Support/HostAccess.h"
#include "Support/LogCapture.h"

using Support::GetHostAccess;
using Support::HostAccess;

namespace
{
constexpr u32 PAGE_SIZE_BYTES = 0x1000;
// Flags in the second word of a page table entry. They share the word with the frame's address,
// whose low twelve bits are zero, so the two can be combined with an OR.
constexpr u32 REFERENCED = 0x100;
constexpr u32 CHANGED = 0x80;
constexpr u32 INHIBITED = 0x20;

class Fastmem : public MemoryFixture
{
protected:
  void SetUp() override
  {
    // The arena has to exist before the BAT update, which is what fills the logical view.
    ASSERT_TRUE(memory.InitFastmemArena());
    mmu.DBATUpdated();
  }

  u8* Logical(u32 address) const { return memory.GetLogicalBase() + address; }

  // Entries are written as plain guest memory, so this mirror learns of them only when it is
  // handed the table's bytes again.
  void UpdateMirror(u32 size)
  {
    mirror.Update({memory.GetPointerForRange(state.pagetable_base, size), size});
  }

  const u32 host_page_size = u32(MemArena().GetAllocationGranularity());
  PowerPC::PageTableMirror mirror{memory, state, system.GetPowerPC().GetMemChecks(),
                                  mmu.GetDBATTable()};
};

TEST_F(Fastmem, OnlyCachedRAMBehindABatIsMapped)
{
  memory.WriteU8(0x5A, 0x0022'0000);
  EXPECT_EQ(memory.GetPhysicalBase()[0x0022'0000], 0x5A);
  EXPECT_EQ(*Logical(CACHED + 0x0022'0000), 0x5A);
  EXPECT_EQ(GetHostAccess(Logical(CACHED + 0x017F'FFFF)), HostAccess::ReadWrite);
  for (const u32 hole : {CACHED + 0x0180'0000, UNCACHED, 0xCC00'3000u, 0u})
    EXPECT_EQ(GetHostAccess(Logical(hole)), HostAccess::None) << hole;

  // The upper word maps 256 KiB at 0x5000'0000 and the lower one points it at 0x0020'0000, so
  // 0x5002'0000 lands on 0x0022'0000, where the 0x5A was written.
  SetDBAT(2, 0x5000'0006, 0x0020'0002);
  EXPECT_EQ(*Logical(0x5002'0000), 0x5A);
  SetDBAT(2, 0, 0);
  EXPECT_EQ(GetHostAccess(Logical(0x5002'0000)), HostAccess::None);

  u8* const old_view = Logical(CACHED);
  EXPECT_TRUE(memory.IsAddressInFastmemArea(old_view));
  memory.ShutdownFastmemArena();
  EXPECT_FALSE(memory.IsAddressInFastmemArea(old_view));
  EXPECT_TRUE(memory.InitFastmemArena());
}

TEST(FastmemArena, AFailedStartLeavesNothingBehind)
{
  MemArena arena;
  arena.CreateSharedSegment(0x4'0000, "fastmem-test");
  u8 present;
  // No host can map a view from an odd offset.
  Memory::PhysicalMemoryRegion regions[] = {{&present, 0, 0x2'0000, 0},
                                            {&present, 0x1000'0000, 0x2'0000, 1}};
  Memory::FastmemArena fastmem(arena, regions);
  {
    Support::AlertCapture alerts;
    EXPECT_FALSE(fastmem.Init());
    EXPECT_TRUE(alerts.Contains("Failed to map memory region at 0x10000000"));
  }
  EXPECT_EQ(fastmem.GetPhysicalBase(), nullptr);

  // The second half of the segment is a valid place for the second region, so the same object must
  // be able to start after its failure.
  regions[1].segment_offset = 0x2'0000;
  EXPECT_TRUE(fastmem.Init());
  fastmem.Shutdown();
}

TEST(FastmemArena, ALargeHostPageNeedsAllItsGuestPagesInOrder)
{
  const auto is_complete = [](u32 first_frame, u32 last_frame) {
    Memory::HostPageRecord record(4 * PAGE_SIZE_BYTES);
    for (u32 i = 0; i < 3; ++i)
      record.Add(0x4000 + i * PAGE_SIZE_BYTES, first_frame + i * PAGE_SIZE_BYTES);
    EXPECT_FALSE(record.IsComplete(0x4000));
    record.Add(0x7000, last_frame);
    return record.IsComplete(0x5000);
  };
  // Four 4 KiB pages fill one 16 KiB host page. Frames 0x8000 to 0xB000 fit; a last frame of
  // 0xC000 leaves a gap; 0x9000 to 0xC000 are consecutive but do not start on a multiple of
  // 0x4000.
  EXPECT_TRUE(is_complete(0x8000, 0xB000));
  EXPECT_FALSE(is_complete(0x8000, 0xC000));
  EXPECT_FALSE(is_complete(0x9000, 0xC000));
}

// Whole 64 KiB at a time, so that it holds on every host.
TEST_F(Fastmem, PagesBecomeReadableAndThenWritableAsTheyAreMarked)
{
  SetPageTable(PAGE_TABLE);
  const u32 first = 0x2001'0000, last = first + 15 * PAGE_SIZE_BYTES;
  const auto write_entries = [&](u32 flags) {
    for (u32 page = first; page <= last; page += PAGE_SIZE_BYTES)
      WriteEntry(page, (page - first + 0x50'0000) | flags);
    UpdateMirror(0x1'0000);
    return GetHostAccess(Logical(last));
  };
  // An access through the host view sets no bits in the guest's table, so a page stays closed
  // until it is marked referenced, and read-only until it is marked changed.
  EXPECT_EQ(write_entries(0), HostAccess::None);
  EXPECT_EQ(write_entries(REFERENCED), HostAccess::Read);
  EXPECT_EQ(write_entries(REFERENCED | CHANGED | INHIBITED), HostAccess::None);
  ASSERT_EQ(write_entries(REFERENCED | CHANGED), HostAccess::ReadWrite);
  *Logical(last) = 3;
  EXPECT_EQ(memory.ReadU8(0x50'F000), 3);

  // This BAT covers 0x2000'0000 to 0x2001'FFFF and is cache-inhibited, so it gets no view of its
  // own that could be mistaken for the pages.
  SetDBAT(2, 0x2000'0002, 0x0000'002A);
  mirror.Reload();
  EXPECT_EQ(GetHostAccess(Logical(last)), HostAccess::None) << "a BAT hides the pages";
  SetDBAT(2, 0, 0);
  mirror.Reload();
  EXPECT_EQ(GetHostAccess(Logical(last)), HostAccess::ReadWrite);

  MemChecks& checks = system.GetPowerPC().GetMemChecks();
  static_cast<void>(checks.Add({.start_address = last + 8, .end_address = last + 8}));
  mirror.Reload();
  EXPECT_EQ(GetHostAccess(Logical(last)), HostAccess::None) << "a memory check hides its page";
  static_cast<void>(checks.Remove(last + 8));
  mirror.Reload();
  EXPECT_EQ(GetHostAccess(Logical(last)), HostAccess::ReadWrite);

  Support::AlertCapture alerts;
  // A refused table also drops the mappings of the last good update, so no stale translation stays
  // reachable.
  UpdateMirror(0x1'8000);
  EXPECT_TRUE(alerts.Contains("Impossible page table size 98304"));
  EXPECT_EQ(GetHostAccess(Logical(last)), HostAccess::None);
}

// The processor's own mirror, which follows SDR1 while the core wants it.
class JitFastmem : public MemoryFixture
{
protected:
  JitFastmem() : MemoryFixture({"Main.Core.MMU=True"}, "jit") {}

  u8* Logical(u32 address) const { return memory.GetLogicalBase() + address; }
};

TEST_F(JitFastmem, ATableWithoutAHostViewLeavesNoMappings)
{
  ASSERT_TRUE(system.GetJitInterface().WantsPageTableMappings());
  // Whole 64 KiB, which some hosts map only as one.
  constexpr u32 PAGE = 0x2001'0000;
  SetPageTable(PAGE_TABLE);
  for (u32 offset = 0; offset < 0x1'0000; offset += PAGE_SIZE_BYTES)
    WriteEntry(PAGE + offset, (0x50'0000 + offset) | REFERENCED | CHANGED);
  mmu.PageTableUpdated();
  // Without this check the final expectation of no access would also pass if nothing had ever been
  // mapped.
  ASSERT_EQ(GetHostAccess(Logical(PAGE)), HostAccess::ReadWrite);

  const Support::LogCapture log(Common::Log::LogType::PowerPC);
  Support::AlertCapture alerts;
  SetPageTable(0x0C00'0000);
  EXPECT_TRUE(alerts.Contains("Unknown Pointer 0x0c000000"));
  EXPECT_EQ(log.Count("Failed to read page table at 0x0c000000-0x0c010000"), 1u);
  EXPECT_EQ(GetHostAccess(Logical(PAGE)), HostAccess::None);
}

// The mirror runs the hash backwards and follows changes; the MMU's own search is the judge.
TEST_F(Fastmem, TheMirrorAgreesWithTheSearchThroughRandomEdits)
{
  constexpr u32 FIRST_FRAME = 0x20'0000;
  // Pages that compete for groups: by their hashes, through the secondary hash, and by sharing a
  // VSID between two segments.
  constexpr u32 PAGES[] = {0x2000'1000, 0x2080'1000, 0x207F'E000, 0x3000'1000, 0x6000'0000};
  // In the smallest table, of 1024 groups, all five pages meet in group 0x41. For 0x2000'1000 the
  // hash is 0x440 ^ 1 = 0x441, for 0x2080'1000 it is 0x440 ^ 0x801 = 0xC41, and for 0x207F'E000 it
  // is 0x3BE, whose complement ends in the same ten bits.
  state.sr[2] = state.sr[3] = 0x440;
  state.sr[6] = 0x441;

  std::mt19937 random(1);
  for (const u32 sdr1 : {PAGE_TABLE, PAGE_TABLE | 1, PAGE_TABLE | 0x1'0003})
  {
    mirror.Clear();
    memory.Memset(PAGE_TABLE, 0, 0x4'0000);
    SetPageTable(sdr1);
    // The last group starts at the base with all mask bits set and is 64 bytes long. A base that
    // itself has bits under the mask gives a shorter span.
    const u32 size = (state.pagetable_base | state.pagetable_hashmask) + 64 - state.pagetable_base;

    std::map<u32, u32> flags_of_frame;
    for (u32 round = 0; round < 300; ++round)
    {
      for (u32 edits = 1 + random() % 3; edits != 0; --edits)
      {
        constexpr u32 FLAGS[] = {0, REFERENCED, REFERENCED | CHANGED, REFERENCED | INHIBITED};
        // Each edit takes a fresh frame, since the map grows by one entry per edit. The translated
        // address therefore tells which edit won, and with it the flags to expect.
        const u32 frame = FIRST_FRAME + u32(flags_of_frame.size()) * PAGE_SIZE_BYTES;
        const u32 flags = flags_of_frame[frame] = FLAGS[random() % 4];
        const u32 page = PAGES[random() % std::size(PAGES)], choice = random();
        // The frame holds its own address, so a read through the host view shows which frame is
        // mapped there.
        memory.WriteU32(frame, frame);
        WriteEntry(page, frame | flags, choice % 4, choice & 4, choice % 5 != 0);
      }
      UpdateMirror(size);

      for (const u32 page : PAGES)
      {
        const std::optional<u32> frame = mmu.GetTranslatedAddress(page);
        // These lone 4 KiB pages can never complete a larger host page, so on such hosts no access
        // is expected anywhere.
        const u32 flags = frame && host_page_size == PAGE_SIZE_BYTES ? flags_of_frame[*frame] : 0;
        const HostAccess expected = flags == REFERENCED               ? HostAccess::Read
                                    : flags == (REFERENCED | CHANGED) ? HostAccess::ReadWrite
                                                                      : HostAccess::None;
        ASSERT_EQ(GetHostAccess(Logical(page)), expected) << sdr1 << " round " << round;
        if (expected != HostAccess::None)
        {
          ASSERT_EQ(Common::ReadBigEndian<u32>(Logical(page)), *frame) << " round " << round;
        }
      }
    }
  }
}
}  // namespace

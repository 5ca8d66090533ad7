/*
 * Drives guest loads, stores, cache instructions and DMA through the MMU and compares the results
 * with RAM, registers, exceptions and captured alerts. The tests use the fixture's block-mapped
 * mirrors, or set a page table, write entries and then access PAGE. Clearing MSR_DR switches to
 * untranslated access in the middle of a test. The static Host calls take a CPU thread guard and
 * must leave the guest's translation state as it was.
 */
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "Common/ScopeGuard.h"
#include "Core/HW/GPFifo.h"
#include "Core/PowerPC/PowerPC.h"
#include "MemoryFixture.h"
#include "Support/AlertCapture.h"

using PowerPC::AddressSpace;
using PowerPC::g_lockstep_hooks;
using PowerPC::MMU;

namespace
{
using Access = MemoryFixture;

// PAGE lies in segment 2, outside the CACHED and UNCACHED mirrors, so its translation depends on
// the page table.
constexpr u32 PAGE = 0x2000'3000;
constexpr u32 FRAME = 0x0050'0000;

// With translation off, every access takes the general path.
TEST_F(Access, TheShortPathAndTheGeneralPathAgree)
{
  for (const u32 edge : {0x5000u, 0x2'0000u})
  {
    // The ten start addresses move the 8-byte store over the edge byte by byte: at edge - 9 it
    // ends before the edge, at edge it begins there.
    for (u32 address = edge - 9; address <= edge; ++address)
    {
      const auto run = [&](u32 base) {
        memory.Memset(edge - 16, 0xEE, 48);
        mmu.WriteU64(0x0102'0304'0506'0708, base + address);
        std::vector<u64> seen{mmu.ReadU64(base + address + 1)};
        mmu.WriteU32Swapped(0x1112'1314, base + address + 3);
        mmu.WriteU16(0xFFFF'2122, base + address + 6);
        mmu.WriteU8(0xFFFF'FF31, base + address + 1);
        for (u32 at = base + address - 1; at < base + address + 9; ++at)
          seen.insert(seen.end(), {mmu.ReadU8(at), mmu.ReadU16(at), mmu.ReadU32(at)});
        return seen;
      };
      const std::vector<u64> translated = run(CACHED);
      // The stores overlap: after 01 to 08, the swapped word puts 14 13 12 11 at byte 3, the
      // halfword 21 22 at byte 6 and the last store 31 at byte 1. The upper bits of the wider
      // arguments are dropped.
      EXPECT_EQ(memory.ReadU64(address), 0x0131'0314'1312'2122u);
      state.msr.hex &= ~MSR_DR;
      EXPECT_EQ(run(0), translated) << address;
      state.msr.hex |= MSR_DR;
    }
  }
}

TEST_F(Access, UncachedSubWordStoresFillTheBus)
{
  // The last two fields are the doublewords at 0x1230 and 0x1238 after the store. Unless it is an
  // aligned word, the register is rotated into its byte lanes and repeated over the doubleword:
  // 0xABCD at offset 7 becomes 0xCD0000AB, and as it crosses into the next doubleword, both are
  // filled.
  const struct
  {
    u32 offset, size, value;
    u64 first, second;
  } cases[] = {{1, 1, 0xAB, 0x00AB'0000'00AB'0000, ~u64{0}},
               {3, 1, 0x1122'33AB, 0x1122'33AB'1122'33AB, ~u64{0}},
               {7, 2, 0xABCD, 0xCD00'00AB'CD00'00AB, 0xCD00'00AB'CD00'00AB},
               {2, 4, 0x1122'3344, 0x3344'1122'3344'1122, ~u64{0}},
               {4, 4, 0x1122'3344, 0xFFFF'FFFF'1122'3344, ~u64{0}}};
  for (const auto& store : cases)
  {
    memory.Memset(0x1230, 0xFF, 16);
    const auto write = store.size == 1   ? &MMU::WriteU8
                       : store.size == 2 ? &MMU::WriteU16
                                         : &MMU::WriteU32;
    std::invoke(write, mmu, store.value, UNCACHED + 0x1230 + store.offset);
    EXPECT_EQ(memory.ReadU64(0x1230), store.first) << store.offset;
    EXPECT_EQ(memory.ReadU64(0x1238), store.second) << store.offset;
    // Taking the error also clears it, so that the next case starts without one.
    EXPECT_EQ(TakeBusError(), store.offset != 4);
  }
}

TEST_F(Access, AddressesAreRoutedToTheirTargets)
{
  mmu.WriteU32(0x77, CACHED + 0x01C0'0000);
  EXPECT_EQ(mmu.ReadU32(CACHED + 0x03C0'0000), 0x77u) << "storage beyond 24 MiB, and its mirror";

  // The store is split into words for 0x300C and 0x3010, and 0x3012 is the low half of the second.
  // A 64-bit register read gives 0 without a bus error.
  mmu.WriteU64(0x0000'1000'0000'2000, UNCACHED + 0x0C00'300C);
  EXPECT_EQ(mmu.ReadU32(UNCACHED + 0x0C00'300C), 0x1000u);
  EXPECT_EQ(mmu.ReadU16(UNCACHED + 0x0C00'3012), 0x2000u);
  EXPECT_EQ(mmu.ReadU64(UNCACHED + 0x0C00'300C), 0u);
  EXPECT_FALSE(TakeBusError());

  state.msr.hex &= ~MSR_DR;
  state.pc = 0x3400;
  EXPECT_EQ(mmu.ReadU32(0x1000'0000), 0u);
  EXPECT_TRUE(TakeBusError());

  Support::AlertCapture alerts;
  mmu.WriteU32(1, 0x1000'0000);
  mmu.ReadU32(0xE004'0000);
  EXPECT_EQ(alerts.Texts(),
            (std::vector<std::string>{"Unable to resolve write address 10000000 PC 3400",
                                      "Unable to resolve read address e0040000 PC 3400"}));
}

TEST_F(Access, HooksSeeEveryStoreAndReplaceTheHardware)
{
  std::string seen;
  // Declared after the string, the guard runs first and removes the global hooks before the text
  // they point to is gone.
  const Common::ScopeGuard remove_hooks([] { g_lockstep_hooks = {}; });
  // An old byte of 0 rather than 255 shows that the observer runs before the store lands.
  g_lockstep_hooks.mem1_observer = {[](u32 offset, u32 size, void* text) {
                                      const u32 old_byte =
                                          Core::System::GetInstance().GetMemory().ReadU8(offset);
                                      *static_cast<std::string*>(text) +=
                                          fmt::format("{:x}/{}={} ", offset, size, old_byte);
                                    },
                                    &seen};
  g_lockstep_hooks.hardware_write = {[](u32 address, u32 value, u32 size, void* text) {
                                       *static_cast<std::string*>(text) +=
                                           fmt::format("{:x}/{}<{} ", address, size, value);
                                     },
                                     &seen};
  g_lockstep_hooks.hardware_read = {[](u32 address, u32 size, void*) { return address + size; }};

  mmu.WriteU64(~u64{0}, CACHED + 0x5000);
  mmu.WriteU16(9, UNCACHED + 0x0C00'8000);
  // This write is absent from the expected text: host writes do not reach the observer.
  MMU::HostWriteU32(machine.GetGuard(), 1, CACHED + 0x6000);
  EXPECT_EQ(seen, "5000/4=0 5004/4=0 c008000/2<9 ");
  EXPECT_EQ(system.GetGPFifo().GetFillLevel(), 0u);
  EXPECT_EQ(mmu.ReadU16(UNCACHED + 0x0C00'3000), 0x3002u);
}

TEST_F(Access, MemoryChecksCloseTheShortPath)
{
  EXPECT_TRUE(mmu.IsOptimizableRAMAddress(CACHED + 0x4'0000, 32));
  MemChecks& checks = system.GetPowerPC().GetMemChecks();
  const Common::ScopeGuard remove_checks([&] { checks.Clear(); });
  checks.Add({.start_address = CACHED + 0x5000,
              .end_address = CACHED + 0x5003,
              .break_on_write = true,
              .break_on_hit = true});
  EXPECT_FALSE(mmu.IsOptimizableRAMAddress(CACHED + 0x4'0000, 32));

  // lis r3, 0x8000; lwz r4, 0x5000(r3); stw r3, 0x5004(r3); sth r3, 0x4FFF(r3); b .
  machine.LoadCode(CACHED + 0x4000, {0x3C608000, 0x80835000, 0x90635004, 0xB0634FFF, 0x48000000});
  machine.RunToBreak();
  // The run stops on the halfword store, whose second byte is at 0x5000. The load counted as a hit
  // without breaking, and the word store at 0x5004 lies just past the range, which makes two hits.
  EXPECT_EQ(state.pc, CACHED + 0x400C);
  EXPECT_EQ(checks.GetMemChecks()[0].hit_count, 2u);
}

TEST_F(Access, TheCacheModelHoldsStoresBackFromRAM)
{
  state.data_cache_enabled = true;
  mmu.WriteU32(1, CACHED + 0x5000);
  EXPECT_EQ(mmu.ReadU32(UNCACHED + 0x5000), 0u);
  EXPECT_EQ(MMU::HostReadU32(machine.GetGuard(), CACHED + 0x5000), 1u);
  // 0x501F is the last byte of the 32-byte line at 0x5000; an address inside the line is enough to
  // write it back.
  mmu.StoreDCacheLine(CACHED + 0x501F);
  EXPECT_EQ(memory.ReadU32(0x5000), 1u);

  // The zeros exist in the cache alone. Invalidating drops them without writing them back, so the
  // 1 in RAM shows again.
  mmu.ClearDCacheLine(CACHED + 0x5000);
  EXPECT_EQ(mmu.ReadU32(CACHED + 0x5000), 0u);
  mmu.InvalidateDCacheLine(CACHED + 0x5000);
  EXPECT_EQ(mmu.ReadU32(CACHED + 0x5000), 1u);

  // A host write must reach both the cached line and RAM. The halfword at 0x5002 is the low half
  // of the word, so 1 becomes 2.
  MMU::HostWriteU16(machine.GetGuard(), 2, CACHED + 0x5002);
  EXPECT_EQ(mmu.ReadU32(CACHED + 0x5000), 2u);
  EXPECT_EQ(memory.ReadU32(0x5000), 2u);
}

TEST_F(Access, CacheInstructionsFaultAsStoresExceptForInvalidation)
{
  SetPageTable(PAGE_TABLE);
  const struct
  {
    void (MMU::*operation)(u32);
    bool faults;
  } cases[] = {{&MMU::ClearDCacheLine, true},
               {&MMU::FlushDCacheLine, true},
               {&MMU::StoreDCacheLine, true},
               {&MMU::InvalidateDCacheLine, false}};
  for (const auto& each : cases)
  {
    for (const bool direct_store : {false, true})
    {
      // PAGE belongs to segment 2, and the top bit of its register marks a direct-store segment.
      // Without that bit the empty table makes the access fail, and DSISR gets the bits for a
      // missing translation and for a store.
      state.sr[2] = direct_store << 31;
      state.Exceptions = state.spr[SPR_DSISR] = 0;
      std::invoke(each.operation, mmu, PAGE);
      EXPECT_EQ(state.spr[SPR_DSISR], each.faults && !direct_store ? 0x4200'0000u : 0u);
    }
  }
}

TEST_F(Access, LockedCacheTransfersWrapAtItsEnd)
{
  for (u32 i = 0; i < 32; ++i)
    memory.WriteU32(i + 1, 0x5000 + 4 * i);
  // Four 32-byte lines are 32 words, but only 16 fit between 0xE003FFC0 and the end at 0xE0040000,
  // so word 17 lands at the start of the cache.
  mmu.DMAMemoryToLockedCache(0xE003'FFC0, 0x5000, 4);
  EXPECT_EQ(Common::ReadBigEndian<u32>(memory.GetL1Cache()), 17u);
  mmu.DMALockedCacheToMemory(0x6000, 0xE003'FFC0, 4);
  EXPECT_EQ(std::memcmp(memory.GetRAM() + 0x5000, memory.GetRAM() + 0x6000, 0x100), 0);

  // The line also moves to and from registers: its second word is 18, and the register at
  // 0x0C00302C arrives at 0x100 + 0xC.
  mmu.DMALockedCacheToMemory(0x0C00'4000, 0xE000'0000, 1);
  EXPECT_EQ(machine.ReadRegister<u32>(0x0C00'4004), 18u);
  mmu.DMAMemoryToLockedCache(0xE000'0100, 0x0C00'3020, 1);
  EXPECT_EQ(Common::ReadBigEndian<u32>(memory.GetL1Cache() + 0x10C), 0x2465'00B1u);
}

TEST_F(Access, TheTLBKeepsTheTwoMostRecentPagesOfASet)
{
  SetPageTable(PAGE_TABLE);
  // Steps of 0x40000 are 64 pages, which keeps all three in one two-way set. Reading 0, 1, 0, 2
  // leaves page 1 the least recently used, so page 2 replaces it.
  const u32 pages[] = {PAGE, PAGE + 0x4'0000, PAGE + 0x8'0000};
  for (const u32 page : pages)
    WriteEntry(page, FRAME);
  for (const u32 i : {0, 1, 0, 2})
    mmu.ReadU8(pages[i]);

  // With the table wiped, a translation can come only from the TLB.
  memory.Memset(PAGE_TABLE, 0, 0x1'0000);
  EXPECT_EQ(mmu.GetTranslatedAddress(pages[0] + 5), FRAME + 5);
  EXPECT_EQ(mmu.GetTranslatedAddress(pages[1]), std::nullopt);
  EXPECT_EQ(mmu.GetTranslatedAddress(pages[2]), FRAME);
  // Naming page 1 drops page 0 as well, because the whole set is cleared.
  mmu.InvalidateTLBEntry(pages[1]);
  EXPECT_EQ(mmu.GetTranslatedAddress(pages[0]), std::nullopt);
}

TEST_F(Access, HostAccessesLeaveNoTrace)
{
  const Core::CPUThreadGuard& guard = machine.GetGuard();
  SetPageTable(PAGE_TABLE);
  const u32 frame_word = WriteEntry(PAGE, FRAME);
  const auto tlb = state.tlb;

  // These eight bytes end the page, and the next page is not mapped: the read at 0xFFE gets 0x6364
  // followed by zeros, and the string stops at the page's end.
  MMU::HostWriteU64(guard, 0x0048'0069'6162'6364, PAGE + 0xFF8);
  EXPECT_EQ(MMU::HostReadInstruction(guard, PAGE + 0xFFC), 0x6162'6364u);
  EXPECT_EQ(MMU::HostReadU32(guard, PAGE + 0xFFE), 0x6364'0000u);
  EXPECT_EQ(MMU::HostGetString(guard, PAGE + 0xFFC), "abcd");
  EXPECT_EQ(MMU::HostGetU16String(guard, PAGE + 0xFF8, 2), u"Hi");
  // A guest access would have set the referenced and changed bits in this word.
  EXPECT_EQ(memory.ReadU32(frame_word), FRAME);
  EXPECT_EQ(std::memcmp(&tlb, &state.tlb, sizeof(tlb)), 0);
  EXPECT_EQ(state.Exceptions & EXCEPTION_DSI, 0u);

  EXPECT_FALSE(MMU::HostIsInstructionRAMAddress(guard, CACHED + 0x3002));
  EXPECT_FALSE(MMU::HostIsInstructionRAMAddress(guard, UNCACHED));
  EXPECT_FALSE(MMU::HostTryRead<u32>(guard, UNCACHED + 0x0C00'3000));
  EXPECT_TRUE(MMU::HostTryWrite<u8>(guard, 9, PAGE, AddressSpace::Logical).value().translated);
  EXPECT_EQ(MMU::HostTryRead<u8>(guard, FRAME, AddressSpace::Physical).value().value, 9);
  // With translation off, a Logical request fails, while the default one reads the physical
  // address and reports that nothing was translated.
  state.msr.hex &= ~MSR_DR;
  EXPECT_FALSE(MMU::HostTryRead<u8>(guard, FRAME, AddressSpace::Logical));
  EXPECT_FALSE(MMU::HostTryRead<u8>(guard, FRAME).value().translated);

  Support::AlertCapture alerts;
  EXPECT_EQ(MMU::HostReadU32(guard, 0x0C00'302C), 0u);
  EXPECT_TRUE(alerts.Contains("Unable to resolve read address c00302c"));
}

TEST_F(Access, OnlyPlainRAMAndAlignedRegistersMayBeInlined)
{
  EXPECT_TRUE(mmu.IsOptimizableRAMAddress(CACHED + 0x017F'FFFC, 32));
  EXPECT_FALSE(mmu.IsOptimizableRAMAddress(CACHED + 0x017F'FFFC, 64));
  EXPECT_FALSE(mmu.IsOptimizableRAMAddress(UNCACHED, 32));
  EXPECT_EQ(mmu.IsOptimizableMMIOAccess(0xCC00'3000, 32), 0x0C00'3000u);
  // A result of 0 means that the access may not be inlined. Among these are a misaligned word, the
  // gather pipe and a physical address used without its uncached mirror.
  for (const u32 address : {0xCC00'3002u, 0xCC00'8000u, 0xCD00'6000u, 0xC800'0000u, 0x0C00'3000u})
    EXPECT_EQ(mmu.IsOptimizableMMIOAccess(address, 32), 0u) << address;
  EXPECT_TRUE(mmu.IsOptimizableGatherPipeWrite(0xCC00'8000));
  EXPECT_FALSE(mmu.IsOptimizableGatherPipeWrite(0xCC00'8004));
}

class WithoutMMU : public MemoryFixture
{
protected:
  WithoutMMU() : MemoryFixture({"Main.Core.MMU=False"}) {}
};

TEST_F(WithoutMMU, VirtualMemoryIsFakedAndOtherFaultsAreAlerts)
{
  // The three addresses share their low 25 bits, 0x1000, and so name one place in the faked
  // memory.
  mmu.WriteU32(0x6000'0000, 0x7E00'1000);
  for (const u32 alias : {0x7000'1000u, 0x4200'1000u})
  {
    EXPECT_EQ(mmu.ReadU32(alias), 0x6000'0000u);
    EXPECT_EQ(mmu.ReadOpcode(alias), 0x6000'0000u);
  }

  Support::AlertCapture alerts;
  mmu.WriteU32(0, PAGE);
  EXPECT_TRUE(alerts.Contains("Invalid write to 0x20003000, PC = "));
  EXPECT_EQ(state.Exceptions & EXCEPTION_DSI, 0u);
}
}  // namespace

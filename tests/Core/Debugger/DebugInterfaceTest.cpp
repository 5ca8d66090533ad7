/*
 * Exercises the debugger's view of a machine: watches, patches, breakpoints, operand addresses,
 * memory display, guest threads and searches. The fixture supplies a processor, its debug
 * interface and the guard that guest memory calls require. The JIT test instead takes the
 * interface from the global system and builds a machine in an inner scope, so that it can look at
 * the interface once that machine is gone.
 */
#include "Core/Cheats/PatchEngine.h"
#include "Core/Debugger/AddressSpaces.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/HW/CPU.h"
#include "Core/PowerPC/Processor.h"

namespace
{
using namespace Support;
using Space = GuestAddressSpace::Kind;

class DebugInterface : public ProcessorTest
{
protected:
  const Core::CPUThreadGuard& guard = machine.GetGuard();
  PPCDebugInterface& debug = power_pc.GetDebugInterface();
};

TEST_F(DebugInterface, WatchesSurviveAsText)
{
  const size_t index = debug.SetWatch(0xAB, "old");
  EXPECT_EQ(debug.SetWatch(0xAB, "Player HP"), index);
  // Loading adds to the watches already there. Blanks around the name and the text after a line
  // break are dropped, and a string without an address becomes a watch at 0 that keeps its whole
  // text.
  debug.LoadFromStrings(std::vector<std::string>{"80001000 \t two words\nnot this", "no address"});
  EXPECT_EQ(debug.SaveToStrings(),
            (std::vector<std::string>{"ab Player HP", "80001000 two words", "0 no address"}));

  // Now watches 0 and 2 share the address 0xAB. UnsetWatch must remove both, which leaves one
  // watch and no index 1.
  debug.UpdateWatchAddress(2, 0xAB);
  debug.UnsetWatch(0xAB);
  EXPECT_THROW(debug.GetWatch(1), std::out_of_range);
}

TEST_F(DebugInterface, PatchesComeOffAsTheyWentOn)
{
  Write(DATA, 0x1111'1111);
  debug.SetPatch(guard, DATA + 1, std::vector<u8>{0xAA});
  // A byte patch at an address that has one replaces it, and the old bytes are restored first.
  // Patch 0 therefore remembers 0x11 and not 0xAA.
  debug.SetPatch(guard, DATA + 1, std::vector<u8>{0xBB, 0xCC});
  EXPECT_EQ(Read(DATA), 0x11BB'CC11u);
  debug.DisablePatch(guard, 0);
  // Disabling twice must be the same as disabling once and must not put the patch back.
  debug.DisablePatch(guard, 0);
  EXPECT_EQ(Read(DATA), 0x1111'1111u);

  debug.EnablePatch(guard, 0);
  debug.SetPatch(guard, DATA, 2u);
  debug.SetPatch(guard, DATA, 3u);
  EXPECT_EQ(debug.GetPatches().size(), 3u);
  // The patch with 3 covers the one with 2, which covers 0x11BBCC11. Taking them off newest first
  // brings back the original word; the other order would leave an earlier patch's value in memory.
  debug.ClearPatches(guard);
  EXPECT_EQ(Read(DATA), 0x1111'1111u);
}

TEST_F(DebugInterface, FramePatchesOutliveTheRemovalOfOthers)
{
  debug.SetPatch(guard, DATA, 1u);
  for (u32 i = 1; i <= 3; ++i)
    debug.SetFramePatch(guard, DATA + 4 * i, i);
  // The frame patches move down one index here, so their later use must not rest on the old
  // numbers. After the next line those at DATA + 4 and DATA + 12 remain.
  debug.RemovePatch(guard, 0);
  debug.UnsetPatch(guard, DATA + 8);
  PatchEngine::ReapplyFramePatches(guard);
  EXPECT_EQ((std::array{Read(DATA), Read(DATA + 4), Read(DATA + 8), Read(DATA + 12)}),
            (std::array{0u, 1u, 0u, 3u}));
}

TEST(DebugInterfaceOnJit, APatchReachesCompiledCodeAndEndsWithTheMachine)
{
  PPCDebugInterface& debug = Core::System::GetInstance().GetPowerPC().GetDebugInterface();
  {
    Processor cpu("jit");
    cpu.machine.LoadCode(CODE, {OpImmediate(OpId::addi, 3, 0, 1), Branch(-4)});
    // This run gets the loop compiled before it is patched.
    cpu.machine.RunTicks(1000);
    // CODE + 2 is the high byte of the addi's immediate, so loading 1 becomes loading 0x0701.
    debug.SetPatch(cpu.machine.GetGuard(), CODE + 2, std::vector<u8>{7});
    cpu.machine.RunTicks(1000);
    EXPECT_EQ(cpu.state.gpr[3], 0x701u);
    debug.AddBreakpoint(DATA);
    debug.ToggleMemCheck(DATA, true, true, false);
  }
  EXPECT_TRUE(debug.GetPatches().empty());
  EXPECT_FALSE(debug.IsBreakpoint(DATA) || debug.IsMemCheck(DATA));
}

TEST_F(DebugInterface, OperandAddressesFollowFromTheDisassembly)
{
  // Register i holds 0x1000 * (i + 1), so a wrong register gives a wrong sum. stw uses r1, 0x2000
  // - 16 = 0x1FF0; lwzx with r4 and r5 gives 0x5000 + 0x6000 = 0xB000, while a base of r0 counts
  // as zero and leaves 0x6000.
  for (u32 i = 0; i < 32; ++i)
    state.gpr[i] = 0x1000 * (i + 1);
  const std::pair<u32, std::optional<u32>> cases[] = {
      {OpImmediate(OpId::stw, 3, 1, -16), 0x1FF0}, {OpImmediate(OpId::lfs, 3, 2, 0xAC), 0x30AC},
      {OpImmediate(OpId::lwz, 3, 31, 0), 0x20000}, {Op(OpId::lwzx, 3, 4, 5), 0xB000},
      {Op(OpId::lwzx, 3, 0, 5), 0x6000},           {BLR, std::nullopt},
  };
  for (const auto& [word, address] : cases)
  {
    Write(CODE, word);
    const std::string text = debug.Disassemble(&guard, CODE);
    EXPECT_EQ(debug.ComputeOperandAddress(text), address) << text;
  }
  EXPECT_EQ(debug.ComputeOperandAddress("lwz\tr3, 0x0010 (r32)"), std::nullopt);
  EXPECT_EQ(debug.Disassemble(&guard, UNMAPPED), "(No RAM here)");
}

TEST_F(DebugInterface, MemoryIsShownOnlyWhileTheMachineRuns)
{
  using enum PPCDebugInterface::MemorySpace;
  GuestAddressSpace::Get(Space::Auxiliary).WriteU32(guard, 0x21, 0xCAFE'F00D);
  EXPECT_EQ(debug.FormatMemoryWord(guard, ARAM, 0x21), "<unknwn>");

  // The guard keeps the CPU from really running.
  system.GetCPU().SetStepping(false);
  EXPECT_EQ(debug.FormatMemoryWord(guard, ARAM, 0x21), "CAFEF00D (ARAM)");
  EXPECT_EQ(debug.FormatMemoryWord(guard, RAM, UNMAPPED), "--------");
  EXPECT_EQ(debug.GetAddressColor(&guard, UNMAPPED), 0xEEEEEEu);
  system.GetCPU().SetStepping(true);
}

TEST_F(DebugInterface, ThreadsAreListedOnceEachInListOrder)
{
  const auto thread = [](u32 number) { return DATA + 0x400 * number; };
  for (u32 i = 0; i < 5; ++i)
  {
    Write(thread(i) + 4 * 31, i);
    // The last thread links back to thread 2, so a walk along the list has to notice threads it
    // has already seen.
    Write(thread(i) + 0x2FC, thread(i == 4 ? 2 : i + 1));
    Write(thread(i) + 0x300, thread(i - 1));
    Write(thread(i) + 0x308, thread(i) + 0x3F0);
    Write(thread(i) + 0x3F0, 0xDEAD'BABE);
  }
  // The walk starts in the middle, at thread 2, and must go back to thread 0 before it lists them
  // in order.
  Write(0x8000'00DC, thread(2));

  const auto threads = debug.ListGuestThreads(guard);
  ASSERT_EQ(threads.size(), 5u);
  for (u32 i = 0; i < 5; ++i)
    EXPECT_EQ(threads[i]->GetContext(guard).gpr.value()[31], i);

  // Without its marker word thread 1 no longer counts as a thread. The way back from thread 2 ends
  // there, which leaves 2, 3 and 4.
  Write(thread(1) + 0x3F0, 0);
  EXPECT_FALSE(threads[1]->GetContext(guard).gpr);
  EXPECT_EQ(debug.ListGuestThreads(guard).size(), 3u);
}

TEST_F(DebugInterface, AddressSpacesShareTheMemoryAndSearchBothWays)
{
  // The four bytes start two bytes before the page boundary at 0x101000, so FE ED and C0 DE lie in
  // different pages.
  constexpr u32 ACROSS_PAGES = 0x10'0FFE;
  const std::vector<u8> needle = {0xFE, 0xED, 0xC0, 0xDE};
  GuestAddressSpace& physical = GuestAddressSpace::Get(Space::Physical);
  GuestAddressSpace& effective = GuestAddressSpace::Get(Space::Effective);
  physical.WriteU32(guard, ACROSS_PAGES, 0xFEED'C0DE);
  EXPECT_EQ(effective.ReadU16(guard, 0x8000'0000 + ACROSS_PAGES), 0xFEED);
  EXPECT_FALSE(physical.IsValidAddress(guard, 0x1000'0010));

  EXPECT_EQ(physical.Search(guard, ACROSS_PAGES, needle, true), ACROSS_PAGES);
  EXPECT_EQ(physical.Search(guard, ACROSS_PAGES + 1, needle, true), std::nullopt);
  // A backward search finds matches that begin before the start address, not at it; a forward
  // search includes the start.
  EXPECT_EQ(physical.Search(guard, ACROSS_PAGES + 1, needle, false), ACROSS_PAGES);
  EXPECT_EQ(physical.Search(guard, ACROSS_PAGES, needle, false), std::nullopt);
  // UNMAPPED lies between the two views of the same memory, so the search finds the copy at
  // 0xC0000000 going up and the one at 0x80000000 going down.
  EXPECT_EQ(effective.Search(guard, UNMAPPED, needle, true), 0xC000'0000 + ACROSS_PAGES);
  EXPECT_EQ(effective.Search(guard, UNMAPPED, needle, false), 0x8000'0000 + ACROSS_PAGES);
  EXPECT_EQ(effective.Search(guard, 0xC100'0000, needle, true), std::nullopt);
}
}  // namespace

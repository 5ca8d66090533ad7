/*
 * Checks how patch lines and ini sections turn into patches, and how those patches and the
 * debugger's frame patches reach guest memory. The parsing tests work on text alone, while the
 * writing tests share a fixture that sets up a stack frame plausible enough for frame patches to
 * be applied. Memory is read back as big-endian words, so a narrow write shows in the upper
 * digits.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/IniDocument.h"
#include "Core/Cheats/PatchEngine.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/Processor.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace PatchEngine;
using Support::CODE;
using Support::DATA;

IniDocument Ini(std::string_view text)
{
  const Support::ScratchFolder folder;
  IniDocument ini;
  EXPECT_TRUE(ini.Load(folder.Write("game.ini", text)));
  return ini;
}

TEST(PatchLines, ParseAsTheirFieldsSay)
{
  using enum PatchType;
  struct Case
  {
    const char* line;
    std::optional<PatchEntry> entry;
  };
  // A leading zero makes a number octal, so 010 is address 8, and an empty address reads as 0. The
  // value 0x1FF is kept whole here and is cut to a byte when written. A fourth field sets the
  // comparand and the conditional flag.
  const Case cases[] = {
      {"0x80001800:dword:1", PatchEntry{Patch32Bit, 0x8000'1800, 1}},
      {"0x80001800=dword:1", PatchEntry{Patch32Bit, 0x8000'1800, 1}},
      {"0x80001800:word:1:2", PatchEntry{Patch16Bit, 0x8000'1800, 1, 2, true}},
      {"010:byte:0x1FF", PatchEntry{Patch8Bit, 8, 0x1FF}},
      {":byte:3", PatchEntry{Patch8Bit, 0, 3}},
      {"4:byte:3:5:junk", PatchEntry{Patch8Bit, 4, 3, 5, true}},
      {"0x80001800:DWORD:1", std::nullopt},
      {"0x80001800:dword", std::nullopt},
      {"0x100000000:dword:1", std::nullopt},
      {"0x80001800:dword:x", std::nullopt},
      {"0x80001800:dword:1:x", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParsePatchLine(c.line), c.entry) << c.line;
}

TEST(PatchSections, KeepNamesOrderAndEnabledStates)
{
  // $A is listed as both enabled and disabled and ends up disabled. $C, the last name and without
  // lines, yields no patch, though the equally empty $A does.
  const IniDocument global = Ini("[OnFrame]\n$A\n$B\n0x80001800:dword:1 # note\n$C\n"
                                 "[OnFrame_Enabled]\n$B\n$A\n[OnFrame_Disabled]\n$A\n");
  const IniDocument local = Ini("[OnFrame]\n$D\n0x80001804=byte:2\n[OnFrame_Disabled]\n$B\n");
  std::vector<Patch> patches;
  LoadPatchSection("OnFrame", patches, global, local);
  ASSERT_EQ(patches.size(), 3u);
  EXPECT_EQ(patches[0].name, "A");
  EXPECT_TRUE(patches[0].entries.empty());
  EXPECT_FALSE(patches[0].enabled);
  EXPECT_EQ(patches[1].name, "B");
  EXPECT_EQ(patches[1].entries.size(), 1u);
  // The local file switches B off, but the default from the global file stays on record.
  EXPECT_TRUE(!patches[1].enabled && patches[1].default_enabled);
  EXPECT_EQ(patches[2].name, "D");
  EXPECT_TRUE(patches[2].user_defined);
  EXPECT_EQ(patches[2].entries[0], (PatchEntry{PatchType::Patch8Bit, 0x8000'1804, 2}));
}

class PatchWrites : public Support::ProcessorTest
{
protected:
  PatchWrites()
  {
    // A caller's frame whose saved link register points at code.
    state.gpr[1] = DATA + 0x100;
    // The word at the stack pointer is the back chain to the caller's frame at DATA + 0x200, and
    // the word 4 bytes into that frame is the saved link register.
    Write(DATA + 0x100, DATA + 0x200);
    Write(DATA + 0x204, CODE);
    machine.LoadCode(CODE, {Support::BLR});
  }
  ~PatchWrites() override { debug.ClearPatches(machine.GetGuard()); }

  bool ApplyOnCPUThread()
  {
    bool applied = false;
    machine.OnCPUThread([&] { applied = ApplyFramePatches(system); });
    return applied;
  }

  PPCDebugInterface& debug = power_pc.GetDebugInterface();
};

TEST_F(PatchWrites, WriteTheirWidthWhileTheComparandMatches)
{
  using enum PatchType;
  // The second comparand, 0x10002, is cut to 16 bits and so matches the 0x0002 in memory. The
  // third expects 1 where memory holds 0, so its write is skipped.
  const Patch patch{.name = "P",
                    .entries = {{Patch8Bit, DATA, 0x1FF},
                                {Patch16Bit, DATA + 4, 7, 0x1'0002, true},
                                {Patch32Bit, DATA + 8, 9, 1, true}},
                    .enabled = true};
  Write(DATA + 4, 0x0002'0000);
  ApplyPatches(machine.GetGuard(), {patch});
  EXPECT_EQ(Read(DATA), 0xFF00'0000u);
  EXPECT_EQ(Read(DATA + 4), 0x0007'0000u);
  EXPECT_EQ(Read(DATA + 8), 0u);

  Patch disabled = patch;
  disabled.enabled = false;
  Write(DATA, 0);
  ApplyPatches(machine.GetGuard(), {disabled});
  EXPECT_EQ(Read(DATA), 0u);
}

TEST_F(PatchWrites, FramePatchesWaitForTranslationAndAPlausibleStack)
{
  debug.SetFramePatch(machine.GetGuard(), DATA + 0x20, 5u);
  EXPECT_TRUE(ApplyOnCPUThread());
  EXPECT_EQ(Read(DATA + 0x20), 5u);

  Write(DATA + 0x20, 0);
  // Bit 0x10 of the MSR turns on data address translation.
  SetMSR(boot_msr & ~0x10u);
  EXPECT_FALSE(ApplyOnCPUThread());
  SetMSR(boot_msr);
  Write(DATA + 0x204, 0);
  EXPECT_FALSE(ApplyOnCPUThread());
  Write(DATA + 0x204, CODE);
  // The stack grows down, so a back chain must lead upwards, and DATA lies below the stack
  // pointer.
  Write(DATA + 0x100, DATA);
  EXPECT_FALSE(ApplyOnCPUThread());
  EXPECT_EQ(Read(DATA + 0x20), 0u);
}

TEST_F(PatchWrites, AnIndexRegisteredTwiceIsRemovedAtOnceAndTheOthersMoveUp)
{
  debug.SetFramePatch(machine.GetGuard(), DATA + 0x30, 1u);
  debug.SetFramePatch(machine.GetGuard(), DATA + 0x34, 2u);
  // SetFramePatch has registered index 0 already, so this is the duplicate. Removing patch 0 moves
  // the patch for DATA + 0x34 down to index 0, and it must still be reapplied.
  AddFramePatchIndex(0);
  debug.RemovePatch(machine.GetGuard(), 0);
  Write(DATA + 0x30, 0);
  Write(DATA + 0x34, 0);
  ReapplyFramePatches(machine.GetGuard());
  EXPECT_EQ(Read(DATA + 0x30), 0u);
  EXPECT_EQ(Read(DATA + 0x34), 2u);
}
}  // namespace

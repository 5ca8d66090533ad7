/*
 * Parses, loads and runs Action Replay codes on an interpreted processor and checks guest memory,
 * alerts and logs. Line builds the first word of a code line from its bit fields, and Run sends a
 * list of lines through ApplyCodes and RunActiveCodes. The active and the synced lists outlive a
 * single test, so the tests that fill them empty them again at the end.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/IniDocument.h"
#include "Core/Cheats/ActionReplay.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/Processor.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
using Support::AlertCapture;
using Support::LogCapture;
using namespace ActionReplay;
using PowerPC::MMU;
using Support::DATA;

IniDocument Ini(std::string_view text)
{
  const Support::ScratchFolder folder;
  IniDocument ini;
  EXPECT_TRUE(ini.Load(folder.Write("game.ini", text)));
  return ini;
}

// The first word of a line that acts at `address`.
constexpr u32 Line(u32 subtype, u32 type, u32 size, u32 address)
{
  // Subtype takes bits 30 and 31, type bits 27 to 29, size bits 25 and 26, and the address the low
  // 25. Line(2, 0, 3, 0x8000'1000) gives 0x8000'0000 | 0x0600'0000 | 0x1000, which is 0x8600'1000.
  return subtype << 30 | type << 27 | size << 25 | (address & 0x01FF'FFFF);
}

TEST(ActionReplayLines, AreTwoWordsOfEightDigitsOrThreeGroupsOfText)
{
  EXPECT_EQ(std::get<AREntry>(ParseCodeLine("0400ABCD 0000FFFF")), (AREntry{0x0400'ABCD, 0xFFFF}));
  // The 0x prefix counts towards the eight characters, leaving six digits.
  EXPECT_EQ(std::get<AREntry>(ParseCodeLine("0x123456 00000001")), (AREntry{0x12'3456, 1}));
  EXPECT_EQ(std::get<std::string>(ParseCodeLine("ABCD-EFGH-12345")), "ABCDEFGH12345");
  for (const char* invalid :
       {"0400ABCD  0000FFFF", "0400ABC 0000FFFF", "0400ABCD 0000FFFF 1", "ABCD-EFGH-1234", "x"})
  {
    EXPECT_TRUE(std::holds_alternative<InvalidLine>(ParseCodeLine(invalid))) << invalid;
  }
}

TEST(ActionReplayLoading, ReadsCodesFlagsAndInvalidLines)
{
  const AlertCapture alerts;
  const IniDocument global = Ini("[ActionReplay]\n"
                                 "04000000 00000001\n"
                                 "$One\n04000000 00000002 # note\n"
                                 "$Empty\n"
                                 "$Two\nnot a line\n04000004 00000003\n"
                                 "[ActionReplay_Enabled]\n$One\n$Two\n");
  const IniDocument local = Ini("[ActionReplay]\n$Three\n04000008 00000004\n"
                                "[ActionReplay_Disabled]\n$Two\n");
  // Global codes come first, then local ones. Lines ahead of any name form a code with an empty
  // name, and "Empty" is dropped because it has no lines, which leaves four.
  const std::vector<ARCode> codes = LoadCodes(global, local);
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes[0].name, "");
  EXPECT_EQ(codes[1].name, "One");
  EXPECT_EQ(codes[1].ops, (std::vector<AREntry>{{0x0400'0000, 2}}));
  EXPECT_EQ(codes[2].name, "Two");
  // default_enabled follows the global file alone, while enabled also takes the local file into
  // account: Two is on by default and switched off locally.
  EXPECT_TRUE(codes[1].enabled && codes[1].default_enabled && !codes[1].user_defined);
  EXPECT_TRUE(!codes[2].enabled && codes[2].default_enabled);
  EXPECT_TRUE(codes[3].user_defined && !codes[3].enabled);
  EXPECT_EQ(alerts.Texts(),
            std::vector<std::string>{"Action Replay Error: invalid AR code line: not a line"});
}

class ActionReplayEngine : public Support::ProcessorTest
{
protected:
  ActionReplayEngine() : ProcessorTest("interpreter", {"Main.Core.EnableCheats=True"}) {}
  ~ActionReplayEngine() override { ApplyCodes({}); }

  // Runs the code once through the active list, and says whether it stayed there.
  bool Run(std::vector<AREntry> ops)
  {
    // A code that fails is removed from the active list during the pass, so a count of 1
    // afterwards means that it ran to its end.
    const ARCode code{.name = "Test", .ops = std::move(ops), .enabled = true};
    ApplyCodes({&code, 1});
    RunActiveCodes(machine.GetGuard());
    return CountActiveCodes() == 1;
  }

  u8 Byte(u32 address) const { return MMU::HostReadU8(machine.GetGuard(), address); }
  u16 Half(u32 address) const { return MMU::HostReadU16(machine.GetGuard(), address); }
};

TEST_F(ActionReplayEngine, WritesFillsAddsAndFollowsPointers)
{
  // The bits above the data hold a repeat count or an offset. 0x0001'00AB writes 0xAB 0x100 times
  // more after the first, up to DATA + 0x100. Through the pointer, 0x0000'0455 writes 0x55 at
  // offset 4, and 0x0003'BEEF counts its offset in halves, 3 * 2 = 6.
  Write(DATA + 0x180, DATA + 0x200);
  Write(DATA + 0x300, 0x3F80'0000);
  Write(DATA + 0x304, 0xFFFF'FFFF);
  EXPECT_TRUE(Run({
      {Line(0, 0, 0, DATA), 0x0001'00AB},
      {Line(0, 0, 1, DATA + 0x120), 0x0002'1234},
      {Line(1, 0, 0, DATA + 0x180), 0x0000'0455},
      {Line(1, 0, 1, DATA + 0x180), 0x0003'BEEF},
      {Line(2, 0, 3, DATA + 0x300), 2},
      {Line(2, 0, 2, DATA + 0x304), 3},
  }));
  for (u32 i = 0; i <= 0x100; ++i)
    ASSERT_EQ(Byte(DATA + i), 0xAB) << i;
  EXPECT_EQ(Byte(DATA + 0x101), 0);
  EXPECT_EQ(Read(DATA + 0x120), 0x1234'1234u);
  EXPECT_EQ(Half(DATA + 0x124), 0x1234);
  EXPECT_EQ(Byte(DATA + 0x204), 0x55);
  EXPECT_EQ(Half(DATA + 0x206), 0xBEEF);
  // 1.0 plus the increment taken as an integer.
  EXPECT_EQ(Read(DATA + 0x300), 0x4040'0000u);
  // 0xFFFF'FFFF + 3 wraps round to 2.
  EXPECT_EQ(Read(DATA + 0x304), 2u);
}

TEST_F(ActionReplayEngine, ConditionsSkipWhatTheirSubtypeSays)
{
  struct Case
  {
    const char* name;
    u32 condition;
    bool writes_next;
    bool writes_later;
  };
  // The byte at DATA is 0xFF and the word 0xFF00'0000. The second case asks whether that byte is
  // less than 1; it fails because the byte counts as 255, where -1 would have held.
  Write(DATA, 0xFF00'0000);
  // A zero first word with 0x4000'0000 after it ends a skip of subtype 2. Subtype 1 skips the
  // first write and this line, and subtype 3 skips the last write too.
  const u32 skip_end = 0;
  const Case cases[] = {
      {"equal byte holds", Line(0, 1, 0, DATA), true, true},
      {"signed byte 0xFF is 255", Line(0, 3, 0, DATA), false, true},
      {"unsigned greater fails, two lines", Line(1, 6, 2, DATA), false, true},
      {"and holds", Line(0, 7, 2, DATA), true, true},
      {"not equal fails to the zero line", Line(2, 2, 0, DATA), false, true},
      {"all lines", Line(3, 2, 0, DATA), false, false},
  };
  // Second words of the condition lines, matched to the cases by index.
  const u32 values[] = {0xFF, 0x01, 0xFF00'0001, 0x8000'0000, 0xFF, 0xFF};
  for (size_t i = 0; i < std::size(cases); ++i)
  {
    Write(DATA + 0x10, 0);
    Write(DATA + 0x14, 0);
    EXPECT_TRUE(Run({{cases[i].condition, values[i]},
                     {Line(0, 0, 2, DATA + 0x10), 1},
                     {skip_end, 0x4000'0000},
                     {Line(0, 0, 2, DATA + 0x14), 1}}))
        << cases[i].name;
    EXPECT_EQ(Read(DATA + 0x10), u32(cases[i].writes_next)) << cases[i].name;
    EXPECT_EQ(Read(DATA + 0x14), u32(cases[i].writes_later)) << cases[i].name;
  }
}

TEST_F(ActionReplayEngine, FillsAndSlidesAndCopies)
{
  // Four halves from DATA + 0x40 downwards by two, the value growing by 0x10.
  EXPECT_TRUE(Run({{0, 0x8200'0000 | ((DATA + 0x40) & 0x01FF'FFFF)}, {0x1000, 0x1004'FFFF}}));
  // 0x1004'FFFF holds a value step of 0x10, a count of 4 and an address step of 0xFFFF, or -1,
  // counted in halves. The last half written is 0x1030 at 0x3A, and 0x38 stays clear.
  EXPECT_EQ(Half(DATA + 0x40), 0x1000);
  EXPECT_EQ(Half(DATA + 0x3E), 0x1010);
  EXPECT_EQ(Half(DATA + 0x3A), 0x1030);
  EXPECT_EQ(Half(DATA + 0x38), 0);

  // A count of zero writes nothing, not even the first byte.
  EXPECT_TRUE(Run({{0, 0x8000'0000 | ((DATA + 0x60) & 0x01FF'FFFF)}, {0x77, 0}}));
  EXPECT_EQ(Byte(DATA + 0x60), 0);

  Write(DATA + 0x80, 0x0102'0304);
  Write(DATA + 0x84, 0x0506'0708);
  EXPECT_TRUE(Run({{0, 0x8600'0000 | (DATA + 0xA0)}, {Line(0, 0, 0, DATA + 0x80), 0x7F05}}));
  // The low byte of 0x7F05 is the length, so five bytes arrive and the three after them stay zero.
  EXPECT_EQ(Read(DATA + 0xA0), 0x0102'0304u);
  EXPECT_EQ(Read(DATA + 0xA4), 0x0500'0000u);

  // With 0x0100 in the upper half of the last word, both addresses are those of pointers: two
  // bytes go from DATA + 0x80 to DATA + 0xD0.
  Write(DATA + 0xC0, DATA + 0xD0);
  Write(DATA + 0xC4, DATA + 0x80);
  EXPECT_TRUE(Run({{0, 0x8600'0000 | (DATA + 0xC0)}, {Line(0, 0, 0, DATA + 0xC4), 0x0100'0002}}));
  EXPECT_EQ(Half(DATA + 0xD0), 0x0102);
}

TEST_F(ActionReplayEngine, ACodeThatFailsKeepsWhatItDidAndLeavesTheList)
{
  struct Case
  {
    AREntry failing_line;
    // Further lines that belong to the failing one; a memory copy takes its source and length from
    // the next line.
    std::vector<AREntry> more;
    const char* alert;
  };
  // The top three bits of the second word choose the zero code: 0x6000'0000 gives 3 and
  // 0xA000'0000 gives 5.
  const Case cases[] = {
      {{0x2100, 0}, {}, "does not support codes that modify Action Replay itself"},
      {{0, 0x6000'0000}, {}, "Zero 3 code not supported"},
      {{0, 0xA000'0000}, {}, "Zero code unknown to Corvane: 00000005"},
      {{Line(3, 0, 2, DATA), 0}, {}, "Master codes are not needed"},
      {{0, 0x8600'0000}, {{0, 0x0001'0000}}, "Invalid value (00010000) in Memory Copy (Test)"},
  };
  for (const Case& c : cases)
  {
    const AlertCapture alerts;
    Write(DATA, 0);
    Write(DATA + 4, 0);
    // One write stands before the failing line and one after it, so memory shows that the first
    // was kept and the second never reached.
    std::vector<AREntry> ops = {{Line(0, 0, 2, DATA), 1}, c.failing_line};
    ops.insert(ops.end(), c.more.begin(), c.more.end());
    ops.push_back({Line(0, 0, 2, DATA + 4), 1});
    EXPECT_FALSE(Run(ops)) << c.alert;
    EXPECT_EQ(Read(DATA), 1u) << c.alert;
    EXPECT_EQ(Read(DATA + 4), 0u) << c.alert;
    EXPECT_EQ(alerts.Count(c.alert), 1u) << c.alert << testing::PrintToString(alerts.Texts());
  }
}

TEST_F(ActionReplayEngine, LogsOnlyTheFirstPassAfterCodesAreApplied)
{
  const LogCapture log(Common::Log::LogType::ActionReplay);
  const ARCode code{.name = "Logged", .ops = {{Line(0, 0, 2, DATA), 5}}, .enabled = true};
  ApplyCodes({&code, 1});
  RunActiveCodes(machine.GetGuard());
  const size_t first = log.Count();
  EXPECT_EQ(log.Count("Code Name: Logged"), 1u);
  RunActiveCodes(machine.GetGuard());
  EXPECT_EQ(log.Count(), first);
}

TEST(ActionReplayWithoutCheats, NoCodeIsActiveAndThePreviousTitlesCodesAreGone)
{
  const ARCode code{.name = "Old", .ops = {{Line(0, 0, 2, DATA), 5}}, .enabled = true};
  const Support::Processor cpu("interpreter");
  // Codes that a title left behind, as synced ones are activated whatever the setting.
  SetSyncedCodes({&code, 1});
  ActivateSyncedCodes();
  // Applying an empty list with cheats off must still clear what the synced codes left active.
  ApplyCodes({});
  EXPECT_TRUE(ApplyCodesAndReturnActive({}).empty());
  EXPECT_TRUE(ApplyCodesAndReturnActive({&code, 1}).empty());
  RunActiveCodes(cpu.machine.GetGuard());
  EXPECT_EQ(cpu.Read(DATA), 0u);
  EXPECT_EQ(CountActiveCodes(), 0u);
  SetSyncedCodes({});
}

TEST(ActionReplaySync, ActivatesTheSyncedCodesWhateverTheirState)
{
  const Support::Processor cpu("interpreter", {"Main.Core.EnableCheats=True"});
  ARCode on{.name = "On", .ops = {{Line(0, 0, 2, DATA), 1}}, .enabled = true};
  ARCode off = on;
  off.enabled = false;
  const std::vector<ARCode> codes = {on, off};
  SetSyncedCodes(codes);
  ActivateSyncedCodes();
  // Two codes were synced, and only one of them was enabled.
  EXPECT_EQ(CountActiveCodes(), 1u);
  EXPECT_EQ(ApplyCodesAndReturnActive(codes), std::vector<ARCode>{on});
  ApplyCodes({});
  SetSyncedCodes({});
}
}  // namespace

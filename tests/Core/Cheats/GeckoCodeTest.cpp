/*
 * Loads Gecko codes from settings and checks how the code handler is put into guest memory and
 * entered. FakeHandler makes a handler file whose words can be recognised, and CodeOfLines makes
 * codes whose words tell their length and line. A handler test first chooses the file with
 * UseHandler, then calls SetActiveCodes and RunCodeHandler, and finally reads memory and
 * registers. The handler path and the installed state are shared, so the GeckoHandler fixture
 * resets both.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/IniDocument.h"
#include "Core/Cheats/GeckoCode.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/Processor.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include <bit>
#include <cstring>

namespace
{
using Support::LogCapture;
using namespace Gecko;
using Code = GeckoCode::Code;
using PowerPC::MMU;

IniDocument Ini(std::string_view text)
{
  const Support::ScratchFolder folder;
  IniDocument ini;
  EXPECT_TRUE(ini.Load(folder.Write("game.ini", text)));
  return ini;
}

TEST(GeckoLoading, ReadsNamesCreatorsNotesAndLines)
{
  const IniDocument global = Ini("[Gecko]\n"
                                 "04000000 00000001\n"
                                 "$Infinite Health [someone] more\n"
                                 "*Keeps the bar full\n"
                                 "04001234 0000FFFF\n"
                                 "# not a line\n"
                                 "04001238 XXXXXXXX\n"
                                 "0400123C  5\n"
                                 "+$On\n"
                                 "+Off\n"
                                 "[Gecko_Disabled]\n$On\n");
  const IniDocument local = Ini("[Gecko]\n$Mine\n[Gecko_Enabled]\n$On\n$Mine\n");
  const std::vector<GeckoCode> codes = LoadCodes(global, local);
  // The line ahead of any name is dropped here, so Infinite Health comes first.
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes[0].name, "Infinite Health");
  EXPECT_EQ(codes[0].creator, "someone");
  EXPECT_EQ(codes[0].notes, std::vector<std::string>{"Keeps the bar full"});
  // Lines that do not parse stay in the code with their text. An unreadable word zeroes the whole
  // line, while the doubled space leaves an empty second word that counts as 0.
  EXPECT_EQ(codes[0].codes, (std::vector<Code>{{0x0400'1234, 0xFFFF, "04001234 0000FFFF"},
                                               {0, 0, "04001238 XXXXXXXX"},
                                               {0x0400'123C, 0, "0400123C  5"}}));
  EXPECT_EQ(codes[1].name, "On");
  // The plus sign switches On on, the global disabled list turns that off as the default, and the
  // local enabled list has the last word.
  EXPECT_TRUE(codes[1].enabled && !codes[1].default_enabled);
  // After a plus sign one more character is dropped as if it were the dollar sign, so "+Off"
  // becomes "ff".
  EXPECT_EQ(codes[2].name, "ff");
  EXPECT_TRUE(codes[2].enabled && codes[2].default_enabled);
  EXPECT_TRUE(codes[3].user_defined && codes[3].enabled && codes[3].codes.empty());
}

// A stand-in for the handler: every word is its own offset, but for the one that loads the Wii's
// register base.
std::string FakeHandler(u32 size)
{
  std::string bytes(size, '\0');
  for (u32 offset = 0; offset + 4 <= size; offset += 4)
  {
    // Swapped so that a little-endian host stores the word in the guest's big-endian order.
    const u32 word = std::byteswap(offset == 0x40 ? 0x3F00'CD00u : offset);
    std::memcpy(bytes.data() + offset, &word, 4);
  }
  return bytes;
}

GeckoCode CodeOfLines(std::string name, u32 lines)
{
  GeckoCode code{.name = std::move(name), .enabled = true};
  // The second word is the number of lines times 0x100 plus the index, so a code of two lines
  // holds 0x200 and 0x201.
  for (u32 i = 0; i < lines; ++i)
    code.codes.push_back({0x0400'0000 + 4 * i, lines * 0x100 + i, ""});
  return code;
}

class GeckoHandler : public Support::ProcessorTest
{
protected:
  GeckoHandler() : ProcessorTest("interpreter", {"Main.Core.EnableCheats=True"})
  {
    state.gpr[1] = 0x817F'FF24;
    state.pc = state.npc = Support::CODE;
  }
  ~GeckoHandler() override
  {
    Shutdown();
    SetHandlerPath(std::nullopt);
  }

  void UseHandler(u32 size)
  {
    SetHandlerPath(m_folder.Write("codehandler.bin", FakeHandler(size)));
  }
  bool Diverted() const { return state.pc == ENTRY_POINT; }

  Support::ScratchFolder m_folder;
};

TEST_F(GeckoHandler, InstallsItsListAndDivertsTheProcessorWithAFrame)
{
  constexpr u32 SIZE = 0x400;
  UseHandler(SIZE);
  const std::vector<GeckoCode> codes = {CodeOfLines("A", 2), CodeOfLines("B", 1)};
  SetActiveCodes(codes);
  state.LR() = 0x8000'4444;
  state.cr.Set(0x1234'5678);
  state.ps[13] = {13, 130};
  RunCodeHandler(machine.GetGuard());

  EXPECT_EQ(Read(INSTALLER_BASE_ADDRESS), 0xD01F'1BADu);
  EXPECT_EQ(MMU::HostReadU8(machine.GetGuard(), INSTALLER_BASE_ADDRESS + 7), 1);
  EXPECT_EQ(Read(INSTALLER_BASE_ADDRESS + 0x40), 0x3F00'CC00u);
  EXPECT_EQ(Read(INSTALLER_BASE_ADDRESS + 0x44), 0x44u);
  const u32 list = INSTALLER_BASE_ADDRESS + SIZE;
  // These two words replace the last eight bytes of the handler, directly in front of the list.
  EXPECT_EQ(Read(list - 8), 0x00D0'C0DEu);
  EXPECT_EQ(Read(list - 4), 0x00D0'C0DEu);
  const u32 expected[] = {0x0400'0000, 0x200, 0x0400'0004, 0x201,
                          0x0400'0000, 0x100, 0xF000'0000, 0};
  for (u32 i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(Read(list + 4 * i), expected[i]) << i;
  EXPECT_EQ(Read(RETURN_ADDRESS), 0u);

  // 0x204 bytes below the stack pointer that the fixture set, and a multiple of 16, which that
  // pointer was not.
  constexpr u32 FRAME = 0x817F'FD20;
  EXPECT_TRUE(Diverted());
  EXPECT_EQ(state.npc, ENTRY_POINT);
  EXPECT_EQ(state.LR(), RETURN_ADDRESS);
  EXPECT_EQ(state.gpr[1], FRAME);
  EXPECT_EQ(Read(FRAME), FRAME + 8);
  EXPECT_EQ(Read(FRAME + 8), 0x817F'FF24u);
  EXPECT_EQ(Read(FRAME + 12), Support::CODE);
  EXPECT_EQ(Read(FRAME + 16), 0x8000'4444u);
  EXPECT_EQ(Read(FRAME + 20), 0x1234'5678u);
  // Each register pair takes 16 bytes from offset 24 on, so pair 13 starts at 24 + 208 = 232. The
  // 4 added reaches the low word of the big-endian 64-bit value.
  EXPECT_EQ(Read(FRAME + 24 + 16 * 13 + 4), 13u);
  EXPECT_EQ(Read(FRAME + 32 + 16 * 13 + 4), 130u);
  EXPECT_EQ(CountActiveCodes(), 2u);
}

TEST_F(GeckoHandler, LeavesOutTheCodesThatDoNotFit)
{
  LogCapture log(Common::Log::LogType::ActionReplay);
  // Room for sixteen lines.
  UseHandler(MAX_HANDLER_SIZE - 16 * 8);
  // "three" takes 24 of the 128 bytes and leaves 104, too few for the 500 * 8 = 4000 of "many".
  // That code is passed over whole and "two" still gets in, making 40 bytes.
  const std::vector<GeckoCode> codes = {CodeOfLines("three", 3), CodeOfLines("many", 500),
                                        CodeOfLines("two", 2)};
  SetActiveCodes(codes);
  RunCodeHandler(machine.GetGuard());
  const u32 list = INSTALLER_BASE_ADDRESS + MAX_HANDLER_SIZE - 16 * 8;
  EXPECT_EQ(Read(list + 3 * 8 + 4), 0x200u);
  EXPECT_EQ(Read(list + 5 * 8), 0xF000'0000u);
  EXPECT_EQ(log.Count("Could not write: \"many\". Need 4000 bytes, only 104 remain."), 1u);
  EXPECT_EQ(log.Count("GeckoCodes: Using 40 of 128 bytes"), 1u);

  log.Clear();
  UseHandler(MAX_HANDLER_SIZE);
  SetActiveCodes(codes);
  RunCodeHandler(machine.GetGuard());
  // With no room at all the closing line is still written, at CODE_LIST_END, so it is not counted
  // in the bytes available.
  EXPECT_EQ(Read(CODE_LIST_END), 0xF000'0000u);
  EXPECT_EQ(log.Count("Too many GeckoCodes!"), 3u);
  EXPECT_EQ(log.Count("GeckoCodes: Using 0 of 0 bytes"), 1u);
}

TEST_F(GeckoHandler, AFileItCannotUseFailsOnceAndIsNotTriedAgain)
{
  struct Case
  {
    // No value stands for a file that does not exist, as opposed to an empty one of size 0.
    std::optional<u32> size;
    const char* error;
  };
  const Case cases[] = {
      {std::nullopt, "Could not enable cheats because codehandler.bin was missing."},
      {MAX_HANDLER_SIZE + 1, "codehandler.bin is too big. The file may be corrupt."},
      {0, "codehandler.bin is too small (0 bytes)"},
      {MIN_HANDLER_SIZE - 1, "codehandler.bin is too small (179 bytes)"},
  };
  const GeckoCode code = CodeOfLines("one", 1);
  for (const Case& c : cases)
  {
    const LogCapture log(Common::Log::LogType::ActionReplay);
    if (c.size)
      UseHandler(*c.size);
    else
      SetHandlerPath(m_folder.Path("missing.bin"));
    SetActiveCodes({&code, 1});
    RunCodeHandler(machine.GetGuard());
    // The second run must not try the file again, which keeps the count of log entries at 1.
    RunCodeHandler(machine.GetGuard());
    EXPECT_FALSE(Diverted()) << c.error;
    EXPECT_EQ(log.Count(c.error), 1u) << c.error << testing::PrintToString(log.Texts());
  }

  // Codes set anew try again.
  UseHandler(MIN_HANDLER_SIZE);
  SetActiveCodes({&code, 1});
  RunCodeHandler(machine.GetGuard());
  EXPECT_TRUE(Diverted());
}

TEST_F(GeckoHandler, WithoutCodesOrCheatsNothingIsInstalled)
{
  UseHandler(0x400);
  SetActiveCodes({});
  RunCodeHandler(machine.GetGuard());
  EXPECT_FALSE(Diverted());
  // The first word that an installation writes must be absent.
  EXPECT_NE(Read(INSTALLER_BASE_ADDRESS), 0xD01F'1BADu);
}

TEST(GeckoWithoutCheats, NoCodeIsActive)
{
  const Support::Processor cpu("interpreter");
  const GeckoCode code = CodeOfLines("one", 1);
  // The code itself is enabled, so it is the cheats setting, left at its default here, that keeps
  // it out.
  EXPECT_TRUE(SetActiveCodesAndReturn({&code, 1}).empty());
  EXPECT_EQ(CountActiveCodes(), 0u);
}
}  // namespace

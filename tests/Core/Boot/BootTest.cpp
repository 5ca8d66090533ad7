/*
 * Runs guest programs as separate processes and judges them by exit code, output or error text.
 * The booting tests start one program from several containers and compare what it prints; the
 * refusal tests write damaged copies to a scratch folder and look for the reason given. GuestFile
 * supplies the good bytes, Patched a changed copy, and WordAt the sizes and offsets stored in
 * them. The last tests settle when an exit code is the program's and when the runner's.
 */
#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/Swap.h"
#include "Core/Boot/ExecutableReader.h"
#include "Support/BuildPaths.h"
#include "Support/GuestRun.h"
#include "Support/ScratchFolder.h"

namespace
{
// Exit codes of the runner itself, as against those a program chooses, such as the 42 of
// failure.dol.
constexpr int TIMED_OUT = 124;
constexpr int FAILED = 125;

std::vector<u8> GuestFile(std::string_view name)
{
  std::string bytes;
  EXPECT_TRUE(File::ReadFileToString(Support::GuestPath(name), bytes));
  return {bytes.begin(), bytes.end()};
}

// Takes the file by value, so one good file can yield many damaged copies. The word is stored
// big-endian, and at() checks only its first byte, so the offset must leave room for four.
std::vector<u8> Patched(std::vector<u8> file, size_t offset, u32 value)
{
  Common::WriteBigEndian<u32>(&file.at(offset), value);
  return file;
}

u32 WordAt(const std::vector<u8>& file, size_t offset)
{
  return Common::ReadBigEndian<u32>(&file.at(offset));
}

using Booting = Support::OnEveryCore;
INSTANTIATE_ON_EVERY_CORE(Booting);

TEST_P(Booting, EveryKindOfProgramFindsTheStateThatTheBootROMLeaves)
{
  const std::vector<u8> disc = GuestFile("boot_state.iso");
  const Support::ScratchFolder game;
  game.Write("sys/boot.bin", std::span(disc).first(0x440));
  game.Write("sys/bi2.bin", std::span(disc).subspan(0x440, 0x2000));
  // The word at 0x2454 lies 0x14 into the apploader and gives its size without the 0x20 bytes of
  // header in front; a word of 0x100 would mean 0x120 bytes here.
  game.Write("sys/apploader.img", std::span(disc).subspan(0x2440, 0x20 + WordAt(disc, 0x2454)));
  game.Write("sys/main.dol", GuestFile("boot_state.dol"));
  game.Write("files/readme.txt", "a file");

  const std::string no_disc = "game 00000000, TV mode 0, cover 1, 60 seconds\nexit 0\n";
  const std::string pal_disc = "game 47425350, TV mode 1, cover 0, 60 seconds\nexit 0\n";
  // The DOL reports no disc when started by itself, but the same bytes at sys/main.dol of an
  // extracted folder must report that folder's disc.
  const std::pair<std::string, std::string> cases[] = {
      {"boot_state.dol", no_disc},  {"boot_state.elf", no_disc},
      {"boot_state.iso", pal_disc}, {game.Path("sys/main.dol"), pal_disc},
      {game.Path(), pal_disc},
  };
  const std::string module = Support::GetModuleFor(GetCore(), "boot_state.dol");
  for (const auto& [program, output] : cases)
  {
    // In Unix time 946684860 is 60 seconds past the start of the year 2000, which gives the 60
    // seconds in both expected outputs.
    std::vector<std::string> options = {"--set", "Main.Core.FallbackRegion=1", "--set",
                                        "Main.Core.CustomRTCValue=946684860"};
    // The DOL's module is lent only to programs for which the lookup finds none; if the DOL has
    // none either, the option is left out.
    if (!module.empty() && Support::GetModuleFor(GetCore(), program).empty())
      options.insert(options.end(), {"--module", module});
    const Support::ProcessResult result = RunGuest(program, options);
    EXPECT_TRUE(Passed(result)) << program;
    EXPECT_EQ(result.output, output) << program;
  }
}

TEST_P(Booting, TheVideoThreadAndTheDefaultDiscAreThereWhenAskedFor)
{
  // Without a disc this DOL prints cover 1, so cover 0 shows that the default disc is in. No clock
  // value is set, so the seconds are left uncompared.
  const Support::ProcessResult result =
      RunGuest("boot_state.dol", {"--set", "Main.Core.CPUThread=True", "--set",
                                  "Main.Core.DefaultISO=" + Support::GuestPath("disc_drive.iso")});
  EXPECT_TRUE(Passed(result));
  EXPECT_PRED_FORMAT2(testing::IsSubstring, "game 47444445", result.output);
  EXPECT_PRED_FORMAT2(testing::IsSubstring, "cover 0", result.output);
}

TEST(ElfSymbols, AreReadFromASoundTableOnly)
{
  using Symbol = ExecutableReader::Symbol;
  const std::vector<u8> file = GuestFile("boot_state.elf");
  const ElfReader elf(file);
  const std::vector<Symbol> symbols = elf.ReadSymbols();
  const auto start = std::ranges::find(symbols, "_start", &Symbol::name);
  const auto word = std::ranges::find(symbols, "s_word", &Symbol::name);
  ASSERT_TRUE(start != symbols.end() && word != symbols.end());
  EXPECT_TRUE(start->is_function && start->address == elf.GetEntryPoint());
  EXPECT_TRUE(!word->is_function && word->size == 4);

  // Offset 0x20 of a 32-bit ELF header says where the section headers start. Eight bytes before
  // the end there is no room for even one 40-byte entry, and the reader must return no symbols.
  EXPECT_TRUE(ElfReader(Patched(file, 0x20, u32(file.size() - 8))).ReadSymbols().empty());
}

TEST(DamagedPrograms, AreRefusedWithAReason)
{
  const std::vector<u8> dol = GuestFile("boot_state.dol");
  const std::vector<u8> elf = GuestFile("boot_state.elf");
  const std::vector<u8> disc = GuestFile("boot_state.iso");
  // Offset 0x1C says where the program headers start. In each of them 0x14 is the size in memory,
  // so the 4 written there below makes the segment smaller than its bytes in the file.
  const size_t first_segment = WordAt(elf, 0x1C);

  // In the DOL rows, 0xFFFF'FFF0 plus a section size of 0x10 or more wraps round in 32 bits to a
  // small number, which a check of the plain sum would accept. 0x817F'FFE0 leaves 32 bytes before
  // the end of RAM at 0x8180'0000.
  const struct
  {
    const char* name;
    std::vector<u8> file;
    const char* reason;
  } cases[] = {
      {"short.dol", {dol.begin(), dol.begin() + 0xFF}, "short.dol is shorter than a DOL header"},
      {"offset wraps.dol", Patched(dol, 0, 0xFFFF'FFF0), "has section 0 beyond its end"},
      {"entry astray.dol", Patched(dol, 0xE0, 0x7000'0000), "entry point 0x70000000 outside"},
      {"data beyond RAM.dol", Patched(dol, 0x64, 0x817F'FFE0), "does not fit"},
      {"other machine.elf", Patched(elf, 0x10, 0x0002'003E), "Could not recognize file"},
      {"table beyond the file.elf", Patched(elf, 0x1C, 0xFFFF'FFF0), "Could not recognize file"},
      {"more file than memory.elf", Patched(elf, first_segment + 0x14, 4), "Could not recognize"},
      {"text.iso", {'n', 'o'}, "Could not recognize file"},
      {"huge loader.iso", Patched(disc, 0x2454, 0xFFFF'FFFF), "is damaged"},
      {"loader entry astray.iso", Patched(disc, 0x2450, 0x1234'5678), "is damaged"},
      {"executable beyond the image.iso", Patched(disc, 0x420, 0x5000'0000), "is damaged"},
  };

  const Support::ScratchFolder folder;
  for (const auto& damaged : cases)
  {
    const Support::ProcessResult result =
        Support::RunGuest(folder.Write(damaged.name, damaged.file), "interpreter");
    EXPECT_EQ(result.exit_code, FAILED) << damaged.name;
    EXPECT_PRED_FORMAT2(testing::IsSubstring, damaged.reason, result.errors) << damaged.name;
  }
}

TEST(GuestRun, WritesTheLastPictureOrSaysThatThereIsNone)
{
  const Support::ScratchFolder folder;
  const std::vector<std::string> options = {"--frames", "3", "--png", folder.Path("last.png")};
  EXPECT_TRUE(Support::Passed(Support::RunGuest("idle.dol", "cached", options)));
  EXPECT_TRUE(folder.Read("last.png").starts_with("\x89PNG"));
  EXPECT_EQ(Support::RunGuest("disc_busy.iso", "cached", options).exit_code, FAILED);
}

TEST(GuestRun, EndsAsTheProgramAndTheOptionsSay)
{
  const struct
  {
    const char* program;
    std::vector<std::string> options;
    int exit_code;
    // Null leaves the output unchecked, as it does for the run that is cut short, while an empty
    // string demands silence.
    const char* output;
  } cases[] = {
      {"failure.dol", {}, 42, "exit \nexit code\n exit 1\n日本\nexit 42\n"},
      {"idle.dol", {"--frames", "2"}, 0, "idle\n"},
      {"idle.dol", {"--timeout", "0.2"}, TIMED_OUT, nullptr},
      {"idle.dol", {"--frames", "0"}, FAILED, ""},
      {"idle.dol", {"--set", "Core.MMU=True"}, FAILED, ""},
      {"idle.dol", {"--video", "Teletype"}, FAILED, ""},
      {"idle.dol", {"--core", "fast"}, FAILED, ""},
      {"idle.dol", {"--load-state", "missing.sav"}, FAILED, ""},
      {"missing.dol", {}, FAILED, ""},
  };
  for (const auto& run : cases)
  {
    SCOPED_TRACE(testing::PrintToString(run.options));
    const Support::ProcessResult result =
        Support::RunGuest(run.program, "interpreter", run.options);
    EXPECT_EQ(result.exit_code, run.exit_code) << result.errors;
    EXPECT_EQ(result.output, run.output ? run.output : result.output);
    // A run cut short says so, where a program's own silence could be taken for an end.
    EXPECT_EQ(result.errors.find("ran past its time-out") != std::string::npos,
              run.exit_code == TIMED_OUT)
        << result.errors;
  }
}

TEST(GuestRun, AProgramThatCannotBeStartedSaysWhy)
{
  const std::string missing = Support::ProgramPath("no_such_program");
  const Support::ProcessResult result = Support::RunProcess({missing, "--an argument"});
  EXPECT_EQ(result.exit_code, -1);
  // The command, then the call that failed and the system's reason.
  const std::string command = "could not run " + missing + " --an argument: ";
  // An ASSERT, because substr below throws if the text is shorter than the command.
  ASSERT_TRUE(result.errors.starts_with(command)) << result.errors;
  // The match must cover the whole rest, and a dot stops at a line break, so the reason is a
  // single line such as "execvp: No such file or directory".
  EXPECT_TRUE(std::regex_match(result.errors.substr(command.size()), std::regex("\\w+: \\S.*\n")))
      << result.errors;
}
}  // namespace

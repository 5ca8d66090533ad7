/*
 * Checks the hooks that stand in for, or run ahead of, guest functions. HooksOnCore runs whole
 * programs and the cheat handler's entry on three CPU cores, HooksAtBoot looks at which hooks are
 * present during and after a boot, and Hooks calls single hooks on a processor that runs no
 * program. Results are read from captured logs and alerts, so a capture has to exist before the
 * code it listens to runs.
 */
#include <fmt/core.h>

#include "Core/HLE/HLE.h"
#include "Core/HLE/HLE_OS.h"
#include "Core/HLE/HLE_System.h"
#include "Core/PowerPC/Processor.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Support/AlertCapture.h"
#include "Support/GuestRun.h"
#include "Support/LogCapture.h"

namespace
{
using namespace Support;
using Common::Log::LogType;
using PowerPC::CoreMode;
using PowerPC::MMU;

// The PowerPC convention passes eight floating-point arguments in registers, f1 to f8, so 8.5 and
// 9.5 at the end have to come from the caller's stack.
constexpr const char* MANY_ARGUMENTS =
    "| 1122334455667788 text 1 2 3 99aabbccddeeff00 -4|0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5";

using HooksOnCore = OnEveryCore;

TEST_P(HooksOnCore, RunBeforeOrInPlaceOfTheFunctionsThatAnElfNames)
{
  const LogCapture log(LogType::OSREPORT_HLE);
  const AlertCapture alerts;
  Machine machine({.program = "hooked.elf",
                   .core = GetCore(),
                   .settings = {"Main.Interface.DebugModeEnabled=True"}});
  const u32 report =
      machine.GetSystem().GetPPCSymbolDB().GetSymbolsFromName("OSReport").at(0)->address;

  EXPECT_EQ(machine.RunToExit(), 0);
  EXPECT_EQ(log.Count(MANY_ARGUMENTS), 2u) << testing::PrintToString(log.Texts());
  // The address after the arrow is that of the hooked function, so this counts the lines that
  // OSReport itself caused.
  EXPECT_EQ(log.Count(fmt::format("->{:08x}|", report)), 1u);
  EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"OSPanic: hooked.c: code 42"});
  EXPECT_TRUE(machine.GetOutput().empty());
  // The program ends by going to the reload stub, whose hook stops the machine there.
  EXPECT_EQ(machine.GetSystem().GetPPCState().pc, HLE::RELOAD_STUB_ADDRESS);
}

TEST_P(HooksOnCore, ReportOutsideDebugModeOnlyWhenInterpreted)
{
  const LogCapture log(LogType::OSREPORT_HLE);
  const AlertCapture alerts;
  Machine machine({.program = "hooked.elf", .core = GetCore()});
  EXPECT_EQ(machine.RunToExit(), 0);
  // Without the debug setting used above, the same program logs its three reports in the
  // interpreter and nothing on the other cores.
  EXPECT_EQ(log.Count(), GetCore() == "interpreter" ? 3u : 0u);
}

TEST_P(HooksOnCore, LeadIntoAndOutOfTheCheatCodeHandler)
{
  Processor cpu(GetCore());
  // A branch to itself holds the CPU at CODE after the return, so pc can be checked however many
  // ticks are left.
  cpu.machine.LoadCode(CODE, {Branch(0)});
  cpu.Write(DATA + 8, 0x8100'0000);
  cpu.Write(DATA + 12, CODE);
  cpu.Write(DATA + 16, 0x8000'1234);
  cpu.Write(DATA + 20, 0x1234'5678);
  // Each paired single takes four words, so the fourteen registers ps0 to ps13 use 56. The last
  // four words are there to show that ps14 is not loaded.
  for (u32 i = 0; i < 15 * 4; ++i)
    cpu.Write(DATA + 24 + 4 * i, i);

  // The counter goes up by one with each pass and stops at 5, which is why 5 comes twice.
  for (const u32 counted : {1, 2, 3, 4, 5, 5})
  {
    // The return loads r1 from the frame at DATA + 8, so r1 has to point to the frame again before
    // each pass.
    cpu.state.gpr[1] = DATA;
    // A bare branch takes the place of the cheat handler and goes straight to the trampoline that
    // leads back to the game.
    cpu.machine.LoadCode(HLE::GECKO_ENTRY_ADDRESS,
                         {Branch(HLE::GECKO_TRAMPOLINE_ADDRESS - HLE::GECKO_ENTRY_ADDRESS)});
    cpu.Write(HLE::GECKO_TRAMPOLINE_ADDRESS, BLR);
    cpu.machine.RunTicks(1000);
    EXPECT_EQ(cpu.Read(HLE::GECKO_COUNTER_ADDRESS), HLE::GECKO_MARKER + counted);
    EXPECT_EQ(cpu.state.pc, CODE);
  }
  EXPECT_EQ(cpu.state.gpr[1], 0x8100'0000);
  EXPECT_EQ(cpu.state.LR(), 0x8000'1234);
  EXPECT_EQ(cpu.state.cr.Get(), 0x1234'5678u);
  EXPECT_EQ(cpu.state.ps[13], (PowerPC::PairedSingle{52ull << 32 | 53, 54ull << 32 | 55}));
  EXPECT_EQ(cpu.state.ps[14], PowerPC::PairedSingle{});
}

// Recompiled code calls the functions that a hook replaces directly, so the static core runs no
// hook inside its module; HooksAtBoot has what it does run.
INSTANTIATE_TEST_SUITE_P(, HooksOnCore, testing::Values("interpreter", "cached", "jit"),
                         [](const auto& instance) { return instance.param; });

TEST(HooksAtBoot, EndARecompiledProgramThatJumpsToTheReloadStub)
{
  EXPECT_TRUE(Passed(RunGuest("hooked.dol", "static", {"--timeout", "30"})));
}

TEST(HooksAtBoot, ShowWhatTheApploaderReportsAndAreGoneAfterwards)
{
  const LogCapture log(LogType::OSREPORT_HLE);
  // With the stand-in for virtual memory, "Appl" would pass for a pointer and r3 for an object.
  const Machine machine({.program = "hello.iso", .settings = {"Main.Core.MMU=True"}});
  EXPECT_EQ(log.Count("->81300000| Apploader: starting at 8000"), 1u)
      << testing::PrintToString(log.Texts());
  // UnPatch returns the address of the hook it removed, so 0 means that none was left.
  EXPECT_EQ(HLE::UnPatch(machine.GetSystem(), "AppLoaderReport"), 0u);
}

TEST(HooksAtBoot, LeaveTheReloadStubsMemoryToCheats)
{
  const Processor cpu("interpreter", {"Main.Core.EnableCheats=True"});
  // With cheats enabled, neither the stub's code nor its hook is put at this address, while the
  // cheat handler's hook is still installed.
  EXPECT_EQ(cpu.Read(HLE::RELOAD_STUB_ADDRESS + 4), 0u);
  EXPECT_EQ(HLE::UnPatch(cpu.system, "HBReload"), 0u);
  EXPECT_EQ(HLE::UnPatch(cpu.system, "GeckoCodehandler"), HLE::GECKO_ENTRY_ADDRESS);
}

class Hooks : public ProcessorTest
{
protected:
  static constexpr u32 FORMAT = DATA;
  static constexpr u32 TEXT = DATA + 0x100;
  static constexpr u32 RECORD = DATA + 0x200;

  void WriteString(u32 address, std::string_view text)
  {
    for (const char c : text)
      MMU::HostWriteU8(guard, u8(c), address++);
    // The zeros end the text, so a short string written over a longer one does not run on into the
    // old characters.
    MMU::HostWriteU16(guard, 0, address);
  }

  // What the named hook logs when it is called with these arguments.
  std::string Call(std::string_view name, const std::vector<u32>& arguments)
  {
    const LogCapture log(LogType::OSREPORT_HLE);
    std::ranges::copy(arguments, &state.gpr[3]);
    // The search has no end of its own, so the name has to be one that the hook table holds.
    u32 index = 1;
    while (HLE::GetFunctionInfo(index).name != name)
      ++index;
    // Bit 20 is set on top of the index, and Execute must still pick the hook by the bits below
    // it.
    HLE::Execute(guard, state.pc, index | 0x10'0000);

    std::string texts;
    // Cuts off the caller's part up to the bar and puts each message in brackets. A hook that logs
    // nothing thus gives an empty string, which differs from an empty message, "[]".
    for (const std::string& text : log.Texts())
      texts += "[" + text.substr(text.contains("| ") ? text.find("| ") + 2 : 0) + "]";
    return texts;
  }

  const Core::CPUThreadGuard& guard = machine.GetGuard();
  PPCSymbolDB& symbols = system.GetPPCSymbolDB();
};

TEST_F(Hooks, BySymbolCoverTheFunctionButFireAtItsStart)
{
  const auto fires = [&](u32 address) {
    return bool(HLE::TryReplaceFunction(symbols, address, CoreMode::Interpreter));
  };
  machine.LoadCode(CODE, {AddImmediate(3, 1), AddImmediate(3, 1), BLR});
  symbols.AddSymbol(guard, CODE, 12, "puts(const char*)", "", Common::Symbol::Type::Function);

  HLE::PatchFunctions(system);
  EXPECT_TRUE(fires(CODE));
  EXPECT_FALSE(fires(CODE + 4));
  EXPECT_TRUE(fires(HLE::GECKO_ENTRY_ADDRESS));
  // The hook covers the three words of the function. An empty range removes nothing; the next one
  // starts at the second word and so removes two, leaving the first for UnPatch to find.
  EXPECT_EQ(HLE::UnpatchRange(system, CODE + 4, CODE + 4), 0u);
  EXPECT_EQ(HLE::UnpatchRange(system, CODE + 4, CODE + 0x100), 2u);
  EXPECT_EQ(HLE::UnPatch(system, "puts"), CODE);
  EXPECT_FALSE(fires(CODE));

  // Neither name may install a hook: the first is a placeholder entry, and the second differs from
  // OSReport in case.
  HLE::Patch(system, CODE, "FAKE_TO_SKIP_0");
  HLE::Patch(system, CODE, "osreport");
  EXPECT_FALSE(fires(CODE));

  // Under MIOS the fixed addresses hold no hooks of ours, but the symbols still get theirs.
  system.SetIsMIOS(true);
  HLE::PatchFixedFunctions(system);
  system.SetIsMIOS(false);
  EXPECT_TRUE(fires(CODE));
  EXPECT_FALSE(fires(HLE::GECKO_ENTRY_ADDRESS) || fires(HLE::RELOAD_STUB_ADDRESS));

  const AlertCapture alerts;
  HLE::Execute(guard, CODE, 23);
  EXPECT_TRUE(alerts.Contains("undefined HLE function 23."));
}

TEST_F(Hooks, ExpandFormatsAsTheGuestWould)
{
  struct Case
  {
    const char* format;
    std::vector<u32> arguments;
    std::string expected;
  };
  // Arguments start at r4. A 64-bit value needs a register pair that starts at an odd number, so
  // %lld skips the 9 in r4 and reads r5 and r6. A negative * width means left-aligned, and a
  // negative precision counts as none. Widths and precisions are capped at 4096, hence 4095 spaces
  // before the 1; a number too long for 32 bits is ignored. %n takes no argument, so the 1 goes to
  // %d.
  const Case cases[] = {
      {"%5d|%-5d|%05d|%+d", {42, 42, 42, 42}, "   42|42   |00042|+42"},
      {"%hhd %hu %#x %#o %p", {0x1FF, 0x12345, 255, 8, 0x80AB'CDEF}, "-1 9029 0xff 010 80abcdef"},
      {"%lld", {9, 0xFFFF'FFFF, 0xFFFF'FFFE}, "-2"},
      {"%*d|%.*d", {u32(-4), 7, u32(-3), 5}, "7   |5"},
      {"%.3s|%.0s|%8s", {TEXT, TEXT, TEXT}, "abc||  abcdef"},
      {"%5c|%-3c|%lc", {'A', 'A', 0x3042}, "    A|A  |\x82\xA0"},
      {"%.2ls", {RECORD}, "h\x82\xA0"},
      {"%n%d%% %q %-5b %-", {1}, "1% %q %-5b %-"},
      {"%99999999999d", {1}, "1"},
      {"%4294967295d", {1}, std::string(4095, ' ') + "1"},
      {"%*s", {0x8000'0000, TEXT}, "abcdef" + std::string(4090, ' ')},
      {"%.4294967295f", {}, "0." + std::string(4096, '0')},
  };
  WriteString(TEXT, "abcdef");
  // RECORD holds the 16-bit characters h, U+3042 and i. A precision of 2 counts characters, not
  // bytes: the first two come out as three bytes of Shift-JIS.
  Write(RECORD, 0x0068'3042);
  Write(RECORD + 4, 0x0069'0000);
  for (const Case& c : cases)
  {
    WriteString(FORMAT, c.format);
    state.gpr[3] = FORMAT;
    std::ranges::copy(c.arguments, &state.gpr[4]);
    EXPECT_EQ(HLE_OS::GetFormattedString(guard, 3, HLE_OS::ArgumentKind::Variadic), c.expected)
        << c.format;
  }
}

TEST_F(Hooks, TakeWhatAVaListHasNotSavedFromItsOverflowArea)
{
  constexpr u32 SAVE_AREA = DATA + 0x300;
  constexpr u64 TWO_AND_A_HALF = 0x4004'0000'0000'0000;
  WriteString(FORMAT, "%d %g");
  Write(TEXT, 7);
  // The double is aligned to eight bytes, so it follows the 7 at TEXT + 8 and not at TEXT + 4.
  Write(TEXT + 8, u32(TWO_AND_A_HALF >> 32));
  Write(TEXT + 12, u32(TWO_AND_A_HALF));
  Write(RECORD + 4, TEXT);
  Write(RECORD + 8, SAVE_AREA);
  state.gpr[3] = FORMAT;
  state.gpr[4] = RECORD;

  // The caller passed no floating-point registers, so none were saved.
  const LogCapture log(LogType::HLE);
  // In this calling convention a bit of the condition register tells a variadic function whether
  // floating-point registers were used.
  state.cr.Set(0);
  // The first byte counts the general registers already taken, the second the floating-point ones.
  // Eight means that none are left, so %d reads 7 from the overflow area. Two makes f3 the next,
  // which was not saved, so %g prints 0 and a message is logged.
  Write(RECORD, 0x0802'0000);
  EXPECT_EQ(HLE_OS::GetFormattedString(guard, 3, HLE_OS::ArgumentKind::VaList), "7 0");
  EXPECT_EQ(log.Texts(), std::vector<std::string>{
                             fmt::format("VAListStruct at {:08x} doesn't have FPR3!", RECORD)});

  // Now both counts are eight, so the double also comes from the overflow area and nothing more is
  // logged.
  Write(RECORD, 0x0808'0000);
  EXPECT_EQ(HLE_OS::GetFormattedString(guard, 3, HLE_OS::ArgumentKind::VaList), "7 2.5");
  EXPECT_EQ(log.Count(), 1u);
}

TEST_F(Hooks, FindTheFormatAndReportOnlyWhatGoesToTheConsole)
{
  WriteString(FORMAT, "n=%d\n\n");
  EXPECT_EQ(Call("OSReport", {FORMAT, 1}), "[n=1\n]");
  WriteString(FORMAT, "n=%d");
  // The format may be in r3, r4 or r5. What comes before it is skipped if it is no text, be it the
  // number 5 or the zeros at RECORD, and the arguments start in the register after the format.
  EXPECT_EQ(Call("OSReport", {5, FORMAT, 2}), "[n=2]");
  EXPECT_EQ(Call("OSReport", {RECORD, FORMAT, 3}), "[n=3]");
  EXPECT_EQ(Call("OSReport", {RECORD, 5, FORMAT, 4}), "[n=4]");

  EXPECT_EQ(Call("dprintf", {2, FORMAT, 5}), "[n=5]");
  EXPECT_EQ(Call("dprintf", {3, FORMAT, 5}), "");
  EXPECT_EQ(Call("fprintf", {RECORD, FORMAT, 6}), "");
  EXPECT_EQ(Call("fprintf", {0, FORMAT, 6}), "");
  // The file's descriptor is read from offset 12. It was 0 in the calls above; 2 is the error
  // stream, which goes to the console.
  Write(RECORD + 12, 2);
  EXPECT_EQ(Call("fprintf", {RECORD, FORMAT, 6}), "[n=6]");

  WriteString(TEXT, "abc");
  // The third argument points to the length: RECORD + 12 holds 2, so "ab" is written. A length of
  // zero or a pointer that cannot be read is reported, and the text is then taken up to its
  // terminating zero.
  EXPECT_EQ(Call("__write_console", {0, TEXT, RECORD + 12}), "[ab]");
  EXPECT_EQ(Call("__write_console", {0, TEXT, RECORD}),
            "[__write_console uses a size of zero][abc]");
  EXPECT_EQ(Call("__write_console", {0, TEXT, 0}),
            "[__write_console uses an unreachable size pointer][abc]");
}
}  // namespace

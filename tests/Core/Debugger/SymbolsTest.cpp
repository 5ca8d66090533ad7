/*
 * Loads short hand-assembled functions and map texts into an emulated machine and checks what the
 * symbol database, function scanner and stack walker make of them. The fixture writes a map to a
 * scratch folder, loads it into the machine's database and lets a test query that database by name
 * or address. Code has to be in guest memory before a map is loaded, because loading also analyses
 * the functions that the map lists. The last test works without the fixture and follows the
 * database from one machine to the next.
 */
#include "Core/Debugger/Callstack.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/CPU.h"
#include "Core/PowerPC/Debug/Expression.h"
#include "Core/PowerPC/Processor.h"
#include "Core/PowerPC/Symbols/FunctionScanner.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Support;
using Common::Symbol;
using Common::SymbolCall;

constexpr u32 NOP = 0x6000'0000;
constexpr u32 BCTRL = 0x4E80'0421;
// The displacement is zero here, so a test ORs in a distance in bytes: BEQ | 8 skips one
// instruction.
constexpr u32 BEQ = 0x4182'0000;

class Symbols : public ProcessorTest
{
protected:
  bool Load(std::string_view map, bool bad = false)
  {
    return symbols.LoadMap(guard, folder.Write("test.map", map), bad);
  }

  const Core::CPUThreadGuard& guard = machine.GetGuard();
  PPCSymbolDB& symbols = system.GetPPCSymbolDB();
  ScratchFolder folder;
};

TEST_F(Symbols, TheScannerFindsAFunctionsEndAndShape)
{
  struct Case
  {
    const char* name;
    std::vector<u32> code;
    u32 max_size;
    std::optional<u32> size;
    u32 flags = 0;
    std::vector<SymbolCall> calls = {};
  };
  // In "early return" the branch at CODE goes to CODE + 8, past the first BLR, so the function
  // lasts until the second: 16 bytes. In "cut off" the limit of 8 bytes puts the branch target
  // CODE + 8 outside the function, so the branch counts as a call and the function is no leaf.
  const Case cases[] = {
      {"leaf", {NOP, BLR}, 0, 8, Symbol::LEAF | Symbol::STRAIGHT},
      {"early return", {BEQ | 8, BLR, NOP, BLR}, 0, 16, Symbol::LEAF},
      {"call", {Branch(0x100) | LK, BLR}, 0, 8, Symbol::STRAIGHT, {{CODE + 0x100, CODE}}},
      {"indirect", {BCTRL, BLR}, 0, 8, Symbol::STRAIGHT | Symbol::INDIRECT_BRANCH},
      {"cut off", {NOP, BEQ | 4, NOP}, 8, 8, Symbol::STRAIGHT, {{CODE + 8, CODE + 4}}},
      {"no instruction", {NOP, 0, BLR}, 0, std::nullopt},
      {"endless", std::vector(32'000, NOP), 0, std::nullopt},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    machine.LoadCode(CODE, c.code);
    Symbol symbol;
    ASSERT_EQ(BlockAnalysis::ScanFunction(guard, CODE, symbol, c.max_size), c.size.has_value());
    // The name comes from the start address, and is set even when the scan fails.
    EXPECT_EQ(symbol.name, "zz_80004000_");
    if (!c.size)
      continue;
    EXPECT_EQ(std::tie(symbol.size, symbol.flags, symbol.calls),
              std::tie(*c.size, c.flags, c.calls));
  }
}

TEST_F(Symbols, ChecksumsIgnoreWhereCodeIsLinked)
{
  const auto checksum = [&](const std::vector<u32>& code) {
    machine.LoadCode(CODE, code);
    // The end is the address of the last instruction, so CODE + 8 takes in three words.
    return Common::ComputeFunctionChecksum(guard, CODE, CODE + 8);
  };
  const u32 sum = checksum({OpImmediate(OpId::lwz, 3, 4, 8), Op(OpId::addx, 3, 3, 3), Branch(64)});
  // Each word is XORed into the sum after a rotation by 17. The lwz keeps its registers but loses
  // its displacement (0x80640008 becomes 0x80640000), the addx loses its registers and the branch
  // its distance.
  EXPECT_EQ(sum, std::rotl(std::rotl(0x8064'0000u, 17) ^ 0x7C00'0214, 17) ^ 0x4800'0000);
  EXPECT_EQ(sum, checksum({OpImmediate(OpId::lwz, 3, 4, 96), Op(OpId::addx, 5, 6, 7), Branch(-8)}));
  EXPECT_NE(sum, checksum({OpImmediate(OpId::lwz, 5, 4, 8), Op(OpId::addx, 3, 3, 3), Branch(64)}));
}

TEST_F(Symbols, AMapGivesFunctionsDataAndNotes)
{
  // The call at CODE reaches CODE + 16, where run starts. The first BLR ends the caller after 8
  // bytes, though the map claims 12.
  machine.LoadCode(CODE, {Branch(0x10) | LK, BLR, NOP, NOP, NOP, BLR});
  const LogCapture log(Common::Log::LogType::SYMBOLS);
  ASSERT_TRUE(Load("80004000 000008 80004000 before_any_section\n"
                   ".text section layout\r\n"
                   "  Starting        Virtual  File\n"
                   "  address  Size   address  offset\n"
                   "  -----------------------\n"
                   "  00000000 00000c 80004000 00000020  4 caller(int) \tmain.o\r\n"
                   "  UNUSED   000010 ........ ........ dropped\n"
                   "  00000010 000008 80004010 00000030 run (entry of Task) \ttask.o\n"
                   "  00000020 000008 90000000 00000040  4 nowhere\n"
                   "  00000030 000008 80004030 00000050\n"
                   ".data section layout\n"
                   "  00000000 000020 80008000 00000100  8 table\n"
                   ".note section layout\n"
                   "  00000000 000100 80009000 00000000 outer\n"
                   "  00000000 000020 80009020 00000000 middle \tkept\n"
                   "  00000000 000004 80009030 00000000 inner"));
  // The six are caller, run, table and the three notes; of the remaining rows just one is counted
  // as ignored.
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "Analysed symbol (caller(int)) size mismatch, 12 expected but 8 computed",
                "6 symbols loaded, 1 symbols ignored."}));

  EXPECT_EQ(symbols.GetSymbolsFromName("caller").at(0)->object_file, "main.o");
  // The size in the map wins over the computed one: CODE + 8 lies within 12 bytes but not within
  // 8.
  EXPECT_EQ(symbols.DescribeAddress(CODE + 8), "caller(int)");
  EXPECT_EQ(symbols.DescribeAddress(CODE + 12), " --- ");
  const Symbol& run = *symbols.GetSymbolsFromName("Task::run").at(0);
  // Both numbers are CODE because the call is the first instruction of its function.
  EXPECT_EQ(run.callers, (std::vector<SymbolCall>{{CODE, CODE}}));
  EXPECT_EQ(run.index, 1);
  EXPECT_EQ(symbols.LookupAddress(DATA + 31)->type, Symbol::Type::Data);
  // A tab splits off the object file of a function, but stays in the text of a note.
  EXPECT_EQ(symbols.GetNotes().at(0x8000'9020).name, "middle \tkept");
  // Layers count the enclosing notes: outer is 0, middle 1 and inner 2.
  EXPECT_EQ(symbols.GetNotes().at(0x8000'9030).layer, 2);

  EXPECT_FALSE(symbols.LoadMap(guard, folder.Path("missing.map")));
  // CODE already has a symbol, so nothing is added. From CODE + 12 the scan runs through run to
  // its BLR, three instructions later.
  EXPECT_EQ(symbols.AnalyzeAndAddFunction(guard, CODE), nullptr);
  EXPECT_EQ(symbols.AnalyzeAndAddFunction(guard, CODE + 12)->size, 12u);
}

TEST_F(Symbols, ShortMapsAreMeasuredAndBadOnesMistrusted)
{
  machine.LoadCode(CODE, {NOP, BLR, NOP, NOP, BLR});
  // Of a first word only 255 characters count: this one ends with "]" and so heads a column.
  const std::string heading = "80004000" + std::string(246, 'x') + "]yy";
  ASSERT_TRUE(Load(".text\n80004008 second\n" + heading + "\n" + std::string(2000, 'x')));
  // Without a size in the map the code decides: two NOPs and a BLR from CODE + 8 make 12 bytes.
  EXPECT_EQ(symbols.GetSymbolsFromName("second").at(0)->size, 12u);
  EXPECT_EQ(symbols.DescribeAddress(CODE), " --- ");

  // A BLR stands right before second, while nothing here puts one before first.
  ASSERT_TRUE(Load(".text\n00000000 8 80004000 0 first\n00000000 c 80004008 0 second\n", true));
  EXPECT_EQ(symbols.DescribeAddress(CODE), " --- ");
  EXPECT_EQ(symbols.DescribeAddress(CODE + 8), "second");
}

TEST_F(Symbols, TheCallStackFollowsTheBackChainAndEndsInALoop)
{
  ASSERT_TRUE(
      Load(".data section layout\n00000000 100 80004000 0 inner\n00000000 100 80004100 0 outer\n"));
  state.gpr[1] = DATA;
  state.LR() = CODE + 8;
  // The word at the stack pointer leads to the previous frame, whose second word holds the return
  // address: DATA leads to DATA + 16, and DATA + 20 names outer.
  Write(DATA, DATA + 16);
  Write(DATA + 20, CODE + 0x108);

  const LogCapture log(Common::Log::LogType::PowerPC);
  Corvane_Debugger::PrintCallstack(guard, Common::Log::LogType::PowerPC,
                                   Common::Log::LogLevel::Notice);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "== STACK TRACE - SP = 80008000 ==", " * inner  [ LR = 80004008 ]",
                             " * outer [ addr = 80004108 ]"}));

  std::vector<Corvane_Debugger::CallstackEntry> stack;
  EXPECT_FALSE(Corvane_Debugger::GetCallstack(guard, stack));

  // The guard keeps the CPU from really running.
  system.GetCPU().SetStepping(false);
  // This frame now points at itself, so the walk has to stop by its own limit.
  Write(DATA + 16, DATA + 16);
  EXPECT_TRUE(Corvane_Debugger::GetCallstack(guard, stack));

  // A breakpoint condition asks the same walk, by return address or by the text of a frame.
  const auto in_stack = [&](ExprNode argument) {
    const ExprNode call = ExprNode::Call(*ExprFunction::Find("callstack"), {argument});
    return Expression("", call, {}).Evaluate(system);
  };
  // The walk stores return addresses less 4, the address of the call itself, so 0x108 is found as
  // 0x104.
  EXPECT_EQ(in_stack(ExprNode::Constant(CODE + 0x104)), 1);
  EXPECT_EQ(in_stack(ExprNode::Constant(CODE + 0x108)), 0);
  EXPECT_EQ(in_stack(ExprNode::String("outer")), 1);
  EXPECT_EQ(in_stack(ExprNode::String("elsewhere")), 0);
  system.GetCPU().SetStepping(true);
  EXPECT_EQ(in_stack(ExprNode::String("")), 0);
  // One entry comes from LR and twenty from the looping chain.
  ASSERT_EQ(stack.size(), 21u);
  EXPECT_EQ(stack[0].text, " * inner [ LR = 80004004 ]\n");
  EXPECT_EQ(stack[20].address, CODE + 0x104);
}

TEST(GameMap, IsLoadedAtBootAndDroppedForAnotherGame)
{
  const ScratchUserFolder user;
  // The map is found by its game ID, so it has to be in place before the machine boots.
  user.Write("Maps/GHLE01.map", ".text\n00000000 4 81000000 0 OSReport\n");
  PPCSymbolDB& symbols = Core::System::GetInstance().GetPPCSymbolDB();
  {
    const Machine machine({.program = "hello.iso"});
    EXPECT_TRUE(HLE::TryReplaceFunction(symbols, 0x8100'0000, PowerPC::CoreMode::Interpreter));
    // The boot has already loaded this map; a second request reports false and leaves the symbols
    // in place.
    EXPECT_FALSE(symbols.LoadMapForGame(machine.GetGuard()));
    EXPECT_FALSE(symbols.IsEmpty());
  }
  const Machine machine;
  EXPECT_TRUE(symbols.IsEmpty());
}
}  // namespace

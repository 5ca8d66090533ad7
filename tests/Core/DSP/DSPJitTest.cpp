// The recompiler against the interpreter: the same programs from the same state must leave the same
// registers, stacks and memory. Beside that, the frame's own rules: budgets, links and the tables.

#include <algorithm>
#include <array>
#include <bitset>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"
#include "DSPRig.h"
#include "Support/LogCapture.h"

using namespace DSP;
using DSP::JIT::x64::DSPEmitter;

namespace
{
// A core of each kind, on hosts of their own.
struct CorePair
{
  CorePair()
  {
    static std::once_flag lookup_built;
    std::call_once(lookup_built, BuildOpcodeLookup);
    DSPCoreOptions compiled = OurRomOptions();
    compiled.core_kind = DSPCoreOptions::CoreKind::Jit;
    EXPECT_TRUE(interpreted.Initialize(OurRomOptions()));
    EXPECT_TRUE(jit.Initialize(std::move(compiled)));
    EXPECT_TRUE(jit.HasJit());
  }

  FakeHost interpreted_host;
  FakeHost jit_host;
  DSPCore interpreted{interpreted_host};
  DSPCore jit{jit_host};
};

// Puts a program into a core as a load of new code does, for the core and the recompiler, but
// without the debugger's symbols: they play no part in a comparison, and disassembling both
// memories for them takes longer than the comparison itself under the thread sanitizer.
void LoadProgram(DSPCore& core, std::span<const u16> program)
{
  DSPCoreState& state = core.GetState();
  state.UnprotectIram();
  std::ranges::copy(program, state.iram);
  state.ProtectIram();
  core.ClearJitIram();
  state.analyzer.Analyze(state);
  state.pc = 0;
  state.dsp_control &= ~DSP_CONTROL_HALT;
}

bool RunJitToHalt(DSPCore& core, int slice = 500)
{
  for (int run = 0; run < 1'000'000 / slice; ++run)
  {
    if (core.GetState().dsp_control & DSP_CONTROL_HALT)
      return true;
    core.RunCycles(slice);
  }
  return (core.GetState().dsp_control & DSP_CONTROL_HALT) != 0;
}

// Where the programs that take exceptions handle them.
constexpr u16 EXCEPTION_HANDLER = 0x0010;

// Counts, where asked, the steps that start the exception handler.
bool RunInterpreterToHalt(DSPCore& core, int* handled = nullptr)
{
  for (int step = 0; step < 1'000'000; ++step)
  {
    const DSPCoreState& state = core.GetState();
    if (state.dsp_control & DSP_CONTROL_HALT)
      return true;
    if (handled && state.pc == EXCEPTION_HANDLER)
      ++*handled;
    core.GetInterpreter().Step();
  }
  return false;
}

// Programs made of random instructions of every row, with boundary values, structured so that
// they end: forward jumps, calls into subroutines after the HALT, bounded loops and returns.
// With exceptions, a program opens with the vectors, each a jump to one handler, and sets the
// accelerator up to reach the ends of its data within a few reads. Loops, nested ones among them,
// then read its samples and read and write its raw data anywhere in their bodies, with the
// exceptions enabled, save where SBCLR masks them until SBSET or RTI lets them in again; the
// handler lets the reads go on and counts in AR3.
class ProgramMaker
{
public:
  explicit ProgramMaker(u32 seed, bool exceptions = false)
      : m_random(seed), m_exceptions(exceptions)
  {
  }

  std::vector<u16> Make()
  {
    m_code.clear();
    m_calls.clear();
    if (m_exceptions)
      AddVectorsAndAccelerator();
    const int snippets = Pick(20, 40);
    for (int i = 0; i < snippets; ++i)
      AddSnippet();
    m_code.push_back(HALT_WORD);
    Note(HALT_WORD);
    PlaceSubroutines();
    return m_code;
  }

  void RandomState(DSPCoreState& state)
  {
    DSPRegisters& r = state.r;
    for (int n = 0; n < 4; ++n)
    {
      r.ar[size_t(n)] = u16(Pick(0, 0x1FFF));
      constexpr std::array<u16, 6> INDICES = {0, 1, 2, 0xFFFF, 0xFFFE, 5};
      r.ix[size_t(n)] = INDICES[size_t(Pick(0, 5))];
      constexpr std::array<u16, 5> WRAPS = {0xFFFF, 0x0003, 0x000F, 0x00FF, 0x0001};
      r.wr[size_t(n)] = WRAPS[size_t(Pick(0, 4))];
      r.ac[size_t(n % 2)] = Accumulator();
    }
    r.ax = {Word32(), Word32()};
    r.prod = Word64() & 0xFFFF'00FF'FFFF'FFFF;
    constexpr std::array<u16, 4> PAGES = {0x00, 0x0F, 0x10, 0x20};
    r.cr = PAGES[size_t(Pick(0, 3))];
    r.sr = SafeStatus();
    for (u32 i = 0; i < DRAM_WORDS; ++i)
      state.dram[i] = Word16();
  }

  const std::bitset<256>& MainRowsMade() const { return m_main_rows; }
  const std::bitset<32>& ExtRowsMade() const { return m_ext_rows; }

private:
  int Pick(int low, int high) { return std::uniform_int_distribution(low, high)(m_random); }

  u16 Word16()
  {
    constexpr std::array<u16, 8> EDGES = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x4000, 0xC000, 0x00FF};
    return Pick(0, 3) == 0 ? EDGES[size_t(Pick(0, 7))] : u16(Pick(0, 0xFFFF));
  }
  u32 Word32() { return u32(Word16()) << 16 | Word16(); }
  u64 Word64() { return u64(Word32()) << 32 | Word32(); }

  s64 Accumulator()
  {
    constexpr std::array<s64, 7> EDGES = {
        0, 1, -1, 0x7F'FFFF'FFFF, -0x80'0000'0000, 0x8000'0000, -0x8000'0001};
    const s64 value = Pick(0, 2) == 0 ? EDGES[size_t(Pick(0, 6))] : s64(Word64());
    return (value << 24) >> 24;
  }

  // Random modes and flags; never the external interrupt's enable, nor bit 8, which only the
  // interpreter can set. The exceptions' enable is set where the program has their vectors.
  u16 SafeStatus()
  {
    const u16 status = Word16() & ~u16(0x0100 | SR_BIT_INT_ENABLE | SR_BIT_EXT_INT_ENABLE);
    return m_exceptions ? status | SR_BIT_INT_ENABLE : status;
  }

  u16 Here() const { return u16(m_code.size()); }

  void Emit(u16 word) { m_code.push_back(word); }

  void Note(u16 word)
  {
    const DSPOpcodeInfo* row = LookupOpcodeInfo(word);
    if (row != &g_default_opcode)
      m_main_rows.set(size_t(row - g_main_opcode_table.data()));
    if (row->has_extension)
    {
      if (const DSPOpcodeInfo* ext = FindExtOpcodeInfo(ExtensionBits(word)))
        m_ext_rows.set(size_t(ext - g_ext_opcode_table.data()));
    }
  }

  static bool IsForbiddenRegister(int reg)
  {
    return (reg >= REG_ST0 && reg <= REG_ST3) || reg == REG_CR || reg == REG_SR;
  }

  bool IsSafeStraightWord(u16 word) const
  {
    const DSPOpcodeInfo* row = FindOpcodeInfo(word);
    if (!row || row->is_branch)
      return false;
    for (size_t i = 0; i < row->param_count; ++i)
    {
      const DSPOpcodeParam& param = row->params[i];
      if (param.word_index == 0 && param.IsRegister() &&
          IsForbiddenRegister(param.RegisterNumber(param.Field(word))))
      {
        return false;
      }
    }
    // SBSET and SBCLR of bit 8 and of the interrupt enables; of the exceptions' enable only where
    // the program has their vectors.
    if ((row->name == "SBSET" || row->name == "SBCLR") &&
        ((word & 7) == 2 || ((word & 7) == 3 && !m_exceptions) || (word & 7) == 5))
    {
      return false;
    }
    return true;
  }

  u16 DataAddress()
  {
    if (Pick(0, 15) == 0)
      return u16(Pick(0x2000, 0xEFFF));
    return u16(Pick(0, 0x1FFF));
  }

  // Loop bodies end with a one-word instruction, so that the loop's end is an instruction's.
  void AddStraight(bool one_word = false)
  {
    const auto& table = g_main_opcode_table;
    while (true)
    {
      const DSPOpcodeInfo& pick = table[size_t(Pick(0, int(table.size()) - 1))];
      u16 word = u16(pick.opcode | (u16(Pick(0, 0xFFFF)) & ~pick.opcode_mask));
      if (pick.name == "SI")
        word &= ~u16(0x0080);
      if (!IsSafeStraightWord(word))
        continue;
      const DSPOpcodeInfo* row = FindOpcodeInfo(word);
      if (one_word && row->size != 1)
        continue;
      Note(word);
      Emit(word);
      if (row->size == 2)
        Emit(row->name == "LR" || row->name == "SR" ? DataAddress() : Word16());
      return;
    }
  }

  void AddStraightRun(int count)
  {
    for (int i = 0; i < count; ++i)
      AddStraight();
  }

  static u16 Lri(int reg) { return u16(0x0080 | reg); }

  void AddVectorsAndAccelerator()
  {
    // Each format steps through audio RAM in its own way: nibbles, bytes and words.
    constexpr std::array<u16, 3> FORMATS = {0x0000, 0x0009, 0x000A};
    const u16 format = FORMATS[size_t(Pick(0, 2))];
    const u16 start = u16(Pick(0, 0x40));
    const u16 end = u16(start + Pick(1, 8));
    const u16 writable = Pick(0, 1) ? 0x8000 : 0x0000;
    const u16 current = u16(start + Pick(0, 2));
    m_code = AssembleOrFail(fmt::format(R"(
        jmp     start
        .org    0x0002
        jmp     handler
        jmp     handler
        jmp     handler
        jmp     handler
        jmp     handler
        jmp     handler
        jmp     handler
handler:
        si      @YN2, #0x0000
        iar     $AR3
        rti
start:
        si      @FORMAT, #{:#06x}
        si      @ACSAH, #0x0000
        si      @ACSAL, #{:#06x}
        si      @ACEAH, #0x0000
        si      @ACEAL, #{:#06x}
        si      @ACCAH, #{:#06x}
        si      @ACCAL, #{:#06x}
)",
                                        format, start, end, writable, current));
    EXPECT_EQ(m_code[3], EXCEPTION_HANDLER);
  }

  bool WantsAcceleratorAccess() { return m_exceptions && Pick(0, 2) != 0; }

  // Points AR0, AR1 or AR2 at a data register of the accelerator; the handler steps AR3.
  int PointAtAccelerator()
  {
    constexpr std::array<u16, 2> REGISTERS = {ACDSAMP_ADDRESS, 0xFFD3};
    const int n = Pick(0, 2);
    Emit(Lri(REG_AR0 + n));
    Emit(REGISTERS[size_t(Pick(0, 1))]);
    return n;
  }

  // LRR or SRR through ARn, which they leave as it is, of any register but ARn and those that
  // change the program's course.
  void AddAcceleratorAccess(int n)
  {
    int reg = 0;
    do
      reg = Pick(0, 31);
    while (IsForbiddenRegister(reg) || reg == REG_AR0 + n);
    const u16 word = u16((Pick(0, 1) ? 0x1800 : 0x1A00) | n << 5 | reg);
    Note(word);
    Emit(word);
  }

  // A block loop's body: a few instructions, ending with a one-word one, the accelerator's access
  // anywhere among them.
  void AddBlockLoop(bool nested)
  {
    const bool immediate = Pick(0, 1) == 0;
    if (!immediate)
    {
      Emit(Lri(REG_IX0 + 2));
      Emit(u16(Pick(0, 4)));
    }
    Emit(immediate ? u16(0x1100 | Pick(0, 4)) : u16(0x0060 | (REG_IX0 + 2)));
    Note(m_code.back());
    const u16 end = Here();
    Emit(0);
    const int items = Pick(1, 4);
    const int access = WantsAcceleratorAccess() ? Pick(0, items - 1) : -1;
    const int inner = nested ? Pick(0, items - 1) : -1;
    for (int i = 0; i < items; ++i)
    {
      if (i == inner)
        AddSingleLoopOrBlockLoop();
      if (i == access)
        AddAcceleratorAccess(PointAtAccelerator());
      else
        AddStraight(i == items - 1);
    }
    m_code[end] = u16(Here() - 1);
  }

  // LOOPI or LOOP of one one-word instruction, the accelerator's access or another.
  void AddSingleLoop(bool counted_by_register)
  {
    const int n = WantsAcceleratorAccess() ? PointAtAccelerator() : -1;
    if (counted_by_register)
    {
      Emit(Lri(REG_IX0 + 2));
      Emit(u16(Pick(0, 4)));
      Emit(u16(0x0040 | (REG_IX0 + 2)));
    }
    else
    {
      Emit(u16(0x1000 | Pick(0, 4)));
    }
    Note(m_code.back());
    if (n >= 0)
      AddAcceleratorAccess(n);
    else
      AddStraight(true);
  }

  void AddSingleLoopOrBlockLoop()
  {
    switch (Pick(0, 2))
    {
    case 0:
      AddSingleLoop(false);
      break;
    case 1:
      AddSingleLoop(true);
      break;
    default:
      AddBlockLoop(false);
      break;
    }
  }

  void AddSnippet()
  {
    const int cc = Pick(0, 15);
    // Nested loops come with exceptions only, so that the programs made without stay as they were.
    if (m_exceptions && Pick(0, 9) == 0)
    {
      AddBlockLoop(true);
      return;
    }
    switch (Pick(0, 13))
    {
    case 0:
    {
      const u16 at = Here();
      Emit(u16(0x0290 | cc));
      Emit(0);
      AddStraightRun(Pick(1, 3));
      m_code[at + 1] = Here();
      Note(m_code[at]);
      break;
    }
    case 1:
      Emit(u16(0x0270 | cc));
      Note(m_code.back());
      AddStraight();
      break;
    case 2:
      Emit(u16(0x02B0 | cc));
      Note(m_code.back());
      m_calls.push_back(Here());
      Emit(0);
      break;
    case 3:
    {
      Emit(Lri(REG_IX0 + 3));
      m_calls.push_back(Here());
      Emit(0);
      Emit(u16(0x1710 | 7 << 5 | cc));
      Note(m_code.back());
      break;
    }
    case 4:
    {
      Emit(Lri(REG_IX0 + 3));
      const u16 target = Here();
      Emit(0);
      Emit(u16(0x1700 | 7 << 5 | cc));
      Note(m_code.back());
      AddStraightRun(Pick(1, 2));
      m_code[target] = Here();
      break;
    }
    case 5:
      Emit(Lri(REG_ST0 + 1));
      Emit(SafeStatus());
      Emit(Lri(REG_ST0));
      Emit(u16(Here() + 2));
      Emit(u16(0x02F0 | cc));
      Note(m_code.back());
      break;
    case 6:
      AddSingleLoop(false);
      break;
    case 7:
      AddSingleLoop(true);
      break;
    case 8:
    case 9:
      AddBlockLoop(false);
      break;
    case 10:
    {
      // A value through the call stack or the data stack and back.
      const int stack = REG_ST0 + Pick(0, 1);
      Emit(u16(0x1C00 | stack << 5 | (REG_AX0_L + Pick(0, 3))));
      Emit(u16(0x1C00 | (REG_AX0_L + Pick(0, 3)) << 5 | stack));
      Note(m_code[m_code.size() - 2]);
      break;
    }
    default:
      AddStraightRun(Pick(1, 4));
      break;
    }
  }

  void PlaceSubroutines()
  {
    for (const u16 call : m_calls)
    {
      m_code[call] = Here();
      AddStraightRun(Pick(0, 3));
      Emit(u16(0x02D0 | Pick(0, 15)));
      Note(m_code.back());
      AddStraightRun(Pick(0, 2));
      Emit(0x02DF);
      Note(m_code.back());
    }
  }

  std::mt19937 m_random;
  bool m_exceptions = false;
  std::vector<u16> m_code;
  std::vector<u16> m_calls;
  std::bitset<256> m_main_rows;
  std::bitset<32> m_ext_rows;
};

void ExpectSameState(const DSPCoreState& expected, const DSPCoreState& actual, u32 seed)
{
  const DSPRegisters& a = expected.r;
  const DSPRegisters& b = actual.r;
  for (size_t n = 0; n < 4; ++n)
  {
    EXPECT_EQ(a.ar[n], b.ar[n]) << "AR" << n << ", seed " << seed;
    EXPECT_EQ(a.ix[n], b.ix[n]) << "IX" << n << ", seed " << seed;
    EXPECT_EQ(a.wr[n], b.wr[n]) << "WR" << n << ", seed " << seed;
    EXPECT_EQ(a.st[n], b.st[n]) << "ST" << n << ", seed " << seed;
    EXPECT_EQ(expected.stack_ptrs[n], actual.stack_ptrs[n]) << "stack " << n << ", seed " << seed;
    EXPECT_EQ(expected.stacks[n], actual.stacks[n]) << "stack " << n << ", seed " << seed;
  }
  EXPECT_EQ(a.cr, b.cr) << "seed " << seed;
  EXPECT_EQ(a.sr, b.sr) << "seed " << seed;
  EXPECT_EQ(a.prod, b.prod) << "seed " << seed;
  EXPECT_EQ(a.ax, b.ax) << "seed " << seed;
  EXPECT_EQ(a.ac, b.ac) << "seed " << seed;
  EXPECT_EQ(expected.pc, actual.pc) << "seed " << seed;
  EXPECT_TRUE(std::equal(expected.dram, expected.dram + DRAM_WORDS, actual.dram))
      << "seed " << seed;
}
}  // namespace

TEST(DSPJit, EveryDefinedWordHasItsOwnEmitter)
{
  JIT::x64::BuildEmitterTables();
  BuildOpcodeLookup();
  int undefined = 0;
  for (u32 word = 0; word < 0x10000; ++word)
  {
    const DSPOpcodeInfo* row = FindOpcodeInfo(u16(word));
    if (!row)
    {
      ++undefined;
      EXPECT_EQ(JIT::x64::LookupMainEmitter(u16(word)), nullptr) << std::hex << word;
      continue;
    }
    EXPECT_NE(JIT::x64::LookupMainEmitter(u16(word)), nullptr) << std::hex << word;
    if (row->has_extension)
    {
      EXPECT_NE(JIT::x64::LookupExtEmitter(u16(word)), nullptr) << std::hex << word;
    }
  }
  EXPECT_EQ(undefined, 1215);

  using JIT::x64::LookupExtEmitter;
  using JIT::x64::LookupMainEmitter;
  EXPECT_EQ(LookupMainEmitter(0x02DF), &DSPEmitter::ret);
  EXPECT_EQ(LookupMainEmitter(0x02D5), &DSPEmitter::ret);
  EXPECT_EQ(LookupMainEmitter(0x17E3), &DSPEmitter::jmprcc);
  EXPECT_EQ(LookupMainEmitter(0x1480), LookupMainEmitter(0x1400));
  EXPECT_EQ(LookupMainEmitter(0x0001), &DSPEmitter::EmitNothing);
  EXPECT_EQ(LookupExtEmitter(0x3495), LookupExtEmitter(0x0015));
  EXPECT_EQ(LookupExtEmitter(0x4C95), LookupExtEmitter(0x0095));
  EXPECT_NE(LookupExtEmitter(0x3495), LookupExtEmitter(0x0095));
}

namespace
{
// Runs the maker's programs from random states in both cores, the compiled one in slices of
// `slice`, and expects one state after each; nothing that the table defines may go to the
// interpreter. Gives the exceptions that the interpreter took.
int ExpectRandomProgramsAgree(ProgramMaker& maker, u32 programs, int slice)
{
  Support::LogCapture log;
  CorePair cores;
  int exceptions = 0;
  for (u32 seed = 0; seed < programs; ++seed)
  {
    const std::vector<u16> program = maker.Make();
    maker.RandomState(cores.interpreted.GetState());
    DSPCoreState& jit_state = cores.jit.GetState();
    DSPCoreState& start = cores.interpreted.GetState();
    for (DSPCoreState* state : {&start, &jit_state})
    {
      state->stack_ptrs = {};
      for (auto& stack : state->stacks)
        stack.fill(0);
      state->pending_exceptions = 0;
    }
    jit_state.r = start.r;
    std::copy(start.dram, start.dram + DRAM_WORDS, jit_state.dram);
    LoadProgram(cores.interpreted, program);
    LoadProgram(cores.jit, program);

    EXPECT_TRUE(RunInterpreterToHalt(cores.interpreted, &exceptions)) << "seed " << seed;
    EXPECT_TRUE(RunJitToHalt(cores.jit, slice)) << "seed " << seed;
    ExpectSameState(start, jit_state, seed);
    for (const u16 word : program)
    {
      if (FindOpcodeInfo(word))
      {
        EXPECT_FALSE(cores.jit.GetJit()->WentToInterpreter(word)) << std::hex << word;
      }
    }
    if (testing::Test::HasFailure())
      break;
  }
  return exceptions;
}
}  // namespace

// Seeded programs over every row and extension leave both cores in one state.
TEST(DSPJit, RandomProgramsLeaveTheStateTheInterpreterLeaves)
{
  ProgramMaker maker(20261229);
  ExpectRandomProgramsAgree(maker, 300, 500);
  for (size_t i = 0; i < g_main_opcode_table.size(); ++i)
    EXPECT_TRUE(maker.MainRowsMade()[i]) << g_main_opcode_table[i].name;
  EXPECT_EQ(maker.ExtRowsMade().count(), g_ext_opcode_table.size());
}

// The same with the accelerator's exceptions raised anywhere in loops, on budgets that end runs
// anywhere: the compiled core takes each where the interpreter does.
TEST(DSPJit, RandomProgramsTakeExceptionsInLoopsWhereTheInterpreterDoes)
{
  for (const int slice : {500, 7, 2})
  {
    SCOPED_TRACE(testing::Message() << "slices of " << slice);
    ProgramMaker maker(u32(20261230 + slice), true);
    constexpr u32 PROGRAMS = 100;
    EXPECT_GT(ExpectRandomProgramsAgree(maker, PROGRAMS, slice), int(PROGRAMS));
  }
}

class DSPJitTest : public testing::Test
{
protected:
  DSPJitTest()
  {
    BuildOpcodeLookup();
    DSPCoreOptions options = OurRomOptions();
    options.core_kind = DSPCoreOptions::CoreKind::Jit;
    EXPECT_TRUE(m_core.Initialize(std::move(options)));
  }

  DSPEmitter& Jit() { return *m_core.GetJit(); }

  // A load asks for the code space to be reset at the end of the next run; that run is this one.
  void LoadAndSettle(std::span<const u16> words)
  {
    LoadCode(m_core, words);
    State().dsp_control |= DSP_CONTROL_HALT;
    Jit().ExecuteCycles(1);
    State().dsp_control &= ~DSP_CONTROL_HALT;
  }
  DSPCoreState& State() { return m_core.GetState(); }

  FakeHost m_host;
  DSPCore m_core{m_host};
};

TEST_F(DSPJitTest, BudgetsEndRunsAsTheDispatcherCounts)
{
  LoadCode(m_core, std::vector<u16>{0, 0, 0, 0, HALT_WORD});
  State().dsp_control |= DSP_CONTROL_HALT;
  EXPECT_EQ(Jit().ExecuteCycles(100), 100);
  EXPECT_FALSE(Jit().IsCompiled(0));

  // Five instructions charged with three left leave 65536 minus the overshoot.
  State().dsp_control &= ~DSP_CONTROL_HALT;
  EXPECT_EQ(Jit().ExecuteCycles(3), 65534);
  EXPECT_EQ(Jit().BlockCycles(0), 5);
  EXPECT_EQ(State().pc, 4);
  EXPECT_TRUE(State().dsp_control & DSP_CONTROL_HALT);
}

TEST_F(DSPJitTest, AnIdleLoopChargesWholeSlices)
{
  // The wait for the CPU to take the DSP's mail, as the analyser knows it.
  LoadCode(m_core, std::vector<u16>{0x26FC, 0x02C0, 0x8000, 0x029D, 0x0000, HALT_WORD});
  ASSERT_TRUE(State().analyzer.IsIdleSkip(0));
  State().r.cr = 0xFF;
  State().mailboxes[MAILBOX_DSP] = MAIL_PENDING;
  EXPECT_EQ(Jit().ExecuteCycles(10000), u16(10000 - 3 * 4096));
  EXPECT_EQ(State().pc, 0);
}

TEST_F(DSPJitTest, BlocksThatJumpToEachOtherStillRun)
{
  // Each block waits for the other to become linkable; the passes must still end.
  std::vector<u16> code(0x20, 0);
  code[0] = 0x029F;
  code[1] = 0x0010;
  code[0x10] = 0x029F;
  code[0x11] = 0x0000;
  LoadAndSettle(code);
  Jit().ExecuteCycles(1000);
  EXPECT_TRUE(Jit().IsCompiled(0));
  EXPECT_TRUE(Jit().IsCompiled(0x10));
  EXPECT_TRUE(State().pc == 0 || State().pc == 0x10);
}

TEST_F(DSPJitTest, AJumpToABlockCompiledLaterIsRecompiledWithItsLink)
{
  std::vector<u16> code(0x30, 0);
  code[0] = 0x029F;
  code[1] = 0x0020;
  code[0x20] = 0x8100;
  code[0x21] = HALT_WORD;
  LoadAndSettle(code);
  State().r.ac[0] = 5;
  EXPECT_EQ(Jit().ExecuteCycles(1000), 1000 - 1 - 2);
  EXPECT_TRUE(Jit().HasLinkEntry(0x20));
  EXPECT_TRUE(Jit().HasLinkEntry(0));
  EXPECT_EQ(State().pc, 0x21);
  EXPECT_EQ(State().r.ac[0], 0);
}

// New code in IRAM ends the direct links into the old: the jump goes to the code just loaded.
TEST_F(DSPJitTest, ALinkCompiledBeforeIramChangedIsNotTaken)
{
  std::vector<u16> code(0x30, HALT_WORD);
  const u16 block[] = {
      0x16C9, 0x0002,  // SI @DSCR, #guest to IRAM
      0x16CE, 0x8000,  // SI @DSMAH
      0x16CF, 0x3000,  // SI @DSMAL
      0x16CD, 0x0020,  // SI @DSPA
      0x16CB, 0x0006,  // SI @DSBL: three words
      0x029F, 0x0020,  // JMP 0x20
  };
  std::ranges::copy(block, code.begin() + 0x10);
  code[0x20] = 0x0098;  // LRI AX0.L, #1
  code[0x21] = 0x0001;
  LoadAndSettle(code);
  m_host.PutWords(0x3000, std::vector<u16>{0x0098, 0x0002, HALT_WORD});

  State().pc = 0x20;
  Jit().ExecuteCycles(100);
  ASSERT_TRUE(Jit().HasLinkEntry(0x20));
  ASSERT_EQ(State().r.ax[0], 1u);

  State().r.ax[0] = 0;
  State().pc = 0x10;
  State().dsp_control &= ~DSP_CONTROL_HALT;
  Jit().ExecuteCycles(1000);
  EXPECT_EQ(State().r.ax[0], 2u);
  EXPECT_EQ(State().pc, 0x22);
}

// A loop whose body is a block of its own goes round inside that block, but only as long as the
// dispatcher would have come straight back to it.
TEST_F(DSPJitTest, ALoopInsideItsBlockStopsWhereTheDispatcherWould)
{
  LoadAndSettle(AssembleOrFail(R"(
        bloopi  #100, end
        inc     $ACC0
end:
        nop
        halt
)"));
  State().pc = 0;
  // BLOOPI's block and the first pass charge 3, each pass after it 2: 9, 6, 4, 2 and the end.
  EXPECT_EQ(Jit().ExecuteCycles(9), 0);
  EXPECT_EQ(State().r.ac[0], 4);
  EXPECT_EQ(State().r.st[STACK_LOOP_COUNTER], 96);
  EXPECT_EQ(State().pc, 2);
  // Five passes a run, so that the last pass comes first in a run, with budget to spare.
  while (!(State().dsp_control & DSP_CONTROL_HALT))
    Jit().ExecuteCycles(9);
  EXPECT_EQ(State().r.ac[0], 100);
  EXPECT_EQ(State().pc, 4);
  EXPECT_EQ(State().stack_ptrs, (std::array<u8, 4>{}));

  // A pass that loads new code over the body is the last of the old code: the next compiles the
  // new, as the dispatcher would.
  LoadAndSettle(AssembleOrFail(R"(
        lri     $AR0, #0x3000
        bloopi  #3, end
        si      @DSCR, #0x0002
        si      @DSMAH, #0x8000
        sr      @DSMAL, $AR0
        si      @DSPA, #end
        si      @DSBL, #0x0002
        iar     $AR0
        iar     $AR0
end:
        inc     $ACC0
        halt
)"));
  m_host.PutWords(0x3000, std::vector<u16>{0x7600, 0x7700, 0x7700});  // INC ACC0, INC ACC1
  State().pc = 0;
  State().r.ac = {};
  Jit().ExecuteCycles(1000);
  EXPECT_TRUE(State().dsp_control & DSP_CONTROL_HALT);
  EXPECT_EQ(State().r.ac[0], 2);
  EXPECT_EQ(State().r.ac[1], 1);

  // A body of two blocks goes back to the first.
  LoadAndSettle(AssembleOrFail(R"(
        bloopi  #4, end
        inc     $ACC0
        jmp     end
end:
        inc     $ACC1
        halt
)"));
  State().pc = 0;
  State().r.ac = {};
  Jit().ExecuteCycles(1000);
  EXPECT_EQ(State().r.ac[0], 4);
  EXPECT_EQ(State().r.ac[1], 4);

  // The end of another loop inside the body is not this loop's end.
  LoadAndSettle(AssembleOrFail(R"(
        bloopi  #3, end
        nop
other_end:
        inc     $ACC0
end:
        inc     $ACC1
        halt
        bloopi  #1, other_end
)"));
  ASSERT_TRUE(State().analyzer.IsLoopEnd(3));
  State().pc = 0;
  State().r.ac = {};
  Jit().ExecuteCycles(1000);
  EXPECT_EQ(State().r.ac[0], 3);
  EXPECT_EQ(State().r.ac[1], 3);
}

// Such a loop keeps the registers of its body in host registers from one pass to the next. What a
// pass changed must still reach the register file wherever the next pass leaves the block or calls
// out, before it writes the register again: here the hardware read calls out before each step.
TEST_F(DSPJitTest, ALoopInsideItsBlockKeepsWhatEachPassChanged)
{
  LoadAndSettle(AssembleOrFail(R"(
        lri     $AR0, #0x0100
        lri     $AR1, #0x0200
        bloopi  #7, end
        lr      $AX1.H, @DSMAH
        mrr     $AX0.L, $AR0
        addarn  $AR1, $IX1
end:
        iar     $AR0
        halt
)"));
  for (const u16 slice : {u16(1000), u16(5), u16(2)})
  {
    State().pc = 0;
    State().dsp_control = 0;
    State().r.ix[1] = 3;
    State().r.ax = {};
    while (!(State().dsp_control & DSP_CONTROL_HALT))
      Jit().ExecuteCycles(slice);
    EXPECT_EQ(State().r.ar[0], 0x0107) << slice;
    EXPECT_EQ(State().r.ar[1], 0x0215) << slice;
    EXPECT_EQ(State().r.ax[0], 0x0106) << slice;
    EXPECT_EQ(State().pc, 0x000B) << slice;
  }
}

namespace
{
// Loads a program into both cores and lets the compiled core settle the reset that the load asks
// for, so that the code it compiles next stays.
void LoadIntoBoth(CorePair& cores, std::span<const u16> program)
{
  LoadProgram(cores.interpreted, program);
  LoadProgram(cores.jit, program);
  DSPCoreState& jit_state = cores.jit.GetState();
  jit_state.dsp_control |= DSP_CONTROL_HALT;
  cores.jit.GetJit()->ExecuteCycles(1);
  jit_state.dsp_control &= ~DSP_CONTROL_HALT;
}

// Runs the compiled core in slices and, after each run, steps the interpreter by as many
// instructions as the run charged: the two must then stand at the same place with the same state,
// and the run that halts must have charged the HALT and nothing after it.
// A compiled exception check takes its exception at once, where the interpreter takes it first
// thing in its next step; a run that ends with one still pending leaves it so in both.
// A failure earlier in the test does not end the runs: only one of these runs does.
void RunSideBySide(CorePair& cores, u16 slice)
{
  const testing::TestResult& result =
      *testing::UnitTest::GetInstance()->current_test_info()->result();
  const int failures_before = result.total_part_count();
  DSPCoreState& jit_state = cores.jit.GetState();
  DSPCoreState& interpreted_state = cores.interpreted.GetState();
  for (u32 run = 0; !(jit_state.dsp_control & DSP_CONTROL_HALT); ++run)
  {
    ASSERT_LT(run, 10000u);
    const u16 charged = u16(slice - cores.jit.GetJit()->ExecuteCycles(slice));
    // Only the block that uses the budget up may run past it, and no block here is that long.
    ASSERT_LT(charged, slice + 16) << "ran on past the budget";
    for (u16 step = 0; step < charged; ++step)
    {
      ASSERT_FALSE(interpreted_state.dsp_control & DSP_CONTROL_HALT) << "charged past the HALT";
      cores.interpreted.GetInterpreter().Step();
    }
    if (interpreted_state.pending_exceptions != jit_state.pending_exceptions)
      interpreted_state.TakePendingException();
    EXPECT_EQ(interpreted_state.pending_exceptions, jit_state.pending_exceptions) << "run " << run;
    ExpectSameState(interpreted_state, jit_state, run);
    if (result.total_part_count() != failures_before)
      return;
  }
  EXPECT_TRUE(interpreted_state.dsp_control & DSP_CONTROL_HALT);
}
}  // namespace

// A loop whose body touches no stack runs its passes after the first through a copy of the body
// whose way back checks only the counter and the budget. Runs that end anywhere in a pass, on
// budgets that cover one pass or none, must charge what the interpreter steps and stop where it
// stops. The first loop runs to its end; in the second, the end of the sample raises its exception
// inside a later pass, which the check after LRS takes there.
TEST(DSPJitLoops, LaterPassesChargeAndStopAsTheInterpreterDoes)
{
  const std::vector<u16> program = AssembleOrFail(R"(
        jmp     start
        .org    0x000a
        halt
start:
        lri     $CR, #0x00ff
        si      @FORMAT, #0x0009
        si      @ACSAH, #0x0000
        si      @ACSAL, #0x0005
        si      @ACCAH, #0x0000
        si      @ACCAL, #0x0005
        si      @ACEAH, #0x0000
        si      @ACEAL, #0x0020
        lri     $AR0, #0x0100
        bloopi  #0x05, first_end
        lrs     $AX0.L, @ACDSAMP
first_end:
        srri    @$AR0, $AX0.L
        inc     $ACC1
        bloopi  #0x40, second_end
        lrs     $AX0.L, @ACDSAMP
second_end:
        srri    @$AR0, $AX0.L
        halt
)");
  constexpr u16 FIRST_BODY = 0x001F;
  constexpr u16 SECOND_BODY = 0x0024;
  for (const u16 slice : {u16(1000), u16(9), u16(7), u16(3), u16(2), u16(1)})
  {
    SCOPED_TRACE(testing::Message() << "slices of " << slice);
    CorePair cores;
    for (size_t i = 0; i < FakeHost::ARAM_SIZE; ++i)
      cores.interpreted_host.aram[i] = cores.jit_host.aram[i] = u8(i * 29 + 3);
    LoadIntoBoth(cores, program);
    ASSERT_TRUE(cores.jit.GetState().analyzer.IsLoopEnd(FIRST_BODY + 1));
    ASSERT_TRUE(cores.jit.GetState().analyzer.IsLoopEnd(SECOND_BODY + 1));
    cores.interpreted.GetState().r.sr |= SR_BIT_INT_ENABLE;
    cores.jit.GetState().r.sr |= SR_BIT_INT_ENABLE;
    RunSideBySide(cores, slice);
    EXPECT_TRUE(cores.jit.GetJit()->HasLaterPassCopy(FIRST_BODY));
    EXPECT_TRUE(cores.jit.GetJit()->HasLaterPassCopy(SECOND_BODY));
    // The exception came in a later pass of the second loop, between the read and the store.
    const DSPCoreState& state = cores.jit.GetState();
    EXPECT_EQ(state.r.ac[1], 1);
    EXPECT_EQ(state.pc, 0x000A);
    EXPECT_EQ(state.r.st[STACK_CALL], SECOND_BODY + 1);
    EXPECT_GT(state.r.ar[0], 0x0106);
    EXPECT_GT(state.r.st[STACK_LOOP_COUNTER], 1);
  }
}

// The interpreter takes a pending exception before every instruction, so one raised by a loop's
// last instruction is taken before the next pass's first, wherever the loop goes back from: the
// dispatcher, the loop inside its block, or the copy of its later passes. Each handler counts its
// exception in AR3 and stores the count where the loop stores its samples, so that the order of the
// two shows, lets the accelerator read on past the end, and returns into the loop.
TEST(DSPJitLoops, AnExceptionFromAnyPlaceInALoopIsTakenWhereTheInterpreterTakesIt)
{
  struct Case
  {
    const char* name;
    const char* loop;
  };
  const Case cases[] = {
      {"the last instruction of a block loop", R"(
        bloopi  #0x40, end
        srri    @$AR0, $AX0.L
        inc     $ACC1
end:
        lrs     $AX0.L, @ACDSAMP
)"},
      {"the first instruction", R"(
        bloopi  #0x40, end
        lrs     $AX0.L, @ACDSAMP
        srri    @$AR0, $AX0.L
end:
        inc     $ACC1
)"},
      {"a middle instruction", R"(
        bloopi  #0x40, end
        srri    @$AR0, $AX0.L
        lrs     $AX0.L, @ACDSAMP
end:
        inc     $ACC1
)"},
      {"the last instruction of a loop counted by a register", R"(
        lri     $IX2, #0x0040
        bloop   $IX2, end
        srri    @$AR0, $AX0.L
        inc     $ACC1
end:
        lrs     $AX0.L, @ACDSAMP
)"},
      {"the one instruction of a single loop", R"(
        loopi   #0x40
        lrs     $AX0.L, @ACDSAMP
        srri    @$AR0, $AX0.L
)"},
      {"the one instruction of a single loop counted by a register", R"(
        lri     $IX2, #0x0040
        loop    $IX2
        lrs     $AX0.L, @ACDSAMP
        srri    @$AR0, $AX0.L
)"},
      {"the ends of nested loops", R"(
        bloopi  #0x10, outer_end
        bloopi  #0x03, inner_end
        srri    @$AR0, $AX0.L
inner_end:
        lrs     $AX0.L, @ACDSAMP
        inc     $ACC1
outer_end:
        lrs     $AX0.L, @ACDSAMP
)"},
      {"an extension's load as the last instruction", R"(
        lri     $AR1, #ACDSAMP
        lri     $IX1, #0x0000
        bloopi  #0x40, end
        srri    @$AR0, $AX0.L
end:
        inc'ln  $ACC1 : $AX0.L, @$AR1
)"},
      {"a body that touches the stacks, which has no copy", R"(
        bloopi  #0x40, end
        mrr     $ST1, $AX0.L
        mrr     $AX1.L, $ST1
        srri    @$AR0, $AX1.L
end:
        lrs     $AX0.L, @ACDSAMP
)"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<u16> program = AssembleOrFail(fmt::format(R"(
        jmp     start
        .org    0x000a
        jmp     handler
handler:
        iar     $AR3
        srri    @$AR0, $AR3
        si      @YN2, #0x0000
        rti
start:
        lri     $CR, #0x00ff
        si      @FORMAT, #0x0009
        si      @ACSAH, #0x0000
        si      @ACSAL, #0x0005
        si      @ACCAH, #0x0000
        si      @ACCAL, #0x0005
        si      @ACEAH, #0x0000
        si      @ACEAL, #0x0020
        lri     $AR0, #0x0100
        lri     $AR3, #0x0000
{}
        halt
)",
                                                                c.loop));
    for (const u16 slice : {u16(1000), u16(9), u16(7), u16(3), u16(2), u16(1)})
    {
      SCOPED_TRACE(testing::Message() << "slices of " << slice);
      CorePair cores;
      for (size_t i = 0; i < FakeHost::ARAM_SIZE; ++i)
        cores.interpreted_host.aram[i] = cores.jit_host.aram[i] = u8(i * 29 + 3);
      LoadIntoBoth(cores, program);
      cores.interpreted.GetState().r.sr |= SR_BIT_INT_ENABLE;
      cores.jit.GetState().r.sr |= SR_BIT_INT_ENABLE;
      RunSideBySide(cores, slice);
      EXPECT_GE(cores.jit.GetState().r.ar[3], 2) << "exceptions taken";
    }
  }
}

// An exception raised while exceptions are masked waits; the interpreter takes it before the
// instruction after the one that lets it in. The handler stores what the INCs after it count, so
// that one taken late shows. SBSET and a move to SR are tried as a loop's last instruction too,
// once where the pass that lets it in goes back inside the loop's block.
TEST(DSPJitLoops, AMaskedExceptionIsTakenAsSoonAsItIsLetIn)
{
  const std::pair<const char*, const char*> cases[] = {
      {"SBSET of the enable", "sbset   #3"},
      {"a load of SR", "lri     $SR, #0x0200"},
      {"a move to SR", "mrr     $SR, $AX1.H"},
      {"a return from an interrupt", R"(
        lri     $ST1, #0x0200
        lri     $ST0, #back
        rti
back:)"},
      {"SBSET as a loop's last instruction", R"(
        bloopi  #0x04, again
        inc     $ACC0
again:
        sbset   #3)"},
      {"a move to SR as a loop's last instruction", R"(
        bloopi  #0x04, again
        inc     $ACC0
again:
        mrr     $SR, $AX1.H)"},
      {"a move to SR that lets it in on a loop's second pass only", R"(
        lri     $AC0.M, #0x0200
        bloopi  #0x04, again
        xori    $AC0.M, #0x0200
again:
        mrr     $SR, $AC0.M)"},
  };
  for (const auto& [name, enable] : cases)
  {
    SCOPED_TRACE(name);
    const std::vector<u16> program = AssembleOrFail(fmt::format(R"(
        jmp     start
        .org    0x000a
        jmp     handler
handler:
        iar     $AR3
        srri    @$AR0, $AR3
        mrr     $AX0.H, $AC1.L
        srri    @$AR0, $AX0.H
        rti
start:
        lri     $CR, #0x00ff
        si      @FORMAT, #0x0009
        si      @ACSAH, #0x0000
        si      @ACSAL, #0x0005
        si      @ACCAH, #0x0000
        si      @ACCAL, #0x0005
        si      @ACEAH, #0x0000
        si      @ACEAL, #0x0008
        lri     $AR0, #0x0100
        lri     $AR3, #0x0000
        lri     $AX1.H, #0x0200
        sbclr   #3
        bloopi  #0x08, end
        lrs     $AX0.L, @ACDSAMP
end:
        srri    @$AR0, $AX0.L
        {}
        inc     $ACC1
        inc     $ACC1
        srri    @$AR0, $AC1.L
        halt
)",
                                                                enable));
    for (const u16 slice : {u16(1000), u16(7), u16(3), u16(1)})
    {
      SCOPED_TRACE(testing::Message() << "slices of " << slice);
      CorePair cores;
      LoadIntoBoth(cores, program);
      RunSideBySide(cores, slice);
      EXPECT_EQ(cores.jit.GetState().r.ar[3], 1) << "exceptions taken";
    }
  }
}

// A run may start with an exception pending that the interpreter takes before its first
// instruction, where the compiled code marks no check: one that a saved state holds, or one that
// waits when the CPU's interrupt is taken first, at its control write or as the next run starts.
// The waiting exception is then taken before the interrupt handler's first instruction, so its
// handler stores the interrupts counted so far, none, at the first address.
TEST(DSPJitLoops, AnExceptionWaitingWhenARunStartsIsTakenFirst)
{
  const std::vector<u16> program = AssembleOrFail(R"(
        jmp     start
        .org    0x000a
        jmp     handler
        .org    0x000e
        iar     $AR2
        rti
handler:
        iar     $AR3
        srri    @$AR0, $AR2
        rti
start:
        lri     $AR0, #0x0100
        inc     $ACC0
        srri    @$AR0, $AC0.L
        inc     $ACC0
        srri    @$AR0, $AC0.L
        halt
)");
  enum class Start
  {
    Pending,
    InterruptAtTheControlWrite,
    InterruptAtTheNextRun,
  };
  const std::pair<const char*, Start> cases[] = {
      {"an exception pending", Start::Pending},
      {"the CPU's interrupt taken at its control write", Start::InterruptAtTheControlWrite},
      {"the CPU's interrupt taken as the run starts", Start::InterruptAtTheNextRun},
  };
  for (const auto& [name, start] : cases)
  {
    SCOPED_TRACE(name);
    for (const u16 slice : {u16(1000), u16(1)})
    {
      SCOPED_TRACE(testing::Message() << "slices of " << slice);
      CorePair cores;
      LoadIntoBoth(cores, program);
      for (DSPCore* core : {&cores.interpreted, &cores.jit})
      {
        DSPCoreState& state = core->GetState();
        state.pc = 0;
        state.r.sr |= SR_BIT_INT_ENABLE | SR_BIT_EXT_INT_ENABLE;
        state.RaiseException(EXC_ACCEL_SAMPLE_END);
        if (start == Start::InterruptAtTheControlWrite ||
            (start == Start::InterruptAtTheNextRun && core == &cores.interpreted))
        {
          state.LatchExternalInterrupt();
          state.TakePendingException();
        }
        else if (start == Start::InterruptAtTheNextRun)
        {
          state.SetExtIntPending(true);
        }
      }
      RunSideBySide(cores, slice);
      const DSPCoreState& state = cores.jit.GetState();
      EXPECT_EQ(state.r.ar[3], 1) << "exceptions taken";
      EXPECT_EQ(state.r.ar[2], start == Start::Pending ? 0 : 1) << "interrupts taken";
      EXPECT_EQ(state.dram[0], 0) << "the interrupt's handler ran first";
      EXPECT_EQ(state.dram[0x101], 2);
    }
  }
}

// The copy's way back checks for new code where the body writes to the hardware: here the third
// pass's store starts a DMA that puts INC over the store, and the passes after it run the new code.
TEST(DSPJitLoops, NewCodeFromALaterPassEndsTheCopysPasses)
{
  const std::vector<u16> program = AssembleOrFail(R"(
        si      @DSMAH, #0x8000
        si      @DSMAL, #0x3000
        si      @DSPA, #end
        lri     $AR0, #0xffc9
        lri     $AR1, #0x0000
        bloopi  #0x05, end
        lrri    $AX0.L, @$AR1
end:
        srri    @$AR0, $AX0.L
        halt
)");
  // What the store writes to DSCR (guest memory to IRAM), to the word after it, and to DSBL.
  const u16 table[] = {0x0002, 0x0000, 0x0002};
  for (const u16 slice : {u16(1000), u16(5)})
  {
    SCOPED_TRACE(testing::Message() << "slices of " << slice);
    CorePair cores;
    LoadIntoBoth(cores, program);
    for (DSPCore* core : {&cores.interpreted, &cores.jit})
      std::ranges::copy(table, core->GetState().dram);
    for (FakeHost* host : {&cores.interpreted_host, &cores.jit_host})
      host->PutWords(0x3000, std::vector<u16>{0x7600});  // INC ACC0
    RunSideBySide(cores, slice);
    EXPECT_EQ(cores.jit.GetState().r.ac[0], 2);
    EXPECT_EQ(cores.jit.GetState().r.ar[0], 0xFFCC);
  }
}

// A body that touches the stacks can change where the loop goes back to, after a first pass that
// went back as usual: here each pass pops the call stack, and the second finds another address on
// it. Every pass takes the full checks.
TEST(DSPJitLoops, ABodyThatTouchesTheStacksHasNoCopy)
{
  const std::vector<u16> program = AssembleOrFail(R"(
        lri     $ST0, #elsewhere
        lri     $ST0, #body
        bloopi  #0x04, end
body:
        mrr     $AX0.H, $ST0
end:
        inc     $ACC0
        halt
elsewhere:
        inc     $ACC1
        halt
)");
  constexpr u16 BODY = 0x0006;
  for (const u16 slice : {u16(1000), u16(3)})
  {
    SCOPED_TRACE(testing::Message() << "slices of " << slice);
    CorePair cores;
    LoadIntoBoth(cores, program);
    RunSideBySide(cores, slice);
    EXPECT_TRUE(cores.jit.GetJit()->IsCompiled(BODY));
    EXPECT_FALSE(cores.jit.GetJit()->HasLaterPassCopy(BODY));
    EXPECT_EQ(cores.jit.GetState().r.ac[0], 2);
    EXPECT_EQ(cores.jit.GetState().r.ac[1], 1);
  }
}

// Indirect stores take their value from where the register cache keeps the register, to DRAM, and
// through the call to the hardware: every register, rotated into place or not, arrives as the
// interpreter stores it. The coefficient registers take sixteen at a time and are read back.
TEST(DSPJit, IndirectStoresOfEveryRegisterAreTheInterpreters)
{
  std::string source = R"(
        lri     $WR1, #0xffff
        lri     $WR2, #0xffff
        lri     $WR3, #0xffff
        lri     $AR1, #0x0200
        lri     $AR2, #0x0100
)";
  for (int half = 0; half < 2; ++half)
  {
    source += "        lri     $AR3, #0xffa0\n";
    for (int r = 16 * half; r < 16 * half + 16; ++r)
    {
      source += fmt::format("        srri    @$AR2, ${}\n", RegisterName(r));
      source += fmt::format("        srri    @$AR3, ${}\n", RegisterName(r));
    }
    source += fmt::format(R"(        lri     $AR3, #0xffa0
        bloopi  #0x10, back_{0}
        lrri    $AX0.L, @$AR3
back_{0}:
        srri    @$AR1, $AX0.L
)",
                          half);
  }
  source += "        halt\n";
  const std::vector<u16> program = AssembleOrFail(source);

  ProgramMaker maker(77);
  for (u32 seed = 0; seed < 8; ++seed)
  {
    CorePair cores;
    DSPCoreState& start = cores.interpreted.GetState();
    DSPCoreState& jit_state = cores.jit.GetState();
    maker.RandomState(start);
    jit_state.r = start.r;
    std::copy(start.dram, start.dram + DRAM_WORDS, jit_state.dram);
    const u16 cr = start.r.cr;
    LoadProgram(cores.interpreted, program);
    LoadProgram(cores.jit, program);
    ASSERT_TRUE(RunInterpreterToHalt(cores.interpreted)) << "seed " << seed;
    ASSERT_TRUE(RunJitToHalt(cores.jit)) << "seed " << seed;
    ExpectSameState(start, jit_state, seed);
    EXPECT_EQ(jit_state.dram[0x0100 + REG_CR], cr) << "seed " << seed;
    EXPECT_EQ(jit_state.dram[0x0200 + REG_CR], cr) << "seed " << seed;
    if (testing::Test::HasFailure())
      return;
  }
}

// Blocks of 250 instructions from ever new starts fill the code space many times over; each run
// must still run its whole block.
TEST_F(DSPJitTest, AFullCodeSpaceStartsAfresh)
{
  std::vector<u16> code(IRAM_WORDS, 0x7600);  // INC ACC0
  code.back() = HALT_WORD;
  LoadAndSettle(code);
  for (u16 start = 0; start < 200; ++start)
  {
    State().r.ac[0] = 0;
    State().pc = start;
    Jit().ExecuteCycles(1);
    ASSERT_EQ(State().r.ac[0], 250) << start;
    ASSERT_EQ(State().pc, start + 250) << start;
  }
}

// A state keeps the budget left over; the code it restores into IRAM is compiled afresh.
TEST_F(DSPJitTest, AStateRestoresTheBudgetAndTheCode)
{
  LoadAndSettle(std::vector<u16>{0x0098, 0x0001, HALT_WORD});  // LRI AX0.L, #1
  EXPECT_EQ(Jit().ExecuteCycles(1), 65535);
  std::vector<u8> buffer(0x10000);
  PointerWrap save(buffer, PointerWrap::Mode::Write);
  m_core.DoState(save);

  LoadAndSettle(std::vector<u16>{0x0098, 0x0002, HALT_WORD});
  Jit().ExecuteCycles(10);
  PointerWrap load(buffer, PointerWrap::Mode::Read);
  m_core.DoState(load);
  ASSERT_EQ(load.GetMode(), PointerWrap::Mode::Read);
  EXPECT_EQ(Jit().m_cycles_remaining, 65535);
  EXPECT_EQ(State().iram[1], 0x0001);

  State().r.ax[0] = 0;
  State().pc = 0;
  State().dsp_control &= ~DSP_CONTROL_HALT;
  Jit().ExecuteCycles(10);
  EXPECT_EQ(State().r.ax[0], 1u);
}

TEST_F(DSPJitTest, HaltStaysOnTheHaltAndKeepsTheStacks)
{
  LoadCode(m_core, std::vector<u16>{0x02BF, 0x0003, HALT_WORD, HALT_WORD});
  Jit().ExecuteCycles(100);
  EXPECT_EQ(State().pc, 3);
  EXPECT_EQ(State().r.st[STACK_CALL], 2);
  EXPECT_EQ(State().stack_ptrs[STACK_CALL], 1);
}

TEST_F(DSPJitTest, UnmappedAddressesReadZeroAndTakeNoWrites)
{
  Support::LogCapture log;
  State().r.ax[0] = 0x1234'5678;
  State().r.ar[0] = 0x3000;
  State().r.ar[1] = 0x1000;
  State().r.ar[2] = 0x2000;
  State().r.ac[0] = 0x1234'0000;
  LoadCode(m_core, std::vector<u16>{
                       0x00D8,
                       0x2000,  // LR AX0.L, @0x2000
                       0x00F8,
                       0x1000,  // SR @0x1000, AX0.L
                       0x181A,  // LRR AX0.H, @AR0
                       0x1B38,  // SRRI @AR1, AX0.L
                       0x0212,  // ILRR AC0.M, @AR2
                       HALT_WORD,
                   });
  const u16 coefficient = State().coef[0];
  ASSERT_TRUE(RunJitToHalt(m_core));
  EXPECT_EQ(State().r.ax[0], 0u);
  EXPECT_EQ(State().coef[0], coefficient);
  EXPECT_EQ(State().r.ar[1], 0x1001);
  EXPECT_EQ(State().r.ac[0], 0);
  EXPECT_TRUE(log.Contains("Read from UNKNOWN (2000) memory"));
  EXPECT_TRUE(log.Contains("Write to UNKNOWN (1000) memory"));
}

// Random words in IRAM and DRAM, compiled, must neither crash nor hang.
TEST_F(DSPJitTest, RandomWordsRunSafely)
{
  Support::LogCapture log;
  std::mt19937 random(54321);
  for (int round = 0; round < 20; ++round)
  {
    std::vector<u16> words(IRAM_WORDS);
    for (u16& word : words)
      word = u16(random());
    LoadCode(m_core, words);
    for (u32 i = 0; i < DRAM_WORDS; ++i)
      State().dram[i] = u16(random());
    for (int run = 0; run < 40; ++run)
    {
      State().dsp_control &= ~DSP_CONTROL_HALT;
      m_core.RunCycles(500);
    }
  }
}

// The allocation decisions, seen from the compiler's side.
TEST_F(DSPJitTest, TheRegisterCacheSpillsTheLeastRecentlyReleased)
{
  using namespace X64;
  using JIT::x64::DSP_REG_STATIC;
  JIT::x64::DSPJitRegCache& cache = Jit().m_reg_cache;

  X64Operand place;
  cache.GetReg(REG_AC0_M, place);
  EXPECT_TRUE(place.IsSimpleReg(R8));
  cache.PutReg(REG_AC0_M, false);

  // Eight registers fill the eight allocatable host registers; the ninth takes the first's.
  for (int reg = REG_AR0; reg < REG_AR0 + 8; ++reg)
  {
    cache.GetReg(reg, place);
    cache.PutReg(reg, false);
  }
  const X64Register first = cache.HostRegOf(REG_AR0);
  cache.GetReg(REG_WR0, place);
  EXPECT_EQ(place.GetSimpleReg(), first);
  EXPECT_EQ(cache.HostRegOf(REG_AR0), INVALID_REG);
  cache.PutReg(REG_WR0, false);

  Support::LogCapture log;
  cache.PutXReg(RAX);
  EXPECT_TRUE(log.Contains("Trying to put statically used XReg 0"));
  EXPECT_EQ(cache.HostRegMark(RAX), DSP_REG_STATIC);
  cache.SaveRegs();
  for (int reg = 0; reg < JIT::x64::CACHED_REGISTER_COUNT; ++reg)
    EXPECT_EQ(cache.HostRegOf(reg), INVALID_REG) << reg;
}

// A callee may use the 32 bytes above its return address as its own; the scratch registers that
// generated code saves around a host call lie below them and come back as they were.
TEST_F(DSPJitTest, AHostCallLeavesTheSavedScratchRegistersAlone)
{
  using namespace X64;
  DSPEmitter& jit = Jit();
  JIT::x64::DSPJitRegCache& cache = jit.m_reg_cache;

  jit.AlignCode16();
  const u8* const callee = jit.GetCodePtr();
  for (s32 offset = 8; offset <= 32; offset += 8)
    jit.MOV(64, Mem(RSP, offset), Imm32(0xDEAD));
  jit.RET();

  constexpr RegisterMask SAVED = GeneralMask({RBX, RBP, RSI, RDI, R12, R13, R14, R15});
  jit.AlignCode16();
  const GeneratedFunction<void()> run(jit.GetCodePtr());
  jit.PushRegistersAndAlignStack(SAVED, 8);
  jit.MOV(64, R15, ImmPtr(&State()));
  const X64Register scratch = cache.GetFreeXReg();
  jit.MOV(64, scratch, Imm64(0x0123'4567'89AB'CDEF));
  cache.PushRegs();
  jit.CALL(callee);
  cache.PopPushedRegs();
  jit.MOV(64, jit.StateMem(&State().r.ac[0]), scratch);
  cache.PutXReg(scratch);
  cache.SaveRegs();
  jit.PopRegistersAndAlignStack(SAVED, 8);
  jit.RET();

  run();
  EXPECT_EQ(State().r.ac[0], 0x0123'4567'89AB'CDEF);
}

namespace
{
class SampleReadCounter final : public DSPCaptureLogger
{
public:
  explicit SampleReadCounter(int& reads) : m_reads(reads) {}
  void LogHwRead(u16 address, u16) override { m_reads += address == ACDSAMP_ADDRESS; }
  void LogHwWrite(u16, u16) override {}
  void LogDma(u16, u32, u16, u16, const u8*) override {}

private:
  int& m_reads;
};
}  // namespace

namespace
{
struct SampleStream
{
  const char* name;
  u16 format;
  u32 start_address;
  u32 end_address;
  // Where the second half of the reads starts, moved there mid-frame.
  u16 second_half;
  u16 first_coefficient;
  // Every frame's header when set; otherwise audio RAM's bytes pick the pairs and exponents.
  std::optional<u8> headers;
  // When set, what the program does between the halves instead of moving the address.
  const char* between = nullptr;
};

std::string SampleProgram(const SampleStream& stream)
{
  // The end of the sample raises its exception, which returns at once.
  return fmt::format(R"(
        jmp     start
        .org    0x000a
        rti
start:
        lri     $CR, #0x00ff
        si      @FORMAT, #{0:#06x}
        si      @GAIN, #0x0800
        si      @ACSAH, #{1:#06x}
        si      @ACSAL, #{2:#06x}
        si      @ACCAH, #{1:#06x}
        si      @ACCAL, #{2:#06x}
        si      @ACEAH, #{3:#06x}
        si      @ACEAL, #{4:#06x}
        si      @PRED_SCALE, #0x0013
        si      @YN1, #0x0000
        si      @YN2, #0x0000
        lri     $AR1, #COEF_A1_0
        lri     $AX0.L, #0x0400
        srri    @$AR1, $AX0.L
        lri     $AX0.L, #0xfe00
        srri    @$AR1, $AX0.L
        lri     $AX0.L, #{5:#06x}
        srri    @$AR1, $AX0.L
        lri     $AX0.L, #0xfc00
        srri    @$AR1, $AX0.L
        lri     $AR0, #0x0000
        bloopi  #0x64, first_half
        lrs     $AX0.L, @ACDSAMP
first_half:
        srri    @$AR0, $AX0.L
        {7}
        bloopi  #0x64, second_half
        lrs     $AX0.L, @ACDSAMP
second_half:
        srri    @$AR0, $AX0.L
        halt
)",
                     stream.format, stream.start_address >> 16, stream.start_address & 0xFFFF,
                     stream.end_address >> 16, stream.end_address & 0xFFFF,
                     stream.first_coefficient, stream.second_half,
                     stream.between ? std::string(stream.between)
                                    : fmt::format("si      @ACCAL, #{:#06x}", stream.second_half));
}
}  // namespace

// The accelerator's samples, read across frames, headers, the ends of samples and the blocks of
// audio RAM that the compiled read views, are the interpreter's, clamped where they would
// overflow; with a capture, every read is in it.
TEST(DSPJitSamples, AreTheInterpretersAndAreCaptured)
{
  BuildOpcodeLookup();
  const SampleStream streams[] = {
      {"headers from audio RAM", 0x0000, 0x0005, 0x01f0, 0x0135, 0x0900, std::nullopt},
      {"past the end, clamped", 0x0000, 0x0005, 0x0025, 0x0007, 0x1800, u8(0x1c)},
      // A pair of zero coefficients and a scale of 13: nibbles of 4 and -4 fall one past each
      // limit.
      {"one past the limits", 0x0000, 0x0005, 0x0025, 0x0007, 0x1800, u8(0x2d)},
      {"bytes of PCM", 0x0009, 0x0005, 0x01f0, 0x0135, 0x0900, std::nullopt},
      {"ending where a frame starts", 0x0000, 0x0005, 0x0030, 0x0007, 0x0900, std::nullopt},
      {"ending after a frame's header", 0x0000, 0x0005, 0x0031, 0x0007, 0x0900, std::nullopt},
      // The first half ends at 0x77, in the block of audio RAM that the second goes on in.
      {"an end moved into the block being read", 0x0000, 0x0005, 0x01f0, 0, 0x0900, std::nullopt,
       "si      @ACEAL, #0x007e"},
      {"a format changed in the block being read", 0x0000, 0x0005, 0x01f0, 0, 0x0900, std::nullopt,
       "si      @FORMAT, #0x0009"},
      // Each half runs from one block of audio RAM into the next, a frame's header first.
      {"across blocks of audio RAM", 0x0000, 0x1fc5, 0x2'ffff, 0x3fc7, 0x0900, std::nullopt},
      // The last frame's header lies in the first block of audio RAM, which wraps.
      {"across the end of audio RAM", 0x0000, 0x1'ffc5, 0x2'ffff, 0x0007, 0x0900, std::nullopt},
  };
  constexpr size_t SAMPLES = 200;
  for (const SampleStream& stream : streams)
  {
    SCOPED_TRACE(stream.name);
    const std::vector<u16> program = AssembleOrFail(SampleProgram(stream));
    std::vector<u16> expected;
    for (const auto kind : {DSPCoreOptions::CoreKind::Interpreter, DSPCoreOptions::CoreKind::Jit})
    {
      for (const bool capture : {false, true})
      {
        SCOPED_TRACE(testing::Message() << "compiled " << (kind == DSPCoreOptions::CoreKind::Jit)
                                        << ", captured " << capture);
        FakeHost host;
        for (size_t i = 0; i < host.aram.size(); ++i)
          host.aram[i] = i % 8 == 0 && stream.headers ? *stream.headers : u8(i * 73 + (i >> 5));
        DSPCore core(host);
        DSPCoreOptions options = OurRomOptions();
        options.core_kind = kind;
        int captured_reads = 0;
        if (capture)
          options.capture_logger = std::make_unique<SampleReadCounter>(captured_reads);
        ASSERT_TRUE(core.Initialize(std::move(options)));
        LoadCode(core, program);
        ASSERT_TRUE(kind == DSPCoreOptions::CoreKind::Jit ? RunJitToHalt(core)
                                                          : RunInterpreterToHalt(core));
        const std::vector<u16> samples(core.GetState().dram, core.GetState().dram + SAMPLES);
        if (expected.empty())
          expected = samples;
        EXPECT_EQ(samples, expected);
        EXPECT_EQ(captured_reads, capture ? int(SAMPLES) : 0);
      }
    }
    EXPECT_NE(std::ranges::count(expected, 0), ptrdiff_t(SAMPLES));
    if (stream.headers)
    {
      EXPECT_NE(std::ranges::find(expected, u16(32767)), expected.end());
      EXPECT_EQ(expected.back(), 0) << "no read after the end gives a sample";
    }
  }
}

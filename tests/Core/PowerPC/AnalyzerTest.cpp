/*
 * Feeds short PowerPC programs to the block analyser and checks which instructions it takes, in
 * what order, and what it notes about them. The fixture loads the code at CODE, runs the analyser
 * and keeps the block, the next address and the instructions for the test to look at. Most tests
 * compare with results worked out by hand. The last one runs random code in the original and in
 * the analysed order and compares the registers.
 */
#include "Core/PowerPC/Analysis/Analyzer.h"

#include <algorithm>
#include <random>

#include "Processor.h"

namespace
{
using namespace BlockAnalysis;
using namespace Support;

// Leaves the count register alone and branches if the condition bit is set. The other one ignores
// the condition, decrements the count register and branches while it is not zero.
constexpr u32 IF_TRUE = PowerPC::BO_BRANCH_IF_TRUE | PowerPC::BO_DONT_DECREMENT;
constexpr u32 WHILE_COUNTING = PowerPC::BO_DONT_TEST_CONDITION;

class Analysis : public ProcessorTest
{
protected:
  // The result is a view of m_buffer, so the next call overwrites it, along with m_block and
  // m_next. The capacity caps the number of instructions and can be at most 64.
  std::span<AnalyzedOp> Analyze(const std::vector<u32>& code, u32 options, size_t capacity = 64)
  {
    machine.LoadCode(CODE, code);
    Analyzer analyzer(system);
    analyzer.SetOptions(options);
    analyzer.SetSwitches({.debugging = true, .follow_branches = true});
    m_next = analyzer.Analyze(CODE, m_block, std::span(m_buffer).first(capacity));
    return std::span(m_buffer).first(m_block.instruction_count);
  }

  // The instructions of the block, as positions in the code.
  std::vector<u32> Order(const std::vector<u32>& code, u32 options)
  {
    std::vector<u32> order;
    for (const AnalyzedOp& op : Analyze(code, options))
      order.push_back((op.address - CODE) / 4);
    return order;
  }

  AnalyzedBlock m_block;
  std::array<AnalyzedOp, 64> m_buffer;
  u32 m_next = 0;
};

TEST_F(Analysis, BlocksEndFollowAndReorderAsTheOptionsSay)
{
  // Works on r9, while the compare and the carry instructions use r3 to r6, so no register keeps
  // them from passing each other.
  const u32 add = AddImmediate(9, 1);
  const u32 compare = Op(OpId::cmp, 0, 3, 4);
  // Jumps 8 bytes ahead, that is, over one instruction.
  const u32 skip = OpImmediate(OpId::bcx, IF_TRUE, 0, 8);
  const u32 set_lr = OpSPR(OpId::mtspr, 0, SPR_LR);
  const u32 addc = Op(OpId::addcx, 3, 3, 5);
  const u32 adde = Op(OpId::addex, 4, 4, 6);
  // The order lists positions in the code. In the case with the call, position 0 calls 2, whose
  // return leads to 1, and the branch there is not followed: 0, 2, 1. In the compare case the
  // compare sinks past both additions to stand right before the branch: 1, 2, 0, 3.
  const struct
  {
    const char* name;
    u32 options;
    std::vector<u32> code, order;
  } cases[] = {
      {"conditional branch", 0, {skip, add, BLR}, {0}},
      {"conditional continue", OPTION_ALL, {skip, Op(OpId::twi), add, BLR}, {0, 1, 2, 3}},
      {"mtspr", 0, {set_lr, OpSPR(OpId::mtspr, 0, SPR_MMCR0), BLR}, {0, 1}},
      {"call, return, third branch", OPTION_ALL, {Branch(8) | LK, Branch(-4), BLR}, {0, 2, 1}},
      {"return address changed", OPTION_ALL, {Branch(8) | LK, add, set_lr, BLR}, {0, 2, 3}},
      {"compare", OPTION_BRANCH_MERGE, {compare, add, add, BLR}, {1, 2, 0, 3}},
      {"compare and load", OPTION_ALL, {compare, Op(OpId::lwz, 9), BLR}, {0, 1, 2}},
      {"carry", OPTION_CARRY_MERGE, {addc, add, adde, BLR}, {1, 0, 2, 3}},
      {"cror", OPTION_CROR_MERGE, {add, Op(OpId::cror), BLR}, {1, 0, 2}},
      {"no options", 0, {compare, addc, add, adde, BLR}, {0, 1, 2, 3, 4}},
      {"past a way out", OPTION_ALL, {skip, Branch(8), add, BLR, BLR}, {0, 1, 2, 3}},
      {"way out followed",
       OPTION_ALL & ~OPTION_JOIN_PAST_EXITS,
       {skip, Branch(8), add, BLR, BLR},
       {0, 1, 3}},
      {"past a return", OPTION_ALL, {skip, BLR, add, BLR, add}, {0, 1, 2, 3}},
      {"return not skipped", OPTION_ALL, {add, BLR, add, BLR}, {0, 1}},
  };
  for (const auto& [name, options, code, order] : cases)
    EXPECT_EQ(Order(code, options), order) << name;

  // Nothing runs on into the code past the way out, and the block ends where it should.
  const auto ops = Analyze({skip, BLR, add, BLR}, OPTION_ALL);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_TRUE(ops[2].entered_by_branch_only && !m_block.broken);
  EXPECT_FALSE(ops[0].entered_by_branch_only || ops[1].entered_by_branch_only ||
               ops[3].entered_by_branch_only);
  EXPECT_EQ(m_next, CODE + 16);

  // With a breakpoint at position 2 the compare may sink past position 1 but no further, so
  // whoever stops there finds it done.
  power_pc.GetBreakPoints().SetTemporary(CODE + 8);
  EXPECT_EQ(Order({compare, add, add, BLR}, OPTION_ALL), (std::vector<u32>{1, 0, 2, 3}));
  power_pc.GetBreakPoints().Clear();
}

TEST_F(Analysis, SummarisesTheBlock)
{
  // Runs as positions 0, 3, 4, 1, 2: the call jumps 0xC bytes to the mtspr, and the return after
  // it leads back to the load. That return is ops[2], which needs no code of its own.
  const auto ops = Analyze({Branch(0xC) | LK, OpImmediate(OpId::psq_l, 1, 4, 0x3000), BLR,
                            OpSPR(OpId::mtspr, 7, SPR_GQR0 + 5), BLR},
                           OPTION_ALL);
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_TRUE(ops[0].call_returns_inline && ops[2].skip && !m_block.broken);
  EXPECT_EQ(m_block.cycle_count, 6u);
  EXPECT_EQ(m_block.gpr_inputs, (BitSet32{4, 7}));
  // The load names its GQR in the bits above the 12-bit offset: 0x3000 >> 12 is 3.
  EXPECT_EQ(m_block.gqrs_used, BitSet8{3});
  EXPECT_EQ(m_block.gqrs_modified, BitSet8{5});
  ASSERT_EQ(m_block.physical_ranges.size(), 1u);
  // Five instructions of 4 bytes make 0x14, and the end is exclusive.
  EXPECT_EQ(*m_block.physical_ranges.begin(), (Common::RangeSet<u32>::Range{0x4000, 0x4014}));

  // Room for one instruction: the block is cut off there, marked as broken and continued at the
  // next word.
  EXPECT_EQ(Analyze({Branch(8), BLR}, OPTION_ALL, 1).size(), 1u);
  EXPECT_TRUE(m_block.broken);
  EXPECT_EQ(m_next, CODE + 4);

  // Not even the first instruction can be fetched, so the address comes back unchanged and the
  // block reports a memory exception instead of a break.
  EXPECT_EQ(Analyzer(system).Analyze(UNMAPPED, m_block, m_buffer), UNMAPPED);
  EXPECT_TRUE(m_block.memory_exception && !m_block.broken);
}

TEST_F(Analysis, OnlyALoopThatChangesNothingIsIdle)
{
  // The loop loads r3 through r4, runs the extra instruction, compares r3 and jumps back 12 bytes
  // to the load. Adding to r3 is harmless since the next load replaces it. Adding to r4 moves the
  // load, the store changes memory and the last case counts down, so there a further round may
  // differ.
  const struct
  {
    u32 extra, options;
    bool idle;
  } cases[] = {
      {AddImmediate(3, 4), IF_TRUE, true},
      {AddImmediate(4, 4), IF_TRUE, false},
      {Op(OpId::stw, 3, 4), IF_TRUE, false},
      {AddImmediate(3, 4), WHILE_COUNTING, false},
  };
  for (const auto& [extra, options, idle] : cases)
  {
    const auto ops = Analyze(
        {Op(OpId::lwz, 3, 4), extra, Op(OpId::cmpi, 0, 3), OpImmediate(OpId::bcx, options, 2, -12)},
        0);
    EXPECT_EQ(ops.back().is_idle_loop_branch, idle) << std::hex << extra;
  }
}

TEST_F(Analysis, TracksThePrecisionOfFloatingPointRegisters)
{
  const auto ops = Analyze({Op(OpId::lfs, 1), Op(OpId::faddsx, 2), Op(OpId::ps_merge00, 3, 1, 2),
                            Op(OpId::ps_mr, 4, 0, 2), Op(OpId::ps_merge00, 5, 2, 9),
                            Op(OpId::fmrx, 6, 0, 2), Op(OpId::psq_l, 7), BLR},
                           0);
  // The last instruction sees what those before it left. The fmrx copies just the first half of
  // f2, so f6 is not known to be single, nor is f5, which takes a half from the unknown f9.
  EXPECT_EQ(ops.back().fprs_single, (BitSet32{1, 2, 3, 4, 7}));
  EXPECT_EQ(ops.back().fprs_duplicated, (BitSet32{1, 2}));
  // f2 holds an arithmetic result and f4 its copy. f1 and f7 were loaded, and f3 takes a half from
  // f1.
  EXPECT_EQ(ops.back().fprs_store_safe_before, (BitSet32{2, 4}));
}

// The analysed block is run with garbage put wherever the analyser says that nothing will look.
TEST_F(Analysis, ReorderedBlocksComputeWhatTheOriginalsDo)
{
  std::vector<OpId> pool = {OpId::mcrxr, OpId::mcrf,  OpId::mfcr,   OpId::mtcrf, OpId::fcmpu,
                            OpId::fmrx,  OpId::faddx, OpId::faddsx, OpId::mffsx, OpId::cror};
  for (const GekkoOPInfo& info : PPCTables::OP_INFOS)
  {
    if (info.type == OpType::Integer || info.type == OpType::CR)
      pool.push_back(info.Id());
  }

  // A fixed seed gives the same rounds in every run, so the round number in a failure can be found
  // again.
  std::mt19937 random(11);
  // The tuple holds copies, which makes it a snapshot to restore or compare later.
  const auto registers = [&] {
    return std::tuple(state.gpr, state.ps, state.cr.Get(), state.GetXER(), state.fpscr.hex);
  };
  int moved = 0;
  int spoiled = 0;
  for (int round = 0; round < 2000; ++round)
  {
    // Eight registers and two condition fields, so that dependencies are common.
    constexpr u32 FEW_REGISTERS = ~(24u << 21 | 24u << 16 | 24u << 11);
    std::vector<u32> code(20, BLR);
    // Nineteen random instructions; the last word stays a BLR and ends the block. Random bits go
    // only where the opcode's pattern leaves them free.
    std::generate(code.begin(), code.end() - 1, [&] {
      const auto [bits, mask] = PPCTables::GetOpcodePattern(pool[random() % pool.size()]);
      return bits | (u32(random()) & ~mask & FEW_REGISTERS);
    });
    for (u32 i = 0; i < 8; ++i)
    {
      state.gpr[i] = random();
      state.ps[i].SetBoth(s32(random()), s32(random()));
    }
    const auto [gpr, ps, cr, xer, fpscr] = registers();

    for (const u32 word : code)
      RunRoutine(word);
    const auto expected = registers();

    // Back to the state before the first run, so that both orders start from the same values.
    std::tie(state.gpr, state.ps, state.fpscr.hex) = std::tie(gpr, ps, fpscr);
    state.cr.Set(cr);
    state.SetXER(xer);
    u32 address = CODE;
    for (const AnalyzedOp& op : Analyze(code, OPTION_ALL))
    {
      RunRoutine(op.inst.hex);
      // If a value that is wrongly called discardable is still read later, or left in place at the
      // end, the final registers differ.
      for (const int i : op.gprs_discardable)
        state.gpr[i] = random();
      for (const int i : op.fprs_discardable)
        state.ps[i] = {};
      for (const int i : op.crs_discardable)
        state.cr.SetField(i, random() % 16);
      // Flips the carry where it is said to be unwanted; the next line does the same to the FPRF
      // bits.
      state.xer_carry ^= !op.wants_ca;
      state.fpscr.hex ^= op.wants_fprf ? 0 : u32{FPSCR_FPRF};

      // std::exchange() yields the address due at this place in the original order and moves on by
      // one instruction, so each instruction that is out of place counts.
      moved += op.address != std::exchange(address, address + 4);
      spoiled += !op.wants_ca && !op.gprs_discardable.Empty();
    }
    ASSERT_TRUE(registers() == expected) << "round " << round;
    // The next round starts with random summary overflow, overflow and carry bits, the top three
    // of XER.
    state.SetXER(random() & 0xE000'0000);
  }
  // Guards against passing for nothing: of the 40,000 instructions, enough must have been moved
  // and enough state spoiled.
  EXPECT_GT(moved, 1000);
  EXPECT_GT(spoiled, 1000);
}
}  // namespace

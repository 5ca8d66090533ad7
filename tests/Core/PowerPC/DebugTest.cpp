// Breakpoints, memory checks and their conditions.

#include <cmath>

#include "Processor.h"
#include "Support/LogCapture.h"

namespace
{
using namespace Support;
using Kind = ExprNode::Kind;

ExprNode Number(double value)
{
  return ExprNode::Constant(value);
}

ExprNode Apply(Kind kind, double left, double right)
{
  return ExprNode::Binary(kind, Number(left), Number(right));
}

ExprNode Call(std::string_view name, std::vector<ExprNode> arguments)
{
  return ExprNode::Call(*ExprFunction::Find(name), std::move(arguments));
}

// Built straight from a tree, with no text to parse. Variable 0 is the first entry of the binding
// list, here r3.
Expression R3Equals(u32 value)
{
  return {"",
          ExprNode::Binary(Kind::Equal, ExprNode::Variable(0), Number(value)),
          {{"r3", {RegisterBinding::Kind::GPR, 3}}}};
}

// The CPU counts in r3 and stores the count, round and round.
class Debugging : public testing::TestWithParam<const char*>, public Processor
{
protected:
  Debugging() : Processor(GetParam(), {"Main.Interface.DebugModeEnabled=True"})
  {
    state.gpr = {0, DATA};
    // At CODE + 8 r3 has been raised and r4 not yet, so r4 is one behind. The loop runs for 40
    // ticks before any breakpoint exists, so the cached core must also honour those added to code
    // it has already compiled.
    machine.LoadCode(CODE,
                     {AddImmediate(3, 1), Op(OpId::stw, 3, 1), AddImmediate(4, 1), Branch(-12)});
    machine.RunTicks(40);
  }

  ~Debugging() override
  {
    m_breakpoints.Clear();
    m_checks.Clear();
  }

  BreakPoints& m_breakpoints = power_pc.GetBreakPoints();
  MemChecks& m_checks = power_pc.GetMemChecks();
  const LogCapture m_log;
};
INSTANTIATE_TEST_SUITE_P(, Debugging, testing::Values("interpreter", "cached"));

TEST_P(Debugging, ABreakpointStopsBeforeItsInstructionWhenItsConditionHolds)
{
  m_breakpoints.Add(CODE + 8, true, true, R3Equals(100));
  machine.RunToBreak();
  EXPECT_EQ(state.pc, CODE + 8);
  EXPECT_EQ(std::pair(state.gpr[3], state.gpr[4]), std::pair(100u, 99u));
  EXPECT_EQ(m_log.Count("BP 80004008  --- (00000064 00000063 00000000"), 1u);

  // Replaces the conditional breakpoint with a plain one. Resuming must get past the instruction
  // it stopped at and stop a round later, with r4 raised from 99 to 100.
  m_breakpoints.Add(CODE + 8);
  machine.RunToBreak();
  EXPECT_EQ(state.gpr[4], 100u);

  EXPECT_FALSE(m_breakpoints.ToggleBreakPoint(CODE + 8));
  machine.RunTicks(400);
  EXPECT_GT(state.gpr[4], 150u);
}

TEST_P(Debugging, AMemoryCheckStopsAtTheAccessAndLosesNothing)
{
  // Watches only the last byte of the word that stw writes at DATA, so the check has to match by
  // overlap, not by the address of the access.
  m_checks.Add({.start_address = DATA + 3,
                .end_address = DATA + 3,
                .break_on_write = true,
                .log_on_hit = true,
                .break_on_hit = true,
                .condition = R3Equals(0x50)});
  EXPECT_EQ(m_checks.GetGPRsUsedInConditions(), Common::BitSet32{3});
  machine.RunToBreak();
  EXPECT_EQ(state.pc, CODE + 4);
  EXPECT_EQ(std::pair(state.gpr[3], state.gpr[4]), std::pair(0x50u, 0x4Fu));
  EXPECT_TRUE(m_log.Contains("Write32 50 at 80008000"));

  // Resuming must finish the store and the rest of the round once: memory holds 0x50, and r4 goes
  // from 0x4F to 0x50.
  m_breakpoints.SetTemporary(CODE);
  machine.RunToBreak();
  EXPECT_EQ(std::pair(Read(DATA), state.gpr[4]), std::pair(0x50u, 0x50u));
}

using MemoryChecks = ProcessorTest;

TEST_F(MemoryChecks, AreFoundByOverlapAndReplacedByStart)
{
  MemChecks& checks = power_pc.GetMemChecks();
  checks.Add({.start_address = 0, .end_address = 0});
  checks.Add({.start_address = 0x1FFF, .end_address = 0x1FFF, .is_enabled = false, .hit_count = 5});
  // Has the same start as the check before and replaces it: the new end counts, but the old
  // disabled state stays and the hit count restarts at 0.
  checks.Add({.start_address = 0x1FFF, .end_address = 0x3000, .hit_count = 5});

  const MemChecks::MemCheck* const check = checks.GetMemCheck(0x1FFC, 4);
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->end_address == 0x3000 && !check->is_enabled && check->hit_count == 0);
  // The bytes 0x1FFB to 0x1FFE end one short of the check. The next access wraps past the top of
  // the address space and must not match the check at 0.
  EXPECT_EQ(checks.GetMemCheck(0x1FFB, 4), nullptr);
  EXPECT_EQ(checks.GetMemCheck(0xFFFF'FFFF, 4), nullptr);
  EXPECT_TRUE(checks.OverlapsMemcheck(0x2800, 0x1000));
  EXPECT_FALSE(checks.OverlapsMemcheck(0x4000, 0x1000));

  EXPECT_FALSE(checks.Remove(0x3000).IsUpdateNeeded());
  EXPECT_TRUE(checks.Remove(0x1FFF).IsUpdateNeeded());
  checks.Clear();
  EXPECT_FALSE(checks.HasAny());
}

using Conditions = ProcessorTest;

TEST_F(Conditions, EvaluateTheirOperatorsAndFunctions)
{
  const ExprNode address = Number(DATA);
  // The cases share memory, so their order matters. -1.5 is stored as 0xBFC0'0000, whose upper
  // half read_s16 returns. write_u16 then keeps only 0x4F4B, the letters OK, and the zero byte
  // after them ends the string for streq.
  const struct
  {
    ExprNode tree;
    double result;
  } cases[] = {
      {Apply(Kind::ShiftLeft, 1, 65), 2},
      {Apply(Kind::ShiftRight, -8, 1), -4},
      {Apply(Kind::BitwiseAnd, -INFINITY, 1), 1},
      {Apply(Kind::Subtract, 5, 3), 2},
      {Apply(Kind::NotEqual, NAN, NAN), 1},
      {Apply(Kind::LogicalAnd, NAN, 3), 3},
      {Apply(Kind::LogicalOr, NAN, 0), 0},
      {ExprNode::Unary(Kind::Complement, Number(0)), -1},
      {Call("s16", {Number(65535)}), -1},
      {Call("u32", {Number(-1)}), 4294967295},
      {Call("write_f32", {Number(-1.5), address}), -1.5},
      {Call("read_s16", {address}), s16(0xBFC0)},
      {Call("read_u8", {address, address}), 0},
      {Call("write_u16", {Number(0x1'4F4B), address}), 0x4F4B},
      {Call("streq", {address, ExprNode::String("OK")}), 1},
      {Call("streq", {Number(NAN), Number(NAN)}), 0},
  };
  for (const auto& test : cases)
    EXPECT_EQ(Expression("", test.tree, {}).Evaluate(system), test.result) << &test - cases;
}

TEST_F(Conditions, AssignToRegistersButNotToPCAndReportNaNs)
{
  const auto assign = [](size_t variable, ExprNode value) {
    return ExprNode::Binary(Kind::Assign, ExprNode::Variable(variable), std::move(value));
  };
  // The tree is what gets evaluated; the text is not parsed here. r5 takes the value of the inner
  // assignment, -2, while pc changes only as a variable and the register stays put. The sequence
  // yields its last value, NaN.
  const Expression condition(
      "r5 = pc = -2, f1 = 0 / 0",
      ExprNode::Binary(Kind::Sequence, assign(0, assign(1, Number(-2))), assign(2, Number(NAN))),
      {{"r5", {RegisterBinding::Kind::GPR, 5}},
       {"pc", {RegisterBinding::Kind::PC}},
       {"f1", {RegisterBinding::Kind::FPR, 1}}});
  const LogCapture log;
  EXPECT_TRUE(std::isnan(condition.Evaluate(system)));
  EXPECT_EQ(state.gpr[5], 0xFFFF'FFFEu);
  EXPECT_EQ(state.pc, Machine::IDLE_ADDRESS);
  EXPECT_TRUE(log.Contains("returned: nan. Vars:  r5=-2  pc=-2  f1=nan\nBreakpoint condition enc"));
}
}  // namespace

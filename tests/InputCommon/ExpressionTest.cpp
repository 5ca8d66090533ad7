/*
 * Checks the expression language of the bindings: values, syntax errors, functions that depend on
 * time, range and gate, key combinations and random texts. Bind turns a text into a reference on
 * the fixture's fake device, State(name) sets or reads one of that device's controls, and
 * reference->State() evaluates the expression. Evaluating is more than a plain read, since timed
 * functions, variables and combinations carry state along, so the order and number of reads belong
 * to a test.
 */
#include <cmath>
#include <random>

#include "InputFixture.h"

using namespace ciface::ExpressionParser;
using ControllerEmu::OutputReference;
using Expressions = InputFixture;

TEST_F(Expressions, GiveTheirValues)
{
  // Some results below need working out. & takes the smaller value and binds tighter than ^, so
  // 0.2 | 1 ^ 1 & 0.1 is 0.2 | (1 ^ 0.1) = 0.9. deadzone(-0.5, 0.2) is -(0.5 - 0.2) / (1 - 0.2) =
  // -0.375. clamp applies its upper limit last, so clamp(5, 10, 0) gives 0. Results that are not
  // finite become 0.
  State("A") = 0.3;
  State("B") = 0.7;
  // A negative input reads as 0, while the 1.7 of the next control passes unchanged.
  State("C") = -0.4;
  State("Button A") = 1.7;
  // A control's name wins over the number when the text is nothing else, so "1" reads 0.25 while
  // "+1" is 1.
  State("1") = 0.25;
  // clang-format off
  const std::pair<const char*, double> cases[] = {
      {" ", 0}, {"A & B", 0.3}, {"A | B", 0.7}, {"A ^ B", 0.7}, {"1 ^ 1", 0}, {"C", 0},
      {"1 + 2 * 3", 7}, {"8 - 2 - 1", 5}, {"1 < 2 & 3", 1}, {"0.2 | 1 ^ 1 & 0.1", 0.9},
      {"!A & B", 0.7}, {"-1 % 3", -1}, {"1 / 0", 0}, {"5 % 0", 0}, {"0 / 0", 0}, {"sqrt(-1)", 0},
      {"'1,5' /* comment */", 1.5}, {"A, B", 0.7}, {"0 ? 2 : 1 ? 3 : 4", 3},
      {"Button A", 1.7}, {"`Button A`", 1.7}, {"1", 0.25}, {"+1", 1},
      {"`Test/0/Fake:B`", 0.7}, {"`Test/1/Fake:B`", 0},
      {"$a = $b = 5, $a + $b", 10}, {"$c = 4, $c *= 2, $c -= 1", 7}, {"(B ? $d : $e) = 2, $d", 2},
      {"if(A, $f = 1, 3) + $f", 3}, {"min($g, $g = 4)", 4}, {"pow($h = 2, $h + 1)", 8},
      {"clamp(5, 10, 0)", 0}, {"deadzone(-0.5, 0.2)", -0.375}, {"deadzone(2, 1)", 0},
      {"atan2(1, 0)", std::atan2(1, 0)}, {"abs -2", 2}, {"timer(0)", 0},
  };
  // clang-format on
  for (const auto& [text, value] : cases)
    EXPECT_NEAR(Bind(text)->State(), value, 1e-12) << text;
}

TEST_F(Expressions, ErrorsSayWhatAndWhere)
{
  // Positions are character offsets, and failures of the tokenizer report 0. The last three cases
  // tell two limits apart: 100,000 parentheses fail on length at 2000, while 1999 are short enough
  // and fail on depth at 200.
  const std::tuple<std::string, const char*, std::size_t> cases[] = {
      {"Button A", "Expected end of expression.", 7},
      {"a == b", "Expected start of expression.", 3},
      {"timer", "Expected start of expression.", 5},
      {"1 + 1.2.3", "Tokenizing failed.", 0},
      {"1.", "Tokenizing failed.", 0},
      {"`A\n`", "Tokenizing failed.", 0},
      {"A /*/", "Tokenizing failed.", 0},
      {"'abc'", "Invalid literal.", 0},
      {"1 + $", "Expected variable name.", 4},
      {" clamp(1, 2)", "Expected arguments: clamp(value, min, max)", 1},
      {"!(a, b)", "Expected arguments: not(expression)", 0},
      {"x ? y", "Expected colon.", 5},
      {"(1", "Expected closing paren.", 2},
      {"@A", "Expected opening paren.", 1},
      {"@(1)", "Expected name of input.", 2},
      {"@(A", "Expected + or closing paren.", 3},
      {std::string(100'000, '('), "Expression is too long.", 2000},
      {std::string(1999, '('), "Expression is nested too deeply.", 200},
      {std::string(1999, '!'), "Expression is nested too deeply.", 200},
  };
  for (const auto& [text, error, position] : cases)
  {
    SCOPED_TRACE(text.substr(0, 20));
    const ParseOutcome outcome = ParseText(text);
    ASSERT_EQ(outcome.verdict, ParseVerdict::SyntaxError);
    EXPECT_EQ(outcome.error_text, error);
    EXPECT_EQ(outcome.error_lexeme->position, position);
  }
}

TEST_F(Expressions, TimedFunctionsFollowTheClock)
{
  // Advances the clock, then sets A, then reads. hold counts from the last read that saw A up, so
  // 999 + 1 ms fulfil its one second. A press 100 ms into a 200 ms pulse adds its full length, so
  // the pulse ends at 400 ms and not at 300.
  struct Step
  {
    int milliseconds;
    double input;
    double value;
  };
  // clang-format off
  const std::pair<const char*, std::vector<Step>> cases[] = {
      {"timer(2)", {{500, 0, 0.25}, {4000, 0, 0.25}, {1000, 0, 0.75}}},
      {"toggle(A)", {{0, 1, 0}, {0, 0, 0}, {0, 0.5, 0}, {0, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 1, 0}}},
      {"toggle(A, A > 1)", {{0, 0, 0}, {0, 1, 1}, {0, 2, 0}}},
      {"hold(A, 1)", {{5000, 0, 0}, {999, 1, 0}, {1, 1, 1}, {0, 0, 0}}},
      {"tap(A, 0.5)", {{0, 1, 0}, {100, 0, 0}, {100, 1, 1}, {0, 0, 0}, {0, 1, 0},
                       {600, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 1}}},
      {"tap(A, 0.5, 2.5)", {{0, 1, 0}, {50, 0, 0}, {50, 1, 0}, {50, 0, 0}, {50, 1, 1}, {50, 0, 0},
                            {50, 1, 0}}},
      {"pulse(A, 0.2)", {{0, 1, 0}, {0, 0, 0}, {0, 1, 1}, {50, 0, 1}, {50, 1, 1}, {299, 0, 1},
                         {1, 0, 0}}},
      {"smooth(A, 0.5, 2)", {{250, 1, 0.5}, {1000, 1, 1}, {500, 0, 0.75}}},
      {"smooth(A, 0)", {{0, 1, 1}, {10, 0.25, 0.25}}},
      {"relative(A, 2)", {{250, 1, 0.5}, {250, 0, 0.5}, {5000, 1, 1}}},
      {"relative(A, 2, 1, $y), relative(!A, 2, -1, $y), $y",
       {{250, 1, 0.5}, {500, 0, -0.5}, {5000, 0, -1}}},
  };
  // clang-format on
  for (const auto& [text, steps] : cases)
  {
    // Bound anew for each case, so that no toggle or tap state carries over.
    const auto reference = Bind(text);
    for (const Step& step : steps)
    {
      Advance(step.milliseconds);
      State("A") = step.input;
      EXPECT_NEAR(reference->State(), step.value, 1e-9) << text << ", step " << &step - &steps[0];
    }
  }
}

TEST_F(Expressions, RangeAndGateApplyToInputsButOnlyRangeToOutputs)
{
  State("A") = 0.8;
  const auto input = Bind("A");
  // A value written to this expression goes to both sides of |, inverted for Light. With the range
  // of 0.5, writing 0.5 gives Motor 0.25 and Light 1 - 0.25 = 0.75.
  const auto output = Bind<OutputReference>("Motor | !Light");
  input->range = output->range = 0.5;
  EXPECT_EQ(input->State(), 0.4);

  ControllerEmu::ControlReference::SetInputGate(false);
  EXPECT_EQ(input->State(), 0);
  output->State(0.5);
  EXPECT_EQ(State("Motor"), 0.25);
  EXPECT_EQ(State("Light"), 0.75);
  output->State(NAN);
  EXPECT_EQ(State("Motor"), 0);
}

TEST_F(Expressions, CombinationsNeedTheirModifiersFirstAndHideTheirKey)
{
  auto combination = Bind("@(Ctrl+A)");
  const auto same_modifier = Bind("@(LCONTROL+A)");
  const auto other_modifier = Bind("@(Shift+A)");
  const auto plain = Bind("A");

  State("A") = 1;
  EXPECT_EQ(combination->State(), 0);
  State("LCONTROL") = 1;
  EXPECT_EQ(combination->State(), 0);
  EXPECT_EQ(plain->State(), 1);

  // A has to be released and pressed again with Ctrl already down, since pressing Ctrl second did
  // not count.
  State("A") = 0;
  EXPECT_EQ(combination->State(), 0);
  // With Ctrl+A on, the combination with the same modifier fires as well, while Shift+A and plain
  // A read 0 although their keys are down.
  State("A") = State("Shift") = 1;
  EXPECT_EQ(combination->State(), 1);
  EXPECT_EQ(same_modifier->State(), 1);
  EXPECT_EQ(other_modifier->State(), 0);
  EXPECT_EQ(plain->State(), 0);

  // same_modifier is still on, so destroying one of the two must not give A back.
  combination.reset();
  EXPECT_EQ(plain->State(), 0);
  State("LCONTROL") = 0;
  EXPECT_EQ(same_modifier->State(), 0);
  EXPECT_EQ(plain->State(), 1);
}

TEST_F(Expressions, AHeldCombinationTakesItsSuppressionAlongWhenItIsBoundAnew)
{
  const auto combination = Bind("@(Shift+A)");
  const auto on_old_device = Bind("A");
  State("Shift") = State("A") = 1;
  EXPECT_EQ(combination->State(), 1);

  // The second device gets id 1, and m_selector then makes it the default for what is bound from
  // here on. Rebinding the held combination must free A on the old device and suppress it on the
  // new one.
  const auto other = std::make_shared<FakeDevice>();
  other->states["A"] = 1;
  g_controller_interface.AddDevice(other);
  m_selector.id = 1;
  combination->UpdateReference(GetEnvironment());
  EXPECT_EQ(on_old_device->State(), 1);
  EXPECT_EQ(Bind("A")->State(), 0);
}

TEST_F(Expressions, RandomTextsAreSafeToParseReadAndWrite)
{
  // clang-format off
  const std::vector<std::string> atoms = {"A", "B", "Motor", "$x", "$y", "0", "0.5", "'-1e308'",
                                          "'1e308'", "@(Shift+A)", "@(A+B+C)", "`Test/0/Fake:C`"};
  // Together with the literals near the largest double, these can lead to infinities and from
  // there to NaN, which the checks below forbid as a result.
  const std::vector<std::string> operators = {"&", "|", "^", "+", "-", "*", "/", "%", "<", ">", "=",
                                              "+=", "/=", ",", "? B :"};
  const std::vector<std::pair<std::string, int>> functions = {
      {"!", 1}, {"sqrt", 1}, {"tan", 1}, {"pow", 2}, {"timer", 1}, {"toggle", 2}, {"hold", 2},
      {"tap", 3}, {"pulse", 2}, {"smooth", 3}, {"relative", 4}, {"clamp", 3}, {"deadzone", 2}};
  // clang-format on
  std::mt19937 random(1);
  const auto pick = [&](const auto& list) { return list[random() % list.size()]; };
  const std::function<std::string(int)> generate = [&](int depth) {
    if (depth == 0)
      return pick(atoms);
    if (random() % 2)
      return "(" + generate(depth - 1) + pick(operators) + generate(depth - 1) + ")";
    auto [call, arguments] = pick(functions);
    for (int i = 0; i < arguments; ++i)
      call += (i == 0 ? "(" : ",") + generate(depth - 1);
    return call + ")";
  };

  for (int round = 0; round < 4000; ++round)
  {
    // Rounds come in pairs of equal depth, 0 to 4, and the odd one gets one character overwritten.
    // Damaged text may or may not parse, but must not yield a NaN either way.
    std::string text = generate(round / 2 % 5);
    const bool damaged = round % 2;
    if (damaged)
      text[random() % text.size()] = char(random());

    const auto input = Bind(text);
    ASSERT_TRUE(damaged || input->GetParseStatus() == ParseVerdict::Valid) << text;
    for (int poll = 0; poll < 6; ++poll)
    {
      Advance(random() % 100);
      for (const char* control : {"A", "B", "Shift"})
        State(control) = random() % 3 * 0.5;
      ASSERT_FALSE(std::isnan(input->State())) << text;
    }
    Bind<OutputReference>(text)->State(1);
    ASSERT_FALSE(std::isnan(State("Motor"))) << text;
  }
}

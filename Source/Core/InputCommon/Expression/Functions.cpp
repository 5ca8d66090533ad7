/*
 * Implements the language's functions as nodes that evaluate their arguments and combine the
 * results. The nodes with memory keep it in their own members and measure time with Now() at each
 * evaluation, so they advance just when something evaluates them. MakeFunction finds a name in the
 * FUNCTIONS table and builds a node without arguments; SetArguments and then CheckArguments must
 * follow before the first evaluation, because Evaluate reads required arguments by index without
 * testing that they exist. Counting and binding pass through to the arguments.
 */
#include "InputCommon/Expression/Functions.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Common/Math/MathUtil.h"
#include "InputCommon/ControlState.h"
#include "InputCommon/InputClock.h"

namespace ciface::ExpressionParser
{
namespace
{
using InputClock::Now;
using InputClock::TimePoint;
using InputClock::ToSeconds;

// Stops a century from now, so that no sum of seconds can overflow the clock.
TimePoint After(TimePoint time, double seconds)
{
  constexpr InputClock::Duration CENTURY = std::chrono::years(100);
  // A signed 64-bit count of nanoseconds reaches about 292 years, so a saturated span still lies
  // beyond a century and is cut by the clamp below.
  const InputClock::Duration span =
      std::chrono::nanoseconds(Common::SaturatingCast<s64>(seconds * 1e9));
  const TimePoint now = Now();
  // The inner clamp keeps the addition in range. The outer one bounds the result, so a time that
  // is extended again and again, as in Pulse, cannot creep towards the clock's limit.
  return std::clamp(time + std::clamp(span, -CENTURY, CENTURY), now - CENTURY, now + CENTURY);
}

// FUNCTION is a captureless lambda given as a template argument, so each table entry has a type of
// its own and the node stores no callable.
template <auto FUNCTION>
struct Unary final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override { return FUNCTION(Read(0)); }
};

// Arguments may have effects, so the order in which they are read is part of the language.
enum class Order
{
  FirstToLast,
  LastToFirst,
};

template <auto FUNCTION, Order ORDER = Order::FirstToLast>
struct Binary final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override
  {
    if constexpr (ORDER == Order::FirstToLast)
    {
      // A local fixes the order: C++ leaves it open which argument of a call is evaluated first,
      // so FUNCTION(Read(0), Read(1)) could run them either way.
      const double first = Read(0);
      return FUNCTION(first, Read(1));
    }
    else
    {
      const double second = Read(1);
      return FUNCTION(Read(0), second);
    }
  }
};

struct Not final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override { return 1 - Read(0); }
  // Writing through the negation writes the complement, so that reading back gives the value
  // written: assigning 0.25 stores 0.75 in the argument, and 1 - 0.75 is 0.25 again.
  void Assign(double value) override { Argument(0).Assign(1 - value); }
};

struct Clamp final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override
  {
    const double max = Read(2);
    const double min = Read(1);
    const double value = Read(0);
    // Unlike std::clamp, this is defined when min exceeds max. With min 4 and max 2, a value of 5
    // gives 2 and a value of 1 gives 4. NaN fails both comparisons and is returned as it is.
    return max < value ? max : min > value ? min : value;
  }
};

// Only the chosen branch is evaluated, or assigned to.
struct If final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override { return GetAssignTarget().Evaluate(); }
  // Reads the condition, so each call may have effects; Evaluate calls it once for that reason. A
  // condition exactly at the threshold selects the false expression.
  ExpressionNode& GetAssignTarget() override { return Argument(Read(0) > PRESS_THRESHOLD ? 1 : 2); }
};

// Rises from 0 to 1 and starts again, without drift.
struct Timer final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override
  {
    const TimePoint now = Now();
    const double period = Read(0);
    const double progress = ToSeconds(now - start) / period;
    // A period of 0 makes the quotient infinite or NaN, and a negative one makes it negative. The
    // timer then restarts and reports 0.
    if (!std::isfinite(progress) || progress < 0)
    {
      start = now;
      return 0;
    }

    const double whole_periods = std::floor(progress);
    // Moving the start by whole periods, not to now, keeps the remainder. With a period of 2 s and
    // 5 s elapsed, progress is 2.5, the start moves by 4 s and 0.5 is returned.
    start = After(start, whole_periods * period);
    return progress - whole_periods;
  }

  TimePoint start = Now();
};

// An input that is held from the start must be released before it counts.
struct Toggle final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override
  {
    const double input = Read(0);
    // An input exactly at the threshold matches neither test and changes nothing. The exchange
    // runs only above the threshold and uses up the release, so one press flips the state once.
    if (input < PRESS_THRESHOLD)
      released = true;
    else if (input > PRESS_THRESHOLD && std::exchange(released, false))
      on = !on;

    // Tested after the flip, so clearing wins when both happen in the same evaluation.
    if (ReadOr(1, 0) > PRESS_THRESHOLD)
      on = false;
    return on;
  }

  bool released = false;
  bool on = false;
};

struct Hold final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override
  {
    const TimePoint now = Now();
    if (Read(0) < PRESS_THRESHOLD)
    {
      held = false;
      // The start follows the clock while the input is up, so the time runs from the last
      // evaluation that saw it released.
      start = now;
    }
    else if (!held)
    {
      // The duration is read only while waiting. Once the hold has been reached it lasts until
      // release, even if the duration grows.
      held = ToSeconds(now - start) >= Read(1);
    }
    return held;
  }

  bool held = false;
  TimePoint start = Now();
};

// On during the press that completes a series; further presses of the same series give nothing.
struct Tap final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override
  {
    const TimePoint now = Now();
    const double input = Read(0);
    const double window = Read(1);
    // Adding a half rounds to the nearest count, so a computed 1.9999 still means 2 taps.
    const s32 wanted = Common::SaturatingCast<s32>(ReadOr(2, 2) + 0.5);

    if (input < PRESS_THRESHOLD)
    {
      released = true;
      // The window runs from the first press and expires only while the input is up, so the
      // completing press can be held for longer than the window without losing its result.
      if (ToSeconds(now - start) > window)
        count = 0;
      return 0;
    }

    // Only the first press of a series sets the start. With a window of 0.5 s and 2 taps, presses
    // at 0 and 0.3 s make the count 2 and give 1; a third at 0.45 s makes it 3 and gives 0.
    if (std::exchange(released, false) && count++ == 0)
      start = now;
    return count == wanted;
  }

  // Starts as true, so an input that is already down at the first evaluation counts as a press.
  bool released = true;
  s32 count = 0;
  TimePoint start = Now();
};

// A press during a pulse makes it longer by the whole duration.
struct Pulse final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override
  {
    const TimePoint now = Now();
    if (Read(0) < PRESS_THRESHOLD)
    {
      released = true;
    }
    else if (std::exchange(released, false))
    {
      // With a duration of 1 s, presses at 0 and 0.4 s end the pulse at 2 s, not 1.4 s.
      end = After(on ? end : now, Read(1));
      on = true;
    }
    on = on && now < end;
    return on;
  }

  bool released = false;
  bool on = false;
  // Has no meaning until the first press: it is read only while on is set, and the press that sets
  // on writes this first.
  TimePoint end;
};

struct Smooth final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override
  {
    const TimePoint now = Now();
    const double elapsed = ToSeconds(now - std::exchange(last_update, now));
    const double target = Read(0);
    const double seconds_up = Read(1);
    // Falls back on the value already read, since reading argument 1 twice would repeat its
    // effects.
    const double seconds_down = ReadOr(2, seconds_up);

    // The durations are those of a move by 1. With 2 s and 0.5 s elapsed, the value may move 0.25.
    // A duration of 0 gives infinity or NaN, and the value then jumps to the target.
    const double max_move = elapsed / (target < value ? seconds_down : seconds_up);
    if (!std::isfinite(max_move))
      value = target;
    else
      value += std::copysign(std::min(std::abs(target - value), max_move), target - value);
    return value;
  }

  double value = 0;
  TimePoint last_update = Now();
};

// Integrates between 0 and a limit. Two of these with opposite limits can share a variable, each
// reporting its own side of it.
struct Relative final : FunctionCallExpression
{
  using FunctionCallExpression::FunctionCallExpression;

  double Evaluate() override
  {
    constexpr std::size_t SHARED_STATE = 3;
    // A shared variable replaces the node's own value, so changes made by the other users of the
    // variable are picked up before integrating.
    value = ReadOr(SHARED_STATE, value);

    const TimePoint now = Now();
    double move = ToSeconds(now - std::exchange(last_update, now)) * Read(0);
    move *= Read(1);
    const double limit = ReadOr(2, 1);
    const double side = std::copysign(1.0, limit);
    // The inner max stops a backward move at 0, and the outer min stops a forward move at the
    // limit. With limit -1, value -0.25 and move 0.5, side is -1, the step is min(0.75, 0.5) and
    // the value becomes -0.75, reported as 0.75.
    value += side * std::min(std::abs(limit - value), std::max(move, -std::abs(value)));

    if (Has(SHARED_STATE))
      Argument(SHARED_STATE).Assign(value);
    // A value on the other side of 0 is reported as 0.
    return std::max(0.0, side * value);
  }

  double value = 0;
  TimePoint last_update = Now();
};

struct Definition
{
  std::string_view name;
  FunctionCallExpression::Signature signature;
  // A plain function pointer, which lets the whole table be constexpr.
  std::unique_ptr<FunctionCallExpression> (*make)(FunctionCallExpression::Signature);
};

template <typename Function>
std::unique_ptr<FunctionCallExpression> Make(FunctionCallExpression::Signature signature)
{
  return std::make_unique<Function>(signature);
}

constexpr FunctionCallExpression::Signature ONE_ARGUMENT{1, 1, "expression"};

// clang-format off
constexpr Definition FUNCTIONS[] = {
    {"not",   ONE_ARGUMENT, Make<Not>},
    {"minus", ONE_ARGUMENT, Make<Unary<[](double x) { return 0 - x; }>>},
    {"plus",  ONE_ARGUMENT, Make<Unary<[](double x) { return x; }>>},
    {"abs",   ONE_ARGUMENT, Make<Unary<[](double x) { return std::abs(x); }>>},
    {"sin",   ONE_ARGUMENT, Make<Unary<[](double x) { return std::sin(x); }>>},
    {"cos",   ONE_ARGUMENT, Make<Unary<[](double x) { return std::cos(x); }>>},
    {"tan",   ONE_ARGUMENT, Make<Unary<[](double x) { return std::tan(x); }>>},
    {"asin",  ONE_ARGUMENT, Make<Unary<[](double x) { return std::asin(x); }>>},
    {"acos",  ONE_ARGUMENT, Make<Unary<[](double x) { return std::acos(x); }>>},
    {"atan",  ONE_ARGUMENT, Make<Unary<[](double x) { return std::atan(x); }>>},
    {"sqrt",  ONE_ARGUMENT, Make<Unary<[](double x) { return std::sqrt(x); }>>},

    {"atan2", {2, 2, "y, x"}, Make<Binary<[](double y, double x) { return std::atan2(y, x); }>>},
    {"pow", {2, 2, "base, exponent"},
     Make<Binary<[](double base, double exponent) { return std::pow(base, exponent); }>>},
    {"min", {2, 2, "a, b"},
     Make<Binary<[](double a, double b) { return std::min(a, b); }, Order::LastToFirst>>},
    {"max", {2, 2, "a, b"},
     Make<Binary<[](double a, double b) { return std::max(a, b); }, Order::LastToFirst>>},
    {"deadzone", {2, 2, "input, amount"}, Make<Binary<ApplyDeadzone<double>>>},

    {"clamp",    {3, 3, "value, min, max"},                               Make<Clamp>},
    {"if",       {3, 3, "condition, true_expression, false_expression"},  Make<If>},
    {"timer",    {1, 1, "seconds"},                                       Make<Timer>},
    {"toggle",   {1, 2, "toggle_state_input, [clear_state_input]"},       Make<Toggle>},
    {"hold",     {2, 2, "input, seconds"},                                Make<Hold>},
    {"tap",      {2, 3, "input, seconds, taps = 2"},                      Make<Tap>},
    {"pulse",    {2, 2, "input, seconds"},                                Make<Pulse>},
    {"smooth",   {2, 3, "input, seconds_up, seconds_down = seconds_up"},  Make<Smooth>},
    {"relative", {2, 4, "input, speed, [max_abs_value, [shared_state]]"}, Make<Relative>},
};
// clang-format on
}  // namespace

std::optional<std::string_view> FunctionCallExpression::CheckArguments() const
{
  // Both bounds are inclusive: "smooth" accepts two or three arguments, while one or four return
  // its parameter text.
  const std::size_t count = m_arguments.size();
  if (count < m_signature.fewest_arguments || count > m_signature.most_arguments)
    return m_signature.parameters;
  return std::nullopt;
}

int FunctionCallExpression::CountBoundControls() const
{
  // The call itself adds nothing: toggle of an unbound control counts 0, and timer(2) counts 1 for
  // its number.
  int count = 0;
  for (const NodePointer& argument : m_arguments)
    count += argument->CountBoundControls();
  return count;
}

void FunctionCallExpression::Bind(const BindingEnvironment& environment)
{
  for (const NodePointer& argument : m_arguments)
    argument->Bind(environment);
}

std::unique_ptr<FunctionCallExpression> MakeFunction(std::string_view name)
{
  // The match is exact, including case. Null tells the parser to take the word as the name of a
  // control.
  const auto found = std::ranges::find(FUNCTIONS, name, &Definition::name);
  return found == std::end(FUNCTIONS) ? nullptr : found->make(found->signature);
}
}  // namespace ciface::ExpressionParser

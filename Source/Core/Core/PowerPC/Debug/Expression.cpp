/*
 * Evaluates a condition by walking its tree recursively over a list of variables.
 * Expression::Evaluate copies the bound registers into the variables, walks the tree, writes the
 * variables back and then reports the result. Assignments change only the variables during the
 * walk, so a built-in function called midway still finds the old registers, while its own memory
 * writes take effect at once. The values live in the variable list itself, so one expression must
 * not be evaluated twice at the same time.
 */
#include "Core/PowerPC/Debug/Expression.h"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Core/Core.h"
#include "Core/PowerPC/Debug/ExprEvaluator.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace
{
using Kind = ExprNode::Kind;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr int NAN_MESSAGE_MS = 2000;

// The operand of a bitwise operator.
s64 Bits(double value)
{
  // ToInt64 would turn a NaN into the most negative integer; here it counts as no bits set.
  if (std::isnan(value))
    return 0;
  return std::isinf(value) ? std::numeric_limits<s64>::max() : ExprEvaluator::ToInt64(value);
}

// The order shows when an operand assigns. With r3 at 5, `r3 - (r3 = 1)` runs the assignment first
// and gives 1 - 1 = 0, while `r3 + (r3 = 1)` reads 5 first and gives 6.
bool EvaluatesRightFirst(Kind kind)
{
  return kind == Kind::Divide || kind == Kind::Subtract || kind == Kind::Equal ||
         kind == Kind::NotEqual;
}

double ApplyOperator(Kind kind, double a, double b)
{
  // clang-format off
  switch (kind)
  {
  // The unary operators use `a` alone; `b` is then NaN.
  case Kind::Negate:         return -a;
  case Kind::LogicalNot:     return a == 0;
  case Kind::Complement:     return double(~Bits(a));
  case Kind::Power:          return std::pow(a, b);
  case Kind::Divide:         return a / b;
  case Kind::Multiply:       return a * b;
  case Kind::Remainder:      return std::fmod(a, b);
  case Kind::Add:            return a + b;
  case Kind::Subtract:       return a - b;
  // The mask keeps the count in 0 to 63, since a wider shift is undefined: shifting by 64 leaves
  // the value as it is. Right shifts keep the sign, so -8 >> 1 is -4.
  case Kind::ShiftLeft:      return double(Bits(a) << (Bits(b) & 63));
  case Kind::ShiftRight:     return double(Bits(a) >> (Bits(b) & 63));
  case Kind::Less:           return a < b;
  case Kind::LessOrEqual:    return a <= b;
  case Kind::Greater:        return a > b;
  case Kind::GreaterOrEqual: return a >= b;
  case Kind::Equal:          return a == b;
  case Kind::NotEqual:       return a != b;
  case Kind::BitwiseAnd:     return double(Bits(a) & Bits(b));
  case Kind::BitwiseOr:      return double(Bits(a) | Bits(b));
  case Kind::BitwiseXor:     return double(Bits(a) ^ Bits(b));
  case Kind::Sequence:       return b;
  default:                   return NOT_A_NUMBER;
  }
  // clang-format on
}

double ReadRegister(const PowerPC::PowerPCState& state, RegisterBinding binding)
{
  switch (binding.kind)
  {
  case RegisterBinding::Kind::GPR:
    return state.gpr[binding.index];
  case RegisterBinding::Kind::FPR:
    return state.ps[binding.index].PS0();
  case RegisterBinding::Kind::SPR:
    return state.spr[binding.index];
  case RegisterBinding::Kind::PC:
    return state.pc;
  case RegisterBinding::Kind::MSR:
    return state.msr.hex;
  default:
    // A variable bound to no register starts each evaluation at 0 and is not written back, so it
    // serves as scratch space.
    return 0;
  }
}

void WriteRegister(Core::System& system, RegisterBinding binding, double value)
{
  PowerPC::PowerPCState& state = system.GetPPCState();
  // Drops the fraction and keeps the low 32 bits: 2.7 stores 2, and -1 stores 0xFFFFFFFF.
  // Floating-point registers take the double itself.
  const u32 word = u32(ExprEvaluator::ToInt64(value));
  switch (binding.kind)
  {
  case RegisterBinding::Kind::GPR:
    state.gpr[binding.index] = word;
    break;
  case RegisterBinding::Kind::FPR:
    state.ps[binding.index].SetPS0(value);
    break;
  case RegisterBinding::Kind::SPR:
    state.spr[binding.index] = word;
    if (binding.index == SPR_SDR1)
      system.GetMMU().SDRUpdated();
    break;
  case RegisterBinding::Kind::MSR:
    state.msr.hex = word;
    // Storing the word is not enough: state derived from the MSR has to be refreshed after it, as
    // for SDR1 above.
    system.GetPowerPC().MSRUpdated();
    break;
  default:
    // The PC lands here too, so assigning to it changes the variable but not the register.
    break;
  }
}
}  // namespace

ExprNode ExprNode::Unary(Kind kind, ExprNode operand)
{
  return {.kind = kind, .operands = {std::move(operand)}};
}

ExprNode ExprNode::Binary(Kind kind, ExprNode left, ExprNode right)
{
  return {.kind = kind, .operands = {std::move(left), std::move(right)}};
}

ExprNode ExprNode::Constant(double value)
{
  return {.kind = Kind::Constant, .value = value};
}

ExprNode ExprNode::Variable(size_t index)
{
  return {.kind = Kind::Variable, .variable = index};
}

ExprNode ExprNode::String(std::string text)
{
  return {.kind = Kind::String, .text = std::move(text)};
}

ExprNode ExprNode::Call(const ExprFunction& function, std::vector<ExprNode> arguments)
{
  return {.kind = Kind::Call, .operands = std::move(arguments), .function = &function};
}

double ExprEvaluator::Evaluate(const ExprNode& node) const
{
  // A missing operand reads as NaN, which lets unary operators share the two-operand path below.
  const auto operand = [&](size_t index) {
    return index < node.operands.size() ? Evaluate(node.operands[index]) : NOT_A_NUMBER;
  };
  // Turns -0.0 into 0 and passes NaN through.
  const auto unsigned_zero = [](double value) { return value == 0 ? 0 : value; };

  switch (node.kind)
  {
  case Kind::Constant:
    return node.value;
  case Kind::Variable:
    return variables[node.variable].value;
  case Kind::Call:
  {
    ExprCall call(*this, node.operands);
    // With the wrong number of arguments the call gives 0 and evaluates none of them.
    return node.operands.size() == node.function->argument_count ? node.function->evaluate(call)
                                                                 : 0;
  }
  case Kind::LogicalAnd:
    // The result is the right operand, not 1: `3 && 5` is 5. A NaN on the left counts as true
    // here, but as false in LogicalOr.
    return operand(0) != 0 ? unsigned_zero(operand(1)) : 0;
  case Kind::LogicalOr:
  {
    const double left = operand(0);
    return left != 0 && !std::isnan(left) ? left : unsigned_zero(operand(1));
  }
  case Kind::Assign:
  {
    const double value = operand(1);
    // If the left side is not a variable, nothing is stored and the value is merely passed on.
    if (node.operands[0].kind == Kind::Variable)
      variables[node.operands[0].variable].value = value;
    return value;
  }
  default:
  {
    // The flag serves as an index: 1 evaluates the right operand first, yet each value lands in
    // its own slot.
    const size_t first = EvaluatesRightFirst(node.kind);
    double values[2];
    values[first] = operand(first);
    values[1 - first] = operand(1 - first);
    return ApplyOperator(node.kind, values[0], values[1]);
  }
  }
}

Expression::Expression(std::string text, ExprNode tree, std::vector<ExprVariable> variables)
    : m_text(std::move(text)), m_tree(std::move(tree)), m_variables(std::move(variables))
{
}

double Expression::Evaluate(Core::System& system) const
{
  for (const ExprVariable& variable : m_variables)
    variable.value = ReadRegister(system.GetPPCState(), variable.binding);

  const double result = ExprEvaluator{system, m_variables}.Evaluate(m_tree);

  // Variables that were only read are written back as well.
  for (const ExprVariable& variable : m_variables)
    WriteRegister(system, variable.binding, variable.value);
  ReportResult(result);
  return result;
}

void Expression::ComputeRegistersUsed()
{
  // The variable list is fixed at construction, so one pass is enough. The register sets are
  // filled only here, so call this before asking for them.
  if (std::exchange(m_registers_computed, true))
    return;

  for (const ExprVariable& variable : m_variables)
  {
    if (variable.binding.kind == RegisterBinding::Kind::GPR)
      m_gprs_used.Set(variable.binding.index);
    else if (variable.binding.kind == RegisterBinding::Kind::FPR)
      m_fprs_used.Set(variable.binding.index);
  }
}

void Expression::ReportResult(double result) const
{
  // A NaN in a variable is reported even when the result is 0; otherwise a result of 0 stays
  // silent.
  bool met_nan = std::isnan(result);
  for (const ExprVariable& variable : m_variables)
    met_nan |= std::isnan(variable.value);
  if (result == 0 && !met_nan)
    return;

  std::string dump;
  for (const ExprVariable& variable : m_variables)
    dump += fmt::format("  {}={}", variable.name, variable.value);
  if (met_nan)
  {
    dump += "\nBreakpoint condition encountered a NaN";
    Core::DisplayMessage("Breakpoint condition has encountered a NaN.", NAN_MESSAGE_MS);
  }
  LOG_NOTICE(MI, "Breakpoint condition returned: {}. Vars:{}", result, dump);
}

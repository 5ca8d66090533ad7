/*
 * Evaluates, writes and binds the nodes that join two subtrees. An assignment is carried out by
 * GetAssignTarget, which finds the node to write on the left, writes it and returns it; Evaluate
 * then reads the result back from that node. The remaining operators go through Combine to
 * Calculate.
 */
#include "InputCommon/Expression/Operators.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ciface::ExpressionParser
{
namespace
{
double Calculate(LexemeKind operation, double a, double b)
{
  switch (operation)
  {
  case LexemeKind::And:
    return std::min(a, b);
  case LexemeKind::Or:
    return std::max(a, b);
  case LexemeKind::Xor:
    // For on and off values this is the usual exclusive or, and it stays continuous between them:
    // 1 and 0.25 give max(min(1, 0.75), min(0, 0.25)), which is 0.75.
    return std::max(std::min(a, 1 - b), std::min(1 - a, b));
  case LexemeKind::Add:
    return a + b;
  case LexemeKind::Subtract:
    return a - b;
  case LexemeKind::Multiply:
    return a * b;
  case LexemeKind::Divide:
    return std::isinf(a / b) ? 0.0 : a / b;
  case LexemeKind::Modulo:
  {
    // The result takes the sign of the left side, so -5 % 3 is -2. A divisor of 0 gives NaN,
    // turned into 0.
    const double remainder = std::fmod(a, b);
    return std::isnan(remainder) ? 0.0 : remainder;
  }
  case LexemeKind::Less:
    return a < b;
  case LexemeKind::Greater:
    return a > b;
  default:
    std::unreachable();
  }
}
}  // namespace

void NamedVariableExpression::Assign(double value)
{
  // There is no cell before binding, and a write is then dropped.
  if (m_cell)
    *m_cell = value;
}

void NamedVariableExpression::Bind(const BindingEnvironment& environment)
{
  m_cell = environment.GetVariableCell(m_name);
}

double OperatorExpression::Evaluate()
{
  if (m_operation == LexemeKind::Assign || m_operation == LexemeKind::Comma)
    return GetAssignTarget().Evaluate();
  return Combine(*m_left);
}

// Either side may have effects, so their order matters.
double OperatorExpression::Combine(ExpressionNode& left)
{
  const double a = left.Evaluate();
  const double b = m_right->Evaluate();
  return Calculate(m_operation, a, b);
}

void OperatorExpression::Assign(double value)
{
  m_left->Assign(value);
  m_right->Assign(value);
}

int OperatorExpression::CountBoundControls() const
{
  return m_left->CountBoundControls() + m_right->CountBoundControls();
}

void OperatorExpression::Bind(const BindingEnvironment& environment)
{
  m_left->Bind(environment);
  m_right->Bind(environment);
}

ExpressionNode& OperatorExpression::GetAssignTarget()
{
  if (m_operation == LexemeKind::Assign)
  {
    // The target is found before the right side runs, so effects on the left come first.
    ExpressionNode& target = m_left->GetAssignTarget();
    target.Assign(m_right->Evaluate());
    return target;
  }
  if (m_operation == LexemeKind::Comma)
  {
    m_left->Evaluate();
    return m_right->GetAssignTarget();
  }
  return *this;
}

ExpressionNode& CompoundAssignExpression::GetAssignTarget()
{
  ExpressionNode& target = m_left->GetAssignTarget();
  // Combines with the target, not with m_left, so that effects on the left side happen once.
  target.Assign(Combine(target));
  return target;
}

void WholeNameExpression::Bind(const BindingEnvironment& environment)
{
  // Both are bound because the choice between them depends on whether the whole name found a
  // control.
  m_whole->Bind(environment);
  m_parsed->Bind(environment);
}
}  // namespace ciface::ExpressionParser

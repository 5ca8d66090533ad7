// The evaluation of a condition's tree, shared by its operators and its built-in functions.

#pragma once

#include <limits>
#include <span>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/Debug/Expression.h"

struct ExprEvaluator
{
  // Truncates. A value that has no 64-bit integer gives the most negative one, as on the host.
  static s64 ToInt64(double value)
  {
    return value >= -0x1p63 && value < 0x1p63 ? s64(value) : std::numeric_limits<s64>::min();
  }

  double Evaluate(const ExprNode& node) const;

  Core::System& system;
  std::span<const ExprVariable> variables;
};

// A function's arguments, which it evaluates itself, and only as far as it needs them.
class ExprCall
{
public:
  ExprCall(const ExprEvaluator& evaluator, std::span<const ExprNode> arguments)
      : m_evaluator(evaluator), m_arguments(arguments)
  {
  }

  Core::System& GetSystem() const { return m_evaluator.system; }
  double Number(size_t index) const { return m_evaluator.Evaluate(m_arguments[index]); }
  u32 Address(size_t index) const { return u32(ExprEvaluator::ToInt64(Number(index))); }

  // Null unless the argument is a quoted text.
  const std::string* Text(size_t index) const
  {
    return m_arguments[index].kind == ExprNode::Kind::String ? &m_arguments[index].text : nullptr;
  }

private:
  const ExprEvaluator& m_evaluator;
  std::span<const ExprNode> m_arguments;
};

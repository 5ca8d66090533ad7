// The condition of a breakpoint or memory check: a tree of arithmetic over guest registers, guest
// memory and built-in functions. All values are doubles, and assignments reach the registers.

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/BitSet.h"
#include "Common/CommonTypes.h"

namespace Core
{
class System;
}

class ExprCall;

struct ExprFunction
{
  // The built-in function of that name, or null.
  static const ExprFunction* Find(std::string_view name);

  std::string_view name;
  size_t argument_count;
  double (*evaluate)(ExprCall& call);
};

struct ExprNode
{
  enum class Kind
  {
    Negate,
    LogicalNot,
    Complement,
    Power,
    Divide,
    Multiply,
    Remainder,
    Add,
    Subtract,
    ShiftLeft,
    ShiftRight,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Equal,
    NotEqual,
    BitwiseAnd,
    BitwiseOr,
    BitwiseXor,
    LogicalAnd,
    LogicalOr,
    Assign,
    Sequence,
    Constant,
    Variable,
    String,
    Call,
  };

  static ExprNode Unary(Kind kind, ExprNode operand);
  static ExprNode Binary(Kind kind, ExprNode left, ExprNode right);
  static ExprNode Constant(double value);
  // `index` is a position in the expression's variable list.
  static ExprNode Variable(size_t index);
  static ExprNode String(std::string text);
  static ExprNode Call(const ExprFunction& function, std::vector<ExprNode> arguments);

  Kind kind = Kind::Constant;
  std::vector<ExprNode> operands{};
  double value = 0;
  size_t variable = 0;
  std::string text{};
  const ExprFunction* function = nullptr;
};

struct RegisterBinding
{
  enum class Kind
  {
    Zero,
    GPR,
    FPR,
    SPR,
    PC,
    MSR,
  };

  Kind kind = Kind::Zero;
  s32 index = 0;
};

struct ExprVariable
{
  std::string name;
  RegisterBinding binding;
  mutable double value = 0;
};

class Expression
{
public:
  Expression(std::string text, ExprNode tree, std::vector<ExprVariable> variables);

  // Any result but 0, NaN included, lets a hit through.
  double Evaluate(Core::System& system) const;

  void ComputeRegistersUsed();
  Common::BitSet32 GetGPRsUsed() const { return m_gprs_used; }
  Common::BitSet32 GetFPRsUsed() const { return m_fprs_used; }

  const std::string& GetText() const { return m_text; }

private:
  void ReportResult(double result) const;

  std::string m_text;
  ExprNode m_tree;
  std::vector<ExprVariable> m_variables;
  Common::BitSet32 m_gprs_used;
  Common::BitSet32 m_fprs_used;
  bool m_registers_computed = false;
};

// The nodes for numbers, variables, operators and assignments.

#pragma once

#include "InputCommon/Expression/ControlExpression.h"
#include "InputCommon/Expression/Lexer.h"

namespace ciface::ExpressionParser
{
class NumberExpression final : public ExpressionNode
{
public:
  explicit NumberExpression(double value) : m_value(value) {}

  double Evaluate() override { return m_value; }
  int CountBoundControls() const override { return 1; }

private:
  double m_value;
};

class NamedVariableExpression final : public ExpressionNode
{
public:
  explicit NamedVariableExpression(std::string name) : m_name(std::move(name)) {}

  double Evaluate() override { return m_cell ? *m_cell : 0.0; }
  void Assign(double value) override;
  int CountBoundControls() const override { return 1; }
  void Bind(const BindingEnvironment& environment) override;

private:
  std::string m_name;
  std::shared_ptr<double> m_cell;
};

class OperatorExpression : public ExpressionNode
{
public:
  OperatorExpression(LexemeKind operation, NodePointer left, NodePointer right)
      : m_operation(operation), m_left(std::move(left)), m_right(std::move(right))
  {
  }

  double Evaluate() override;
  // Writes both sides, so that "A | B" drives two outputs.
  void Assign(double value) final;
  int CountBoundControls() const final;
  void Bind(const BindingEnvironment& environment) final;
  ExpressionNode& GetAssignTarget() override;

protected:
  double Combine(ExpressionNode& left);

  LexemeKind m_operation;
  NodePointer m_left;
  NodePointer m_right;
};

// Such as "$x += 1", which counts up with every evaluation.
class CompoundAssignExpression final : public OperatorExpression
{
public:
  using OperatorExpression::OperatorExpression;

  double Evaluate() override { return GetAssignTarget().Evaluate(); }
  ExpressionNode& GetAssignTarget() override;
};

// The root of a tree. Where the whole text is the name of a control, such as "1" or "Axis X-", it
// means that control, whatever else it could be read as.
class WholeNameExpression final : public ExpressionNode
{
public:
  WholeNameExpression(NodePointer whole, NodePointer parsed)
      : m_whole(std::move(whole)), m_parsed(std::move(parsed))
  {
  }

  double Evaluate() override { return Active().Evaluate(); }
  void Assign(double value) override { Active().Assign(value); }
  int CountBoundControls() const override { return Active().CountBoundControls(); }
  void Bind(const BindingEnvironment& environment) override;

private:
  ExpressionNode& Active() const
  {
    return m_whole->CountBoundControls() > 0 ? *m_whole : *m_parsed;
  }

  NodePointer m_whole;
  NodePointer m_parsed;
};
}  // namespace ciface::ExpressionParser

// The link between one emulated control and the host: an expression, its tree and a range factor.

#pragma once

#include <optional>
#include <string>

#include "InputCommon/Expression/Parser.h"

namespace ControllerEmu
{
using ciface::ExpressionParser::BindingEnvironment;

class ControlReference
{
public:
  // While the calling thread's gate is closed, every input reads 0. A new thread's gate is open.
  static bool GetInputGate();
  static void SetInputGate(bool open);

  virtual ~ControlReference() = default;

  // Reads an input, or sets an output to `state`. NaN becomes 0 in either direction.
  virtual double State(double state = 0) = 0;
  virtual bool IsInput() const = 0;

  const std::string& GetExpression() const { return m_expression; }
  // Returns the syntax error, if there is one. Nothing is bound until the next UpdateReference.
  std::optional<std::string> SetExpression(std::string expression);
  ciface::ExpressionParser::ParseVerdict GetParseStatus() const { return m_parse_status; }

  void UpdateReference(const BindingEnvironment& environment);
  int BoundCount() const { return m_tree ? m_tree->CountBoundControls() : 0; }

  double range = 1.0;

protected:
  ciface::ExpressionParser::NodePointer m_tree;

private:
  std::string m_expression;
  ciface::ExpressionParser::ParseVerdict m_parse_status =
      ciface::ExpressionParser::ParseVerdict::Empty;
};

class InputReference final : public ControlReference
{
public:
  double State(double ignored = 0) override;
  bool IsInput() const override { return true; }
};

class OutputReference final : public ControlReference
{
public:
  double State(double state = 0) override;
  bool IsInput() const override { return false; }
};
}  // namespace ControllerEmu

// The functions of the expression language: mathematics, and behaviours that remember time or
// earlier presses. What a function remembers belongs to its node, and survives a rebinding.

#pragma once

#include <optional>
#include <string_view>

#include "InputCommon/Expression/ExpressionNode.h"

namespace ciface::ExpressionParser
{
class FunctionCallExpression : public ExpressionNode
{
public:
  struct Signature
  {
    std::size_t fewest_arguments;
    std::size_t most_arguments;
    std::string_view parameters;
  };

  explicit FunctionCallExpression(Signature signature) : m_signature(signature) {}

  void SetArguments(std::vector<NodePointer> arguments) { m_arguments = std::move(arguments); }
  // What the function expects, if it has been given something else.
  std::optional<std::string_view> CheckArguments() const;

  int CountBoundControls() const final;
  void Bind(const BindingEnvironment& environment) final;

protected:
  bool Has(std::size_t index) const { return index < m_arguments.size(); }
  ExpressionNode& Argument(std::size_t index) { return *m_arguments[index]; }
  double Read(std::size_t index) { return Argument(index).Evaluate(); }
  double ReadOr(std::size_t index, double absent) { return Has(index) ? Read(index) : absent; }

private:
  Signature m_signature;
  std::vector<NodePointer> m_arguments;
};

// Null for a word that names no function.
std::unique_ptr<FunctionCallExpression> MakeFunction(std::string_view name);
}  // namespace ciface::ExpressionParser

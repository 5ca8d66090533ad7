/*
 * Turns expression text into a tree, binds it to host controls, and then reads or drives it scaled
 * by the range factor.
 */
#include "InputCommon/ControlReference/ControlReference.h"

#include "InputCommon/ControlState.h"

namespace ControllerEmu
{
namespace
{
using ciface::WithoutNaN;

thread_local bool tls_input_gate = true;
}  // namespace

bool ControlReference::GetInputGate()
{
  return tls_input_gate;
}

void ControlReference::SetInputGate(bool open)
{
  tls_input_gate = open;
}

std::optional<std::string> ControlReference::SetExpression(std::string expression)
{
  m_expression = std::move(expression);
  auto outcome = ciface::ExpressionParser::ParseText(m_expression);
  m_parse_status = outcome.verdict;
  m_tree = std::move(outcome.tree);
  return std::move(outcome.error_text);
}

void ControlReference::UpdateReference(const BindingEnvironment& environment)
{
  if (m_tree)
    m_tree->Bind(environment);
}

double InputReference::State(double)
{
  // The check follows the multiplication, so that a NaN arising from the product is caught too.
  // With a range of 0.5, a tree that gives 0.8 reads as 0.4.
  return m_tree && GetInputGate() ? WithoutNaN(m_tree->Evaluate() * range) : 0.0;
}

double OutputReference::State(double state)
{
  if (m_tree)
    m_tree->Assign(WithoutNaN(state * range));
  return 0.0;
}
}  // namespace ControllerEmu

// A parsed control expression is a tree of nodes. It is bound to the host's devices, and then read
// for an input's value or written to drive outputs. Nodes have no locks: all of this happens under
// the controller state lock.

#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InputCommon/ControllerInterface/DeviceList.h"

namespace ciface::ExpressionParser
{
// One for each emulated controller, shared by all of its expressions.
using VariableTable = std::map<std::string, std::shared_ptr<double>>;

struct BindingEnvironment
{
  // A variable starts at 0. Null for the empty name.
  std::shared_ptr<double> GetVariableCell(const std::string& name) const
  {
    if (name.empty())
      return nullptr;
    std::shared_ptr<double>& cell = variables[name];
    if (!cell)
      cell = std::make_shared<double>(0.0);
    return cell;
  }

  void DropUnusedVariables() const
  {
    std::erase_if(variables, [](const auto& entry) { return entry.second.use_count() <= 1; });
  }

  VariableTable& variables;
  const Core::DeviceList& devices;
  // For the names that do not say which device they mean.
  const Core::DeviceSelector& default_device;
};

class ExpressionNode
{
public:
  virtual ~ExpressionNode() = default;

  // May have effects: assignments happen and timers advance.
  virtual double Evaluate() = 0;
  virtual void Assign(double) {}
  // Numbers and variables count too.
  virtual int CountBoundControls() const = 0;
  virtual void Bind(const BindingEnvironment&) {}
  // The node that an assignment to this one writes.
  virtual ExpressionNode& GetAssignTarget() { return *this; }
};

using NodePointer = std::unique_ptr<ExpressionNode>;
}  // namespace ciface::ExpressionParser

// The nodes that reach host controls: a single control, and a combination of keys such as
// @(Ctrl+A), which hides its last key from all other expressions while its modifiers are held.

#pragma once

#include <optional>
#include <span>

#include "InputCommon/Expression/ExpressionNode.h"

namespace ciface::ExpressionParser
{
// Written as "control" or "device:control".
struct ControlLocator
{
  static ControlLocator Parse(std::string_view text);

  std::optional<Core::DeviceSelector> device;
  std::string control_name;
};

class ControlExpression final : public ExpressionNode
{
public:
  explicit ControlExpression(ControlLocator locator) : m_locator(std::move(locator)) {}

  double Evaluate() override;
  void Assign(double value) override;
  int CountBoundControls() const override { return m_input || m_output; }
  void Bind(const BindingEnvironment& environment) override;

  double EvaluateIgnoringSuppression() const;
  const Core::Device::Input* GetInput() const { return m_input; }

private:
  ControlLocator m_locator;
  // Keeps the controls alive until the next binding, even if the device is unplugged.
  std::shared_ptr<Core::Device> m_device;
  const Core::Device::Input* m_input = nullptr;
  Core::Device::Output* m_output = nullptr;
};

class HotkeyComboExpression final : public ExpressionNode
{
public:
  HotkeyComboExpression(std::vector<ControlExpression> modifiers, ControlExpression final_input);
  HotkeyComboExpression(const HotkeyComboExpression&) = delete;
  HotkeyComboExpression& operator=(const HotkeyComboExpression&) = delete;
  ~HotkeyComboExpression() override;

  double Evaluate() override;
  int CountBoundControls() const override;
  void Bind(const BindingEnvironment& environment) override;

private:
  friend class HotkeySuppressions;

  std::vector<ControlExpression> m_modifiers;
  ControlExpression m_final_input;
  // The final input went down before the modifiers, or another combination has it.
  bool m_blocked = false;
  bool m_suppressing = false;
  HotkeyComboExpression* m_next_suppressing = nullptr;
};
}  // namespace ciface::ExpressionParser

// Sticks, driven by four directions and a modifier.

#pragma once

#include "InputCommon/ControllerEmu/ReshapableInput.h"

namespace ControllerEmu
{
// Owns the gate and answers radius queries from it. A derived stick can adjust the answer by
// overriding GetGateRadiusAtAngle.
class AnalogStick : public ReshapableInput
{
public:
  AnalogStick(const std::string& name, std::unique_ptr<StickGate> gate);
  AnalogStick(std::string name, std::string ui_name, std::unique_ptr<StickGate> gate);

  // From -1 to 1, with up positive.
  Vec2d GetState(const InputOverrideFunction& override_function = nullptr) const;

  double GetGateRadiusAtAngle(double angle) const override;
  const Control* GetModifierInput() const override;

private:
  // Must not be null, since it is dereferenced without a check.
  std::unique_ptr<StickGate> m_gate;
};

class OctagonAnalogStick final : public AnalogStick
{
public:
  OctagonAnalogStick(const std::string& name, double gate_radius);
  OctagonAnalogStick(std::string name, std::string ui_name, double gate_radius);

  // In radians, although the setting is in degrees: 45 gives about 0.785.
  double GetVirtualNotchSize() const override;
  double GetGateRadiusAtAngle(double angle) const override;

private:
  SettingValue<double> m_virtual_notches;
  // In percent of the unit gate, from 0.01 to 100.
  SettingValue<double> m_gate_size;
};
}  // namespace ControllerEmu

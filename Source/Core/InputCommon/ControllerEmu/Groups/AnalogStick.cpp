/*
 * Builds sticks from four directions and a modifier, and limits their reach with a gate. The base
 * class reads the position, which an override function may then replace. The octagon variant
 * scales a unit gate by a setting.
 */
#include "InputCommon/ControllerEmu/Groups/AnalogStick.h"

#include "InputCommon/ControlState.h"

namespace ControllerEmu
{
AnalogStick::AnalogStick(const std::string& name, std::unique_ptr<StickGate> gate)
    : AnalogStick(name, name, std::move(gate))
{
}

AnalogStick::AnalogStick(std::string name, std::string ui_name, std::unique_ptr<StickGate> gate)
    : ReshapableInput(std::move(name), std::move(ui_name), GroupType::Stick),
      m_gate(std::move(gate))
{
  // The four directions must come first: GetModifierInput expects the modifier at index
  // FIRST_OTHER_CONTROL.
  AddInputs(Translatability::Translate, {"Up", "Down", "Left", "Right", "Modifier"});
}

Vec2d AnalogStick::GetState(const InputOverrideFunction& override_function) const
{
  return OverridePosition(override_function, GetReshapableState(true));
}

double AnalogStick::GetGateRadiusAtAngle(double angle) const
{
  return m_gate->GetRadiusAtAngle(angle);
}

const Control* AnalogStick::GetModifierInput() const
{
  // Points into the group's vector, so adding a control later can invalidate it.
  return &GetControls()[FIRST_OTHER_CONTROL];
}

OctagonAnalogStick::OctagonAnalogStick(const std::string& name, double gate_radius)
    : OctagonAnalogStick(name, name, gate_radius)
{
}

OctagonAnalogStick::OctagonAnalogStick(std::string name, std::string ui_name, double gate_radius)
    : AnalogStick(std::move(name), std::move(ui_name), std::make_unique<OctagonStickGate>(1.0))
{
  AddVirtualNotchSetting(m_virtual_notches, 45);
  // A gate_radius of 0.8 becomes a default of 80 percent. The minimum of 0.01 keeps the radius
  // from reaching zero.
  AddSetting(
      m_gate_size,
      {"Gate Size", "%", "Adjusts target radius of simulated stick gate.", DisplayClass::Advanced},
      gate_radius * 100, 0.01, 100);
}

double OctagonAnalogStick::GetVirtualNotchSize() const
{
  return ciface::DegreesToRadians(m_virtual_notches.GetValue());
}

double OctagonAnalogStick::GetGateRadiusAtAngle(double angle) const
{
  // Scaling at each call lets a changed setting take effect without rebuilding the gate.
  return AnalogStick::GetGateRadiusAtAngle(angle) * m_gate_size.GetValue() / 100;
}
}  // namespace ControllerEmu

// The drawing tablets with their stylus, and the train controller with its two levers.

#pragma once

#include "Core/HW/WiimoteEmu/Extension/Extension.h"

namespace ControllerEmu
{
class AnalogStick;
class Buttons;
class Triggers;
}  // namespace ControllerEmu

namespace WiimoteEmu
{
class Drawsome final : public CipherExtension
{
public:
  Drawsome();

  void Reset() override;
  void ComputeDesiredState(DesiredExtensionState* state) override;
  void ApplyDesiredState(const DesiredExtensionState& state) override;

private:
  ControllerEmu::AnalogStick* m_stylus;
  ControllerEmu::Triggers* m_touch;
};

class UDrawTablet final : public CipherExtension
{
public:
  UDrawTablet();

  void Reset() override;
  void ComputeDesiredState(DesiredExtensionState* state) override;
  void ApplyDesiredState(const DesiredExtensionState& state) override;

private:
  ControllerEmu::Buttons* m_buttons;
  ControllerEmu::AnalogStick* m_stylus;
  ControllerEmu::Triggers* m_touch;
};

class Shinkansen final : public CipherExtension
{
public:
  Shinkansen();

  void Reset() override;
  void ComputeDesiredState(DesiredExtensionState* state) override;
  // Also lights the door lamp as the guest has set it.
  void ApplyDesiredState(const DesiredExtensionState& state) override;

private:
  ControllerEmu::Buttons* m_buttons;
  ControllerEmu::Triggers* m_levers;
  ControllerEmu::ControlGroup* m_light;
};
}  // namespace WiimoteEmu

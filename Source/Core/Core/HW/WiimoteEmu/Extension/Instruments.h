// The music-game extensions: the guitar, the drum kit, the DJ turntable and the taiko drum.

#pragma once

#include <array>

#include "Core/HW/WiimoteEmu/Extension/Extension.h"

namespace ControllerEmu
{
class AnalogStick;
class Buttons;
class Slider;
class Triggers;
}  // namespace ControllerEmu

namespace WiimoteEmu
{
class Guitar final : public CipherExtension
{
public:
  Guitar();

  void Reset() override;
  void ComputeDesiredState(DesiredExtensionState* state) override;
  void ApplyDesiredState(const DesiredExtensionState& state) override;

private:
  u8 SliderCode() const;

  ControllerEmu::Buttons* m_frets;
  ControllerEmu::Buttons* m_strum;
  ControllerEmu::Buttons* m_buttons;
  ControllerEmu::AnalogStick* m_stick;
  ControllerEmu::Triggers* m_whammy;
  ControllerEmu::Slider* m_slider_bar;
};

// One new hit is reported an update, with its note and velocity; a pad reads as struck for a
// while after its hit.
class Drums final : public CipherExtension
{
public:
  static constexpr std::size_t PAD_COUNT = 6;

  Drums();

  void Reset() override;
  void DoState(PointerWrap& p) override;
  void ComputeDesiredState(DesiredExtensionState* state) override;
  void ApplyDesiredState(const DesiredExtensionState& state) override;

private:
  ControllerEmu::Buttons* m_pads;
  ControllerEmu::Buttons* m_buttons;
  ControllerEmu::AnalogStick* m_stick;
  ControllerEmu::SettingValue<double> m_hit_strength;

  u8 m_previous_pads = 0;
  u8 m_pending_hits = 0;
  std::array<u8, PAD_COUNT> m_hit_timers{};
};

class Turntable final : public CipherExtension
{
public:
  Turntable();

  void Reset() override;
  void ComputeDesiredState(DesiredExtensionState* state) override;
  void ApplyDesiredState(const DesiredExtensionState& state) override;

private:
  ControllerEmu::Buttons* m_buttons;
  ControllerEmu::Slider* m_left_table;
  ControllerEmu::Slider* m_right_table;
  ControllerEmu::AnalogStick* m_stick;
  ControllerEmu::Slider* m_effect_dial;
  ControllerEmu::Slider* m_crossfade;
};

class TaTaCon final : public CipherExtension
{
public:
  TaTaCon();

  void Reset() override;
  void ComputeDesiredState(DesiredExtensionState* state) override;
  void ApplyDesiredState(const DesiredExtensionState& state) override;

private:
  ControllerEmu::Buttons* m_center;
  ControllerEmu::Buttons* m_rim;
};
}  // namespace WiimoteEmu

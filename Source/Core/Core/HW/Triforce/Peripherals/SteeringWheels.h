// The two racing cabinets' force-feedback wheels on serial port A. The driving itself reaches the
// game through the I/O board's analog channels; the wheels answer their polls and remember what
// the game commanded.

#pragma once

#include "Core/HW/Triforce/Peripherals/SerialPeripheral.h"

namespace FZeroAX
{
class SteeringWheel final : public SerialPeripheral
{
public:
  // After the game has asked for the wheel's position to be fed back.
  static constexpr u8 MODE_POSITION_FEEDBACK = 1;

  void Update() override;
  void DoState(PointerWrap& p) override;

  u8 GetMode() const { return m_mode; }
  u8 GetPosition() const { return m_position; }

private:
  u8 m_mode = 0;
  u8 m_position = 0;
};
}  // namespace FZeroAX

namespace MarioKartGP
{
class SteeringWheel final : public SerialPeripheral
{
public:
  void Update() override;
  void DoState(PointerWrap& p) override;
  // Back to the first answer, as when the cabinet resets the wheel.
  void Reset() { m_state = 0; }

private:
  u8 m_state = 0;
};
}  // namespace MarioKartGP

/*
 * Host input becomes the register bytes of two drawing tablets and a train controller in two
 * steps. ComputeDesiredState samples the control groups and packs six bytes, tagged with the
 * extension's number, and ApplyDesiredState puts such a state where the guest reads it. The
 * tablets hand that to ApplyPayload, while Shinkansen spreads its bytes over eight itself. The
 * order of names given to AddInputs fixes the indices and masks used later, so both must change
 * together.
 */
#include "Core/HW/WiimoteEmu/Extension/Tablets.h"

#include <algorithm>
#include <cmath>

#include "InputCommon/ControllerEmu/Groups/AnalogStick.h"
#include "InputCommon/ControllerEmu/Groups/Buttons.h"
#include "InputCommon/ControllerEmu/Groups/Triggers.h"

using namespace ControllerEmu;
using enum Translatability;

namespace WiimoteEmu
{
namespace
{
constexpr std::array<u8, 6> DRAWSOME_IDENTIFIER = {0xFF, 0x00, 0xA4, 0x20, 0x00, 0x13};
constexpr std::array<u8, 6> UDRAW_IDENTIFIER = {0xFF, 0x00, 0xA4, 0x20, 0x01, 0x12};
constexpr std::array<u8, 6> SHINKANSEN_IDENTIFIER = {0x00, 0x00, 0xA4, 0x20, 0x01, 0x10};

constexpr u16 UDRAW_ROCKER_MASKS[] = {0x01, 0x02};
// A pressed button clears its bit. Both rocker bits are set here, so the XOR in
// ComputeDesiredState clears them: Rocker Up gives 0xFA, Rocker Down 0xF9.
constexpr u8 UDRAW_BUTTONS_RELEASED = 0xFB;
constexpr u16 UDRAW_LIFTED = 0xFFF;

// In the order of the names in the constructor, from Up as 0x0100 to START as 0x0004.
constexpr u16 SHINKANSEN_BUTTON_MASKS[] = {0x0100, 0x0040, 0x0200, 0x0080, 0x2000,
                                           0x4000, 0x1000, 0x0800, 0x0010, 0x0004};
constexpr std::array<u8, 9> LEFT_LEVER = {0x00, 0x35, 0x4F, 0x69, 0x84, 0x9F, 0xBB, 0xD9, 0xFA};
constexpr std::array<u8, 14> RIGHT_LEVER = {0xFF, 0xE5, 0xD0, 0xBD, 0xAA, 0x99, 0x87,
                                            0x76, 0x65, 0x55, 0x44, 0x33, 0x23, 0x11};
// Counted from the start of the whole register block, not from controller_data.
constexpr u8 DOOR_LAMP_REGISTER = 0xFB;

// A lever position from 0 to 1 as an entry of its table.
template <std::size_t Size>
u8 LeverByte(const std::array<u8, Size>& table, double value)
{
  // Written as a negated test so that NaN also takes the first entry, along with zero and negative
  // values.
  if (!(value > 0))
    return table[0];
  // Picks the nearest notch: 0.5 gives entry 4 of the nine (0x84), and 6.5 rounds up to entry 7 of
  // the fourteen (0x76).
  const long long index = std::llround(value * double(Size - 1));
  // Values above 1 stop at the last entry instead of reading past the table.
  return table[std::size_t(std::min<long long>(index, Size - 1))];
}

void FillCalibration(ExtensionRegisters& registers)
{
  registers.calibration.fill(0xFF);
}
}  // namespace

Drawsome::Drawsome() : CipherExtension("Drawsome", "Drawsome Tablet", GetKeyGeneratorB())
{
  m_stylus = &AddGroup<AnalogStick>("Stylus", std::make_unique<SquareStickGate>(1.0));
  m_touch = &AddGroup<Triggers>("Touch");
  m_touch->AddInputs(Translate, {"Pressure", "Lift"});
}

void Drawsome::Reset()
{
  CipherExtension::Reset();
  SetIdentifier(DRAWSOME_IDENTIFIER);
  FillCalibration(m_registers);
}

void Drawsome::ComputeDesiredState(DesiredExtensionState* state)
{
  const Vec2d stylus = m_stylus->GetState(m_input_override);
  const std::span<const double> touch = m_touch->GetState(m_input_override);
  const double x = stylus.x;
  const double y = -stylus.y;
  // Each half has its own factor so that the centre is exactly 5120 while the ends are 0 and
  // 10239. The vertical axis works likewise, from 0 to 5887 around 2944, but is flipped first, so
  // pushing the stylus up lowers the count.
  const u16 position_x = u16(std::llround(x > 0 ? x * 5119 + 5120 : 5120 + x * 5120));
  const u16 position_y = u16(std::llround(y > 0 ? y * 2943 + 2944 : y * 2944 + 2944));
  const u16 pressure = touch[0] > 0 ? u16(std::llround(touch[0] * 2047)) : 0;
  const bool lifted = std::lround(touch[1]) != 0;

  // Positions go low byte first. Full pressure, 2047, gives 0xFF and then 7 in the low bits of the
  // last byte, making 0x47, or 0xC7 when lifted.
  state->payload = {u8(position_x), u8(position_x >> 8),
                    u8(position_y), u8(position_y >> 8),
                    u8(pressure),   u8((lifted ? 0x80 : 0) | 0x40 | (pressure >> 8 & 7))};
  state->tag = u8(ExtensionNumber::Drawsome);
}

void Drawsome::ApplyDesiredState(const DesiredExtensionState& state)
{
  ApplyPayload(state, ExtensionNumber::Drawsome);
}

UDrawTablet::UDrawTablet() : CipherExtension("uDraw", "uDraw GameTablet", GetKeyGeneratorB())
{
  m_buttons = &AddGroup<Buttons>("Buttons");
  m_buttons->AddInputs(Translate, {"Rocker Up", "Rocker Down"});
  m_stylus = &AddGroup<AnalogStick>("Stylus", std::make_unique<SquareStickGate>(1.0));
  m_touch = &AddGroup<Triggers>("Touch");
  m_touch->AddInputs(Translate, {"Pressure", "Lift"});
}

void UDrawTablet::Reset()
{
  CipherExtension::Reset();
  SetIdentifier(UDRAW_IDENTIFIER);
  FillCalibration(m_registers);
}

void UDrawTablet::ComputeDesiredState(DesiredExtensionState* state)
{
  const std::span<const double> touch = m_touch->GetState(m_input_override);
  u16 x = UDRAW_LIFTED;
  u16 y = UDRAW_LIFTED;
  if (std::lround(touch[1]) == 0)
  {
    const Vec2d stylus = m_stylus->GetState(m_input_override);
    // Gives 86 to 1920 across and 101 to 1445 up, without the flip that Drawsome makes.
    x = u16(stylus.x * 917 + 1003);
    y = u16(stylus.y * 672 + 773);
  }
  // The group keeps pressure at most 1; an expression can still take it below none.
  const u8 pressure = touch[0] > 0 ? u8(touch[0] * 255) : 0;
  u16 buttons = 0;
  m_buttons->GetState(buttons, UDRAW_ROCKER_MASKS, m_input_override);

  // The third byte shares the high nibbles, y above x: 1920 (0x780) and 1445 (0x5A5) give 0x80,
  // 0xA5, 0x57.
  state->payload = {u8(x),    u8(y), u8((y >> 8 & 0xF) << 4 | (x >> 8 & 0xF)),
                    pressure, 0xFF,  u8(UDRAW_BUTTONS_RELEASED ^ buttons)};
  state->tag = u8(ExtensionNumber::UDraw);
}

void UDrawTablet::ApplyDesiredState(const DesiredExtensionState& state)
{
  ApplyPayload(state, ExtensionNumber::UDraw);
}

Shinkansen::Shinkansen()
    : CipherExtension("Shinkansen", "Shinkansen Controller", GetKeyGeneratorB())
{
  m_buttons = &AddGroup<Buttons>("Buttons");
  m_buttons->AddInputs(Translate,
                       {"Up", "Down", "Left", "Right", "A", "B", "C", "D", "SELECT", "START"});
  m_levers = &AddGroup<Triggers>("Levers");
  m_levers->AddInputs(Translate, {"L", "R"});
  m_light = &AddGroup<ControlGroup>("Light");
  m_light->AddOutput(Translate, "Doors Locked");
}

void Shinkansen::Reset()
{
  CipherExtension::Reset();
  // Must come before the identifier and calibration are written, or it would wipe them.
  m_registers = {};
  SetIdentifier(SHINKANSEN_IDENTIFIER);
  FillCalibration(m_registers);
}

void Shinkansen::ComputeDesiredState(DesiredExtensionState* state)
{
  const std::span<const double> levers = m_levers->GetState(m_input_override);
  u16 buttons = 0;
  m_buttons->GetState(buttons, SHINKANSEN_BUTTON_MASKS, m_input_override);
  state->payload = {LeverByte(LEFT_LEVER, levers[0]),
                    LeverByte(RIGHT_LEVER, levers[1]),
                    u8(buttons),
                    u8(buttons >> 8),
                    0,
                    0};
  state->tag = u8(ExtensionNumber::Shinkansen);
}

void Shinkansen::ApplyDesiredState(const DesiredExtensionState& state)
{
  // A state tagged for another extension is replaced by levers at rest and no buttons.
  const bool own = state.tag == u8(ExtensionNumber::Shinkansen);
  const u16 buttons = own ? u16(state.payload[2] | state.payload[3] << 8) : 0;
  auto& data = m_registers.controller_data;
  data[0] = 0;
  data[1] = 0;
  data[2] = own ? state.payload[0] : LEFT_LEVER[0];
  data[3] = own ? state.payload[1] : RIGHT_LEVER[0];
  data[4] = 0;
  data[5] = 0;
  // The payload has a set bit for a pressed button and the registers a clear one: A, 0x2000, gives
  // 0xFF and then 0xDF.
  data[6] = u8(~buttons);
  data[7] = u8(~buttons >> 8);

  const auto lock = EmulatedController::GetStateLock();
  const u8 lamp = reinterpret_cast<const u8*>(&m_registers)[DOOR_LAMP_REGISTER];
  // Runs whatever the tag says, and passes the register's byte on unscaled.
  m_light->GetControls().front().reference->State(lamp);
}
}  // namespace WiimoteEmu

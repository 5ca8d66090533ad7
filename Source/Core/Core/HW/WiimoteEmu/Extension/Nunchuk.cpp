/*
 * Emulates the Nunchuk and the Classic Controller, and supplies the stick scaling that the music
 * controllers share. ComputeDesiredState packs sticks, buttons and, for the Nunchuk, simulated
 * motion into six bytes that already have the register layout; ApplyDesiredState copies them to
 * the registers. The Nunchuk's swing, tilt and shake carry over from one update to the next and
 * are saved with the state, while the Classic Controller adds no state beyond the registers.
 */
#include "Core/HW/WiimoteEmu/Extension/Nunchuk.h"

#include <cmath>

#include "Common/PointerWrap.h"
#include "InputCommon/ControllerEmu/Groups/AnalogStick.h"
#include "InputCommon/ControllerEmu/Groups/Buttons.h"
#include "InputCommon/ControllerEmu/Groups/Gestures.h"
#include "InputCommon/ControllerEmu/Groups/Sensors.h"
#include "InputCommon/ControllerEmu/Groups/Triggers.h"

using namespace ControllerEmu;
using enum Translatability;

namespace WiimoteEmu
{
namespace
{
// At this radius the stick counts 96 + 128 = 224 = 0xE0, the value in bytes 8 and 11 of the
// calibration below.
constexpr double NUNCHUK_STICK_GATE_RADIUS = 96.0 / 127;
constexpr double CLASSIC_STICK_GATE_RADIUS = 97.0 / 127;

constexpr u16 NUNCHUK_C = 0x02;
constexpr u16 NUNCHUK_Z = 0x01;
constexpr u16 NUNCHUK_BUTTON_MASKS[] = {NUNCHUK_C, NUNCHUK_Z};

constexpr std::array<u8, 6> NUNCHUK_IDENTIFIER = {0x00, 0x00, 0xA4, 0x20, 0x00, 0x00};
constexpr std::array<u8, 14> NUNCHUK_CALIBRATION = {0x80, 0x80, 0x80, 0x00, 0xB3, 0xB3, 0xB3,
                                                    0x00, 0xE0, 0x20, 0x80, 0xE0, 0x20, 0x80};

constexpr u16 CLASSIC_PAD_R = 0x0002;
constexpr u16 CLASSIC_PAD_L = 0x0020;
// No mask below uses this bit, so it carries no input.
constexpr u16 CLASSIC_ALWAYS_SET = 0x0001;
constexpr u16 CLASSIC_BUTTON_MASKS[] = {0x1000, 0x4000, 0x0800, 0x2000, 0x8000,
                                        0x0400, 0x0010, 0x0004, 0x0008};
constexpr u16 CLASSIC_TRIGGER_MASKS[] = {CLASSIC_PAD_L, CLASSIC_PAD_R};
constexpr u16 CLASSIC_DPAD_MASKS[] = {0x0100, 0x0040, 0x0200, 0x0080};

constexpr std::array<u8, 6> CLASSIC_IDENTIFIER = {0x00, 0x00, 0xA4, 0x20, 0x01, 0x01};
// These bytes add up to 1536, a multiple of 256, so the checksum bytes come out as 0x55 and 0xAA.
constexpr std::array<u8, 14> CLASSIC_CALIBRATION = {0xE1, 0x1F, 0x80, 0xE1, 0x1F, 0x80, 0xE1,
                                                    0x1F, 0x80, 0xE1, 0x1F, 0x80, 0x00, 0x00};

u8 TriggerCount(double value)
{
  return value > 0 ? u8(std::llround(value * 31)) : 0;
}
}  // namespace

u8 StickCount(double value, int positive, int negative)
{
  // Zero maps to `negative`, and each side has its own scale so that both ends fit: with 127 and
  // 128, the values -1, 0 and 1 give 0, 128 and 255. Input has to stay within -1 to 1, because a
  // larger result wraps in the u8.
  return u8(std::llround((value > 0 ? value * positive : value * negative) + negative));
}

Nunchuk::Nunchuk() : CipherExtension("Nunchuk", "Nunchuk", GetKeyGeneratorA())
{
  m_buttons = &AddGroup<Buttons>("Buttons");
  m_buttons->AddInputs(DoNotTranslate, {"C", "Z"});
  m_stick = &AddGroup<OctagonAnalogStick>("Stick", NUNCHUK_STICK_GATE_RADIUS);
  m_shake = &AddGroup<Shake>("Shake", -1);
  m_tilt = &AddGroup<Tilt>("Tilt");
  m_swing = &AddGroup<Swing>("Swing");
  m_imu_accelerometer = &AddGroup<IMUAccelerometer>("IMUAccelerometer", "Accelerometer");
}

void Nunchuk::LoadDefaults()
{
  m_stick->SetControlExpressions({"W", "S", "A", "D"});
  m_stick->SetCalibrationFromGate(SquareStickGate(1.0));
  m_buttons->SetControlExpressions({"LCONTROL", "LSHIFT"});
  m_shake->SetControlExpressions({"`Click 2`", "`Click 2`", "`Click 2`"});
}

void Nunchuk::Reset()
{
  // The base reset zeroes the registers, so the identifier and calibration have to be written
  // after it.
  CipherExtension::Reset();
  SetIdentifier(NUNCHUK_IDENTIFIER);
  SetCalibrationWithChecksum(NUNCHUK_CALIBRATION);
  m_swing_state = {};
  m_tilt_state = {};
  m_shake_state = {};
}

void Nunchuk::DoState(PointerWrap& p)
{
  CipherExtension::DoState(p);
  p.Do(m_swing_state, m_tilt_state, m_shake_state);
}

void Nunchuk::ComputeDesiredState(DesiredExtensionState* state)
{
  const Vec2d stick = m_stick->GetState(m_input_override);
  u16 buttons = 0;
  m_buttons->GetState(buttons, NUNCHUK_BUTTON_MASKS, m_input_override);

  // Each call moves the simulations on by one step, so a second call in the same update would make
  // the motion run too fast.
  SimulateSwing(m_swing_state, *m_swing, UPDATE_STEP);
  SimulateTilt(m_tilt_state, *m_tilt, UPDATE_STEP);
  SimulateShake(m_shake_state, *m_shake, UPDATE_STEP);
  // Without a measured value the device is taken to be at rest, with gravity along z.
  const Vec3f measured = m_imu_accelerometer->GetState().value_or(Vec3f{0, 0, GRAVITY});
  // The swing's acceleration is added before the rotation and turns with the body; the shake is
  // added after it and keeps its direction.
  Vec3f accel = m_body_rotation.Of({-m_tilt_state.angle, -m_swing_state.angular.angle})
                    .Transform(measured + m_swing_state.linear.acceleration) +
                m_shake_state.acceleration;
  if (m_input_override)
  {
    const std::string_view group = m_imu_accelerometer->GetName();
    // An override replaces single axes. An axis for which it returns nothing keeps the simulated
    // value.
    accel.x = float(m_input_override(group, "X", accel.x).value_or(accel.x));
    accel.y = float(m_input_override(group, "Y", accel.y).value_or(accel.y));
    accel.z = float(m_input_override(group, "Z", accel.z).value_or(accel.z));
  }
  const AccelCounts counts = ToAccelCounts(accel, ACCEL_ZERO_G, ACCEL_ONE_G);

  std::array<u8, 6>& payload = state->payload;
  payload[0] = StickCount(stick.x, 127, 128);
  payload[1] = StickCount(stick.y, 127, 128);
  // The upper bits of each axis go here and the two lowest into payload[5]: a z count of 0x2CD
  // gives 0xB3 in payload[4] and 0x40 in payload[5].
  payload[2] = u8(counts.x >> 2);
  payload[3] = u8(counts.y >> 2);
  payload[4] = u8(counts.z >> 2);
  // The buttons are inverted, so a held C or Z reads 0.
  payload[5] = u8((counts.z & 3) << 6 | (counts.y & 3) << 4 | (counts.x & 3) << 2 | (~buttons & 3));
  state->tag = u8(ExtensionNumber::Nunchuk);
}

void Nunchuk::ApplyDesiredState(const DesiredExtensionState& state)
{
  ApplyPayload(state, ExtensionNumber::Nunchuk);
}

Classic::Classic() : CipherExtension("Classic", "Classic Controller", GetKeyGeneratorA())
{
  m_buttons = &AddGroup<Buttons>("Buttons");
  m_buttons->AddInputs(DoNotTranslate, {"A", "B", "X", "Y", "ZL", "ZR", "-", "+"});
  m_buttons->AddInput(Translate, "HOME", "Home");
  m_left_stick = &AddGroup<OctagonAnalogStick>("Left Stick", CLASSIC_STICK_GATE_RADIUS);
  m_right_stick = &AddGroup<OctagonAnalogStick>("Right Stick", CLASSIC_STICK_GATE_RADIUS);
  m_triggers = &AddGroup<MixedTriggers>("Triggers");
  m_triggers->AddInputs(Translate, {"L", "R", "L-Analog", "R-Analog"});
  m_dpad = &AddGroup<Buttons>("D-Pad");
  m_dpad->AddInputs(Translate, {"Up", "Down", "Left", "Right"});
}

void Classic::Reset()
{
  CipherExtension::Reset();
  SetIdentifier(CLASSIC_IDENTIFIER);
  SetCalibrationWithChecksum(CLASSIC_CALIBRATION);
}

void Classic::ComputeDesiredState(DesiredExtensionState* state)
{
  const Vec2d left = m_left_stick->GetState(m_input_override);
  const Vec2d right = m_right_stick->GetState(m_input_override);
  const u8 lx = StickCount(left.x, 31, 32);
  const u8 ly = StickCount(left.y, 31, 32);
  // The right stick has one bit less than the left: its centre is 16 and its range 0 to 31.
  const u8 rx = StickCount(right.x, 15, 16);
  const u8 ry = StickCount(right.y, 15, 16);

  u16 buttons = 0;
  std::array<double, 2> analog{};
  m_buttons->GetState(buttons, CLASSIC_BUTTON_MASKS, m_input_override);
  // The triggers add their digital bits to the button word and give their travel separately in
  // `analog`.
  m_triggers->GetState(buttons, CLASSIC_TRIGGER_MASKS, analog, m_input_override);
  m_dpad->GetState(buttons, CLASSIC_DPAD_MASKS, m_input_override);
  const u8 lt = TriggerCount(analog[0]);
  const u8 rt = TriggerCount(analog[1]);
  buttons = u16(~buttons);

  std::array<u8, 6>& payload = state->payload;
  // The right stick's x is spread over the top bits of the first three bytes, and the left trigger
  // over payload[2] and payload[3]. With everything at rest the first four bytes are 0xA0, 0x20,
  // 0x10 and 0x00.
  payload[0] = u8((rx >> 3 & 3) << 6 | (lx & 0x3F));
  payload[1] = u8((rx >> 1 & 3) << 6 | (ly & 0x3F));
  payload[2] = u8((rx & 1) << 7 | (lt >> 3 & 3) << 5 | (ry & 0x1F));
  payload[3] = u8((lt & 7) << 5 | (rt & 0x1F));
  // Bit 0 stays 1 whatever is pressed; the other bits read 0 while held.
  payload[4] = u8(buttons | CLASSIC_ALWAYS_SET);
  payload[5] = u8(buttons >> 8);
  state->tag = u8(ExtensionNumber::Classic);
}

void Classic::ApplyDesiredState(const DesiredExtensionState& state)
{
  ApplyPayload(state, ExtensionNumber::Classic);
}
}  // namespace WiimoteEmu

/*
 * Turns the user's input on four music controllers into the register bytes that the guest reads.
 * ComputeDesiredState samples the controls into a tagged payload of six bytes, and
 * ApplyDesiredState moves it to the registers. For the guitar and the turntable the payload
 * already has the register layout, while the drum kit and the taiko drum carry plain state and
 * build the register bytes on applying. The drum kit alone keeps state of its own between updates,
 * for hits still to report and pads still shown as struck.
 */
#include "Core/HW/WiimoteEmu/Extension/Instruments.h"

#include <algorithm>
#include <cmath>

#include "Common/PointerWrap.h"
#include "Core/HW/WiimoteEmu/Extension/Nunchuk.h"
#include "InputCommon/ControllerEmu/Groups/AnalogStick.h"
#include "InputCommon/ControllerEmu/Groups/Buttons.h"
#include "InputCommon/ControllerEmu/Groups/Triggers.h"

using namespace ControllerEmu;
using enum Translatability;

namespace WiimoteEmu
{
namespace
{
// At the gate the stick counts 22 + 32 = 54, out of a range of 0 to 63.
constexpr double INSTRUMENT_STICK_GATE_RADIUS = 22.0 / 31;
constexpr std::array<u8, 6> GUITAR_IDENTIFIER = {0x00, 0x00, 0xA4, 0x20, 0x01, 0x03};
constexpr std::array<u8, 6> DRUMS_IDENTIFIER = {0x01, 0x00, 0xA4, 0x20, 0x01, 0x03};
constexpr std::array<u8, 6> TURNTABLE_IDENTIFIER = {0x03, 0x00, 0xA4, 0x20, 0x01, 0x03};
constexpr std::array<u8, 6> TATACON_IDENTIFIER = {0x00, 0x00, 0xA4, 0x20, 0x01, 0x11};

constexpr u16 GUITAR_FRET_MASKS[] = {0x1000, 0x4000, 0x0800, 0x2000, 0x8000};
constexpr u16 GUITAR_STRUM_MASKS[] = {0x0100, 0x0040};
constexpr u16 GUITAR_BUTTON_MASKS[] = {0x0010, 0x0004};
constexpr u8 SLIDER_UNTOUCHED = 0x0F;

struct SliderStep
{
  double position;
  u8 code;
};
// Sorted by position, because SliderCode takes the first step that is not below the slider. The
// code at the centre equals the untouched one.
constexpr std::array SLIDER_STEPS = {
    SliderStep{-0.4375, 4},   SliderStep{-0.097656, 10}, SliderStep{0.0, 15},
    SliderStep{0.203125, 18}, SliderStep{0.578125, 23},  SliderStep{1.0, 31},
};

struct DrumPad
{
  u8 bit;
  u8 note;
};
// Red, yellow, blue, orange, green and bass.
constexpr std::array<DrumPad, Drums::PAD_COUNT> DRUM_PADS = {
    DrumPad{0x40, 0x59}, DrumPad{0x20, 0x51}, DrumPad{0x08, 0x4F},
    DrumPad{0x80, 0x4E}, DrumPad{0x10, 0x52}, DrumPad{0x04, 0x5B},
};
// The same bits as in DRUM_PADS, in the order of the pad inputs; the two tables have to change
// together.
constexpr u16 DRUM_PAD_MASKS[] = {0x40, 0x20, 0x08, 0x80, 0x10, 0x04};
constexpr u16 DRUM_BUTTON_MASKS[] = {0x10, 0x04};
// Counted in calls of ApplyDesiredState, the one that reports the hit included.
constexpr u8 DRUM_HIT_DURATION = 10;
// Twice 0x7F. Notes are stored doubled, which leaves bit 0 free for a bit of the velocity.
constexpr u8 DRUM_NO_NOTE = 0xFE;
// The two bases fill bits 1 to 4 of register 3, between the velocity bits on either side.
constexpr u8 DRUM_HIT_BASE = 0x0C;
constexpr u8 DRUM_IDLE_BASE = 0x1E;
constexpr u8 DRUM_FULL_VELOCITY = 127;

constexpr u16 TURNTABLE_BUTTON_MASKS[] = {0x0800, 0x0020, 0x8000, 0x2000, 0x0002,
                                          0x0400, 0x0010, 0x0004, 0x1000};
// The union of the nine button masks. Bit 0 is left out because it carries the sign of the left
// table.
constexpr u16 TURNTABLE_BUTTON_BITS = 0xBC36;

constexpr u16 TATACON_CENTER_MASKS[] = {0x40, 0x10};
constexpr u16 TATACON_RIM_MASKS[] = {0x20, 0x08};

u8 TriggerCount(double value)
{
  // Gives 0 to 31 for values up to 1, with halves rounded up: 0.5 is 15.5 and becomes 16.
  return value > 0 ? u8(std::llround(value * 31)) : 0;
}

void FillCalibration(ExtensionRegisters& registers)
{
  registers.calibration.fill(0xFF);
}
}  // namespace

Guitar::Guitar() : CipherExtension("Guitar", "Guitar", GetKeyGeneratorA())
{
  m_frets = &AddGroup<Buttons>("Frets");
  // The order of the names must match GUITAR_FRET_MASKS, since the masks are given by position;
  // the other button groups here follow the same rule.
  m_frets->AddInputs(Translate, {"Green", "Red", "Yellow", "Blue", "Orange"});
  m_strum = &AddGroup<Buttons>("Strum");
  m_strum->AddInputs(Translate, {"Up", "Down"});
  m_buttons = &AddGroup<Buttons>("Buttons");
  m_buttons->AddInputs(DoNotTranslate, {"-", "+"});
  m_stick = &AddGroup<OctagonAnalogStick>("Stick", INSTRUMENT_STICK_GATE_RADIUS);
  m_whammy = &AddGroup<Triggers>("Whammy");
  m_whammy->AddInputNamed(Translate, "Bar");
  m_slider_bar = &AddGroup<Slider>("Slider Bar");
  m_slider_bar->AddInputs(Translate, {"Left", "Right"});
}

void Guitar::Reset()
{
  CipherExtension::Reset();
  SetIdentifier(GUITAR_IDENTIFIER);
}

u8 Guitar::SliderCode() const
{
  const auto& controls = m_slider_bar->GetControls();
  const bool bound = std::ranges::all_of(
      controls, [](const Control& control) { return !control.reference->GetExpression().empty(); });
  // One direction without an expression is enough to make the whole bar read as untouched.
  if (!bound)
    return SLIDER_UNTOUCHED;
  const double position = m_slider_bar->GetState(m_input_override);
  for (const SliderStep& step : SLIDER_STEPS)
  {
    // A position of 0.1 passes the step at 0.0 and takes code 18 from the step at 0.203125; -1
    // takes code 4.
    if (step.position >= position)
      return step.code;
  }
  // Reached for positions beyond the last step, at 1.0.
  return SLIDER_STEPS.back().code;
}

void Guitar::ComputeDesiredState(DesiredExtensionState* state)
{
  const Vec2d stick = m_stick->GetState(m_input_override);
  u16 buttons = 0;
  m_buttons->GetState(buttons, GUITAR_BUTTON_MASKS, m_input_override);
  m_frets->GetState(buttons, GUITAR_FRET_MASKS, m_input_override);
  m_strum->GetState(buttons, GUITAR_STRUM_MASKS, m_input_override);
  // The registers are active low. With green alone held, the word is 0xEFFF, so payload[4] is 0xFF
  // and payload[5] is 0xEF.
  buttons = u16(~buttons);

  std::array<u8, 6>& payload = state->payload;
  payload[0] = StickCount(stick.x, 31, 32) & 0x3F;
  payload[1] = StickCount(stick.y, 31, 32) & 0x3F;
  payload[2] = SliderCode() & 0x1F;
  payload[3] = TriggerCount(m_whammy->GetState(m_input_override)[0]) & 0x1F;
  payload[4] = u8(buttons);
  payload[5] = u8(buttons >> 8);
  state->tag = u8(ExtensionNumber::Guitar);
}

void Guitar::ApplyDesiredState(const DesiredExtensionState& state)
{
  ApplyPayload(state, ExtensionNumber::Guitar);
}

Drums::Drums() : CipherExtension("Drums", "Drum Kit", GetKeyGeneratorA())
{
  m_pads = &AddGroup<Buttons>("Pads");
  m_pads->AddInputs(Translate, {"Red", "Yellow", "Blue", "Orange", "Green", "Bass"});
  m_pads->AddSetting(m_hit_strength,
                     {.ini_name = "Hit Strength", .ui_suffix = "%", .ui_description = ""}, 50, 0,
                     100);
  m_buttons = &AddGroup<Buttons>("Buttons");
  m_buttons->AddInputs(DoNotTranslate, {"-", "+"});
  m_stick = &AddGroup<OctagonAnalogStick>("Stick", 1.0);
}

void Drums::Reset()
{
  // This has to come first, since it zeroes the registers that the next two calls fill.
  CipherExtension::Reset();
  SetIdentifier(DRUMS_IDENTIFIER);
  FillCalibration(m_registers);
  // With no pad remembered as held, a pad that stays down across the reset counts as a new hit.
  m_previous_pads = 0;
  m_pending_hits = 0;
  m_hit_timers.fill(0);
}

void Drums::DoState(PointerWrap& p)
{
  CipherExtension::DoState(p);
  p.Do(m_previous_pads, m_pending_hits, m_hit_timers);
}

void Drums::ComputeDesiredState(DesiredExtensionState* state)
{
  const Vec2d stick = m_stick->GetState(m_input_override);
  u16 buttons = 0;
  u16 pads = 0;
  m_buttons->GetState(buttons, DRUM_BUTTON_MASKS, m_input_override);
  m_pads->GetState(pads, DRUM_PAD_MASKS, m_input_override);

  std::array<u8, 6>& payload = state->payload;
  payload[0] = StickCount(stick.x, 31, 32);
  payload[1] = StickCount(stick.y, 31, 32);
  payload[2] = u8(buttons);
  payload[3] = u8(pads);
  // The number falls as the setting rises: 100 gives 0, 50 gives 63 and 0 gives 127.
  payload[4] = u8(127 - std::lround(m_hit_strength.GetValue() * 127 / 100));
  payload[5] = 0;
  state->tag = u8(ExtensionNumber::Drums);
}

void Drums::ApplyDesiredState(const DesiredExtensionState& state)
{
  const bool own = state.tag == u8(ExtensionNumber::Drums);
  // A payload of another extension reads as a centred stick with nothing pressed. Hits already
  // pending are still reported, and the timers go on running.
  const u8 x = own ? state.payload[0] : 32;
  const u8 y = own ? state.payload[1] : 32;
  const u8 buttons = own ? state.payload[2] : 0;
  const u8 pads = own ? state.payload[3] : 0;
  const u8 hit_velocity = own ? state.payload[4] : DRUM_FULL_VELOCITY;

  // Only a pad that was up in the last update starts a hit. Hits wait here until they are
  // reported, so a short tap is not lost behind other pads.
  m_pending_hits |= pads & ~m_previous_pads;
  m_previous_pads = pads;

  u8 note = DRUM_NO_NOTE;
  u8 base = DRUM_IDLE_BASE;
  u8 velocity = DRUM_FULL_VELOCITY;
  for (std::size_t i = 0; i < DRUM_PADS.size(); ++i)
  {
    if (m_pending_hits & DRUM_PADS[i].bit)
    {
      m_pending_hits &= u8(~DRUM_PADS[i].bit);
      note = u8(DRUM_PADS[i].note * 2);
      m_hit_timers[i] = DRUM_HIT_DURATION;
      base = DRUM_HIT_BASE;
      velocity = hit_velocity;
      // One hit an update: when red and bass land together, red is reported now and bass in the
      // next update, in table order.
      break;
    }
  }

  u8 struck = 0;
  for (std::size_t i = 0; i < DRUM_PADS.size(); ++i)
  {
    if (m_hit_timers[i] != 0)
    {
      // A timer set above is counted down in the same call, so the pad reads as struck for 10
      // updates in all.
      --m_hit_timers[i];
      struck |= DRUM_PADS[i].bit;
    }
  }

  auto& data = m_registers.controller_data;
  data[0] = u8(x | 0xC0);
  data[1] = u8(y | 0xC0);
  // The velocity's seven bits are spread over registers 2 to 4. A red hit with velocity 63 gives
  // 0xB3, 0x6D and, with no button held, 0xFF; register 5 is 0xBF while only red is struck. With
  // no hit and nothing held, registers 2 to 5 are all 0xFF.
  data[2] = u8(note ^ (velocity >> 3 & 1));
  data[3] = u8(u8((velocity & 0xF0) << 1) | base | (velocity >> 2 & 1));
  data[4] = u8((velocity >> 1 & 1) << 7 | (~buttons & 0x3F) << 1 | (velocity & 1));
  data[5] = u8(~struck);
}

Turntable::Turntable() : CipherExtension("Turntable", "DJ Turntable", GetKeyGeneratorA())
{
  m_buttons = &AddGroup<Buttons>("Buttons");
  m_buttons->AddInputs(Translate, {"Green Left", "Red Left", "Blue Left", "Green Right",
                                   "Red Right", "Blue Right", "-", "+", "Euphoria"});
  m_left_table = &AddGroup<Slider>("Table Left", "Left Table");
  m_left_table->AddInputs(Translate, {"Left", "Right"});
  m_right_table = &AddGroup<Slider>("Table Right", "Right Table");
  m_right_table->AddInputs(Translate, {"Left", "Right"});
  m_stick = &AddGroup<OctagonAnalogStick>("Stick", INSTRUMENT_STICK_GATE_RADIUS);
  m_effect_dial = &AddGroup<Slider>("Effect");
  m_effect_dial->AddInputs(Translate, {"Left", "Right"});
  m_crossfade = &AddGroup<Slider>("Crossfade");
  m_crossfade->AddInputs(Translate, {"Left", "Right"});
}

void Turntable::Reset()
{
  CipherExtension::Reset();
  SetIdentifier(TURNTABLE_IDENTIFIER);
}

void Turntable::ComputeDesiredState(DesiredExtensionState* state)
{
  const Vec2d stick = m_stick->GetState(m_input_override);
  const u8 sx = StickCount(stick.x, 31, 32);
  const u8 sy = StickCount(stick.y, 31, 32);
  // Six bits in two's complement, with the sign in bit 5: full left is -31, kept as 0x21.
  const u8 lt = u8(std::llround(m_left_table->GetState(m_input_override) * 31)) & 0x3F;
  const u8 rt = u8(std::llround(m_right_table->GetState(m_input_override) * 31)) & 0x3F;
  const double e = m_effect_dial->GetState(m_input_override);
  // The halves are scaled apart so that the centre is exactly 16 while the ends reach 0 and 31.
  // The crossfade does the same with 8, 0 and 15.
  const u8 ef = u8(std::llround(e > 0 ? e * 15 + 16 : 16 + e * 16));
  const double c = m_crossfade->GetState(m_input_override);
  const u8 cf = u8(std::llround(c > 0 ? c * 7 + 8 : 8 + c * 8));

  u16 buttons = 0;
  m_buttons->GetState(buttons, TURNTABLE_BUTTON_MASKS, m_input_override);
  // The exclusion inverts the button bits alone, so a pressed button reads 0 while the sign of the
  // left table in bit 0 stays as it is.
  buttons = u16((buttons | (lt >> 5 & 1)) ^ TURNTABLE_BUTTON_BITS);

  std::array<u8, 6>& payload = state->payload;
  // The right table is split up: bits 4-3 go here, bits 2-1 into payload[1], and bit 0 and the
  // sign into the two ends of payload[2].
  payload[0] = u8((rt >> 3 & 3) << 6 | (sx & 0x3F));
  payload[1] = u8((rt >> 1 & 3) << 6 | (sy & 0x3F));
  payload[2] = u8((rt & 1) << 7 | (ef >> 3 & 3) << 5 | (cf & 0xF) << 1 | (rt >> 5 & 1));
  payload[3] = u8((ef & 7) << 5 | (lt & 0x1F));
  payload[4] = u8(buttons);
  payload[5] = u8(buttons >> 8);
  state->tag = u8(ExtensionNumber::Turntable);
}

void Turntable::ApplyDesiredState(const DesiredExtensionState& state)
{
  ApplyPayload(state, ExtensionNumber::Turntable);
}

TaTaCon::TaTaCon() : CipherExtension("TaTaCon", "Taiko Drum", GetKeyGeneratorB())
{
  m_center = &AddGroup<Buttons>("Center");
  m_center->AddInputs(Translate, {"Left", "Right"});
  m_rim = &AddGroup<Buttons>("Rim");
  m_rim->AddInputs(Translate, {"Left", "Right"});
}

void TaTaCon::Reset()
{
  CipherExtension::Reset();
  m_registers = {};
  SetIdentifier(TATACON_IDENTIFIER);
  FillCalibration(m_registers);
}

void TaTaCon::ComputeDesiredState(DesiredExtensionState* state)
{
  u16 struck = 0;
  m_center->GetState(struck, TATACON_CENTER_MASKS, m_input_override);
  m_rim->GetState(struck, TATACON_RIM_MASKS, m_input_override);
  // Pressed pads are 1 here; the inversion happens on applying.
  state->payload = {u8(struck), 0, 0, 0, 0, 0};
  state->tag = u8(ExtensionNumber::TaTaCon);
}

void TaTaCon::ApplyDesiredState(const DesiredExtensionState& state)
{
  // Only register 5 changes, and 0xFF means that nothing is struck. Left centre with left rim is
  // 0x60, which reads as 0x9F.
  m_registers.controller_data[5] =
      state.tag == u8(ExtensionNumber::TaTaCon) ? u8(~state.payload[0]) : 0xFF;
}
}  // namespace WiimoteEmu

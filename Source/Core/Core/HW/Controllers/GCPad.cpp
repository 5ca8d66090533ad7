/*
 * Builds the GameCube controller and the Game Boy Advance pad out of control groups and converts
 * their state into a GCPadStatus. Inputs, button masks and default expressions are matched purely
 * by position, so the three lists for a group must change together. Polling, default loading, the
 * microphone and the rumble output hold the state lock while they touch the groups. Normalised
 * stick and trigger values become bytes through two helpers.
 */
#include "Core/HW/Controllers/GCPad.h"

#include <array>

#include <fmt/core.h>

#include "Common/Math/MathUtil.h"
#include "Core/HW/Controllers/Controllers.h"
#include "InputCommon/ControlState.h"

using namespace ControllerEmu;
using enum Translatability;

namespace
{
// The sticks of a real controller stop well short of the ends of their bytes' range.
constexpr double MAIN_STICK_GATE_RADIUS = 0.7937125;
constexpr double C_STICK_GATE_RADIUS = 0.7221375;

// Entry i is the bit for the i-th input that the constructor adds to the group: A, B, X, Y, Z,
// then START.
constexpr u16 BUTTON_MASKS[] = {PAD_BUTTON_A, PAD_BUTTON_B, PAD_BUTTON_X,
                                PAD_BUTTON_Y, PAD_BUTTON_Z, PAD_BUTTON_START};
// Two masks although the trigger group has four inputs: the analog inputs have no button bit of
// their own. The length also sizes the array of trigger values in GetInput.
constexpr u16 TRIGGER_MASKS[] = {PAD_BUTTON_L, PAD_BUTTON_R};
constexpr u16 DPAD_MASKS[] = {PAD_BUTTON_UP, PAD_BUTTON_DOWN, PAD_BUTTON_LEFT, PAD_BUTTON_RIGHT};
constexpr u16 SWITCH_MASKS[] = {SWITCH_TEST, SWITCH_SERVICE, SWITCH_COIN};
// SELECT arrives as Z.
constexpr u16 GBA_BUTTON_MASKS[] = {PAD_BUTTON_B, PAD_BUTTON_A, PAD_BUTTON_L,
                                    PAD_BUTTON_R, PAD_BUTTON_Z, PAD_BUTTON_START};

constexpr u8 FULLY_PRESSED = 0xFF;

// Position 0 gives STICK_CENTER and a full unit moves 127 steps from it. At the main stick's gate
// radius, 0.7937125 * 127 = 100.8, which lands 101 steps from the centre. A result outside the
// byte's range stops at its end instead of wrapping.
u8 StickByte(double position)
{
  return Common::SaturatingCast<u8>(std::round(position * 127 + GCPadStatus::STICK_CENTER));
}

// Travel runs from 0 to 1: half travel is 127.5, which rounds to 128, and anything above 1 stays
// at 255.
u8 TriggerByte(double travel)
{
  return Common::SaturatingCast<u8>(std::round(travel * FULLY_PRESSED));
}
}  // namespace

// The references are bound in the order in which the header declares them, and that order also
// decides the order of the groups. The order of the inputs added below must match the mask tables
// and LoadDefaults.
GCPad::GCPad(int port)
    : m_port(port), m_buttons(AddGroup<Buttons>("Buttons")),
      m_main_stick(
          AddGroup<OctagonAnalogStick>("Main Stick", "Control Stick", MAIN_STICK_GATE_RADIUS)),
      m_c_stick(AddGroup<OctagonAnalogStick>("C-Stick", "C Stick", C_STICK_GATE_RADIUS)),
      m_triggers(AddGroup<MixedTriggers>("Triggers")), m_dpad(AddGroup<Buttons>("D-Pad")),
      m_arcade_switches(AddGroup<Buttons>("Triforce")),
      m_microphone(AddGroup<Buttons>("Microphone")), m_rumble(AddGroup<ControlGroup>("Rumble"))
{
  m_buttons.AddInputs(DoNotTranslate, {"A", "B", "X", "Y", "Z"});
  m_buttons.AddInput(Translate, "START", "Start");
  m_triggers.AddInputs(Translate, {"L", "R", "L-Analog", "R-Analog"});
  m_dpad.AddInputs(Translate, {"Up", "Down", "Left", "Right"});
  m_arcade_switches.AddInputs(Translate, {"Test", "Service", "Coin"});
  m_microphone.AddInputNamed(Translate, "Button");
  m_rumble.AddOutput(Translate, "Motor");
  // No member refers to this group, since the code reads the setting directly through
  // m_always_connected.
  AddGroup<ControlGroup>("Options").AddSetting(
      m_always_connected,
      {.ini_name = "Always Connected",
       .ui_description = "If checked, the emulated controller is always connected.\n"
                         "If unchecked, the connection state of the emulated controller is linked\n"
                         "to the connection state of the real default device (if there is one)."},
      false);
}

std::string GCPad::GetName() const
{
  return fmt::format("GCPad{}", m_port + 1);
}

InputConfig* GCPad::GetConfig() const
{
  return Pad::GetConfig();
}

void GCPad::LoadDefaults(const ControllerInterface& host)
{
  EmulatedController::LoadDefaults(host);

  const auto lock = GetStateLock();
  // Assigned by position: A is on X, B on Z, X on C, Y on S, Z on D and START on RETURN.
  m_buttons.SetControlExpressions({"`X`", "`Z`", "`C`", "`S`", "`D`", "`RETURN`"});
  m_main_stick.SetControlExpressions({"`UP`", "`DOWN`", "`LEFT`", "`RIGHT`", "`Shift`"});
  m_c_stick.SetControlExpressions({"`I`", "`K`", "`J`", "`L`", "`Ctrl`"});
  // Covers L and R; the two analog inputs after them get no expression here.
  m_triggers.SetControlExpressions({"`Q`", "`W`"});
  m_dpad.SetControlExpressions({"`T`", "`G`", "`F`", "`H`"});
  m_arcade_switches.SetControlExpressions({"`1`", "`2`", "`3`"});
  // Two keys held together push both axes to their full extent, which is the corner of a square,
  // so the default calibration takes that shape.
  m_main_stick.SetCalibrationFromGate(SquareStickGate(1.0));
  m_c_stick.SetCalibrationFromGate(SquareStickGate(1.0));
}

bool GCPad::IsConnected() const
{
  // An input override counts as a connection, so overridden input gets through even when the host
  // device is absent.
  return m_always_connected.GetValue() || IsDefaultDeviceConnected() || m_input_override;
}

GCPadStatus GCPad::GetInput() const
{
  const auto lock = GetStateLock();
  if (!IsConnected())
    return {.isConnected = false};

  GCPadStatus status;
  // The buttons, the D-pad and the triggers all gather their bits in the same word, which is why
  // status.buttons is passed on from call to call.
  m_buttons.GetState(status.buttons, BUTTON_MASKS, m_input_override);
  // The analog A and B values have no input of their own; they follow the digital bits and are
  // either 0 or 255.
  status.analogA = status.buttons & PAD_BUTTON_A ? FULLY_PRESSED : 0;
  status.analogB = status.buttons & PAD_BUTTON_B ? FULLY_PRESSED : 0;
  m_dpad.GetState(status.buttons, DPAD_MASKS, m_input_override);

  // GetState works on a 16-bit word while the status keeps a byte, so the switch masks have to fit
  // in the low eight bits.
  u16 switches = 0;
  m_arcade_switches.GetState(switches, SWITCH_MASKS, m_input_override);
  status.switches = u8(switches);

  const Vec2d main_stick = m_main_stick.GetState(m_input_override);
  status.stickX = StickByte(main_stick.x);
  status.stickY = StickByte(main_stick.y);
  const Vec2d c_stick = m_c_stick.GetState(m_input_override);
  status.substickX = StickByte(c_stick.x);
  status.substickY = StickByte(c_stick.y);

  std::array<double, std::size(TRIGGER_MASKS)> triggers;
  // Sets the digital L and R bits and fills in the travel of both triggers, left first as in
  // TRIGGER_MASKS.
  m_triggers.GetState(status.buttons, TRIGGER_MASKS, triggers, m_input_override);
  status.triggerLeft = TriggerByte(triggers[0]);
  status.triggerRight = TriggerByte(triggers[1]);
  return status;
}

bool GCPad::GetMicButton() const
{
  const auto lock = GetStateLock();
  // The group has this one input. Neither the connection state nor an input override plays a part
  // here.
  return ciface::RoundsToPressed(m_microphone.GetControls().front().GetState());
}

void GCPad::SetOutput(double strength)
{
  const auto lock = GetStateLock();
  // The constructor gives this group a single control, the motor output, so the front one is it.
  m_rumble.GetControls().front().reference->State(strength);
}

GBAPad::GBAPad(int port)
    : m_port(port), m_buttons(AddGroup<Buttons>("Buttons")), m_dpad(AddGroup<Buttons>("D-Pad"))
{
  m_buttons.AddInputs(DoNotTranslate, {"B", "A", "L", "R"});
  // Continues the list begun above: SELECT and START become inputs 4 and 5, where GBA_BUTTON_MASKS
  // has Z and START.
  m_buttons.AddInputs(Translate, {"SELECT", "START"});
  m_dpad.AddInputs(Translate, {"Up", "Down", "Left", "Right"});
}

std::string GBAPad::GetName() const
{
  return fmt::format("GBA{}", m_port + 1);
}

InputConfig* GBAPad::GetConfig() const
{
  return Pad::GetGBAConfig();
}

void GBAPad::LoadDefaults(const ControllerInterface& host)
{
  EmulatedController::LoadDefaults(host);

  const auto lock = GetStateLock();
  m_buttons.SetControlExpressions({"`Z`", "`X`", "`Q`", "`W`", "`BACK`", "`RETURN`"});
  m_dpad.SetControlExpressions({"`T`", "`G`", "`F`", "`H`"});
}

// Makes no connection test, unlike GCPad. Sticks and triggers keep the defaults of GCPadStatus,
// because this pad has buttons alone.
GCPadStatus GBAPad::GetInput() const
{
  const auto lock = GetStateLock();
  GCPadStatus status;
  m_buttons.GetState(status.buttons, GBA_BUTTON_MASKS, m_input_override);
  m_dpad.GetState(status.buttons, DPAD_MASKS, m_input_override);
  return status;
}

/*
 * Builds a host device from one opened joystick by asking SDL what it has and adding an input or
 * output for each control found. The constructor sets the order: the gamepad mapping comes first
 * and yields the set of joystick controls it uses up, then the raw controls are added with that
 * set left out or hidden, then haptics and battery. Buttons, axes, hats and motion sensors are
 * queried when an input is read, while battery and touch values are members that UpdateInput
 * refreshes. Rumble runs through a helper with its own thread, which has to end before the gamepad
 * is closed.
 */
#include "InputCommon/ControllerInterface/SDL/SDLGamepad.h"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/core.h>

#include "Common/Logging/Log.h"
#include "Common/Math/MathUtil.h"

namespace ciface::SDL
{
namespace
{
using Core::AxisSign;
using Core::Detectable;
using Core::MakeInput;
using Core::MakeOutput;
using Input = Core::Device::Input;

// The face buttons are named by where they lie.
constexpr std::string_view GAMEPAD_BUTTONS[] = {
    "Button S", "Button E", "Button W",   "Button N",   "Back",     "Guide",    "Start",
    "Thumb L",  "Thumb R",  "Shoulder L", "Shoulder R", "Pad N",    "Pad S",    "Pad W",
    "Pad E",    "Misc 1",   "Paddle 1",   "Paddle 2",   "Paddle 3", "Paddle 4", "Touchpad"};
// Indexed by SDL's button number like GAMEPAD_BUTTONS, so the order has to stay south, east, west,
// north. Button 2 is named "Button W" and also answers to "Button X".
constexpr std::string_view FACE_BUTTON_ALIASES[] = {"Button A", "Button B", "Button X", "Button Y"};
// Indexed by SDL_GamepadAxis. The triggers come last, and AddGamepadAxis relies on that to treat
// them as one-sided.
constexpr std::string_view GAMEPAD_AXES[] = {"Left X",  "Left Y",    "Right X",
                                             "Right Y", "Trigger L", "Trigger R"};

// Dividing by the end of a half gives 1 at full deflection into that half and a negative value in
// the other: -32768 / LOW_HALF is 1, and 16384 / LOW_HALF is -0.5.
constexpr double LOW_HALF = SDL_JOYSTICK_AXIS_MIN;
constexpr double HIGH_HALF = SDL_JOYSTICK_AXIS_MAX;

// One direction of a sensor: which of its three values to read, and the sign that makes movement
// in this direction positive.
struct MotionAxis
{
  std::string_view name;
  std::size_t index;
  double scale;
};

constexpr MotionAxis ACCELEROMETER_AXES[] = {
    {"Up", 1, 1},    {"Down", 1, -1},    {"Left", 0, -1},
    {"Right", 0, 1}, {"Forward", 2, -1}, {"Backward", 2, 1},
};
constexpr MotionAxis GYROSCOPE_AXES[] = {
    {"Pitch Up", 0, 1},    {"Pitch Down", 0, -1}, {"Roll Left", 2, 1},
    {"Roll Right", 2, -1}, {"Yaw Left", 1, 1},    {"Yaw Right", 1, -1},
};

// Joins an SDL sensor to the prefix of its inputs' names. The tables are static, so inputs can
// keep references to their entries.
struct Sensor
{
  SDL_SensorType type;
  std::string_view name;
  std::span<const MotionAxis> axes;
};

constexpr Sensor SENSORS[] = {
    {SDL_SENSOR_ACCEL, "Accel", ACCELEROMETER_AXES},
    {SDL_SENSOR_GYRO, "Gyro", GYROSCOPE_AXES},
    {SDL_SENSOR_ACCEL_L, "Accel L", ACCELEROMETER_AXES},
    {SDL_SENSOR_GYRO_L, "Gyro L", GYROSCOPE_AXES},
    {SDL_SENSOR_ACCEL_R, "Accel R", ACCELEROMETER_AXES},
    {SDL_SENSOR_GYRO_R, "Gyro R", GYROSCOPE_AXES},
};

std::string ButtonName(int button)
{
  return fmt::format("Button {}", button);
}

std::string AxisName(int axis, double range)
{
  return fmt::format("Axis {}{}", axis, AxisSign(range));
}

// The direction is a bit number in SDL's hat mask, and the caller has to keep it within
// HAT_DIRECTIONS.
std::string HatName(int hat, int direction)
{
  return fmt::format("Hat {} {}", hat, Core::HAT_DIRECTIONS[direction]);
}

// Also answers to the name of the joystick control behind it, which has no input of its own.
class GamepadButtonInput final : public Input
{
public:
  // Keeps a copy of the binding, because AddMappedInputs frees SDL's list when it returns.
  GamepadButtonInput(SDL_Gamepad* gamepad, const SDL_GamepadBinding& binding)
      : Input(NameOf(binding.output.button)), m_gamepad(gamepad), m_binding(binding)
  {
  }

  double GetState() const override
  {
    return SDL_GetGamepadButton(m_gamepad, m_binding.output.button);
  }

  bool MatchesName(std::string_view name) const override
  {
    // Unsigned, so that a negative number fails the bound as well.
    const std::size_t button = m_binding.output.button;
    if (name == GetName() ||
        (button < std::size(FACE_BUTTON_ALIASES) && name == FACE_BUTTON_ALIASES[button]))
    {
      return true;
    }
    // AddRawInputs adds nothing for a mapped button or hat, so only this match lets a binding to
    // its number, such as "Button 3", still find it. A mapped axis keeps an input of its own and
    // is not matched here.
    if (m_binding.input_type == SDL_GAMEPAD_BINDTYPE_BUTTON)
      return name == ButtonName(m_binding.input.button);
    if (m_binding.input_type != SDL_GAMEPAD_BINDTYPE_HAT)
      return false;

    // Each direction is one bit of the mask, so mask 4 gives direction 2. The bound below keeps
    // other bits from indexing past the names.
    const int direction = Common::IntLog2(u32(m_binding.input.hat.hat_mask));
    return std::size_t(direction) < Core::HAT_DIRECTIONS.size() &&
           name == HatName(m_binding.input.hat.hat, direction);
  }

private:
  static std::string NameOf(std::size_t button)
  {
    return button < std::size(GAMEPAD_BUTTONS) ? std::string(GAMEPAD_BUTTONS[button])
                                               : ButtonName(int(button));
  }

  SDL_Gamepad* m_gamepad;
  SDL_GamepadBinding m_binding;
};

// An axis that the mapping uses can still be bound by its number.
class JoystickAxisInput final : public Input
{
public:
  // A mapped axis cannot be detected and is therefore unlisted too, so that one movement is not
  // offered under two names.
  JoystickAxisInput(SDL_Joystick* joystick, int axis, double range, bool mapped)
      : Input(AxisName(axis, range), Detectable(!mapped)), m_joystick(joystick), m_axis(axis),
        m_range(range)
  {
  }

  double GetState() const override { return SDL_GetJoystickAxis(m_joystick, m_axis) / m_range; }
  bool IsUnlisted() const override { return !CanBeDetected(); }

private:
  SDL_Joystick* m_joystick;
  int m_axis;
  double m_range;
};

// A failed count is logged and passed on as it is: being negative, it makes the callers' loops end
// at once.
int CheckedCount(int count, std::string_view kind)
{
  if (count < 0)
    LOG_ERROR(CI, "Error in SDL_JoystickNum{}(): {}", kind, SDL_GetError());
  return count;
}

// A mapping may come from the user, and name controls that no joystick has.
template <std::size_t SIZE>
void Mark(std::bitset<SIZE>& controls, int number)
{
  // The cast turns a negative number into a huge one, so one test rejects both ends. Without it,
  // set() would throw.
  if (std::size_t(number) < SIZE)
    controls.set(number);
}
}  // namespace

// The ID has to be read before the joystick handle is moved from, which holds because
// m_joystick_id is declared before m_joystick. Destruction runs the other way, so the gamepad is
// closed before the joystick.
SDLGamepad::SDLGamepad(GamepadHandle gamepad, JoystickHandle joystick)
    : m_joystick_id(SDL_GetJoystickID(joystick.get())), m_joystick(std::move(joystick)),
      m_gamepad(std::move(gamepad))
{
  const char* name =
      m_gamepad ? SDL_GetGamepadName(m_gamepad.get()) : SDL_GetJoystickName(m_joystick.get());
  m_name = name ? name : "Unknown";

  // Stays empty without a gamepad, and then every raw control is offered by its number.
  MappedControls mapped;
  if (m_gamepad)
  {
    mapped = AddMappedInputs();
    AddRumbleOutputs();
    AddTouchpadInputs();
    AddMotionInputs();
  }
  AddRawInputs(mapped);
  AddHapticOutputs();
  // The call also stores the first level. If SDL cannot tell the power state, there is no battery
  // input.
  if (UpdateBattery())
    AddInput(MakeInput(
        "Battery", [this] { return m_battery_level; }, Detectable::No));
}

// Closing the haptic device ends its effects, so the outputs have nothing to release.
SDLGamepad::~SDLGamepad()
{
  // Joins the rumble thread, which calls SDL with the gamepad's handle. The handle is closed only
  // after this body has run.
  m_rumble.reset();
  if (m_haptic)
    SDL_StopHapticEffects(m_haptic.get());
}

SDLGamepad::MappedControls SDLGamepad::AddMappedInputs()
{
  // Starts at 0 so that the span below is empty if SDL gives no list.
  int count = 0;
  const Owned<SDL_GamepadBinding*, SDL_free> bindings(
      SDL_GetGamepadBindings(m_gamepad.get(), &count));

  MappedControls mapped;
  for (const SDL_GamepadBinding* binding : std::span(bindings.get(), count))
  {
    // The input side of a binding is the joystick's control, which gets marked. The output side is
    // the gamepad's control, which gets the name. The two may differ in kind: a trigger that is a
    // plain button on the joystick marks a button but adds an axis.
    if (binding->input_type == SDL_GAMEPAD_BINDTYPE_BUTTON)
      Mark(mapped.buttons, binding->input.button);
    else if (binding->input_type == SDL_GAMEPAD_BINDTYPE_AXIS)
      Mark(mapped.axes, binding->input.axis.axis);
    else if (binding->input_type == SDL_GAMEPAD_BINDTYPE_HAT)
      Mark(mapped.hats, binding->input.hat.hat);

    if (binding->output_type == SDL_GAMEPAD_BINDTYPE_BUTTON)
      AddInput(std::make_unique<GamepadButtonInput>(m_gamepad.get(), *binding));
    else if (binding->output_type == SDL_GAMEPAD_BINDTYPE_AXIS)
      AddGamepadAxis(binding->output.axis.axis);
  }
  return mapped;
}

void SDLGamepad::AddGamepadAxis(SDL_GamepadAxis axis)
{
  // The axis and the range are captured by value, since the input outlives this call.
  const auto add = [&](std::string name, double range) {
    AddInput(MakeInput(std::move(name), [this, axis, range] {
      return SDL_GetGamepadAxis(m_gamepad.get(), axis) / range;
    }));
  };

  if (std::size_t(axis) >= std::size(GAMEPAD_AXES))
    return add(AxisName(axis, HIGH_HALF), HIGH_HALF);
  // A trigger moves from 0 to its maximum only, so it has no low half.
  if (axis >= SDL_GAMEPAD_AXIS_LEFT_TRIGGER)
    return add(std::string(GAMEPAD_AXES[axis]), HIGH_HALF);

  // "Y+" is away from the player, which SDL reports as negative.
  const bool vertical = axis == SDL_GAMEPAD_AXIS_LEFTY || axis == SDL_GAMEPAD_AXIS_RIGHTY;
  // For "Left Y" the pass with LOW_HALF is named "Left Y+": with the stick pushed fully away,
  // -32768 / -32768 gives 1.
  for (const double range : {LOW_HALF, HIGH_HALF})
    add(fmt::format("{}{}", GAMEPAD_AXES[axis], AxisSign(vertical ? -range : range)), range);
}

void SDLGamepad::AddRumbleOutputs()
{
  const SDL_PropertiesID properties = SDL_GetGamepadProperties(m_gamepad.get());
  const bool has_motors =
      SDL_GetBooleanProperty(properties, SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, false);
  const bool has_triggers =
      SDL_GetBooleanProperty(properties, SDL_PROP_GAMEPAD_CAP_TRIGGER_RUMBLE_BOOLEAN, false);
  if (!has_motors && !has_triggers)
    return;

  // All rumble outputs share this one object and refer to it directly, so it must not be replaced
  // while they are in use.
  m_rumble = std::make_unique<Rumble>(m_gamepad.get());
  Rumble& rumble = *m_rumble;
  if (has_motors)
  {
    AddOutput(MakeOutput("Motor", [&rumble](double state) { rumble.SetMotors(state, state); }));
    // The empty optional leaves the other side as it is, so both motors can be driven by separate
    // outputs.
    AddOutput(MakeOutput("Motor L", [&rumble](double state) { rumble.SetMotors(state, {}); }));
    AddOutput(MakeOutput("Motor R", [&rumble](double state) { rumble.SetMotors({}, state); }));
  }
  if (has_triggers)
  {
    AddOutput(MakeOutput("Trigger L", [&rumble](double state) { rumble.SetTriggers(state, {}); }));
    AddOutput(MakeOutput("Trigger R", [&rumble](double state) { rumble.SetTriggers({}, state); }));
  }
}

void SDLGamepad::AddTouchpadInputs()
{
  if (SDL_GetNumGamepadTouchpads(m_gamepad.get()) <= 0)
    return;

  // The inputs point at members that UpdateInput fills. With the finger at -0.5, "Touchpad X-"
  // reads 0.5 and "Touchpad X+" reads -0.5.
  for (const auto& [letter, position] : {std::pair('X', &m_touch_x), std::pair('Y', &m_touch_y)})
  {
    for (const double sign : {-1.0, 1.0})
    {
      AddInput(MakeInput(
          fmt::format("Touchpad {}{}", letter, AxisSign(sign)),
          [value = position, sign] { return *value * sign; }, Detectable::No));
    }
  }
  AddInput(MakeInput("Touchpad Pressure", [this] { return m_touch_pressure; }));
}

// In metres a second squared, and in radians a second.
void SDLGamepad::AddMotionInputs()
{
  for (const Sensor& sensor : SENSORS)
  {
    // A sensor delivers data only once it is enabled. The call fails for one that the gamepad
    // lacks, and its inputs are then left out.
    if (!SDL_SetGamepadSensorEnabled(m_gamepad.get(), sensor.type, true))
      continue;
    for (const MotionAxis& axis : sensor.axes)
    {
      const auto read = [this, &sensor, &axis] {
        // Reads as 0 if SDL cannot deliver the data.
        std::array<float, 3> values{};
        SDL_GetGamepadSensorData(m_gamepad.get(), sensor.type, values.data(), values.size());
        return values[axis.index] * axis.scale;
      };
      AddInput(MakeInput(fmt::format("{} {}", sensor.name, axis.name), read, Detectable::No));
    }
  }
}

void SDLGamepad::AddRawInputs(const MappedControls& mapped)
{
  SDL_Joystick* const joystick = m_joystick.get();

  const int buttons = CheckedCount(SDL_GetNumJoystickButtons(joystick), "Buttons");
  for (int i = 0; i < buttons; ++i)
  {
    // A mapped button is left out because its gamepad input already answers to this name.
    if (!mapped.buttons.test(i))
      AddInput(MakeInput(ButtonName(i), [=] { return SDL_GetJoystickButton(joystick, i); }));
  }

  const int axes = CheckedCount(SDL_GetNumJoystickAxes(joystick), "Axes");
  for (int i = 0; i < axes; ++i)
  {
    // Axes are added even when mapped, but then hidden.
    AddAxisInputs(std::make_unique<JoystickAxisInput>(joystick, i, LOW_HALF, mapped.axes.test(i)),
                  std::make_unique<JoystickAxisInput>(joystick, i, HIGH_HALF, mapped.axes.test(i)));
  }

  const int hats = CheckedCount(SDL_GetNumJoystickHats(joystick), "Hats");
  for (int i = 0; i < hats; ++i)
  {
    if (mapped.hats.test(i))
      continue;
    for (int direction = 0; direction < std::ssize(Core::HAT_DIRECTIONS); ++direction)
    {
      // A diagonal sets two bits: right and down together are 6, so directions 1 and 2 read 1
      // while 0 and 3 read 0.
      AddInput(MakeInput(HatName(i, direction),
                         [=] { return SDL_GetJoystickHat(joystick, i) >> direction & 1; }));
    }
  }
}

void SDLGamepad::AddHapticOutputs()
{
  if (SDL_IsJoystickHaptic(m_joystick.get()))
    m_haptic.reset(SDL_OpenHapticFromJoystick(m_joystick.get()));
  if (!m_haptic)
    return;

  // Turns off the device's own pull towards the centre, which would otherwise mix with the
  // effects.
  if (SDL_GetHapticFeatures(m_haptic.get()) & SDL_HAPTIC_AUTOCENTER)
    SDL_SetHapticAutocenter(m_haptic.get(), 0);
  for (std::unique_ptr<Output>& output : MakeHapticOutputs(m_haptic.get()))
    AddOutput(std::move(output));
}

bool SDLGamepad::UpdateBattery()
{
  int percent = 0;
  if (SDL_GetJoystickPowerInfo(m_joystick.get(), &percent) == SDL_POWERSTATE_ERROR)
    return false;
  // SDL gives -1 for a level it does not know, which becomes 0. After an error the previous level
  // stays.
  m_battery_level = std::max(percent, 0);
  return true;
}

// All other inputs ask SDL when they are read.
Core::RefreshStatus SDLGamepad::UpdateInput()
{
  UpdateBattery();

  SDL_Gamepad* const gamepad = m_gamepad.get();
  float x, y;
  // Follows only the first finger of the first touchpad. The coordinates are used only if the last
  // call succeeds, as they are not set before it.
  if (gamepad && SDL_GetNumGamepadTouchpads(gamepad) > 0 &&
      SDL_GetNumGamepadTouchpadFingers(gamepad, 0) > 0 &&
      SDL_GetGamepadTouchpadFinger(gamepad, 0, 0, nullptr, &x, &y, &m_touch_pressure))
  {
    // SDL reports 0 to 1 across the pad, so 0.75 becomes 0.5 and the middle becomes 0.
    m_touch_x = 2 * x - 1;
    m_touch_y = 2 * y - 1;
  }
  return Core::RefreshStatus::Success;
}
}  // namespace ciface::SDL

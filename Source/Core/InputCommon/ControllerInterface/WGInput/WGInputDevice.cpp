/*
 * Turns one controller into inputs and outputs in the constructor, then refreshes the values
 * behind the inputs on each UpdateInput. The inputs are closures that read the device's members,
 * so they see what the last poll stored and do not call the runtime. The raw buffers get their
 * sizes while the controls are added, and the raw reading is later asked for just that many
 * values. Outputs go straight to the runtime, but only when their level changes. A group of
 * controls that cannot be read at the start is left out or cut short, and the groups after it are
 * still added.
 */
#include "InputCommon/ControllerInterface/WGInput/WGInputDevice.h"

#include <cstdlib>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "Common/Host/ErrorTextWindows.h"
#include "Common/Logging/Log.h"

namespace ciface::WGInput
{
namespace
{
using Core::MakeInput;

// By button label: first the Xbox labels (1 to 22), then the generic ones (23 to 68).
constexpr std::string_view BUTTON_LABEL_NAMES[] = {
    "None",      "Back",     "Start",      "Menu",     "View",     "Pad N",
    "Pad S",     "Pad W",    "Pad E",      "Button A", "Button B", "Button X",
    "Button Y",  "Bumper L", "Trigger L",  "Thumb L",  "Bumper R", "Trigger R",
    "Thumb R",   "Paddle 1", "Paddle 2",   "Paddle 3", "Paddle 4", "Mode",
    "Select",    "Menu",     "View",       "Back",     "Start",    "Options",
    "Share",     "Pad N",    "Pad S",      "Pad W",    "Pad E",    "Letter A",
    "Letter B",  "Letter C", "Letter L",   "Letter R", "Letter X", "Letter Y",
    "Letter Z",  "Cross",    "Circle",     "Square",   "Triangle", "Bumper L",
    "Trigger L", "Thumb L",  "Left 1",     "Left 2",   "Left 3",   "Bumper R",
    "Trigger R", "Thumb R",  "Right 1",    "Right 2",  "Right 3",  "Paddle 1",
    "Paddle 2",  "Paddle 3", "Paddle 4",   "Plus",     "Minus",    "Down Left Arrow",
    "Dial L",    "Dial R",   "Suspension",
};
// A label is the index of its name, so the highest label, 68, needs 69 entries.
static_assert(std::size(BUTTON_LABEL_NAMES) == 69);

// Pairs a control's name with the member of the reading that holds its value, so that one loop
// serves a whole table.
struct GamepadAxis
{
  const char* name;
  double GamepadReading::*field;
};

// Each runs from -1 to 1 and rests at 0, so it becomes two inputs, one for each direction.
constexpr GamepadAxis GAMEPAD_STICKS[] = {
    {"Left X", &GamepadReading::left_thumbstick_x},
    {"Left Y", &GamepadReading::left_thumbstick_y},
    {"Right X", &GamepadReading::right_thumbstick_x},
    {"Right Y", &GamepadReading::right_thumbstick_y},
};

// These run from 0 to 1, so one input each is enough.
constexpr GamepadAxis GAMEPAD_TRIGGERS[] = {
    {"Trigger L", &GamepadReading::left_trigger},
    {"Trigger R", &GamepadReading::right_trigger},
};

constexpr std::pair<const char*, double GamepadVibration::*> GAMEPAD_MOTORS[] = {
    {"Motor L", &GamepadVibration::left_motor},
    {"Motor R", &GamepadVibration::right_motor},
    {"Trigger L", &GamepadVibration::left_trigger},
    {"Trigger R", &GamepadVibration::right_trigger},
};

// Switch directions, as positions.
constexpr SwitchPosition UP = 1;
constexpr SwitchPosition RIGHT = 3;
constexpr SwitchPosition DOWN = 5;
constexpr SwitchPosition LEFT = 7;

// A direction is pressed at its own position and at the two diagonals beside it.
constexpr double SwitchPressed(SwitchPosition position, SwitchPosition direction)
{
  // The centre has to be ruled out first: 0 is only 1 away from UP and would count as pressed.
  if (position == 0)
    return 0.0;
  // The positions go round from 1 to 8, so 8 and 1 are neighbours although they differ by 7.
  // Position 8, up and left, is 7 from UP and 1 from LEFT, so both are pressed; it is 5 from RIGHT
  // and 3 from DOWN, so those are not.
  const int distance = std::abs(position - direction);
  return distance < 2 || distance == 7 ? 1.0 : 0.0;
}

using WaveformNames = std::map<u16, std::string_view>;

// Asks the runtime for the number of each waveform. One whose getter fails is left out, and null
// statics give an empty map, with which AddHaptics finds no names and adds no outputs.
WaveformNames ReadWaveformNames(IKnownSimpleHapticsControllerWaveformsStatics* waveforms)
{
  using Getter = HRESULT (IKnownSimpleHapticsControllerWaveformsStatics::*)(u16*);
  constexpr std::pair<Getter, std::string_view> KNOWN[] = {
      {&IKnownSimpleHapticsControllerWaveformsStatics::get_Click, "Click"},
      {&IKnownSimpleHapticsControllerWaveformsStatics::get_BuzzContinuous, "Buzz"},
      {&IKnownSimpleHapticsControllerWaveformsStatics::get_RumbleContinuous, "Rumble"},
  };
  WaveformNames names;
  if (!waveforms)
    return names;
  for (const auto& [getter, name] : KNOWN)
  {
    u16 id;
    if (SUCCEEDED((waveforms->*getter)(&id)))
      names.emplace(id, name);
  }
  return names;
}

const WaveformNames& GetWaveformNames(IKnownSimpleHapticsControllerWaveformsStatics* waveforms)
{
  // Initialised by the first call, whose argument settles the names; later calls ignore theirs.
  static const WaveformNames names = ReadWaveformNames(waveforms);
  return names;
}

// Plays one waveform of one haptics controller. Outputs for other waveforms can share that
// controller, so each holds its own reference to it.
class HapticsOutput final : public Core::Device::Output
{
public:
  HapticsOutput(std::string name, ComPtr<ISimpleHapticsController> controller,
                ComPtr<ISimpleHapticsControllerFeedback> feedback)
      : Output(std::move(name)), m_controller(std::move(controller)),
        m_feedback(std::move(feedback))
  {
  }

  void SetState(double state) override
  {
    // Calls the runtime only on a change. As m_state starts at 0, a first state of 0 sends
    // nothing.
    if (state == m_state)
      return;
    m_state = state;
    if (state != 0)
      m_controller->SendHapticFeedbackWithIntensity(m_feedback.Get(), state);
    else
      m_controller->StopFeedback();
  }

private:
  ComPtr<ISimpleHapticsController> m_controller;
  ComPtr<ISimpleHapticsControllerFeedback> m_feedback;
  double m_state = 0;
};

// The report's two capacities, in milliwatt-hours, where it has both.
std::optional<double> ReadCapacity(IBatteryReport& report,
                                   HRESULT (IBatteryReport::*getter)(IReference<Int32Type>**))
{
  ComPtr<IReference<Int32Type>> value;
  s32 capacity;
  // The call can succeed and still give a null reference, when the report lacks this figure, so
  // both are tested before the value is read.
  if (FAILED((report.*getter)(value.GetAddressOf())) || !value ||
      FAILED(value->get_Value(&capacity)))
  {
    return std::nullopt;
  }
  // Becomes a double here, so that the percentage worked out from it keeps its fraction and the
  // multiplication by 100 cannot overflow an s32.
  return capacity;
}
}  // namespace

// The battery query uses the member, because the parameter has been moved from by then. This
// relies on m_raw_controller being declared before m_battery_info.
Device::Device(std::string name, ComPtr<IRawGameController> raw_controller,
               ComPtr<IGamepad> gamepad, IKnownSimpleHapticsControllerWaveformsStatics* waveforms)
    : m_name(std::move(name)), m_raw_controller(std::move(raw_controller)),
      m_gamepad(std::move(gamepad)),
      m_battery_info(Query<IGameControllerBatteryInfo>(m_raw_controller.Get()))
{
  AddButtons();
  if (m_gamepad)
    AddGamepadControls();
  else
    AddAxes();
  AddSwitches();
  AddHaptics(waveforms);
  // This first reading decides whether there is a battery input at all; if it fails, later
  // successes do not add one.
  if (UpdateBatteryLevel())
    AddInput(MakeInput(
        "Battery", [this] { return m_battery_level; }, Core::Detectable::No));
}

void Device::AddButtons()
{
  s32 count;
  if (FAILED(m_raw_controller->get_ButtonCount(&count)))
  {
    LOG_ERROR(CI, "WGInput: Error populating buttons");
    return;
  }
  // A negative count gives an empty buffer and no inputs. The inputs keep an index into the
  // buffer, so it must not shrink afterwards.
  m_buttons.assign(std::max(count, 0), false);
  for (s32 button = 0; button < count; ++button)
  {
    s32 label;
    // Label 0, "None", and labels past the table fall back to the button's number: label 9 gives
    // "Button A", while button 4 with label 0 gives "Button 4".
    const bool named = SUCCEEDED(m_raw_controller->GetButtonLabel(button, &label)) && label >= 1 &&
                       label < s32(std::size(BUTTON_LABEL_NAMES));
    AddInput(
        MakeInput(named ? std::string(BUTTON_LABEL_NAMES[label]) : fmt::format("Button {}", button),
                  [this, button] { return m_buttons[button] ? 1.0 : 0.0; }));
  }
}

void Device::AddGamepadControls()
{
  for (const GamepadAxis& stick : GAMEPAD_STICKS)
  {
    // Dividing by the direction makes the wanted half positive: a stick at -0.75 reads 0.75 on the
    // -1.0 input and -0.75 on the other.
    for (const double direction : {-1.0, 1.0})
    {
      AddInput(MakeInput(
          fmt::format("{}{}", stick.name, Core::AxisSign(direction)),
          [this, field = stick.field, direction] { return m_gamepad_reading.*field / direction; }));
    }
  }
  for (const GamepadAxis& trigger : GAMEPAD_TRIGGERS)
    AddInput(MakeInput(trigger.name,
                       [this, field = trigger.field] { return m_gamepad_reading.*field; }));
  for (const auto& [name, field] : GAMEPAD_MOTORS)
  {
    // One call sets all four motors, so m_vibration keeps the levels of the other three and is
    // sent whole.
    AddOutput(Core::MakeOutput(name, [this, field](double state) {
      if (state == m_vibration.*field)
        return;
      m_vibration.*field = state;
      m_gamepad->put_Vibration(m_vibration);
    }));
  }
}

void Device::AddAxes()
{
  s32 count;
  if (FAILED(m_raw_controller->get_AxisCount(&count)))
  {
    LOG_ERROR(CI, "WGInput: Error populating axes");
    return;
  }
  m_axes.assign(std::max(count, 0), 0.0);
  for (s32 axis = 0; axis < count; ++axis)
  {
    // The runtime gives axes from 0 to 1, with the centre at one half.
    auto half = [&](double direction) {
      // Moves the centre to 0 and stretches each half to a full unit: a raw 0.75 gives 0.25 / 0.5
      // = 0.5 in the positive direction and -0.5 in the negative one. The axis is captured by
      // value, since the input outlives the loop.
      return MakeInput(
          fmt::format("Axis {}{}", axis, Core::AxisSign(direction)),
          [this, axis, direction] { return (m_axes[axis] - 0.5) / (0.5 * direction); });
    };
    AddAxisInputs(half(1.0), half(-1.0));
  }
}

void Device::AddSwitches()
{
  s32 count;
  std::vector<SwitchKind> kinds;
  bool read = SUCCEEDED(m_raw_controller->get_SwitchCount(&count));
  // The test of read has to come first, as count has no value if the call above failed.
  for (s32 index = 0; read && index < count; ++index)
    read = SUCCEEDED(m_raw_controller->GetSwitchKind(index, &kinds.emplace_back()));
  if (!read)
  {
    LOG_ERROR(CI, "WGInput: Error populating switches");
    return;
  }

  // Reached only once the kind of every switch is known, so one failure means no switch inputs at
  // all and an empty buffer.
  m_switches.assign(kinds.size(), 0);
  for (std::size_t index = 0; index < kinds.size(); ++index)
  {
    // A two-way switch has only these; the other kinds get all four.
    std::vector directions = {UP, DOWN};
    if (kinds[index] != SwitchKind::TwoWay)
      directions.insert(directions.end(), {LEFT, RIGHT});
    for (const SwitchPosition direction : directions)
    {
      // Halving the odd positions 1, 3, 5 and 7 gives the table indices 0 to 3.
      AddInput(MakeInput(
          fmt::format("Switch {} {}", index, Core::HAT_DIRECTIONS[direction / 2]),
          [this, index, direction] { return SwitchPressed(m_switches[index], direction); }));
    }
  }
}

void Device::AddHaptics(IKnownSimpleHapticsControllerWaveformsStatics* waveforms)
{
  const ComPtr<IRawGameController2> controller = Query<IRawGameController2>(m_raw_controller.Get());
  ComPtr<IRawGameController2::HapticsList> haptics;
  u32 haptics_count;
  if (!controller || FAILED(controller->get_SimpleHapticsControllers(haptics.GetAddressOf())) ||
      FAILED(haptics->get_Size(&haptics_count)))
  {
    LOG_ERROR(CI, "WGInput: Error populating haptics");
    return;
  }

  const WaveformNames& names = GetWaveformNames(waveforms);
  // A failure in here ends the work, but the outputs added before it stay.
  for (u32 index = 0; index < haptics_count; ++index)
  {
    ComPtr<ISimpleHapticsController> haptic;
    ComPtr<ISimpleHapticsController::FeedbackList> feedback_list;
    u32 feedback_count;
    if (FAILED(haptics->GetAt(index, haptic.GetAddressOf())) ||
        FAILED(haptic->get_SupportedFeedback(feedback_list.GetAddressOf())) ||
        FAILED(feedback_list->get_Size(&feedback_count)))
    {
      LOG_ERROR(CI, "WGInput: Error populating haptics");
      return;
    }
    for (u32 entry = 0; entry < feedback_count; ++entry)
    {
      ComPtr<ISimpleHapticsControllerFeedback> feedback;
      u16 waveform;
      if (FAILED(feedback_list->GetAt(entry, feedback.GetAddressOf())) ||
          FAILED(feedback->get_Waveform(&waveform)))
      {
        LOG_ERROR(CI, "WGInput: Error populating haptics");
        return;
      }
      const auto name = names.find(waveform);
      // A waveform without a name is passed over, and the rest of the list is still read.
      if (name == names.end())
      {
        LOG_WARNING(CI, "WGInput: Unhandled haptics feedback waveform: 0x{:04x}.", waveform);
        continue;
      }
      // The index tells the controllers apart: a click on each of two gives "Click 0" and "Click
      // 1". The haptics controller is copied, not moved, because the next entries need it too.
      AddOutput(std::make_unique<HapticsOutput>(fmt::format("{} {}", name->second, index), haptic,
                                                std::move(feedback)));
    }
  }
}

// Returns whether a level was found, and leaves m_battery_level as it was if not. The constructor
// uses the answer; UpdateInput ignores it.
bool Device::UpdateBatteryLevel()
{
  ComPtr<IBatteryReport> report;
  BatteryStatus status;
  if (!m_battery_info || FAILED(m_battery_info->TryGetBatteryReport(report.GetAddressOf())) ||
      !report || FAILED(report->get_Status(&status)))
  {
    return false;
  }

  switch (status)
  {
  case BatteryStatus::NotPresent:
    m_battery_level = 0;
    return true;
  // Both count as full, without a look at the capacities; only the remaining states are worked out
  // below.
  case BatteryStatus::Idle:
  case BatteryStatus::Charging:
    m_battery_level = 100;
    return true;
  default:
    break;
  }
  const std::optional<double> full =
      ReadCapacity(*report.Get(), &IBatteryReport::get_FullChargeCapacityInMilliwattHours);
  const std::optional<double> remaining =
      ReadCapacity(*report.Get(), &IBatteryReport::get_RemainingCapacityInMilliwattHours);
  // Without both capacities there is no level to give, so the last one stands.
  if (!full || !remaining || *full == 0)
    return false;
  // With 1500 left of 2000, this gives 75.
  m_battery_level = *remaining * 100 / *full;
  return true;
}

Core::RefreshStatus Device::UpdateInput()
{
  u64 timestamp;
  // With a gamepad m_axes is empty, so no raw axes are asked for. A failure is logged and the
  // status stays Success, so it does not by itself report the device as gone.
  if (const HRESULT result = m_raw_controller->GetCurrentReading(
          u32(m_buttons.size()), m_buttons.data(), u32(m_switches.size()), m_switches.data(),
          u32(m_axes.size()), m_axes.data(), &timestamp);
      FAILED(result))
  {
    LOG_ERROR(CI, "WGInput: IRawGameController::GetCurrentReading failed: {}",
              HResultText{s32(result)});
  }

  if (m_gamepad)
  {
    // Read into a local first, so that a failed call leaves the last good reading in place.
    GamepadReading reading;
    if (const HRESULT result = m_gamepad->GetCurrentReading(&reading); FAILED(result))
      LOG_ERROR(CI, "WGInput: IGamepad::GetCurrentReading failed: {}", HResultText{s32(result)});
    else
      m_gamepad_reading = reading;
  }

  UpdateBatteryLevel();
  return Core::RefreshStatus::Success;
}
}  // namespace ciface::WGInput

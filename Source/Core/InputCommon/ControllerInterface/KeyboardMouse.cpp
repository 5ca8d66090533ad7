/*
 * Turns a host's raw keyboard and mouse readings into named inputs. The constructor adds the
 * inputs once; they hold references into the device and read its state when asked, so each poll
 * only has to refresh that state in place. A poll updates the cursor, then the mouse, then the
 * keys. Mouse motion is kept twice: smoothed for all channels together, and as exact sums for each
 * input channel.
 */
#include "InputCommon/ControllerInterface/KeyboardMouse.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "Core/Host.h"
#include "InputCommon/ControllerInterface/KeyNames.h"

namespace ciface
{
namespace
{
using Core::AxisSign;
using Core::Detectable;
using Core::MakeInput;

constexpr std::string_view AXIS_LETTERS = "XYZ";
// The smoothed counts at which an axis reads 1.
constexpr std::array AXIS_RANGES = {8.0, 8.0, 1.0};
constexpr std::array DIRECTIONS = {-1.0, 1.0};
constexpr auto STALE_MOTION_AGE = std::chrono::milliseconds(250);

std::size_t CurrentChannel()
{
  return std::size_t(ControllerInterface::GetCurrentInputChannel());
}

std::string AxisName(std::string_view kind, std::size_t axis, double direction)
{
  return fmt::format("{} {}{}", kind, AXIS_LETTERS[axis], AxisSign(direction));
}
}  // namespace

KeyboardMouseDevice::KeyboardMouseDevice(ControllerInterface& owner, std::size_t mouse_axes)
    : m_interface(owner)
{
  AddKeys();
  AddMouseInputs(std::min(mouse_axes, MOUSE_AXES));
}

bool KeyboardMouseDevice::IsListedIn(const Core::DeviceList& list)
{
  return list.LookUpDevice({std::string(SOURCE), 0, std::string(NAME)}) != nullptr;
}

s32 KeyboardMouseDevice::GetSortPriority() const
{
  return std::numeric_limits<s32>::max();
}

void KeyboardMouseDevice::AddKeys()
{
  // The input keeps a reference to its byte in m_keys, so that array must stay where it is while
  // the input exists.
  for (const KeyName& key : KEY_NAMES)
    AddInput(MakeInput(std::string(key.name), [&state = m_keys[key.code]] { return state != 0; }));
  AddMergedInput("Alt", "LMENU", "RMENU");
  AddMergedInput("Shift", "LSHIFT", "RSHIFT");
  AddMergedInput("Ctrl", "LCONTROL", "RCONTROL");
}

void KeyboardMouseDevice::AddMouseInputs(std::size_t axes)
{
  for (std::size_t i = 0; i < m_mouse.buttons.size(); ++i)
    AddInput(MakeInput(fmt::format("Click {}", i), [this, i] { return m_mouse.buttons[i] != 0; }));

  const auto add_halves = [this](std::string_view kind, std::size_t count, auto read) {
    for (std::size_t axis = 0; axis < count; ++axis)
    {
      for (const double direction : DIRECTIONS)
      {
        // Captures by copy, because the input is read long after these parameters are gone. Both
        // halves are signed: at -0.5 the negative half reads 0.5 and the positive one -0.5.
        AddInput(MakeInput(
            AxisName(kind, axis, direction), [=] { return read(axis) * direction; },
            Detectable::No));
      }
    }
  };
  add_halves("Axis", axes,
             [this](std::size_t axis) { return m_mouse.motion[axis] / AXIS_RANGES[axis]; });
  add_halves("Cursor", m_cursor.size(), [this](std::size_t axis) { return m_cursor[axis]; });
  // The channel is looked up at each read, not when the input is added.
  add_halves("RelativeMouse", axes,
             [this](std::size_t axis) { return m_presented_motion[CurrentChannel()][axis]; });
}

Core::RefreshStatus KeyboardMouseDevice::UpdateInput()
{
  BeginPoll();
  UpdateCursor();

  const InputClock::TimePoint now = InputClock::Now();
  // The exchange stores the new time and yields the previous one.
  if (now - std::exchange(m_last_update, now) > STALE_MOTION_AGE)
    ForgetStaleMotion();
  if (const std::optional<MouseReading> reading = ReadMouse())
    UpdateMouse(*reading);

  ReadKeys(m_keys);
  return Core::RefreshStatus::Success;
}

void KeyboardMouseDevice::UpdateCursor()
{
  void* const window = m_interface.GetWindowInfo().render_window;
  Vec2<s32> size = GetWindowSize(window);
  // An empty window would otherwise cause a division by zero below.
  size = {std::max(size.x, 1), std::max(size.y, 1)};

  Vec2<s32> point = size / 2;
  // Without focus the request stays pending and the cursor is left alone.
  if (m_interface.GetMouseCenterRequest() && ::Core::GetHost().HasFocus())
  {
    SetCursorPosition(window, point);
    m_interface.SetMouseCenterRequest(false);
  }
  else
  {
    point = GetCursorPosition(window);
  }

  const Vec2f scale = m_interface.GetPointerScale();
  // Maps the window to -1 to 1 before scaling: x = 480 of 640 gives 0.5. The result is not
  // clamped.
  m_cursor = {(double(point.x) / size.x * 2 - 1) * scale.x,
              (double(point.y) / size.y * 2 - 1) * scale.y};
}

// What the mouse did while nobody was polling must not arrive as one jump.
void KeyboardMouseDevice::ForgetStaleMotion()
{
  m_mouse = {};
  m_presented_motion = {};
  m_accumulated_motion = {};
  ReadMouse();
}

void KeyboardMouseDevice::UpdateMouse(const MouseReading& reading)
{
  for (std::size_t axis = 0; axis < MOUSE_AXES; ++axis)
  {
    // The sum of a channel that never polls may wrap around.
    for (Motion& accumulated : m_accumulated_motion)
      accumulated[axis] = s32(u32(accumulated[axis]) + u32(reading.motion[axis]));
    // Averages with the old value, rounding toward zero, so motion fades out: a single 8 from rest
    // gives 4, then 2, 1 and 0.
    m_mouse.motion[axis] = (m_mouse.motion[axis] + reading.motion[axis]) / 2;
  }
  // Only the polling channel's sum is taken and cleared. If A polls at 5 counts and B after 3
  // more, A gets 5 and B 8.
  m_presented_motion[CurrentChannel()] = std::exchange(m_accumulated_motion[CurrentChannel()], {});
  m_mouse.buttons = reading.buttons;
}
}  // namespace ciface

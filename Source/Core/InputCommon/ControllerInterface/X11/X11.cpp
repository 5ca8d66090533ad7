// The keyboard and the mouse of an X server, read through a connection of their own. Raw events
// tell when something has happened, so that a poll does not wait for the server unless it has to.

#include <cmath>
#include <utility>

#include "Common/Logging/Log.h"
#include "InputCommon/ControllerInterface/KeyboardMouse.h"
#include "InputCommon/ControllerInterface/X11/X11Keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace ciface::X11
{
namespace
{
using DisplayHandle = std::unique_ptr<Display, decltype([](Display* d) { XCloseDisplay(d); })>;

// X reports a wheel notch as a press and a release of one of these buttons.
constexpr int WHEEL_UP = 4;
constexpr int WHEEL_DOWN = 5;
constexpr int FIRST_EXTRA_BUTTON = 8;
constexpr int COUNTS_PER_WHEEL_NOTCH = 120;
constexpr std::size_t WHEEL_AXIS = 2;

// X numbers the buttons left, middle, right, and the wheels come before the rest.
constexpr std::optional<std::size_t> ClickIndex(int button)
{
  // Puts right before middle: buttons 1, 2 and 3 become 0, 2 and 1.
  constexpr std::array<std::size_t, 3> MAIN_BUTTONS = {0, 2, 1};
  if (button >= Button1 && button <= Button3)
    return MAIN_BUTTONS[button - Button1];
  // Button 8 becomes 3, button 9 becomes 4, and so on.
  if (button >= FIRST_EXTRA_BUTTON)
    return MAIN_BUTTONS.size() + (button - FIRST_EXTRA_BUTTON);
  // The wheel buttons, 4 to 7, are no clicks.
  return std::nullopt;
}

// From version 2.1 on, raw events arrive even while another client has a grab.
bool SelectRawEvents(Display* display)
{
  int opcode, first_event, first_error;
  int major = 2, minor = 1;
  // The version call also tells the server which version this client speaks, so it has to come
  // before the selection.
  if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error) ||
      XIQueryVersion(display, &major, &minor) != Success)
  {
    return false;
  }

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  for (const int type :
       {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
  {
    XISetMask(bits, type);
  }
  // Raw events are delivered to root windows only, hence the root window below.
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  return true;
}

// BeginPoll drains the event queue into sums, button states and two flags, and the other overrides
// answer from those. They ask the server only when a flag is set or the window is a new one. The
// cursor overrides work on m_window, which GetWindowSize sets, so a new window has to pass through
// there first.
class KeyboardMouse final : public KeyboardMouseDevice
{
public:
  KeyboardMouse(ControllerInterface& owner, DisplayHandle display)
      : KeyboardMouseDevice(owner, MOUSE_AXES), m_display(std::move(display))
  {
  }

private:
  void BeginPoll() override
  {
    // XNextEvent blocks on an empty queue, so it is called only while something is pending.
    while (XPending(m_display.get()) > 0)
    {
      XEvent event;
      XNextEvent(m_display.get(), &event);
      if (event.type == ConfigureNotify)
      {
        m_size = {event.xconfigure.width, event.xconfigure.height};
        // The cursor's position is relative to the window, so it may change when the window does.
        m_cursor_moved = true;
      }
      else if (event.type == GenericEvent && XGetEventData(m_display.get(), &event.xcookie))
      {
        // The cast holds because raw events are the only extension events selected on this
        // connection. The data has to be freed after each successful fetch.
        HandleRawEvent(*static_cast<const XIRawEvent*>(event.xcookie.data));
        XFreeEventData(m_display.get(), &event.xcookie);
      }
    }
  }

  void HandleRawEvent(const XIRawEvent& event)
  {
    if (event.evtype == XI_RawMotion)
      HandleMotion(event);
    else if (event.evtype == XI_RawButtonPress || event.evtype == XI_RawButtonRelease)
      HandleButton(event.detail, event.evtype == XI_RawButtonPress);
    else
      m_keys_changed = true;
  }

  // The event has values only for the axes that have moved.
  void HandleMotion(const XIRawEvent& event)
  {
    // The values are packed, so the pointer advances only past axes whose bit is set: if only axis
    // 1 moved, the first value belongs to it. The loop stops before the wheel, which is counted
    // from its buttons, and an empty mask has no byte to test.
    const double* value = event.raw_values;
    for (std::size_t axis = 0; axis < WHEEL_AXIS && event.valuators.mask_len > 0; ++axis)
    {
      if (XIMaskIsSet(event.valuators.mask, axis))
        m_motion[axis] += *value++;
    }
    m_cursor_moved = true;
  }

  void HandleButton(int button, bool pressed)
  {
    // Only the press counts, so a notch is not counted twice. The release goes on to ClickIndex,
    // which has no index for it.
    if (pressed && (button == WHEEL_UP || button == WHEEL_DOWN))
      m_motion[WHEEL_AXIS] += button == WHEEL_UP ? COUNTS_PER_WHEEL_NOTCH : -COUNTS_PER_WHEEL_NOTCH;
    else if (const auto index = ClickIndex(button); index && *index < m_reading.buttons.size())
      m_reading.buttons[*index] = pressed;
  }

  Vec2<s32> GetWindowSize(void* window) override
  {
    if (Window(window) != m_window)
      FollowWindow(Window(window));
    return m_size;
  }

  void FollowWindow(Window window)
  {
    m_window = window;
    // Stays like this if there is no window or its attributes cannot be read.
    m_size = {};
    m_cursor_moved = true;
    if (window == None)
      return;

    // Selected before the size is read, so that a resize in between still arrives as an event.
    XSelectInput(m_display.get(), window, StructureNotifyMask);
    if (XWindowAttributes attributes; XGetWindowAttributes(m_display.get(), window, &attributes))
      m_size = {attributes.width, attributes.height};
  }

  Vec2<s32> GetCursorPosition(void*) override
  {
    // The query waits for the server, so it is made only after something has moved. The flag is
    // cleared even without a window; FollowWindow sets it again for the next one.
    if (std::exchange(m_cursor_moved, false) && m_window != None)
    {
      Window root, child;
      Vec2<s32> on_screen;
      unsigned int buttons;
      XQueryPointer(m_display.get(), m_window, &root, &child, &on_screen.x, &on_screen.y,
                    &m_position.x, &m_position.y, &buttons);
    }
    return m_position;
  }

  void SetCursorPosition(void*, Vec2<s32> position) override
  {
    if (m_window == None)
      return;
    XWarpPointer(m_display.get(), None, m_window, 0, 0, 0, 0, position.x, position.y);
    // Without this the request could wait in the output buffer.
    XFlush(m_display.get());
    m_position = position;
  }

  // Fractions of a count are kept for the next reading.
  std::optional<MouseReading> ReadMouse() override
  {
    for (std::size_t axis = 0; axis < MOUSE_AXES; ++axis)
    {
      // The cast cuts towards zero: 2.75 gives 2 and keeps 0.75, and -1.5 gives -1 and keeps -0.5.
      m_reading.motion[axis] = s32(m_motion[axis]);
      m_motion[axis] -= m_reading.motion[axis];
    }
    return m_reading;
  }

  // The server is asked for all keys, so that a release that was missed cannot leave one stuck.
  void ReadKeys(KeyStates& keys) override
  {
    if (!std::exchange(m_keys_changed, false))
      return;

    // One bit for each of 256 key codes makes 32 bytes, which is what XQueryKeymap fills. X code 9
    // is bit 1 of byte 1. Keys without a name all land in entry 0.
    char bits[KEY_CODES.size() / 8];
    XQueryKeymap(m_display.get(), bits);
    for (std::size_t x_code = 0; x_code < KEY_CODES.size(); ++x_code)
      keys[KEY_CODES[x_code]] = bits[x_code / 8] >> x_code % 8 & 1;
  }

  DisplayHandle m_display;
  Window m_window = None;
  Vec2<s32> m_size;
  Vec2<s32> m_position;
  // Sums since the last reading, plus the fractions it left over.
  std::array<double, MOUSE_AXES> m_motion{};
  // The buttons carry over from poll to poll, as events tell only of changes.
  MouseReading m_reading;
  bool m_cursor_moved = true;
  // Starts out true, so that the first poll sees keys that are already held.
  bool m_keys_changed = true;
};

class InputBackend final : public ciface::InputBackend
{
public:
  using ciface::InputBackend::InputBackend;

  void PopulateDevices() override
  {
    const WindowInfo window = m_interface.GetWindowInfo();
    // A keyboard and mouse that is already listed is kept, along with its connection.
    if (window.type != WindowSystemType::X11 || KeyboardMouse::IsListedIn(m_interface))
      return;

    // Opens the window's server by name, or the default display if the window gives none. If the
    // selection fails, the handle closes the connection again.
    DisplayHandle display(XOpenDisplay(window.display ? DisplayString(window.display) : nullptr));
    if (display && SelectRawEvents(display.get()))
      m_interface.AddDevice(std::make_shared<KeyboardMouse>(m_interface, std::move(display)));
    else
      LOG_ERROR(CI, "KeyboardMouse device failed to be created");
  }
};
}  // namespace
}  // namespace ciface::X11

std::unique_ptr<ciface::InputBackend> ciface::CreateHostInputBackend(ControllerInterface& owner)
{
  return std::make_unique<X11::InputBackend>(owner);
}

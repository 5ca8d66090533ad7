// The window on Linux, which on a Wayland desktop goes through XWayland.

#include "framework/Platform/Platform.h"

#include <algorithm>
#include <array>
#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumenforge
{
namespace
{
using Connection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// Null when no X server can be reached. The deleter does not run for a null pointer.
Connection Connect()
{
  return {XOpenDisplay(nullptr), XCloseDisplay};
}

// The main thread waits on two sources, the X connection and an eventfd that other threads write
// to. The window belongs to m_display and goes away when that connection is closed.
class X11Platform final : public Platform
{
public:
  X11Platform(Connection events, Connection drawing, const WindowRequest& request);
  X11Platform(const X11Platform&) = delete;
  X11Platform& operator=(const X11Platform&) = delete;
  ~X11Platform() override { close(m_wake); }

  WindowInfo GetWindowInfo() const override;
  void ShowTitle(const std::string& title) override;
  // This touches no Xlib state, so any thread may call it. The count stays set until it is read,
  // so a wake-up that comes before the poll still ends it.
  void WakeUp() override { eventfd_write(m_wake, 1); }

private:
  Atom GetAtom(const char* name) const { return XInternAtom(m_display.get(), name, False); }
  void SetProperty(const char* name, Atom type, unsigned long value);

  void ProcessEvents(std::chrono::milliseconds timeout) override;
  void Handle(XEvent& event);
  void OnKeyPress(XKeyEvent& event);
  void ToggleFullscreen();

  // The emulator's threads get a connection of their own. On a shared one, their replies could
  // carry the window's events past the main thread's poll.
  Connection m_display;
  Connection m_emulator_display;
  Window m_window;
  // Non-blocking, because ProcessEvents reads it even when nobody has written.
  int m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The last known size, which tells a resize from a mere move.
  std::pair<int, int> m_size;
  // The keycode of the key pressed last, or 0 for none; X keycodes start at 8.
  unsigned m_held_key = 0;
};

X11Platform::X11Platform(Connection events, Connection drawing, const WindowRequest& request)
    : m_display(std::move(events)), m_emulator_display(std::move(drawing))
{
  Display* const display = m_display.get();
  const int screen = DefaultScreen(display);
  // X refuses a size of zero, and the window should fit the screen: on one 1920 wide, 2560 becomes
  // 1920 and 0 becomes 1.
  m_size = {std::clamp(request.width, 1, DisplayWidth(display, screen)),
            std::clamp(request.height, 1, DisplayHeight(display, screen))};
  m_window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, m_size.first,
                                 m_size.second, 0, 0, BlackPixel(display, screen));
  // Selected before the window is mapped, so that its first size and focus events are not missed.
  XSelectInput(display, m_window,
               StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask);
  // A held key now sends presses without releases in between, which the m_held_key check relies
  // on.
  XkbSetDetectableAutoRepeat(display, True, nullptr);

  std::string name = "BrassvaleRecomp";
  XClassHint class_hint{name.data(), name.data()};
  XSetClassHint(display, m_window, &class_hint);
  // Asks the window manager to send a message on close instead of cutting the connection.
  SetProperty("WM_PROTOCOLS", XA_ATOM, GetAtom("WM_DELETE_WINDOW"));
  SetProperty("_NET_WM_PID", XA_CARDINAL, getpid());
  // A window manager reads this property when the window is mapped. Later changes need a message,
  // as in ToggleFullscreen.
  if (request.fullscreen)
    SetProperty("_NET_WM_STATE", XA_ATOM, GetAtom("_NET_WM_STATE_FULLSCREEN"));
  ShowTitle(request.title);

  XMapRaised(display, m_window);
  // Waits until the server has handled the requests. The emulator uses the window's id over
  // another connection, where it must already exist.
  XSync(display, False);
}

void X11Platform::SetProperty(const char* name, Atom type, unsigned long value)
{
  // Xlib expects format 32 data as an array of long, even where a long has 64 bits; hence the
  // unsigned long.
  XChangeProperty(m_display.get(), m_window, GetAtom(name), type, 32, PropModeReplace,
                  reinterpret_cast<const u8*>(&value), 1);
}

WindowInfo X11Platform::GetWindowInfo() const
{
  // A Window is a number and not an address; the cast only carries it through the pointer field.
  void* const window = reinterpret_cast<void*>(m_window);
  return {WindowSystemType::X11, m_emulator_display.get(), window, window};
}

void X11Platform::ShowTitle(const std::string& title)
{
  // The second property is the newer UTF-8 one, and the first serves window managers that don't
  // know it. The length counts bytes, not characters.
  for (const char* property : {"WM_NAME", "_NET_WM_NAME"})
  {
    XChangeProperty(m_display.get(), m_window, GetAtom(property), GetAtom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const u8*>(title.data()), int(title.size()));
  }
  XFlush(m_display.get());
}

void X11Platform::ProcessEvents(std::chrono::milliseconds timeout)
{
  // Events that Xlib has already read sit in its own queue, where poll can't see them. Waiting
  // then would delay them for up to the whole timeout.
  if (XPending(m_display.get()) == 0)
  {
    std::array sources = {pollfd{ConnectionNumber(m_display.get()), POLLIN},
                          pollfd{m_wake, POLLIN}};
    poll(sources.data(), sources.size(), int(timeout.count()));
  }
  eventfd_t wake_ups;
  // One read resets the count, however many wake-ups came in. When there was none, it fails at
  // once and the loop goes on.
  eventfd_read(m_wake, &wake_ups);

  while (XPending(m_display.get()) != 0)
  {
    XEvent event;
    XNextEvent(m_display.get(), &event);
    Handle(event);
  }
}

void X11Platform::Handle(XEvent& event)
{
  switch (event.type)
  {
  case ClientMessage:
    if (Atom(event.xclient.data.l[0]) == GetAtom("WM_DELETE_WINDOW"))
      RequestShutdown();
    break;
  case DestroyNotify:
    RequestShutdown();
    break;
  case ConfigureNotify:
  {
    const std::pair size(event.xconfigure.width, event.xconfigure.height);
    // Moving a window sends this event too, with the same size, and must not count as a resize.
    // The |= keeps an earlier resize from the same batch.
    m_events.resized |= std::exchange(m_size, size) != size;
    break;
  }
  case FocusIn:
  case FocusOut:
    m_focused.Set(event.type == FocusIn);
    // The release may go to another window once the focus is lost. Were the key still remembered,
    // its next press would be ignored.
    m_held_key = 0;
    break;
  case KeyPress:
    // A repeat carries the same keycode as the held key and is dropped here.
    if (std::exchange(m_held_key, event.xkey.keycode) != event.xkey.keycode)
      OnKeyPress(event.xkey);
    break;
  case KeyRelease:
    if (m_held_key == event.xkey.keycode)
      m_held_key = 0;
    break;
  }
}

void X11Platform::OnKeyPress(XKeyEvent& event)
{
  // Index 0 is the key without modifiers, so Shift does not change the match.
  const KeySym key = XLookupKeysym(&event, 0);
  if (key == XK_F1)
    m_events.save_state = true;
  else if (key == XK_F11 || (key == XK_Return && (event.state & Mod1Mask)))
    ToggleFullscreen();
}

// It is the window manager that makes a window fill the screen.
void X11Platform::ToggleFullscreen()
{
  // The window manager keeps the state, so no flag is needed here to know which way to switch.
  constexpr long TOGGLE = 2;
  XEvent event{.xclient = {.type = ClientMessage,
                           .window = m_window,
                           .message_type = GetAtom("_NET_WM_STATE"),
                           .format = 32,
                           .data = {.l = {TOGGLE, long(GetAtom("_NET_WM_STATE_FULLSCREEN"))}}}};
  // The message goes to the root window, with the masks under which a window manager listens for
  // such requests.
  XSendEvent(m_display.get(), DefaultRootWindow(m_display.get()), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}
}  // namespace

std::unique_ptr<Platform> CreateWindowPlatform(const WindowRequest& request)
{
  // Xlib requires this before its other calls when several threads use it.
  XInitThreads();
  // By default any protocol error ends the process at once, before the saves are flushed. A window
  // that something else has destroyed causes several.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

  Connection events = Connect();
  Connection drawing = Connect();
  // If just one of them opened, its Connection closes it on return.
  if (!events || !drawing)
    return nullptr;
  return std::make_unique<X11Platform>(std::move(events), std::move(drawing), request);
}
}  // namespace lumenforge

// The window on Windows.

#include "framework/Platform/Platform.h"

#include <algorithm>
#include <optional>

#include <windows.h>

#include <dwmapi.h>

#include "Common/Text/Encoding.h"

namespace lumenforge
{
namespace
{
constexpr const wchar_t* WINDOW_CLASS = L"BrassvaleRecomp";
constexpr DWORD USE_DARK_TITLE_BAR = 20;

// Messages go from ProcessEvents through WindowProcedure to Handle, which fills m_events and the
// flags of the base class. Windows ties a window to the thread that created it, so construction,
// event processing and destruction belong on one thread.
class Win32Platform final : public Platform
{
public:
  explicit Win32Platform(const WindowRequest& request);
  // The window stores this object's address, so a copy or a move would leave it pointing at the
  // wrong object.
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;
  ~Win32Platform() override;

  bool IsOpen() const { return m_window != nullptr; }

  WindowInfo GetWindowInfo() const override;
  void ShowTitle(const std::string& title) override;
  // Posting works from any thread. WM_NULL does nothing by itself, but its arrival ends the wait
  // in ProcessEvents.
  void WakeUp() override { PostMessageW(m_window, WM_NULL, 0, 0); }

private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  void ProcessEvents(std::chrono::milliseconds timeout) override;
  // True when the message needs no default handling.
  bool Handle(UINT message, WPARAM wparam, LPARAM lparam);
  // True when the key was used up; otherwise it goes on to the default handling.
  bool OnKeyDown(WPARAM key, WORD flags);
  void ToggleFullscreen();

  HWND m_window = nullptr;
  // Present while the window fills the screen.
  std::optional<WINDOWPLACEMENT> m_windowed_placement;
};

// The outer bounds of a window with this much room inside, centred and no larger than the desktop.
RECT PlaceWindow(int width, int height)
{
  // If the work area can't be read, these starting values serve as the desktop.
  RECT desktop{0, 0, width, height};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  RECT frame{0, 0, width, height};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);

  // With a work area of 1920 by 1040 and a frame of 1300 by 760, 620 and 280 are spare, so the
  // window starts at 310, 140. A frame that is too large gives a negative number, which counts as
  // zero below, and the window then takes the whole work area.
  const LONG spare_width = (desktop.right - desktop.left) - (frame.right - frame.left);
  const LONG spare_height = (desktop.bottom - desktop.top) - (frame.bottom - frame.top);
  const LONG left = std::max(spare_width, 0L) / 2;
  const LONG top = std::max(spare_height, 0L) / 2;
  // The far side gets the rest of the division: 5 spare pixels become 2 on the left and 3 on the
  // right, so the width stays exact.
  return {desktop.left + left, desktop.top + top,
          desktop.right - (std::max(spare_width, 0L) - left),
          desktop.bottom - (std::max(spare_height, 0L) - top)};
}

Win32Platform::Win32Platform(const WindowRequest& request)
{
  // This has to precede the first window. Otherwise Windows would report scaled sizes and stretch
  // the picture.
  SetProcessDPIAware();
  const WNDCLASSW window_class{.style = CS_OWNDC,
                               .lpfnWndProc = WindowProcedure,
                               .hInstance = GetModuleHandleW(nullptr),
                               .hIcon = LoadIconW(nullptr, IDI_APPLICATION),
                               .hCursor = LoadCursorW(nullptr, IDC_ARROW),
                               .hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH)),
                               .lpszClassName = WINDOW_CLASS};
  RegisterClassW(&window_class);

  const RECT bounds = PlaceWindow(request.width, request.height);
  m_window = CreateWindowExW(0, WINDOW_CLASS, UTF8ToWString(request.title).c_str(),
                             WS_OVERLAPPEDWINDOW, bounds.left, bounds.top,
                             bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr,
                             nullptr, window_class.hInstance, nullptr);
  // m_window stays null, which IsOpen reports and CreateWindowPlatform turns into a null result.
  if (!m_window)
    return;

  // Messages sent during CreateWindowExW find no pointer yet and get the default handling. It is
  // set before ShowWindow so that the first size and focus messages reach Handle.
  SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const BOOL dark = TRUE;
  DwmSetWindowAttribute(m_window, USE_DARK_TITLE_BAR, &dark, sizeof(dark));
  ShowWindow(m_window, SW_SHOW);
  SetForegroundWindow(m_window);
  if (request.fullscreen)
    ToggleFullscreen();
}

Win32Platform::~Win32Platform()
{
  // DestroyWindow sends messages back to Handle, which works because the members still exist while
  // this body runs.
  if (m_window)
    DestroyWindow(m_window);
}

WindowInfo Win32Platform::GetWindowInfo() const
{
  const HDC context = GetDC(m_window);
  // The default is 96 dots per inch, so a desktop at 144 gives a scale of 1.5.
  const float scale = float(GetDeviceCaps(context, LOGPIXELSX)) / USER_DEFAULT_SCREEN_DPI;
  ReleaseDC(m_window, context);
  return {WindowSystemType::Windows, nullptr, m_window, m_window, scale};
}

void Win32Platform::ShowTitle(const std::string& title)
{
  SetWindowTextW(m_window, UTF8ToWString(title).c_str());
}

void Win32Platform::ProcessEvents(std::chrono::milliseconds timeout)
{
  // MWMO_INPUTAVAILABLE also counts messages that were already seen but not removed. Without it,
  // such a message would wait until new input or the timeout.
  MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(timeout.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
    DispatchMessageW(&message);
}

LRESULT CALLBACK Win32Platform::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam)
{
  auto* const self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && self->Handle(message, wparam, lparam))
    return 0;
  return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Platform::Handle(UINT message, WPARAM wparam, LPARAM lparam)
{
  switch (message)
  {
  case WM_CLOSE:
    // Kept from the default handling, which would destroy the window while the emulator may still
    // be drawing into it.
    RequestShutdown();
    return true;
  case WM_SIZE:
    m_events.resized = true;
    return true;
  case WM_SETFOCUS:
  case WM_KILLFOCUS:
    m_focused.Set(message == WM_SETFOCUS);
    return true;
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN:
    // The high word of lparam carries the KF_ flags, among them repeat and Alt.
    return OnKeyDown(wparam, HIWORD(lparam));
  case WM_SYSCOMMAND:
  {
    // A game that is played on a gamepad looks idle to Windows, and Alt must not open the menu.
    const WPARAM command = wparam & 0xFFF0;
    // Windows uses the low four bits of the command itself, so they are masked off: 0xF142 still
    // compares as SC_SCREENSAVE, 0xF140. Returning true swallows the command.
    return command == SC_SCREENSAVE || command == SC_MONITORPOWER || command == SC_KEYMENU;
  }
  default:
    return false;
  }
}

bool Win32Platform::OnKeyDown(WPARAM key, WORD flags)
{
  // Without this, holding F11 would flip the window back and forth.
  if (flags & KF_REPEAT)
    return false;
  if (key == VK_F1)
    m_events.save_state = true;
  else if (key == VK_F11 || (key == VK_RETURN && (flags & KF_ALTDOWN)))
    ToggleFullscreen();
  else
    return false;
  // Keys that are not used return false above, so Alt+F4 still reaches Windows and comes back as
  // WM_CLOSE.
  return true;
}

// A window without a frame that covers its monitor; the display mode stays as it is.
void Win32Platform::ToggleFullscreen()
{
  const LONG_PTR style = GetWindowLongPtrW(m_window, GWL_STYLE);
  // A saved placement means that the window is fullscreen now, so this call goes back to windowed.
  if (m_windowed_placement)
  {
    SetWindowLongPtrW(m_window, GWL_STYLE, style | WS_OVERLAPPEDWINDOW);
    SetWindowPlacement(m_window, &*m_windowed_placement);
    // Windows caches the frame, so a changed style takes effect only with SWP_FRAMECHANGED. The
    // other flags leave position, size and stacking alone.
    SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    m_windowed_placement.reset();
    return;
  }

  // Both calls fail unless the structure's size is filled in beforehand.
  WINDOWPLACEMENT placement{.length = sizeof(placement)};
  MONITORINFO monitor{.cbSize = sizeof(monitor)};
  if (!GetWindowPlacement(m_window, &placement) ||
      !GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &monitor))
  {
    // Nothing has been changed yet, so a failure leaves the window as it was.
    return;
  }
  // Read while the window still has its frame, so that the way back restores its old bounds and a
  // maximized state.
  m_windowed_placement = placement;
  const RECT& screen = monitor.rcMonitor;
  SetWindowLongPtrW(m_window, GWL_STYLE, style & ~WS_OVERLAPPEDWINDOW);
  SetWindowPos(m_window, HWND_TOP, screen.left, screen.top, screen.right - screen.left,
               screen.bottom - screen.top, SWP_FRAMECHANGED);
}
}  // namespace

std::unique_ptr<Platform> CreateWindowPlatform(const WindowRequest& request)
{
  auto platform = std::make_unique<Win32Platform>(request);
  return platform->IsOpen() ? std::move(platform) : nullptr;
}
}  // namespace lumenforge

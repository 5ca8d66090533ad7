#include <windows.h>

#include "HostKeys.h"

void FocusWindow(const WindowInfo& window)
{
  SetForegroundWindow(HWND(window.render_window));
}

void SetHostKey(HostKey key, bool down)
{
  const DWORD flags =
      (key.scan_code > 0xFF ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
  keybd_event(BYTE(MapVirtualKeyW(key.scan_code, MAPVK_VSC_TO_VK_EX)), BYTE(key.scan_code), flags,
              0);
}

void SetRightMouseButton(bool down)
{
  mouse_event(down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
}

void PumpWindowMessages()
{
  for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
    DispatchMessageW(&message);
}

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostKeys.h"
#include "Support/Process.h"

namespace
{
// Under Wine the keys are pressed on the X server, the road that a player's keyboard takes.
void RunXdotool(std::vector<std::string> arguments)
{
  arguments.insert(arguments.begin(), {"Z:\\usr\\bin\\env", "xdotool"});
  const Support::ProcessResult result = Support::RunProcess(arguments);
  EXPECT_EQ(result.exit_code, 0) << result.errors;
}
}  // namespace

void FocusWindow(const WindowInfo& window)
{
  SetForegroundWindow(HWND(window.render_window));
  // Without a window manager the X server sends keys to the window under the pointer.
  if (Support::RunsUnderWine())
  {
    RECT area;
    GetWindowRect(HWND(window.render_window), &area);
    RunXdotool({"mousemove", std::to_string((area.left + area.right) / 2),
                std::to_string((area.top + area.bottom) / 2)});
  }
}

void SetHostKey(HostKey key, bool down)
{
  if (Support::RunsUnderWine())
    return RunXdotool({down ? "keydown" : "keyup", key.x_name});
  const DWORD flags =
      (key.scan_code > 0xFF ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
  keybd_event(BYTE(MapVirtualKeyW(key.scan_code, MAPVK_VSC_TO_VK_EX)), BYTE(key.scan_code), flags,
              0);
}

void SetRightMouseButton(bool down)
{
  if (Support::RunsUnderWine())
    return RunXdotool({down ? "mousedown" : "mouseup", "3"});
  mouse_event(down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
}

void PumpWindowMessages()
{
  for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
    DispatchMessageW(&message);
}

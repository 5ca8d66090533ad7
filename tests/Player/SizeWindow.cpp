// size_window WIDTH HEIGHT: gives the runner's window a client area of that size through Windows.
//
// Without a window manager, Debian 13's Wine takes no size from the X server: a window resized
// there goes on at its old size in Windows. This sizes it as a player dragging its frame would.

#include <cstdlib>

#include <windows.h>

int main(int argc, char** argv)
{
  if (argc != 3)
    return 2;
  const HWND window = FindWindowW(L"BrassvaleRecomp", nullptr);
  if (!window)
    return 1;

  RECT frame{0, 0, std::atoi(argv[1]), std::atoi(argv[2])};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  const BOOL sized =
      SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return sized ? 0 : 1;
}

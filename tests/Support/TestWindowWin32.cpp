/*
 * Wraps one Win32 window, whose handle in m_info serves the back end, Resize and the destructor
 * alike.
 */
#include <stdexcept>

#include <windows.h>

#include "Support/TestWindow.h"

namespace Support
{
TestWindow::TestWindow(u32 width, u32 height)
{
  // A popup has no frame, so the size given is also that of the area drawn to.
  const HWND window = CreateWindowW(L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, int(width),
                                    int(height), nullptr, nullptr, nullptr, nullptr);
  if (!window)
    throw std::runtime_error("a window could not be created");
  m_info = {WindowSystemType::Windows, nullptr, window, window};
}

void TestWindow::Resize(u32 width, u32 height)
{
  SetWindowPos(static_cast<HWND>(m_info.render_window), nullptr, 0, 0, int(width), int(height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TestWindow::~TestWindow()
{
  // Windows lets only the thread that created a window destroy it.
  DestroyWindow(static_cast<HWND>(m_info.render_window));
}
}  // namespace Support

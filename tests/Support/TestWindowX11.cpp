/*
 * Opens a display connection of its own for one X11 window; m_info carries both from the
 * constructor to Resize and the destructor.
 */
#include <stdexcept>

#include <X11/Xlib.h>

#include "Support/TestWindow.h"

namespace Support
{
TestWindow::TestWindow(u32 width, u32 height)
{
  Display* const display = XOpenDisplay(nullptr);
  if (!display)
    throw std::runtime_error("there is no X display");

  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
  XMapWindow(display, window);
  // Xlib buffers requests. This waits until the server has handled them, so that another
  // connection can use the window.
  XSync(display, False);
  void* const handle = reinterpret_cast<void*>(window);
  m_info = {WindowSystemType::X11, display, handle, handle};
}

void TestWindow::Resize(u32 width, u32 height)
{
  Display* const display = static_cast<Display*>(m_info.display);
  XResizeWindow(display, reinterpret_cast<Window>(m_info.render_window), width, height);
  XSync(display, False);
}

TestWindow::~TestWindow()
{
  // Closing the connection also destroys the window made through it.
  XCloseDisplay(static_cast<Display*>(m_info.display));
}
}  // namespace Support

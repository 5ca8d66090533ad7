// A bare window of the host, for tests of what a video back end presents.

#pragma once

#include "Common/WindowInfo.h"

namespace Support
{
class TestWindow
{
public:
  // The size is that of the area that is drawn to. Throws if the host has no display.
  TestWindow(u32 width, u32 height);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  const WindowInfo& GetInfo() const { return m_info; }
  // Returns once the window system has the new size.
  void Resize(u32 width, u32 height);

private:
  WindowInfo m_info;
};
}  // namespace Support

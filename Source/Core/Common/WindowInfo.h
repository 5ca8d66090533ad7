// The host window as the video back ends and the input devices see it.

#pragma once

#include "Common/CommonTypes.h"

enum class WindowSystemType : u32
{
  Headless,
  Windows,
  X11,
};

struct WindowInfo
{
  WindowSystemType type = WindowSystemType::Headless;
  // The X11 display; null on Windows.
  void* display = nullptr;
  // The window that receives input: an HWND or an X11 window ID.
  void* render_window = nullptr;
  // The window that is drawn to; null when headless.
  void* render_surface = nullptr;
  float render_surface_scale = 1.0f;
};

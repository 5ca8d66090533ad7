// Learns from the configuration manager when a HID device is plugged in or out.

#pragma once

#include <functional>

#include "Common/Host/LoadedLibrary.h"

namespace ciface::Win32
{
class HidWatcher
{
public:
  // The callback runs on a thread of the system. Where there are no notifications, it never does.
  explicit HidWatcher(std::function<void()> on_change);
  // Waits for a callback that is under way, so no lock that the callback takes may be held.
  ~HidWatcher();

private:
  std::function<void()> m_on_change;
  LoadedLibrary m_library{"cfgmgr32.dll"};
  void* m_notification = nullptr;
};
}  // namespace ciface::Win32

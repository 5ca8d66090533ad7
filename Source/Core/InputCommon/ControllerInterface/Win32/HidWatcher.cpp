/*
 * Subscribes to HID interface notifications for as long as the object lives. Both system functions
 * are looked up by name at run time, so where the first is missing the constructor logs an error
 * and the watcher stays idle.
 */
#include "InputCommon/ControllerInterface/Win32/HidWatcher.h"

#include "Common/Logging/Log.h"

#include <windows.h>

namespace ciface::Win32
{
namespace
{
// The compiler's Windows headers lack these notifications.
struct DeviceInterfaceFilter
{
  u32 size = sizeof(DeviceInterfaceFilter);
  u32 flags = 0;
  u32 type = 0;
  u32 reserved = 0;
  GUID interface_class;
  u8 room_for_other_types[384] = {};
};
// Four u32 fields, the GUID and the spare room: 16 + 16 + 384 = 416.
static_assert(sizeof(DeviceInterfaceFilter) == 416);

// The system passes these numbers, so the order must stay; OnNotification ignores any others.
enum class Action : s32
{
  InterfaceArrival,
  InterfaceRemoval,
};

using Callback = DWORD(void* notification, void* context, Action action, void* data, DWORD size);
using RegisterFunction = u32(DeviceInterfaceFilter*, void* context, Callback*, void** notification);
using UnregisterFunction = u32(void* notification);

constexpr u32 NOT_IMPLEMENTED = 0x34;
constexpr GUID HID_INTERFACE_CLASS = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

DWORD OnNotification(void*, void* on_change, Action action, void*, DWORD)
{
  if (action == Action::InterfaceArrival || action == Action::InterfaceRemoval)
    (*static_cast<std::function<void()>*>(on_change))();
  return ERROR_SUCCESS;
}
}  // namespace

HidWatcher::HidWatcher(std::function<void()> on_change) : m_on_change(std::move(on_change))
{
  DeviceInterfaceFilter filter{.interface_class = HID_INTERFACE_CLASS};
  RegisterFunction* subscribe;
  // The system keeps the address of m_on_change, so this object must stay where it is while
  // subscribed. A callback may come before the constructor ends, by which time the member is
  // already set.
  const u32 result = m_library.GetSymbol("CM_Register_Notification", &subscribe)
                         ? subscribe(&filter, &m_on_change, OnNotification, &m_notification)
                         : NOT_IMPLEMENTED;
  if (result != 0)
  {
    LOG_ERROR(CI, "CM_Register_Notification failed: {:x}", result);
    // Tells the destructor that there is nothing to unsubscribe.
    m_notification = nullptr;
  }
}

HidWatcher::~HidWatcher()
{
  UnregisterFunction* unsubscribe;
  if (!m_notification || !m_library.GetSymbol("CM_Unregister_Notification", &unsubscribe))
    return;
  if (const u32 result = unsubscribe(m_notification); result != 0)
    LOG_ERROR(CI, "CM_Unregister_Notification failed: {:x}", result);
}
}  // namespace ciface::Win32

#include "Common/WindowsDevice.h"

#include <utility>

#include <windows.h>

#include <cfgmgr32.h>

#include "Common/Host/SystemExportWindows.h"
#include "Common/Logging/Log.h"

namespace
{
constexpr GUID HID_INTERFACE_CLASS = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// MinGW's headers end before the notification interface.
struct InterfaceFilter
{
  DWORD size = sizeof(InterfaceFilter);
  DWORD flags = 0;
  DWORD type = 0;
  DWORD reserved = 0;
  GUID interface_class;
  u8 room_for_other_types[384]{};
};
static_assert(sizeof(InterfaceFilter) == 416);

// The arguments must have the exact types of the function's parameters.
template <typename... Arguments>
CONFIGRET CallUndeclared(const char* name, Arguments... arguments)
{
  const auto function = FindSystemExport<CONFIGRET(Arguments...)>(L"cfgmgr32", name);
  return function ? function(arguments...) : CR_CALL_NOT_IMPLEMENTED;
}

std::optional<std::wstring> GetStringProperty(auto query)
{
  DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
  ULONG size = 0;
  CONFIGRET result = query(&type, nullptr, &size);
  if (result == CR_NO_SUCH_VALUE)
    return std::nullopt;
  if (result != CR_SUCCESS && result != CR_BUFFER_SMALL)
  {
    LOG_WARNING(COMMON, "CM_Get_DevNode_Property returned: {}", result);
    return std::nullopt;
  }
  if (type != DEVPROP_TYPE_STRING)
  {
    LOG_WARNING(COMMON, "CM_Get_DevNode_Property unexpected type: 0x{:x}", type);
    return std::nullopt;
  }
  if (size < sizeof(wchar_t))
    return std::nullopt;

  // The size counts the terminating zero.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  size = ULONG(text.size() * sizeof(wchar_t));
  result = query(&type, reinterpret_cast<BYTE*>(text.data()), &size);
  if (result != CR_SUCCESS)
  {
    LOG_ERROR(COMMON, "CM_Get_DevNode_Property returned: {}", result);
    return std::nullopt;
  }
  text.pop_back();
  return text;
}

// The first two of the system's actions are our two event types.
DWORD OnDeviceChange(void*, void* callback, DeviceChangeNotification::EventType action, void*,
                     DWORD)
{
  if (action <= DeviceChangeNotification::EventType::Removal)
    (*static_cast<DeviceChangeNotification::Callback*>(callback))(action);
  return ERROR_SUCCESS;
}
}  // namespace

namespace WindowsDevice
{
std::optional<std::wstring> GetDevNodeStringProperty(u32 device_instance, const DEVPROPKEY& key)
{
  return GetStringProperty([&](DEVPROPTYPE* type, BYTE* buffer, ULONG* size) {
    return CM_Get_DevNode_PropertyW(device_instance, &key, type, buffer, size, 0);
  });
}

std::optional<std::wstring> GetDeviceInterfaceStringProperty(const wchar_t* interface_path,
                                                             const DEVPROPKEY& key)
{
  return GetStringProperty([&](DEVPROPTYPE* type, BYTE* buffer, ULONG* size) {
    return CallUndeclared("CM_Get_Device_Interface_PropertyW", interface_path, &key, type, buffer,
                          size, ULONG(0));
  });
}

std::wstring GetDeviceInterfaceList(const GUID& interface_class, const wchar_t* device_id,
                                    u32 flags)
{
  GUID guid = interface_class;
  wchar_t* const id = const_cast<wchar_t*>(device_id);

  // A device may arrive between the two calls.
  std::wstring list;
  CONFIGRET result;
  do
  {
    ULONG length = 0;
    if (CM_Get_Device_Interface_List_SizeW(&length, &guid, id, flags) != CR_SUCCESS || length == 0)
      length = 1;
    list.assign(length, L'\0');
    result = CM_Get_Device_Interface_ListW(&guid, id, list.data(), length, flags);
  } while (result == CR_BUFFER_SMALL);

  if (result != CR_SUCCESS)
  {
    LOG_ERROR(COMMON, "CM_Get_Device_Interface_List: {}", result);
    list.assign(1, L'\0');
  }
  return list;
}
}  // namespace WindowsDevice

void DeviceChangeNotification::Register(Callback callback)
{
  Unregister();
  m_callback = std::move(callback);

  InterfaceFilter filter{.interface_class = HID_INTERFACE_CLASS};
  const CONFIGRET result =
      CallUndeclared("CM_Register_Notification", &filter, &m_callback, &OnDeviceChange, &m_handle);
  if (result != CR_SUCCESS)
  {
    LOG_ERROR(COMMON, "CM_Register_Notification failed: {:x}", result);
    m_handle = nullptr;
  }
}

void DeviceChangeNotification::Unregister()
{
  if (!m_handle)
    return;
  const CONFIGRET result =
      CallUndeclared("CM_Unregister_Notification", std::exchange(m_handle, nullptr));
  if (result != CR_SUCCESS)
    LOG_ERROR(COMMON, "CM_Unregister_Notification failed: {:x}", result);
}

// The Windows configuration manager: properties of devices, lists of their interfaces, and notice
// of HID devices that come and go.

#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Common/CommonTypes.h"

struct _DEVPROPKEY;
struct _GUID;

namespace WindowsDevice
{
std::optional<std::wstring> GetDevNodeStringProperty(u32 device_instance, const _DEVPROPKEY& key);
std::optional<std::wstring> GetDeviceInterfaceStringProperty(const wchar_t* interface_path,
                                                             const _DEVPROPKEY& key);

// Zero-terminated paths, one after the other, ending with an empty one. `device_id` may be null.
std::wstring GetDeviceInterfaceList(const _GUID& interface_class, const wchar_t* device_id,
                                    u32 flags);
}  // namespace WindowsDevice

class DeviceChangeNotification
{
public:
  enum class EventType : u32
  {
    Arrival,
    Removal,
  };

  // Runs on a thread of the system.
  using Callback = std::function<void(EventType)>;

  DeviceChangeNotification() = default;
  DeviceChangeNotification(const DeviceChangeNotification&) = delete;
  DeviceChangeNotification& operator=(const DeviceChangeNotification&) = delete;
  ~DeviceChangeNotification() { Unregister(); }

  // Replaces an earlier registration.
  void Register(Callback callback);
  void Unregister();

private:
  Callback m_callback;
  void* m_handle = nullptr;
};

// The host devices that are present, and the way in which configurations name one of them.

#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "InputCommon/ControllerInterface/Device.h"

namespace ciface::Core
{
// Written as "source/id/name".
struct DeviceSelector
{
  static constexpr s32 NO_ID = -1;

  static DeviceSelector ForDevice(const Device& device);
  static DeviceSelector Parse(std::string_view text);

  std::string ToText() const;
  bool Matches(const Device& device) const;
  bool operator==(const DeviceSelector&) const = default;

  std::string source;
  s32 id = NO_ID;
  std::string name;
};

class DeviceList
{
public:
  // A device stays usable for as long as it is held, even after it has left the list.
  std::shared_ptr<Device> LookUpDevice(const DeviceSelector& selector) const;
  std::vector<std::shared_ptr<Device>> GetDevices() const;
  bool IsDeviceConnected(const DeviceSelector& selector) const;

  bool HasDefaultDevice() const;
  // Empty when there is none.
  std::string DefaultDeviceText() const;

  std::recursive_mutex& GetDevicesMutex() const { return m_devices_mutex; }

protected:
  mutable std::recursive_mutex m_devices_mutex;
  // By descending sort priority, then by arrival.
  std::vector<std::shared_ptr<Device>> m_devices;
};
}  // namespace ciface::Core

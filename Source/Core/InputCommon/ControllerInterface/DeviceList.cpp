/*
 * Converts between devices and their textual names, and searches the list of devices under its
 * mutex. Parse and ToText use the same form as Device::GetFullName, so a saved text finds its
 * device again as long as source, id and name agree. The methods of DeviceList call one another
 * with the mutex held, which works because it is recursive.
 */
#include "InputCommon/ControllerInterface/DeviceList.h"

#include <algorithm>
#include <charconv>

#include <fmt/core.h>

#include "Common/Text/StringUtil.h"

namespace ciface::Core
{
namespace
{
// Removes the field and its delimiter from the text.
std::string_view TakeField(std::string_view& text, char delimiter)
{
  const std::string_view field = text.substr(0, text.find(delimiter));
  // When the delimiter is missing the field is the whole text, and removing one character more
  // would run past the end.
  text.remove_prefix(std::min(field.size() + 1, text.size()));
  return field;
}
}  // namespace

DeviceSelector DeviceSelector::ForDevice(const Device& device)
{
  return {device.GetSource(), device.GetId(), device.GetName()};
}

DeviceSelector DeviceSelector::Parse(std::string_view text)
{
  DeviceSelector selector;
  selector.source = TakeField(text, '/');
  const std::string_view id = StripWhitespace(TakeField(text, '/'));
  // Without a number in the field, from_chars leaves the id at NO_ID, so "source//name" parses to
  // a selector without an id.
  std::from_chars(id.data(), id.data() + id.size(), selector.id);
  // The name runs to the end of the line, so it may itself contain slashes.
  selector.name = TakeField(text, '\n');
  return selector;
}

std::string DeviceSelector::ToText() const
{
  if (id >= 0)
    return fmt::format("{}/{}/{}", source, id, name);
  // A negative id is written as an empty field, which Parse turns back into NO_ID.
  return source.empty() && name.empty() ? "" : fmt::format("{}//{}", source, name);
}

bool DeviceSelector::Matches(const Device& device) const
{
  return device.GetId() == id && device.GetName() == name && device.GetSource() == source;
}

std::shared_ptr<Device> DeviceList::LookUpDevice(const DeviceSelector& selector) const
{
  const std::lock_guard lock(m_devices_mutex);
  const auto found = std::ranges::find_if(
      m_devices, [&](const auto& device) { return selector.Matches(*device); });
  return found == m_devices.end() ? nullptr : *found;
}

std::vector<std::shared_ptr<Device>> DeviceList::GetDevices() const
{
  const std::lock_guard lock(m_devices_mutex);
  // Callers get a copy, so they can go through it without holding the mutex.
  return m_devices;
}

bool DeviceList::IsDeviceConnected(const DeviceSelector& selector) const
{
  const std::lock_guard lock(m_devices_mutex);
  const std::shared_ptr<Device> device = LookUpDevice(selector);
  return device && device->IsValid();
}

bool DeviceList::HasDefaultDevice() const
{
  const std::lock_guard lock(m_devices_mutex);
  // The list is sorted by descending priority: if the first device is below 0, so are the rest.
  return !m_devices.empty() && m_devices.front()->GetSortPriority() >= 0;
}

std::string DeviceList::DefaultDeviceText() const
{
  // The mutex is held across both steps, so the list can't become empty between the check and the
  // use of front().
  const std::lock_guard lock(m_devices_mutex);
  return HasDefaultDevice() ? DeviceSelector::ForDevice(*m_devices.front()).ToText() : "";
}
}  // namespace ciface::Core

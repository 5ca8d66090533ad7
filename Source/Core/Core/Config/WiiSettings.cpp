/*
 * Parses the list of USB devices to pass through into a set of ID pairs.
 */
#include "Core/Config/WiiSettings.h"

#include <charconv>

#include "Common/Text/StringUtil.h"

namespace
{
// Whatever follows the digits is ignored.
bool ReadLeadingHex(std::string_view text, u16* value)
{
  return std::from_chars(text.data(), text.data() + text.size(), *value, 16).ec == std::errc{};
}
}  // namespace

std::set<std::pair<u16, u16>> GetUSBPassthroughDevices()
{
  std::set<std::pair<u16, u16>> devices;
  for (const std::string& device :
       SplitString(GetSettingString(Config::USBPassthrough::Devices), ','))
  {
    const size_t colon = device.find(':');
    u16 vendor, product;
    // The vendor's digits end at the colon. "57e:306" gives (0x57e, 0x306); an entry without a
    // colon, or with a number above ffff, is left out.
    if (colon != device.npos && ReadLeadingHex(device, &vendor) &&
        ReadLeadingHex(device.substr(colon + 1), &product))
      devices.emplace(vendor, product);
  }
  return devices;
}

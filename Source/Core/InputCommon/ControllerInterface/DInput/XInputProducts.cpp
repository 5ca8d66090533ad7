/*
 * Collects the product ids of the HID devices that XInput serves, recognized by a marker in their
 * hardware ids. It walks the devices that are present, reads the id list of each and turns the
 * first marked id into a number. The set merges devices that share a product.
 */
#include "InputCommon/ControllerInterface/DInput/XInputProducts.h"

#include <optional>
#include <string>

#include "Common/Text/Encoding.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"

#include <windows.h>

#include <setupapi.h>

namespace ciface::DInput
{
namespace
{
constexpr GUID HID_SETUP_CLASS = {
    0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};

std::vector<std::string> ReadHardwareIds(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
  std::wstring ids(128, L'\0');
  DWORD needed = 0;
  // The buffer starts at 256 bytes and grows on demand: 300 needed bytes give 151 characters. A
  // failure that asks for no more than the buffer holds has another cause, and trying again would
  // loop forever.
  while (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_HARDWAREID, nullptr,
                                            reinterpret_cast<BYTE*>(ids.data()),
                                            DWORD(ids.size() * sizeof(wchar_t)), &needed))
  {
    if (needed <= ids.size() * sizeof(wchar_t))
      return {};
    ids.resize(needed / sizeof(wchar_t) + 1);
  }
  // The ids are separated by null characters. The unused end of the buffer yields empty strings at
  // most, which contain no label.
  return SplitString(WStringToUTF8(ids), '\0');
}

std::optional<u16> ReadField(std::string_view id, std::string_view label)
{
  const std::size_t position = id.find(label);
  if (position == id.npos || position + label.size() == id.size())
    return std::nullopt;
  // The four characters after the label are read as hexadecimal, so "VID_1234" gives 0x1234.
  return ParseInteger<u16>(id.substr(position + label.size(), 4), 16);
}

// XInput's driver marks its devices, as in "HID\VID_1234&PID_5678&IG_00".
std::optional<u32> FindXInputProduct(const std::vector<std::string>& hardware_ids)
{
  for (const std::string& id : hardware_ids)
  {
    const std::optional<u16> vendor = ReadField(id, "VID_");
    const std::optional<u16> product = ReadField(id, "PID_");
    // The marker and both numbers must be in the same id. Vendor 0x1234 and product 0x5678 give
    // 0x56781234.
    if (id.contains("IG_") && vendor && product)
      return u32(*product) << 16 | *vendor;
  }
  return std::nullopt;
}
}  // namespace

std::unordered_set<u32> GetXInputProductIds()
{
  const HDEVINFO devices = SetupDiGetClassDevsW(&HID_SETUP_CLASS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE)
    return {};

  std::unordered_set<u32> products;
  // SetupDiEnumDeviceInfo needs cbSize to be set before the first call.
  SP_DEVINFO_DATA device{.cbSize = sizeof(SP_DEVINFO_DATA)};
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index)
  {
    if (const std::optional<u32> product = FindXInputProduct(ReadHardwareIds(devices, device)))
      products.insert(*product);
  }
  SetupDiDestroyDeviceInfoList(devices);
  return products;
}
}  // namespace ciface::DInput

/*
 * Reads and writes Wii Remotes through hidapi and finds the ones the system already presents as
 * HID devices. Buffers begin with a Bluetooth transaction byte that hidapi does not carry, so
 * reading adds it and writing strips it. The scanner enumerates all HID devices, keeps those with
 * a known name or ID, and probes each new path with a status request before it makes a remote for
 * it. hidapi is initialised and shut down with the scanner, and a scanner whose initialisation
 * failed finds nothing.
 */
#include "Core/HW/WiimoteReal/IOhidapi.h"

#include <cerrno>

#include <hidapi.h>

#include "Common/Logging/Log.h"
#include "Core/HW/WiimoteCommon/WiimoteSource.h"

namespace WiimoteReal
{
namespace
{
// WakeReader does nothing here, so this is also the longest that a waiting read can delay the end
// of the remote.
constexpr int READ_TIMEOUT_MS = 200;

// hidapi's strings are UTF-16 on Windows and UTF-32 elsewhere.
std::string ToUTF8(const wchar_t* text)
{
  std::string result;
  for (; text && *text; ++text)
  {
    u32 code = u32(*text);
    if constexpr (sizeof(wchar_t) == 2)
    {
      // Joins a surrogate pair and steps over its second half: 0xD83D 0xDE00 becomes 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      if (code >= 0xD800 && code < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
        code = 0x10000 + ((code - 0xD800) << 10) + (u32(*++text) - 0xDC00);
    }
    if (code < 0x80)
    {
      result += char(code);
    }
    else if (code < 0x800)
    {
      result += char(0xC0 | code >> 6);
      result += char(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
      result += char(0xE0 | code >> 12);
      result += char(0x80 | (code >> 6 & 0x3F));
      result += char(0x80 | (code & 0x3F));
    }
    else
    {
      result += char(0xF0 | code >> 18);
      result += char(0x80 | (code >> 12 & 0x3F));
      result += char(0x80 | (code >> 6 & 0x3F));
      result += char(0x80 | (code & 0x3F));
    }
  }
  return result;
}

void LogCannotOpen(const std::string& path)
{
  LOG_ERROR(IOS_WIIMOTE,
            "Could not connect to Wii Remote at \"{}\". Do you have permission to access the "
            "device?",
            path);
}

// An adapter port with no remote behind it refuses the write with EPIPE.
bool IsUsable(const std::string& path)
{
  hid_device* handle = hid_open_path(path.c_str());
  if (!handle)
  {
    LogCannotOpen(path);
    return false;
  }
  const u8 status_request[] = {0x15, 0x00};
  // Cleared first, since a failed write need not set errno and an old EPIPE would then hide the
  // error message.
  errno = 0;
  const int result = hid_write(handle, status_request, sizeof(status_request));
  const int error = errno;
  hid_close(handle);
  if (result != -1)
    return true;
  if (error != EPIPE)
    LOG_ERROR(IOS_WIIMOTE, "Couldn't write to Wii Remote at \"{}\".", path);
  return false;
}
}  // namespace

WiimoteHidapi::~WiimoteHidapi()
{
  Teardown();
  CloseDevice();
}

bool WiimoteHidapi::OpenDevice()
{
  if (m_handle)
    return true;
  m_handle = hid_open_path(m_device_path.c_str());
  if (!m_handle)
  {
    LogCannotOpen(m_device_path);
    return false;
  }
  return true;
}

void WiimoteHidapi::CloseDevice()
{
  // Taking the handle out with one exchange lets only one caller close it, however often this is
  // called.
  if (hid_device* handle = m_handle.exchange(nullptr))
    hid_close(handle);
}

int WiimoteHidapi::ReadRaw(u8* buffer)
{
  const int result = hid_read_timeout(m_handle, buffer + 1, MAX_PAYLOAD - 1, READ_TIMEOUT_MS);
  // The meanings are swapped for the caller: hidapi's -1 for an error becomes 0, and its 0 for a
  // time-out becomes -1, as in the Windows back end.
  if (result == -1)
  {
    LOG_ERROR(IOS_WIIMOTE, "Failed to read from {}.", m_device_path);
    return 0;
  }
  if (result == 0)
    return -1;
  // Reports reach the guest with this header, as the Bluetooth link delivers input data.
  buffer[0] = WiimoteCommon::HID_TYPE_DATA_INPUT;
  return result + 1;
}

int WiimoteHidapi::WriteRaw(const u8* data, std::size_t size)
{
  const int result = hid_write(m_handle, data + 1, size - 1);
  if (result == -1)
  {
    LOG_ERROR(IOS_WIIMOTE, "Failed to write to {}.", m_device_path);
    return 0;
  }
  // A result of 0 would read as a failure, so a write that hidapi accepted counts as at least 1.
  return result == 0 ? 1 : result;
}

// A host without the HID functions that hidapi needs has no remotes to offer; every run starts the
// scanner, so that is logged rather than shown.
WiimoteScannerHidapi::WiimoteScannerHidapi() : m_initialized(hid_init() == 0)
{
  if (!m_initialized)
    LOG_ERROR(IOS_WIIMOTE, "Couldn't initialise hidapi.");
}

WiimoteScannerHidapi::~WiimoteScannerHidapi()
{
  if (m_initialized && hid_exit() == -1)
    LOG_ERROR(IOS_WIIMOTE, "Failed to clean up hidapi.");
}

FindResult WiimoteScannerHidapi::FindAttached()
{
  FindResult result;
  if (!m_initialized)
    return result;
  hid_device_info* list = hid_enumerate(0, 0);
  for (const hid_device_info* device = list; device; device = device->next)
  {
    const std::string name = ToUTF8(device->product_string);
    const std::string path = device->path ? device->path : "";
    if (!IsValidDeviceName(name) && !IsValidDeviceId(device->vendor_id, device->product_id))
      continue;
    // The order matters: a remote already in use is skipped before the probe would open it and
    // write to it.
    if (!IsNewWiimote(path) || !IsUsable(path))
      continue;

    auto remote = std::make_unique<WiimoteHidapi>(path);
    const bool is_board = IsBalanceBoardName(name) || remote->IsBalanceBoard();
    LOG_NOTICE(IOS_WIIMOTE, "Found {} at {}: {} {} ({:04x}:{:04x})",
               is_board ? "balance board" : "Wiimote", path, ToUTF8(device->manufacturer_string),
               name, device->vendor_id, device->product_id);
    (is_board ? result.balance_boards : result.wiimotes).push_back(std::move(remote));
  }
  hid_free_enumeration(list);
  return result;
}
}  // namespace WiimoteReal

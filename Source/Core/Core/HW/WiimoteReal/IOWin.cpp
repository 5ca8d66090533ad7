// Wii Remotes as Windows exposes them: HID interfaces read and written with overlapped file I/O,
// and Bluetooth devices whose HID service is switched on so that they appear as such.

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include <windows.h>

#include <bluetoothapis.h>
#include <cfgmgr32.h>
#include <setupapi.h>
// MinGW's header declares the HID library's functions without C linkage.
extern "C"
{
#include <hidsdi.h>
}

#include "Common/Host/ErrorTextWindows.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "Common/WindowsDevice.h"
#include "Core/HW/WiimoteCommon/DataReport.h"
#include "Core/HW/WiimoteCommon/WiimoteReport.h"
#include "Core/HW/WiimoteReal/HostScanners.h"

namespace WiimoteReal
{
namespace
{
// The class whose interfaces ListHIDInterfaces enumerates. It covers HID devices of every kind, so
// ListInterfaces still has to pick out the remotes.
constexpr GUID HID_INTERFACE_CLASS = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
// The human-interface-device service class, 0x1124 on the Bluetooth base.
constexpr GUID HID_SERVICE_CLASS = {
    0x00001124, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// Leads from an interface path to its device node: ListInterfaces hands this string to
// CM_Locate_DevNodeW.
constexpr DEVPROPKEY INSTANCE_ID_KEY = {
    {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};
// Read from the HID node's parent, and decisive only when no Bluetooth name was found.
constexpr DEVPROPKEY BUS_DESCRIPTION_KEY = {
    {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}}, 4};
// Together with the container, this tells the Bluetooth node from its siblings in BluetoothName.
constexpr DEVPROPKEY CLASS_NAME_KEY = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 9};
constexpr DEVPROPKEY DEVICE_NAME_KEY = {
    {0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}}, 10};
// What a HID parent and its Bluetooth device node have in common.
constexpr DEVPROPKEY CONTAINER_KEY = {
    {0x3B2CE006, 0x5E61, 0x4FDE, {0xBA, 0xB8, 0x9B, 0x8A, 0xAC, 0x9B, 0x26, 0xDF}}, 8};

// Bounds each wait for a pending transfer. An idle read comes back with -1 after about a second,
// and a write that has not finished by then is cancelled.
constexpr DWORD IO_TIMEOUT_MS = 1000;
// The flag of BluetoothSetServiceState that switches a service on; MinGW's header lacks it.
constexpr DWORD SERVICE_ENABLE = 0x01;

// One remote behind a HID interface path. Reads and writes each have their own event and
// OVERLAPPED, so one of each may be pending at the same time, but never two of the same kind.
// Buffers start with the Bluetooth transaction byte, which the HID driver does not know: ReadRaw
// puts it in and WriteRaw leaves it out.
class WiimoteWindows final : public Wiimote
{
public:
  // All three events reset themselves when a wait consumes them, and start unsignalled. A wake
  // that arrives while no read is waiting therefore stays set and ends the next wait.
  explicit WiimoteWindows(std::wstring path)
      : m_path(std::move(path)), m_read_event(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        m_write_event(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        m_wake_event(CreateEventW(nullptr, FALSE, FALSE, nullptr))
  {
    m_read_overlapped.hEvent = m_read_event;
    m_write_overlapped.hEvent = m_write_event;
  }

  ~WiimoteWindows() override
  {
    // A base destructor can no longer reach this class's overrides, so the teardown has to run
    // here, while the file handle and the events still exist.
    Teardown();
    CloseDevice();
    CloseHandle(m_read_event);
    CloseHandle(m_write_event);
    CloseHandle(m_wake_event);
  }

  std::string GetDeviceId() const override { return WStringToUTF8(m_path); }
  bool IsOpen() const override { return m_open; }

  bool OpenDevice() override
  {
    if (m_open)
      return true;
    m_handle = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE)
      return false;
    // An interface can be opened although no remote answers behind it. Only a status request that
    // gets written proves the remote usable, and m_open stays false until then.
    const u8 status_request[] = {u8(WiimoteCommon::OutputReportID::RequestStatus), 0x00};
    if (OverlappedWrite(status_request, sizeof(status_request)) > 0)
    {
      m_open = true;
      return true;
    }
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    return false;
  }

  void CloseDevice() override
  {
    // A failed OpenDevice has already closed its own handle, so there is nothing left to release
    // when m_open is false.
    if (!m_open)
      return;
    m_open = false;
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

  // Returns the report's length with the transaction byte included, 0 when the read failed, and -1
  // when no report came or its ID is unknown.
  int ReadRaw(u8* buffer) override
  {
    buffer[0] = WiimoteCommon::HID_TYPE_DATA_INPUT;
    const int read = OverlappedRead(buffer + 1, MAX_PAYLOAD - 1);
    if (read < 1)
      return read;
    // The host's reads are of a fixed size; the report's own size is known from its ID.
    const u8 id = buffer[1];
    switch (WiimoteCommon::InputReportID(id))
    {
    // Each length is the transaction byte, the ID and the payload: a status report has 1 + 1 + 6 =
    // 8 bytes, a read reply 1 + 1 + 21 = 23 and an acknowledgement 1 + 1 + 4 = 6.
    case WiimoteCommon::InputReportID::Status:
      return 8;
    case WiimoteCommon::InputReportID::ReadDataReply:
      return 23;
    case WiimoteCommon::InputReportID::Ack:
      return 6;
    default:
      break;
    }
    if (const WiimoteCommon::DataReportLayout* layout = WiimoteCommon::FindDataReportLayout(id);
        layout && layout->payload_size != 0)
    {
      return layout->payload_size + 2;
    }
    LOG_ERROR(IOS_WIIMOTE, "Received unknown report on Wiimote {}: 0x{:02x}", GetIndex() + 1, id);
    return -1;
  }

  int WriteRaw(const u8* data, std::size_t size) override
  {
    // The size counts the transaction byte that is skipped here, so it must be at least 1.
    return OverlappedWrite(data + 1, size - 1);
  }

  void WakeReader() override { SetEvent(m_wake_event); }

private:
  // Starts a read and waits for the report, a wake or the time-out. Gives the byte count, 0 on an
  // error, or -1 when the read was cancelled before a report came.
  int OverlappedRead(u8* buffer, std::size_t size)
  {
    DWORD bytes = 0;
    if (ReadFile(m_handle, buffer, DWORD(size), &bytes, &m_read_overlapped))
      return int(bytes);
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING)
    {
      LOG_ERROR(IOS_WIIMOTE, "ReadFile on Wiimote {}: {}", GetIndex() + 1,
                GetWin32ErrorString(error));
      return 0;
    }
    // The wait reports the lowest signalled index, so a wake wins when both events are set. A
    // report that had already arrived is not lost by that, since the cancelling branch still
    // collects its result.
    const HANDLE events[] = {m_wake_event, m_read_event};
    const DWORD waited = WaitForMultipleObjects(2, events, FALSE, IO_TIMEOUT_MS);
    BOOL result;
    if (waited == WAIT_OBJECT_0 + 1)
    {
      result = GetOverlappedResult(m_handle, &m_read_overlapped, &bytes, FALSE);
    }
    else
    {
      if (waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT)
      {
        LOG_ERROR(IOS_WIIMOTE, "OverlappedRead WaitForMultipleObjects: {}",
                  GetWin32ErrorString(GetLastError()));
      }
      // Cancelling only asks for the end of the read. The driver may write to the buffer and the
      // OVERLAPPED until the request completes, so the next call has to wait for it (TRUE) before
      // either is used again. CancelIo affects only requests of the calling thread, so a write
      // begun by another thread goes on.
      CancelIo(m_handle);
      result = GetOverlappedResult(m_handle, &m_read_overlapped, &bytes, TRUE);
    }
    if (result)
      return int(bytes);
    // A cancelled read brought no report.
    return GetLastError() == ERROR_OPERATION_ABORTED ? -1 : 0;
  }

  // Returns the number of bytes written, or 0 on any failure, including a write cancelled after
  // the time-out.
  int OverlappedWrite(const u8* data, std::size_t size)
  {
    DWORD bytes = 0;
    if (WriteFile(m_handle, data, DWORD(size), &bytes, &m_write_overlapped))
      return int(bytes);
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING)
    {
      LOG_ERROR(IOS_WIIMOTE, "WriteFile on Wiimote {}: {}", GetIndex() + 1,
                GetWin32ErrorString(error));
      return 0;
    }
    if (WaitForSingleObject(m_write_event, IO_TIMEOUT_MS) != WAIT_OBJECT_0)
    {
      LOG_ERROR(IOS_WIIMOTE, "OverlappedWrite WaitForSingleObject: {}",
                GetWin32ErrorString(GetLastError()));
      CancelIo(m_handle);
    }
    // Waits even after a cancellation, because the caller's data and the OVERLAPPED must stay
    // untouched until the request has ended.
    return GetOverlappedResult(m_handle, &m_write_overlapped, &bytes, TRUE) ? int(bytes) : 0;
  }

  std::wstring m_path;
  // Valid while m_open is set, and briefly before that while OpenDevice tests the remote.
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  std::atomic<bool> m_open = false;
  HANDLE m_read_event;
  HANDLE m_write_event;
  HANDLE m_wake_event;
  OVERLAPPED m_read_overlapped{};
  OVERLAPPED m_write_overlapped{};
};

// The present interfaces of the HID class, through the device installer's functions, which every
// Windows and Wine have.
std::vector<std::wstring> ListHIDInterfaces()
{
  std::vector<std::wstring> paths;
  const HDEVINFO devices = SetupDiGetClassDevsW(&HID_INTERFACE_CLASS, nullptr, nullptr,
                                                DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE)
    return paths;
  SP_DEVICE_INTERFACE_DATA interface {
  };
  interface.cbSize = sizeof(interface);
  for (DWORD index = 0;
       SetupDiEnumDeviceInterfaces(devices, nullptr, &HID_INTERFACE_CLASS, index, &interface);
       ++index)
  {
    DWORD size = 0;
    // The first call passes no buffer and fails by design; it only fills in the size that the path
    // needs.
    SetupDiGetDeviceInterfaceDetailW(devices, &interface, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
      continue;
    std::vector<u8> storage(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // This field takes the size of the fixed structure, not that of the allocated buffer; the call
    // rejects any other value.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (SetupDiGetDeviceInterfaceDetailW(devices, &interface, detail, size, nullptr, nullptr))
      paths.emplace_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(devices);
  return paths;
}

std::string NarrowProperty(const std::optional<std::wstring>& text)
{
  return text ? WStringToUTF8(*text) : std::string();
}

// The name of the Bluetooth device node that has the HID parent's container.
std::string BluetoothName(DEVINST parent)
{
  const std::optional<std::wstring> container =
      WindowsDevice::GetDevNodeStringProperty(parent, CONTAINER_KEY);
  // The Bluetooth node is a sibling of the HID parent, so the search goes up one level and then
  // through all children there. Without a container, a grandparent or a match the name stays
  // empty, which sends the caller on to its other tests.
  DEVINST grandparent;
  if (!container || CM_Get_Parent(&grandparent, parent, 0) != CR_SUCCESS)
    return {};
  DEVINST child;
  for (CONFIGRET result = CM_Get_Child(&child, grandparent, 0); result == CR_SUCCESS;
       result = CM_Get_Sibling(&child, child, 0))
  {
    if (WindowsDevice::GetDevNodeStringProperty(child, CLASS_NAME_KEY) == L"Bluetooth" &&
        WindowsDevice::GetDevNodeStringProperty(child, CONTAINER_KEY) == container)
    {
      return NarrowProperty(WindowsDevice::GetDevNodeStringProperty(child, DEVICE_NAME_KEY));
    }
  }
  return {};
}

bool HasRemoteAttributes(const wchar_t* path)
{
  // An access mask of 0 allows attributes to be queried without asking for read or write access,
  // so a device that someone else holds open can still be examined.
  const HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
  {
    LOG_WARNING(IOS_WIIMOTE, "CreateFile");
    return false;
  }
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  const bool read = HidD_GetAttributes(handle, &attributes);
  CloseHandle(handle);
  if (!read)
  {
    LOG_ERROR(IOS_WIIMOTE, "HidD_GetAttributes");
    return false;
  }
  return IsValidDeviceId(attributes.VendorID, attributes.ProductID);
}

// Calls visit for each device that each Bluetooth radio knows. A multiplier of 0 lists only what
// Windows already has on record; any other value starts an inquiry that blocks for that many units
// of 1.28 seconds, so 3 takes up to 3.84 seconds per radio.
template <typename Visit>
void ForEachRadioDevice(u8 timeout_multiplier, Visit visit)
{
  BLUETOOTH_FIND_RADIO_PARAMS radio_parameters{sizeof(radio_parameters)};
  HANDLE radio;
  const HBLUETOOTH_RADIO_FIND radios = BluetoothFindFirstRadio(&radio_parameters, &radio);
  if (!radios)
  {
    LOG_ERROR(IOS_WIIMOTE, "BluetoothFindFirstRadio: {}", GetWin32ErrorString(GetLastError()));
    return;
  }
  do
  {
    BLUETOOTH_RADIO_INFO radio_info{sizeof(radio_info)};
    if (BluetoothGetRadioInfo(radio, &radio_info) != ERROR_SUCCESS)
    {
      LOG_ERROR(IOS_WIIMOTE, "BluetoothGetRadioInfo");
      CloseHandle(radio);
      // In a do-while loop this jumps to the condition, so the next radio is still fetched. The
      // handle has to be closed first, as the fetch overwrites it.
      continue;
    }
    BLUETOOTH_DEVICE_SEARCH_PARAMS search{};
    search.dwSize = sizeof(search);
    search.fReturnAuthenticated = TRUE;
    search.fReturnRemembered = TRUE;
    search.fReturnUnknown = TRUE;
    search.fReturnConnected = TRUE;
    search.fIssueInquiry = timeout_multiplier != 0;
    search.cTimeoutMultiplier = timeout_multiplier;
    search.hRadio = radio;
    BLUETOOTH_DEVICE_INFO device{sizeof(device)};
    const HBLUETOOTH_DEVICE_FIND devices = BluetoothFindFirstDevice(&search, &device);
    if (!devices)
    {
      // Running out of items only means that the radio has no devices, which is no error.
      if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_ITEMS)
        LOG_ERROR(IOS_WIIMOTE, "BluetoothFindFirstDevice: {}", GetWin32ErrorString(error));
    }
    else
    {
      do
      {
        visit(radio, device);
      } while (BluetoothFindNextDevice(devices, &device));
      BluetoothFindDeviceClose(devices);
    }
    CloseHandle(radio);
  } while (BluetoothFindNextRadio(radios, &radio));
  BluetoothFindRadioClose(radios);
}

// Finds remotes among the HID interfaces. The list of candidate paths is kept between scans and
// rebuilt only after a device change, because examining every interface is far more work than
// trying the known paths.
class WiimoteScannerWindows final : public WiimoteScannerBackend
{
public:
  WiimoteScannerWindows()
  {
    m_notification.Register(
        [this](DeviceChangeNotification::EventType) { m_devices_changed = true; });
  }
  ~WiimoteScannerWindows() override { m_notification.Unregister(); }

  FindResult FindNew() override
  {
    // Nothing here waits for the interface of a remote whose service was just enabled. If it is
    // not there yet, the device change it causes brings it into a later scan.
    PrepareBluetoothRemotes();
    return FindAttached();
  }

  FindResult FindAttached() override
  {
    // The flag is cleared before the listing, so a change that happens during the listing sets it
    // again and causes another one at the next scan.
    if (m_devices_changed.exchange(false))
      ListInterfaces();
    FindResult result;
    for (Entry& entry : m_entries)
    {
      const std::string id = WStringToUTF8(entry.path);
      if (!IsNewWiimote(id))
        continue;
      auto remote = std::make_unique<WiimoteWindows>(entry.path);
      if (!remote->OpenDevice())
        continue;
      // Interfaces that were not recognised by a Bluetooth name reveal their kind only when the
      // opened remote is asked. The answer is kept in the entry, so later scans need not ask
      // again.
      if (!entry.classified)
      {
        entry.is_balance_board = remote->IsBalanceBoard();
        entry.classified = true;
      }
      (entry.is_balance_board ? result.balance_boards : result.wiimotes)
          .push_back(std::move(remote));
    }
    return result;
  }

private:
  struct Entry
  {
    std::wstring path;
    bool is_balance_board = false;
    bool classified = false;
  };

  void ListInterfaces()
  {
    // Built aside and moved into place at the end. Replacing the list also drops what earlier
    // entries had learnt about balance boards.
    std::vector<Entry> entries;
    for (const std::wstring& interface_path : ListHIDInterfaces())
    {
      const wchar_t* path = interface_path.c_str();
      std::string bluetooth_name;
      std::string description;
      if (const std::optional<std::wstring> instance =
              WindowsDevice::GetDeviceInterfaceStringProperty(path, INSTANCE_ID_KEY))
      {
        DEVINST node;
        DEVINST parent;
        if (CM_Locate_DevNodeW(&node, const_cast<wchar_t*>(instance->c_str()), 0) != CR_SUCCESS)
        {
          LOG_ERROR(IOS_WIIMOTE, "CM_Locate_DevNode");
        }
        else if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
        {
          LOG_ERROR(IOS_WIIMOTE, "CM_Get_Parent");
        }
        else
        {
          bluetooth_name = BluetoothName(parent);
          description =
              NarrowProperty(WindowsDevice::GetDevNodeStringProperty(parent, BUS_DESCRIPTION_KEY));
        }
      }

      // The tests go from the surest to the weakest. A Bluetooth name settles the kind at once; an
      // adapter's description only shows that a remote may be there, so the entry stays
      // unclassified. Whatever is left, including devices whose node could not be found, is judged
      // by its vendor and product IDs.
      if (!bluetooth_name.empty() && IsWiimoteName(bluetooth_name))
        entries.push_back({path, false, true});
      else if (!bluetooth_name.empty() && IsBalanceBoardName(bluetooth_name))
        entries.push_back({path, true, true});
      else if (bluetooth_name.empty() &&
               (description == "Mayflash Wiimote PC Adapter" || IsValidDeviceName(description)))
        entries.push_back({path, false, false});
      else if (HasRemoteAttributes(path))
        entries.push_back({path, false, false});
    }
    m_entries = std::move(entries);
    LOG_INFO(IOS_WIIMOTE, "Found {} HID interface(s).", m_entries.size());
  }

  // Forgets remotes that were paired but are gone, and offers the HID service to the others.
  static void PrepareBluetoothRemotes()
  {
    // Only devices that are remembered but neither connected nor authenticated are removed. The
    // multiplier of 0 avoids an inquiry, as the records of Windows are enough for this.
    ForEachRadioDevice(0, [](HANDLE, BLUETOOTH_DEVICE_INFO& device) {
      if (!IsValidDeviceName(WStringToUTF8(device.szName)) || !device.fRemembered ||
          device.fConnected || device.fAuthenticated)
      {
        return;
      }
      LOG_NOTICE(IOS_WIIMOTE, "Removing Wiimote device.");
      if (const DWORD result = BluetoothRemoveDevice(&device.Address); result != ERROR_SUCCESS)
        LOG_ERROR(IOS_WIIMOTE, "BluetoothRemoveDevice failed: {}", result);
    });
    // Runs after the removal and with an inquiry, so that remotes in discoverable mode are found
    // as well, even one whose record was just deleted.
    ForEachRadioDevice(3, [](HANDLE radio, BLUETOOTH_DEVICE_INFO& device) {
      const std::string name = WStringToUTF8(device.szName);
      if (!IsValidDeviceName(name) || device.fConnected)
        return;
      LOG_INFO(IOS_WIIMOTE, "Found Bluetooth device with name: {}", name);
      LOG_INFO(IOS_WIIMOTE, "Enabling HID service on Wiimote");
      GUID service = HID_SERVICE_CLASS;
      if (const DWORD result = BluetoothSetServiceState(radio, &device, &service, SERVICE_ENABLE);
          result != ERROR_SUCCESS)
      {
        LOG_ERROR(IOS_WIIMOTE, "BluetoothSetServiceState failed: {}", result);
      }
    });
  }

  std::vector<Entry> m_entries;
  // Starts set so that the first scan makes a listing without waiting for a notification.
  std::atomic<bool> m_devices_changed = true;
  DeviceChangeNotification m_notification;
};
}  // namespace

void AddHostScanners(std::vector<std::unique_ptr<WiimoteScannerBackend>>* backends)
{
  backends->push_back(std::make_unique<WiimoteScannerWindows>());
}
}  // namespace WiimoteReal

/*
 * Connects the emulated Ethernet adapter to a TAP driver on Windows and passes whole frames both
 * ways with overlapped I/O. Activate finds candidate GUIDs in the registry, opens the first device
 * it can, checks the driver version, marks the medium connected and starts the reader. From then
 * on the reader thread fills the adapter's receive buffer while SendFrame writes from its caller's
 * thread. Each direction has its own OVERLAPPED and event in Device, because both may be pending
 * on the one handle. Deactivate cancels the I/O and joins the reader before it closes the handles
 * the reader uses.
 */
#include "Core/HW/EXI/BBA/TAP.h"

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"

namespace ExpansionInterface
{
namespace
{
constexpr wchar_t NETWORK_CONNECTIONS_KEY[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
constexpr wchar_t ADAPTER_CLASS_KEY[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
constexpr std::wstring_view TAP_COMPONENT_ID = L"tap0901";
constexpr DWORD TAP_IOCTL_GET_VERSION = 0x22'0008;
constexpr DWORD TAP_IOCTL_SET_MEDIA_STATUS = 0x22'0018;
constexpr ULONG MINIMUM_MAJOR_VERSION = 9;
constexpr ULONG MINIMUM_MINOR_VERSION = 0;
constexpr DWORD READ_SIZE = 2048;

// Owns one registry key handle, opened for reading. Copying is deleted because two owners would
// close the same handle twice. A failed open leaves the key null, so callers test IsOpen before
// they query.
class RegistryKey
{
public:
  RegistryKey(HKEY parent, const std::wstring& path)
  {
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS)
      m_key = nullptr;
  }
  ~RegistryKey()
  {
    if (m_key)
      RegCloseKey(m_key);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool IsOpen() const { return m_key != nullptr; }

  std::optional<std::wstring> SubkeyName(DWORD index) const
  {
    wchar_t name[256];
    // The length goes in as the capacity in characters and comes back as the name's length without
    // its terminator. Key names have at most 255 characters, so 256 is enough.
    DWORD length = DWORD(std::size(name));
    if (RegEnumKeyExW(m_key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
    {
      return std::nullopt;
    }
    return std::wstring(name, length);
  }

  std::optional<std::wstring> StringValue(const wchar_t* name) const
  {
    wchar_t value[256];
    // Here the size counts bytes, unlike the character count in SubkeyName. A value over 512 bytes
    // makes the query fail and gives nullopt, as does any type but REG_SZ.
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
    {
      return std::nullopt;
    }
    // Registry strings may be stored without a terminator, so the search for one stops at the
    // bytes returned. For tap0901 with its terminator, size is 16, the limit is 8 characters and
    // the result is 7 long.
    return std::wstring(value, wcsnlen(value, size / sizeof(wchar_t)));
  }

  DWORD SubkeyCount() const
  {
    DWORD count = 0;
    RegQueryInfoKeyW(m_key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    return count;
  }

private:
  HKEY m_key = nullptr;
};

// The component ID ends with the first occurrence of tap0901, so a bus prefix may stand before it.
bool IsTAPComponent(std::wstring_view component_id)
{
  // In root\tap0901 the ID is found at 5, and 5 + 7 equals the length of 12, so it matches. In
  // tap0901x, 0 + 7 falls short of 8.
  const std::size_t found = component_id.find(TAP_COMPONENT_ID);
  return found != std::wstring_view::npos && found + TAP_COMPONENT_ID.size() == component_id.size();
}

// Walks the adapter class subkeys for one whose NetCfgInstanceId is this GUID and whose component
// is a TAP. The loop needs no count, since SubkeyName gives nullopt past the last index.
bool IsTAPAdapter(const std::wstring& guid)
{
  const RegistryKey adapters(HKEY_LOCAL_MACHINE, ADAPTER_CLASS_KEY);
  if (!adapters.IsOpen())
    return false;
  for (DWORD index = 0;; ++index)
  {
    const std::optional<std::wstring> name = adapters.SubkeyName(index);
    if (!name)
      return false;
    const RegistryKey adapter(HKEY_LOCAL_MACHINE, std::wstring(ADAPTER_CLASS_KEY) + L"\\" + *name);
    if (!adapter.IsOpen())
      return false;
    const std::optional<std::wstring> component = adapter.StringValue(L"ComponentId");
    const std::optional<std::wstring> instance = adapter.StringValue(L"NetCfgInstanceId");
    if (component && instance && IsTAPComponent(*component) && *instance == guid)
      return true;
  }
}

std::vector<std::wstring> FindTAPGUIDs()
{
  std::vector<std::wstring> guids;
  const RegistryKey connections(HKEY_LOCAL_MACHINE, NETWORK_CONNECTIONS_KEY);
  if (!connections.IsOpen())
    return guids;
  const DWORD count = connections.SubkeyCount();
  for (DWORD index = 0; index < count; ++index)
  {
    const std::optional<std::wstring> guid = connections.SubkeyName(index);
    if (!guid)
      continue;
    const RegistryKey connection(HKEY_LOCAL_MACHINE, std::wstring(NETWORK_CONNECTIONS_KEY) + L"\\" +
                                                         *guid + L"\\Connection");
    // Only the presence of a Name value matters, not its text. IsTAPAdapter comes last because it
    // walks the class key afresh for each GUID.
    if (connection.IsOpen() && connection.StringValue(L"Name") && IsTAPAdapter(*guid))
      guids.push_back(*guid);
  }
  return guids;
}
}  // namespace

struct CEXIETHERNET::TAPNetworkInterface::Device
{
  HANDLE handle = INVALID_HANDLE_VALUE;
  OVERLAPPED read_overlapped{};
  OVERLAPPED write_overlapped{};
  std::vector<u8> write_buffer;
  bool write_pending = false;
};

CEXIETHERNET::TAPNetworkInterface::TAPNetworkInterface(CEXIETHERNET* adapter)
    : NetworkInterface(adapter), m_device(std::make_unique<Device>())
{
}

CEXIETHERNET::TAPNetworkInterface::~TAPNetworkInterface()
{
  Deactivate();
}

bool CEXIETHERNET::TAPNetworkInterface::IsActive()
{
  return m_device->handle != INVALID_HANDLE_VALUE;
}

// A handle that was opened is closed again on every way that ends without a reader.
bool CEXIETHERNET::TAPNetworkInterface::Activate()
{
  if (IsActive())
    return true;

  const std::vector<std::wstring> guids = FindTAPGUIDs();
  if (guids.empty())
  {
    LOG_ERROR(SP1, "Failed to find a TAP GUID");
    return false;
  }

  HANDLE handle = INVALID_HANDLE_VALUE;
  for (const std::wstring& guid : guids)
  {
    const std::wstring path = L"\\\\.\\Global\\" + guid + L".tap";
    // Share mode 0 asks for exclusive use. A device that does not open is only logged, and the
    // next GUID is tried. FILE_FLAG_OVERLAPPED lets a read stay pending while frames are written
    // through the same handle.
    handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
    {
      LOG_INFO(SP1, "OPENED {}", WStringToUTF8(guid));
      break;
    }
    LOG_INFO(SP1, "Failed to open TAP at {}", WStringToUTF8(path));
  }
  if (handle == INVALID_HANDLE_VALUE)
  {
    ALERT_WARNING("Failed to open any TAP");
    return false;
  }

  const auto fail = [&] {
    CloseHandle(handle);
    return false;
  };

  ULONG version[3] = {};
  DWORD length = 0;
  const bool got_version = DeviceIoControl(handle, TAP_IOCTL_GET_VERSION, version, sizeof(version),
                                           version, sizeof(version), &length, nullptr);
  if (got_version)
  {
    LOG_INFO(SP1, "TAP-Win32 Driver Version {}.{} {}", version[0], version[1],
             version[2] ? "(DEBUG)" : "");
  }
  if (!got_version || version[0] < MINIMUM_MAJOR_VERSION)
  {
    ALERT_WARNING("ERROR: This version of Corvane requires a TAP-Win32 driver that is at least "
                  "version {0}.{1} -- If you recently upgraded your Corvane distribution, a reboot "
                  "is probably required at this point to get Windows to see the new driver.",
                  MINIMUM_MAJOR_VERSION, MINIMUM_MINOR_VERSION);
    return fail();
  }

  ULONG connected = TRUE;
  if (!DeviceIoControl(handle, TAP_IOCTL_SET_MEDIA_STATUS, &connected, sizeof(connected),
                       &connected, sizeof(connected), &length, nullptr))
  {
    LOG_ERROR(SP1, "WARNING: The TAP-Win32 driver rejected a"
                   "TAP_IOCTL_SET_MEDIA_STATUS DeviceIoControl call.");
    return fail();
  }

  m_device->read_overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_device->write_overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_device->read_overlapped.hEvent || !m_device->write_overlapped.hEvent)
  {
    if (m_device->read_overlapped.hEvent)
      CloseHandle(m_device->read_overlapped.hEvent);
    if (m_device->write_overlapped.hEvent)
      CloseHandle(m_device->write_overlapped.hEvent);
    m_device->read_overlapped = {};
    m_device->write_overlapped = {};
    return fail();
  }
  m_device->write_buffer.reserve(TRANSMIT_BUFFER_SIZE);
  // Set only now, because IsActive tests this handle: an active device therefore has both events,
  // which Deactivate closes without checking. The reader uses the handle too, so its thread starts
  // afterwards.
  m_device->handle = handle;
  return StartReadThread();
}

void CEXIETHERNET::TAPNetworkInterface::Deactivate()
{
  if (!IsActive())
    return;
  m_read_enabled = false;
  m_read_shutdown = true;
  // CancelIo reaches only I/O issued by the calling thread; CancelIoEx with a null OVERLAPPED also
  // reaches the reader's pending read. The shutdown flag is set before, so a reader woken by
  // ERROR_OPERATION_ABORTED finds it and leaves its loop.
  CancelIo(m_device->handle);
  CancelIoEx(m_device->handle, nullptr);
  if (m_read_thread.joinable())
    m_read_thread.join();
  CloseHandle(m_device->read_overlapped.hEvent);
  CloseHandle(m_device->write_overlapped.hEvent);
  CloseHandle(m_device->handle);
  m_device->handle = INVALID_HANDLE_VALUE;
  m_device->read_overlapped = {};
  m_device->write_overlapped = {};
}

bool CEXIETHERNET::TAPNetworkInterface::StartReadThread()
{
  m_read_thread = std::thread(&TAPNetworkInterface::ReadThreadHandler, this);
  return true;
}

// Runs on the reader thread. While receiving is disabled the frame is dropped, and the next read
// reuses the receive buffer.
void CEXIETHERNET::TAPNetworkInterface::DeliverFrame(u32 size)
{
  if (!m_read_enabled)
    return;
  m_adapter->SetReceiveLength(size);
  m_adapter->ReceiveFrame();
}

void CEXIETHERNET::TAPNetworkInterface::ReadThreadHandler()
{
  while (!m_read_shutdown)
  {
    DWORD transferred = 0;
    if (ReadFile(m_device->handle, m_adapter->GetReceiveBuffer().data(), READ_SIZE, &transferred,
                 &m_device->read_overlapped))
    {
      ResetEvent(m_device->read_overlapped.hEvent);
    }
    else if (GetLastError() == ERROR_IO_PENDING)
    {
      // The last argument makes the call wait for the read to end, so an idle reader sleeps here
      // instead of polling.
      if (!GetOverlappedResult(m_device->handle, &m_device->read_overlapped, &transferred, TRUE))
      {
        const DWORD error = GetLastError();
        if (error != ERROR_OPERATION_ABORTED)
          LOG_ERROR(SP1, "GetOverlappedResult failed (err={:#x})", error);
        continue;
      }
    }
    else
    {
      LOG_ERROR(SP1, "ReadFile failed (err={:#x})", GetLastError());
      continue;
    }
    DeliverFrame(u32(transferred));
  }
}

// A write that is still pending counts as sent.
bool CEXIETHERNET::TAPNetworkInterface::SendFrame(const u8* frame, u32 size)
{
  if (!IsActive())
  {
    LOG_ERROR(SP1, "WriteFile failed (err={:#x})", ERROR_INVALID_HANDLE);
    return false;
  }
  // The previous write may still be using write_buffer and write_overlapped, so it is waited for
  // before either is reused. This keeps at most one write outstanding.
  if (m_device->write_pending)
  {
    DWORD transferred = 0;
    if (!GetOverlappedResult(m_device->handle, &m_device->write_overlapped, &transferred, TRUE))
      LOG_ERROR(SP1, "GetOverlappedResult failed (err={:#x})", GetLastError());
  }

  // The system may read the data after this function has returned, so it gets a copy that outlives
  // the caller's frame.
  m_device->write_buffer.assign(frame, frame + size);
  m_device->write_pending = true;
  DWORD written = 0;
  if (WriteFile(m_device->handle, m_device->write_buffer.data(), size, &written,
                &m_device->write_overlapped))
  {
    ResetEvent(m_device->write_overlapped.hEvent);
  }
  else if (GetLastError() != ERROR_IO_PENDING)
  {
    LOG_ERROR(SP1, "WriteFile failed (err={:#x})", GetLastError());
    ResetEvent(m_device->write_overlapped.hEvent);
    m_device->write_pending = false;
    return false;
  }
  m_adapter->CompleteTransmit();
  return true;
}
}  // namespace ExpansionInterface

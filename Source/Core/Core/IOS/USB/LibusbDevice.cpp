/*
 * Passes the guest's USB transfers to a real device through libusb and shows the guest that
 * device's descriptors. Attach opens the device and claims its interfaces, and transfers are
 * refused until it has succeeded. A transfer's data is copied into a host buffer, and Submit
 * records message and buffer under the endpoint; libusb's callback then leads to Finish, which
 * writes the result back and completes the guest's request. The endpoint map, each record in it
 * and the in-flight count have separate locks, because submission and completion can run on
 * different threads.
 */
#include "Core/IOS/USB/LibusbDevice.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Core/Config/WiiSettings.h"
#include "Core/IOS/IOS.h"

namespace IOS::HLE::USB
{
namespace
{
constexpr s32 USB_ESTALL = -7004;
constexpr s32 USB_EIO = -5;

constexpr u16 PLAYSTATION_INSTRUMENTS_VENDOR = 0x12BA;
constexpr u16 WII_INSTRUMENTS_VENDOR = 0x1BAD;

// Maps an instrument's real product id to the one shown to the guest: 12BA:0200 appears as
// 1BAD:3010. Where sends_mode_report is set, SendModeReport follows the guest's eight-byte HID
// reports.
struct Disguise
{
  u16 real_pid;
  u16 reported_pid;
  bool sends_mode_report;
};
constexpr std::array DISGUISES = {
    Disguise{0x0200, 0x3010, false}, Disguise{0x0210, 0x3110, false},
    Disguise{0x0218, 0x3138, false}, Disguise{0x2330, 0x3330, true},
    Disguise{0x2338, 0x3338, true},  Disguise{0x2430, 0x3430, true},
    Disguise{0x2438, 0x3438, true},  Disguise{0x2530, 0x3530, true},
    Disguise{0x2538, 0x3538, true},
};

// A setup packet and its data, which put these instruments into the mode that the Wii's expect.
constexpr std::array<u8, 48> MODE_REPORT = {
    0x21, 0x09, 0x00, 0x03, 0x00, 0x00, 0x28, 0x00, 0xE9, 0x00, 0x89, 0x1B, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
    0x00, 0x00, 0x89, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE9, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

constexpr u8 REQUEST_TYPE_SET_INTERFACE = 0x01;
constexpr u8 REQUEST_TYPE_SET_CONFIGURATION = 0x00;
constexpr u8 REQUEST_TYPE_CLASS_TO_INTERFACE = 0x21;
constexpr u8 HID_SET_REPORT = 0x09;

const char* TransferTypeName(u8 type)
{
  // Indexed by the USB transfer type, 0 to 3, so the order is fixed.
  constexpr std::array<const char*, 4> NAMES = {"Control", "Isochronous", "Bulk", "Interrupt"};
  return type < NAMES.size() ? NAMES[type] : "Unknown";
}

// Nine bytes are the packed part of an interface descriptor. libusb's structure continues with
// host pointers, which must not reach the guest; anything the target has beyond nine bytes stays
// 0.
template <typename Descriptor>
Descriptor CopyDescriptor(const void* source)
{
  Descriptor descriptor{};
  std::memcpy(&descriptor, source, std::min(sizeof(Descriptor), size_t(9)));
  return descriptor;
}

// In the buffer the data follows the eight-byte setup packet, and actual_length counts the data
// alone. The result, however, is the requested length with the setup packet included: a request
// for 18 bytes yields 26 even if the device sent fewer.
s32 ControlResult(const TransferCommand& message, const libusb_transfer& transfer)
{
  message.FillBuffer(transfer.buffer + LIBUSB_CONTROL_SETUP_SIZE, u32(transfer.actual_length));
  return transfer.length;
}

// Bulk and interrupt transfers yield the number of bytes moved. Isochronous ones have a length for
// each packet and yield 0; their whole buffer is copied, since a short packet leaves a gap before
// the next one.
s32 DataResult(const TransferCommand& message, const libusb_transfer& transfer)
{
  if (transfer.type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS)
  {
    // The cast holds because isochronous transfers are created only in the IsoMessage overload of
    // SubmitTransfer.
    const auto& iso = static_cast<const IsoMessage&>(message);
    iso.FillBuffer(transfer.buffer, iso.length);
    for (int i = 0; i < transfer.num_iso_packets; ++i)
      iso.SetPacketResult(size_t(i), u16(transfer.iso_packet_desc[i].actual_length));
    return 0;
  }
  message.FillBuffer(transfer.buffer, u32(transfer.actual_length));
  return transfer.actual_length;
}
}  // namespace

LibusbDevice::LibusbDevice(EmulationKernel& ios,
                           std::shared_ptr<LibusbUtils::ContextHandle> context,
                           libusb_device* device, const libusb_device_descriptor& descriptor)
    : m_ios(ios), m_context(std::move(context)), m_descriptor(descriptor),
      m_real_vid(descriptor.idVendor), m_real_pid(descriptor.idProduct),
      m_reported_vid(descriptor.idVendor), m_reported_pid(descriptor.idProduct),
      m_device(LibusbUtils::GetLibrary().RefDevice(device))
{
  LibusbUtils::Library& library = LibusbUtils::GetLibrary();
  // For example, 12BA:0200 on bus 1 at address 4 becomes 0x12BA02000104. The real ids are used, so
  // a disguise does not alter the id.
  m_id = u64(m_real_vid) << 32 | u64(m_real_pid) << 16 | u64(library.GetBusNumber(device)) << 8 |
         library.GetDeviceAddress(device);

  for (u8 index = 0; index < descriptor.bNumConfigurations; ++index)
  {
    auto [result, config] = LibusbUtils::MakeConfigDescriptor(device, index);
    if (result != LIBUSB_SUCCESS)
    {
      LOG_WARNING(IOS_USB, "Failed to make config descriptor {} for {:04x}:{:04x}: {}", index,
                  m_real_vid, m_real_pid, LibusbUtils::FormatError(result));
    }
    // Added even after a failure, so that positions in the list stay equal to configuration
    // indexes. Readers therefore test each entry for null.
    m_config_descriptors.push_back(std::move(config));
  }

  if (Config::USBPassthrough::DisguisePlayStationAsWii.Get() &&
      m_real_vid == PLAYSTATION_INSTRUMENTS_VENDOR)
  {
    // A product that is not in the table keeps its real vendor and product ids.
    const auto disguise = std::ranges::find(DISGUISES, m_real_pid, &Disguise::real_pid);
    if (disguise != DISGUISES.end())
    {
      m_reported_vid = WII_INSTRUMENTS_VENDOR;
      m_reported_pid = disguise->reported_pid;
      m_sends_mode_report = disguise->sends_mode_report;
    }
  }
}

// No callback may reach a device that is gone, so the transfers still in flight are cancelled and
// waited for.
LibusbDevice::~LibusbDevice()
{
  {
    // This lock must be released before the wait below: Finish takes it in GetEndpoint, so holding
    // it would keep the count from ever reaching 0.
    std::lock_guard lock(m_endpoints_mutex);
    for (auto& [key, endpoint] : m_endpoints)
      CancelAll(*endpoint);
  }
  {
    std::unique_lock lock(m_in_flight_mutex);
    m_in_flight_done.wait(lock, [this] { return m_in_flight == 0; });
  }
  if (m_handle)
  {
    // Interfaces can be released only through an open handle, so this comes before Close. The
    // reference taken in the constructor is dropped last.
    ReleaseAllInterfaces();
    LibusbUtils::GetLibrary().Close(m_handle);
  }
  LibusbUtils::GetLibrary().UnrefDevice(m_device);
}

DeviceDescriptor LibusbDevice::GetDeviceDescriptor() const
{
  DeviceDescriptor descriptor;
  static_assert(sizeof(descriptor) == sizeof(m_descriptor));
  // A plain copy works because both structures follow the USB layout; the assertion catches a
  // difference in size. Only the ids are then replaced by the reported ones.
  std::memcpy(&descriptor, &m_descriptor, sizeof(descriptor));
  descriptor.idVendor = m_reported_vid;
  descriptor.idProduct = m_reported_pid;
  return descriptor;
}

std::vector<ConfigDescriptor> LibusbDevice::GetConfigurations() const
{
  std::vector<ConfigDescriptor> configs;
  for (const LibusbUtils::ConfigDescriptor& config : m_config_descriptors)
  {
    if (!config)
    {
      LOG_ERROR(IOS_USB, "Ignoring invalid config descriptor for {:04x}:{:04x}", m_real_vid,
                m_real_pid);
      continue;
    }
    ConfigDescriptor descriptor{};
    // The leading fields of libusb's structure follow the USB layout. The last byte of the guest's
    // type is not copied and stays 0.
    std::memcpy(&descriptor, config.get(), sizeof(descriptor) - 1);
    configs.push_back(descriptor);
  }
  return configs;
}

// Here config is a position in the list, not a configuration value. The result is flat: interfaces
// with one and three alternate settings give four entries, those of interface 0 first.
std::vector<InterfaceDescriptor> LibusbDevice::GetInterfaces(u8 config) const
{
  if (config >= m_config_descriptors.size() || !m_config_descriptors[config])
  {
    LOG_ERROR(IOS_USB, "Invalid config descriptor {} for {:04x}:{:04x}", config, m_real_vid,
              m_real_pid);
    return {};
  }
  std::vector<InterfaceDescriptor> interfaces;
  const libusb_config_descriptor& descriptor = *m_config_descriptors[config];
  for (u8 i = 0; i < descriptor.bNumInterfaces; ++i)
  {
    const libusb_interface& interface = descriptor.interface[i];
    for (int alt = 0; alt < interface.num_altsetting; ++alt)
      interfaces.push_back(CopyDescriptor<InterfaceDescriptor>(&interface.altsetting[alt]));
  }
  return interfaces;
}

std::vector<EndpointDescriptor> LibusbDevice::GetEndpoints(u8 config, u8 interface_number,
                                                           u8 alt_setting) const
{
  if (config >= m_config_descriptors.size() || !m_config_descriptors[config])
  {
    LOG_ERROR(IOS_USB, "Invalid config descriptor {} for {:04x}:{:04x}", config, m_real_vid,
              m_real_pid);
    return {};
  }
  const libusb_config_descriptor& descriptor = *m_config_descriptors[config];
  // The plain test after the assertion still turns a bad number away where the assertion does not
  // stop the program, before the array is indexed.
  ASSERT_MSG(IOS_USB, interface_number < m_config_descriptors[config]->bNumInterfaces, "");
  if (interface_number >= descriptor.bNumInterfaces)
    return {};
  const libusb_interface& interface = descriptor.interface[interface_number];
  ASSERT_MSG(IOS_USB, alt_setting < interface.num_altsetting, "");
  if (alt_setting >= interface.num_altsetting)
    return {};
  std::vector<EndpointDescriptor> endpoints;
  const libusb_interface_descriptor& setting = interface.altsetting[alt_setting];
  for (u8 i = 0; i < setting.bNumEndpoints; ++i)
  {
    // The host record's eighth byte, its refresh rate, takes the place of the trailing byte.
    EndpointDescriptor endpoint{};
    static_assert(offsetof(libusb_endpoint_descriptor, bRefresh) == sizeof(endpoint) - 1);
    std::memcpy(&endpoint, &setting.endpoint[i], sizeof(endpoint));
    endpoints.push_back(endpoint);
  }
  return endpoints;
}

std::string LibusbDevice::GetErrorName(int error_code) const
{
  return libusb_error_name(error_code);
}

// May be called repeatedly. If claiming fails, the handle stays open and a later call goes
// straight on to claiming.
bool LibusbDevice::Attach()
{
  if (m_attached)
    return true;
  if (!m_handle)
  {
    LOG_NOTICE(IOS_USB, "[{:04x}:{:04x}] Opening device", m_real_vid, m_real_pid);
    const int result = LibusbUtils::GetLibrary().Open(m_device, &m_handle);
    if (result != LIBUSB_SUCCESS)
    {
      LOG_ERROR(IOS_USB, "[{:04x}:{:04x}] Failed to open: {}", m_real_vid, m_real_pid,
                LibusbUtils::FormatError(result));
      m_handle = nullptr;
      return false;
    }
  }
  // No configuration has the value -1, so without a usable first descriptor the claim fails with
  // LIBUSB_ERROR_NOT_FOUND.
  const int first_config = !m_config_descriptors.empty() && m_config_descriptors[0]
                               ? m_config_descriptors[0]->bConfigurationValue
                               : -1;
  if (ClaimAllInterfaces(first_config) < 0)
    return false;
  m_attached = true;
  return true;
}

bool LibusbDevice::AttachWithInterface(u8 interface)
{
  if (!Attach())
    return false;
  return interface == m_active_interface || SelectInterface(interface) == 0;
}

// Only requests the cancellation; Finish still completes each message, with USB_EIO if it was
// cancelled. Control transfers are kept under endpoint 0. An endpoint that never had a transfer
// gives IPC_ENOENT, while one whose transfers are all done gives success, because its record
// remains.
int LibusbDevice::CancelTransfer(u8 endpoint)
{
  LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] Cancelling transfers (endpoint {:#x})", m_real_vid,
           m_real_pid, m_active_interface, endpoint);
  std::lock_guard lock(m_endpoints_mutex);
  const auto found = m_endpoints.find(endpoint);
  if (found == m_endpoints.end())
    return IPC_ENOENT;
  CancelAll(*found->second);
  return IPC_SUCCESS;
}

int LibusbDevice::SelectInterface(u8 interface)
{
  LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] Changing interface to {}", m_real_vid, m_real_pid,
           m_active_interface, interface);
  // Recording the number is enough, since the interfaces are claimed together. SetAltSetting later
  // applies to this one.
  m_active_interface = interface;
  return 0;
}

int LibusbDevice::CountAltSettings(u8 interface)
{
  // Only the first configuration is consulted, and a missing descriptor or interface counts as 0
  // settings.
  if (m_config_descriptors.empty() || !m_config_descriptors[0] ||
      interface >= m_config_descriptors[0]->bNumInterfaces)
  {
    return 0;
  }
  return m_config_descriptors[0]->interface[interface].num_altsetting;
}

// Works on m_active_interface, so the interface has to be selected first.
int LibusbDevice::SetAltSetting(u8 alt_setting)
{
  if (!m_attached)
    return USB_EIO;
  LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] Setting alt setting {}", m_real_vid, m_real_pid,
           m_active_interface, alt_setting);
  return LibusbUtils::GetLibrary().SetInterfaceAltSetting(m_handle, m_active_interface,
                                                          alt_setting);
}

// The guest and the device speak of configurations by their values; the list is indexed from 0.
const libusb_config_descriptor* LibusbDevice::FindConfigByValue(int value) const
{
  for (const LibusbUtils::ConfigDescriptor& config : m_config_descriptors)
  {
    if (config && config->bConfigurationValue == value)
      return config.get();
  }
  return nullptr;
}

// Needs an open handle. Stops at the first interface that fails and returns that error; a
// configuration without a descriptor gives LIBUSB_ERROR_NOT_FOUND.
int LibusbDevice::ClaimAllInterfaces(int config_value)
{
  // An unconfigured device has no interfaces to claim.
  if (config_value == 0)
    return LIBUSB_SUCCESS;
  const libusb_config_descriptor* config = FindConfigByValue(config_value);
  int result = LIBUSB_ERROR_NOT_FOUND;
  if (config)
  {
    LibusbUtils::Library& library = LibusbUtils::GetLibrary();
    for (int i = 0; i < config->bNumInterfaces; ++i)
    {
      result = library.DetachKernelDriver(m_handle, i);
      // These two errors are no obstacle: either no kernel driver was bound to the interface, or
      // the platform cannot detach drivers.
      if (result < 0 && result != LIBUSB_ERROR_NOT_FOUND && result != LIBUSB_ERROR_NOT_SUPPORTED)
      {
        LOG_ERROR(IOS_USB, "[{:04x}:{:04x}] Failed to detach kernel driver: {}", m_real_vid,
                  m_real_pid, LibusbUtils::FormatError(result));
        break;
      }
      result = library.ClaimInterface(m_handle, i);
      if (result < 0)
        break;
    }
  }
  if (result < 0)
  {
    LOG_ERROR(IOS_USB, "[{:04x}:{:04x}] Failed to claim all interfaces (configuration {})",
              m_real_vid, m_real_pid, config_value);
  }
  return result;
}

int LibusbDevice::ReleaseAllInterfaces()
{
  LibusbUtils::Library& library = LibusbUtils::GetLibrary();
  int config_value = 0;
  // Asks the device which configuration is active, since the guest may have changed it after
  // Attach.
  int result = library.GetConfiguration(m_handle, &config_value);
  if (result < 0)
    return result;
  if (config_value == 0)
    return LIBUSB_SUCCESS;
  const libusb_config_descriptor* config = FindConfigByValue(config_value);
  result = LIBUSB_ERROR_NOT_FOUND;
  if (config)
  {
    for (int i = 0; i < config->bNumInterfaces; ++i)
    {
      result = library.ReleaseInterface(m_handle, i);
      if (result < 0)
        break;
    }
  }
  // A device that has been unplugged is an ordinary reason for failing here and is not logged.
  if (result < 0 && result != LIBUSB_ERROR_NOT_FOUND && result != LIBUSB_ERROR_NO_DEVICE)
  {
    LOG_ERROR(IOS_USB, "[{:04x}:{:04x}] Failed to release all interfaces (configuration {})",
              m_real_vid, m_real_pid, config_value);
  }
  return result;
}

// Creates the record on first use. The reference stays valid after the lock is gone, because the
// map holds pointers and no record is erased while the device lives.
LibusbDevice::EndpointTransfers& LibusbDevice::GetEndpoint(u8 endpoint)
{
  std::lock_guard lock(m_endpoints_mutex);
  std::unique_ptr<EndpointTransfers>& record = m_endpoints[endpoint];
  if (!record)
    record = std::make_unique<EndpointTransfers>();
  return *record;
}

// Takes over the transfer, and with in_flight the message and buffer that libusb works on. On
// failure all of them are released here, and the negative result leaves it to the caller to answer
// the guest.
int LibusbDevice::Submit(libusb_transfer* transfer, u8 endpoint, InFlight in_flight)
{
  // libusb frees the transfer itself once the callback has returned; a timeout of 0 means it waits
  // without limit.
  transfer->flags |= LIBUSB_TRANSFER_FREE_TRANSFER;
  transfer->timeout = 0;
  transfer->user_data = this;
  EndpointTransfers& record = GetEndpoint(endpoint);
  {
    // Counting and recording both come before the submission, because the callback may run on
    // another thread before SubmitTransfer returns. Finish would then find no entry, and the
    // destructor could miss the transfer.
    std::lock_guard lock(m_in_flight_mutex);
    ++m_in_flight;
  }
  {
    std::lock_guard lock(record.mutex);
    record.transfers.emplace(transfer, std::move(in_flight));
  }
  const int result = LibusbUtils::GetLibrary().SubmitTransfer(transfer);
  if (result < 0)
  {
    {
      std::lock_guard lock(record.mutex);
      record.transfers.erase(transfer);
    }
    // No callback follows a failed submission, so the automatic freeing never happens and the
    // count has to be taken back here.
    LibusbUtils::GetLibrary().FreeTransfer(transfer);
    std::lock_guard lock(m_in_flight_mutex);
    --m_in_flight;
  }
  return result;
}

int LibusbDevice::SubmitTransfer(std::unique_ptr<CtrlMessage> message)
{
  if (!m_attached)
    return USB_EIO;
  // Changes of interface and configuration go through libusb's own functions instead of as raw
  // packets, so that libusb and the host system know about them.
  if (message->request_type == REQUEST_TYPE_SET_INTERFACE &&
      message->request == REQUEST_SET_INTERFACE)
  {
    return SetInterfaceRequest(std::move(message));
  }
  if (message->request_type == REQUEST_TYPE_SET_CONFIGURATION &&
      message->request == REQUEST_SET_CONFIGURATION)
  {
    return SetConfigurationRequest(std::move(message));
  }

  // libusb expects setup packet and data in one buffer, so a request with 8 bytes of data needs
  // 16.
  const u32 size = LIBUSB_CONTROL_SETUP_SIZE + message->length;
  auto buffer = std::make_unique<u8[]>(size);
  libusb_fill_control_setup(buffer.get(), message->request_type, message->request, message->value,
                            message->index, message->length);
  if (message->length != 0)
  {
    const std::unique_ptr<u8[]> data = message->MakeBuffer(message->length);
    std::copy_n(data.get(), message->length, buffer.get() + LIBUSB_CONTROL_SETUP_SIZE);
  }
  // Worked out now because the message is moved away before the answer is needed.
  const bool mode_report = m_sends_mode_report &&
                           message->request_type == REQUEST_TYPE_CLASS_TO_INTERFACE &&
                           message->request == HID_SET_REPORT && message->length == 8;

  libusb_transfer* transfer = LibusbUtils::GetLibrary().AllocTransfer(0);
  libusb_fill_control_transfer(transfer, m_handle, buffer.get(), CtrlTransferCallback, this, 0);
  // Control transfers are filed under key 0, which CtrlTransferCallback uses as well. Moving the
  // buffer's owner does not move the bytes that libusb points to.
  const int result = Submit(transfer, 0, {std::move(message), std::move(buffer)});
  if (mode_report)
    SendModeReport();
  return result;
}

// Sent after the guest's own report and never reported to it.
void LibusbDevice::SendModeReport()
{
  LibusbUtils::Library& library = LibusbUtils::GetLibrary();
  // Allocated with malloc because LIBUSB_TRANSFER_FREE_BUFFER makes libusb release it with free.
  auto* buffer = static_cast<u8*>(std::malloc(MODE_REPORT.size()));
  std::ranges::copy(MODE_REPORT, buffer);
  libusb_transfer* transfer = library.AllocTransfer(0);
  // The transfer length comes from the setup packet in the buffer: 0x28 = 40 bytes of data plus 8
  // make the 48 of MODE_REPORT. There is no callback, so this transfer is neither recorded nor
  // counted.
  libusb_fill_control_transfer(transfer, m_handle, buffer, nullptr, nullptr, 0);
  transfer->flags = LIBUSB_TRANSFER_FREE_BUFFER | LIBUSB_TRANSFER_FREE_TRANSFER;
  // After a failed submission libusb frees nothing by itself; FreeTransfer releases the buffer
  // too, because of the flag.
  if (library.SubmitTransfer(transfer) < 0)
    library.FreeTransfer(transfer);
}

int LibusbDevice::SetInterfaceRequest(std::unique_ptr<CtrlMessage> message)
{
  LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] REQUEST_SET_INTERFACE index={:04x} value={:04x}",
           m_real_vid, m_real_pid, m_active_interface, message->index, message->value);
  // The request's index names the interface and its value the alternate setting. The interface is
  // switched first because SetAltSetting acts on the active one.
  const u8 interface = u8(message->index);
  if (interface != m_active_interface)
  {
    const int result = SelectInterface(interface);
    if (result < 0)
    {
      LOG_ERROR(IOS_USB, "[{:04x}:{:04x} {}] Failed to change interface to {}: {}", m_real_vid,
                m_real_pid, m_active_interface, interface, LibusbUtils::FormatError(result));
      return result;
    }
  }
  const int result = SetAltSetting(u8(message->value));
  // The guest is answered here only on success. On failure the error goes back to the caller, so
  // the request is not answered twice.
  if (result == 0)
    m_ios.ScheduleIPCReply(message->guest_request, message->length, 0);
  return result;
}

int LibusbDevice::SetConfigurationRequest(std::unique_ptr<CtrlMessage> message)
{
  LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] REQUEST_SET_CONFIGURATION index={:04x} value={:04x}",
           m_real_vid, m_real_pid, m_active_interface, message->index, message->value);
  // Has to come first: libusb refuses to change the configuration while interfaces are claimed.
  // Those of the new configuration are claimed afterwards, and only then is the guest answered.
  ReleaseAllInterfaces();
  int result = LibusbUtils::GetLibrary().SetConfiguration(m_handle, message->value);
  if (result != 0)
    return result;
  result = ClaimAllInterfaces(message->value);
  if (result < 0)
    return result;
  m_ios.ScheduleIPCReply(message->guest_request, message->length, 0);
  return 0;
}

int LibusbDevice::SubmitTransfer(std::unique_ptr<BulkMessage> message)
{
  if (!m_attached)
    return USB_EIO;
  auto buffer = message->MakeBuffer(message->length);
  libusb_transfer* transfer = LibusbUtils::GetLibrary().AllocTransfer(0);
  libusb_fill_bulk_transfer(transfer, m_handle, message->endpoint, buffer.get(),
                            int(message->length), TransferCallback, this, 0);
  // Read before the message is moved into the call to Submit.
  const u8 endpoint = message->endpoint;
  return Submit(transfer, endpoint, {std::move(message), std::move(buffer)});
}

int LibusbDevice::SubmitTransfer(std::unique_ptr<IntrMessage> message)
{
  if (!m_attached)
    return USB_EIO;
  // The host's buffer is separate from guest memory, which is written only when Finish runs.
  auto buffer = message->MakeBuffer(message->length);
  libusb_transfer* transfer = LibusbUtils::GetLibrary().AllocTransfer(0);
  libusb_fill_interrupt_transfer(transfer, m_handle, message->endpoint, buffer.get(),
                                 int(message->length), TransferCallback, this, 0);
  const u8 endpoint = message->endpoint;
  return Submit(transfer, endpoint, {std::move(message), std::move(buffer)});
}

int LibusbDevice::SubmitTransfer(std::unique_ptr<IsoMessage> message)
{
  if (!m_attached)
    return USB_EIO;
  auto buffer = message->MakeBuffer(message->length);
  // Isochronous transfers need room for one descriptor per packet, reserved at allocation; the
  // other kinds pass 0.
  libusb_transfer* transfer = LibusbUtils::GetLibrary().AllocTransfer(message->packet_count);
  libusb_fill_iso_transfer(transfer, m_handle, message->endpoint, buffer.get(),
                           int(message->length), message->packet_count, TransferCallback, this, 0);
  // Each packet keeps the size the guest gave it. The list must not be longer than packet_count,
  // for which the descriptors were allocated.
  for (size_t i = 0; i < message->sizes.size(); ++i)
    transfer->iso_packet_desc[i].length = message->sizes[i];
  const u8 endpoint = message->endpoint;
  return Submit(transfer, endpoint, {std::move(message), std::move(buffer)});
}

void LibusbDevice::CtrlTransferCallback(libusb_transfer* transfer)
{
  static_cast<LibusbDevice*>(transfer->user_data)->Finish(transfer, 0, ControlResult);
}

void LibusbDevice::TransferCallback(libusb_transfer* transfer)
{
  // The key is the full endpoint address with its direction bit, the same as in Submit, so 0x81
  // and 0x01 have separate records.
  static_cast<LibusbDevice*>(transfer->user_data)->Finish(transfer, transfer->endpoint, DataResult);
}

// Runs from libusb's callback. It takes the entry out of the record, turns the transfer's status
// into a result and completes the guest's message once.
void LibusbDevice::Finish(libusb_transfer* transfer, u8 endpoint_key, ResultFunction result)
{
  EndpointTransfers& record = GetEndpoint(endpoint_key);
  InFlight done;
  s32 value = USB_EIO;
  {
    std::lock_guard lock(record.mutex);
    const auto found = record.transfers.find(transfer);
    if (found == record.transfers.end())
    {
      LOG_ERROR(IOS_USB, "No such transfer");
      return;
    }
    switch (transfer->status)
    {
    case LIBUSB_TRANSFER_COMPLETED:
      // The entry still owns the buffer that the transfer points to, so the data has to be copied
      // out before the entry is released.
      value = result(*found->second.message, *transfer);
      break;
    case LIBUSB_TRANSFER_NO_DEVICE:
      value = IPC_ENOENT;
      break;
    default:
      // A stall is reported as -7004; other failures, cancellation among them, become -5.
      value = transfer->status == LIBUSB_TRANSFER_STALL ? USB_ESTALL : USB_EIO;
      LOG_ERROR(IOS_USB, "[{:04x}:{:04x} {}] {} transfer (endpoint {:#04x}) failed: {}", m_real_vid,
                m_real_pid, m_active_interface, TransferTypeName(transfer->type),
                transfer->endpoint, libusb_error_name(transfer->status));
      break;
    }
    // Moved out so that the message can be completed after the endpoint's lock is released.
    done = std::move(found->second);
    record.transfers.erase(found);
  }
  done.message->CompleteTransfer(value);
  // Message and buffer are released before the count drops, because at 0 the destructor may go on
  // and the device may be gone.
  done = {};
  std::lock_guard lock(m_in_flight_mutex);
  // Notified with the lock held, so the destructor cannot leave its wait and destroy the condition
  // variable during the call.
  if (--m_in_flight == 0)
    m_in_flight_done.notify_all();
}

// Cancelling in libusb is asynchronous: entries stay in the map until Finish removes them. The
// lock keeps Finish from changing the map, and libusb from freeing a listed transfer, during the
// loop.
void LibusbDevice::CancelAll(EndpointTransfers& endpoint)
{
  std::lock_guard lock(endpoint.mutex);
  if (endpoint.transfers.empty())
    return;
  LOG_INFO(IOS_USB, "Cancelling {} transfer(s)", endpoint.transfers.size());
  for (const auto& [transfer, in_flight] : endpoint.transfers)
    LibusbUtils::GetLibrary().CancelTransfer(transfer);
}
}  // namespace IOS::HLE::USB

/*
 * Carries the system's libusb calls and runs the thread that handles their events. Calls go
 * through the Library that GetLibrary returns, which forwards to libusb unless a ScopedLibrary has
 * put another in its place. A ContextHandle starts its event thread once libusb is initialized,
 * and on destruction stops and joins it before ending the context. The helpers at the end wrap
 * libusb's lists and descriptors so that they are freed through the same Library.
 */
#include "Core/USB/LibusbUtils.h"

#include <array>

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "Common/Threading/Thread.h"

namespace LibusbUtils
{
namespace
{
Library s_libusb;
// Atomic because event threads read it while other threads may call GetLibrary too.
std::atomic<Library*> s_library = &s_libusb;

// Long enough that a stopping context is not kept waiting; the event handler is interrupted
// anyway, so this only bounds a lost wake-up.
constexpr int EVENT_WAIT_MS = 1000;

// Sent in the high byte of the request's value, and expected back as the second byte of the reply.
constexpr u8 DESCRIPTOR_TYPE_STRING = 0x03;
// Applies to each of the two reads in GetStringDescriptor, so one lookup can block for about two
// seconds.
constexpr unsigned STRING_TIMEOUT_MS = 1000;
}  // namespace

Library::~Library() = default;

int Library::Init(libusb_context** context)
{
  return libusb_init(context);
}

void Library::Exit(libusb_context* context)
{
  libusb_exit(context);
}

int Library::SetOption(libusb_context* context, libusb_option option)
{
  // libusb_set_option is variadic. An option that expects a value would read an argument that is
  // not passed here.
  return libusb_set_option(context, option);
}

int Library::HasCapability(u32 capability)
{
  return libusb_has_capability(capability);
}

int Library::HandleEvents(libusb_context* context, int timeout_ms)
{
  // Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
  timeval timeout{.tv_sec = timeout_ms / 1000, .tv_usec = (timeout_ms % 1000) * 1000};
  return libusb_handle_events_timeout_completed(context, &timeout, nullptr);
}

void Library::InterruptEventHandler(libusb_context* context)
{
  libusb_interrupt_event_handler(context);
}

ssize_t Library::GetDeviceList(libusb_context* context, libusb_device*** list)
{
  return libusb_get_device_list(context, list);
}

void Library::FreeDeviceList(libusb_device** list, bool unref_devices)
{
  // With unref_devices set, each device loses the reference that the list held on it.
  libusb_free_device_list(list, unref_devices ? 1 : 0);
}

libusb_device* Library::RefDevice(libusb_device* device)
{
  return libusb_ref_device(device);
}

void Library::UnrefDevice(libusb_device* device)
{
  libusb_unref_device(device);
}

int Library::GetDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor)
{
  return libusb_get_device_descriptor(device, descriptor);
}

int Library::GetConfigDescriptor(libusb_device* device, u8 index,
                                 libusb_config_descriptor** descriptor)
{
  return libusb_get_config_descriptor(device, index, descriptor);
}

void Library::FreeConfigDescriptor(libusb_config_descriptor* descriptor)
{
  libusb_free_config_descriptor(descriptor);
}

u8 Library::GetBusNumber(libusb_device* device)
{
  return libusb_get_bus_number(device);
}

u8 Library::GetDeviceAddress(libusb_device* device)
{
  return libusb_get_device_address(device);
}

int Library::Open(libusb_device* device, libusb_device_handle** handle)
{
  return libusb_open(device, handle);
}

void Library::Close(libusb_device_handle* handle)
{
  libusb_close(handle);
}

int Library::KernelDriverActive(libusb_device_handle* handle, int interface)
{
  return libusb_kernel_driver_active(handle, interface);
}

int Library::DetachKernelDriver(libusb_device_handle* handle, int interface)
{
  return libusb_detach_kernel_driver(handle, interface);
}

int Library::AttachKernelDriver(libusb_device_handle* handle, int interface)
{
  return libusb_attach_kernel_driver(handle, interface);
}

int Library::SetAutoDetachKernelDriver(libusb_device_handle* handle, bool enable)
{
  return libusb_set_auto_detach_kernel_driver(handle, enable ? 1 : 0);
}

int Library::ClaimInterface(libusb_device_handle* handle, int interface)
{
  return libusb_claim_interface(handle, interface);
}

int Library::ReleaseInterface(libusb_device_handle* handle, int interface)
{
  return libusb_release_interface(handle, interface);
}

int Library::GetConfiguration(libusb_device_handle* handle, int* configuration)
{
  return libusb_get_configuration(handle, configuration);
}

int Library::SetConfiguration(libusb_device_handle* handle, int configuration)
{
  return libusb_set_configuration(handle, configuration);
}

int Library::SetInterfaceAltSetting(libusb_device_handle* handle, int interface, int alt_setting)
{
  return libusb_set_interface_alt_setting(handle, interface, alt_setting);
}

int Library::ResetDevice(libusb_device_handle* handle)
{
  return libusb_reset_device(handle);
}

int Library::ControlTransfer(libusb_device_handle* handle, u8 request_type, u8 request, u16 value,
                             u16 index, u8* data, u16 length, unsigned timeout_ms)
{
  return libusb_control_transfer(handle, request_type, request, value, index, data, length,
                                 timeout_ms);
}

int Library::InterruptTransfer(libusb_device_handle* handle, u8 endpoint, u8* data, int length,
                               int* transferred, unsigned timeout_ms)
{
  return libusb_interrupt_transfer(handle, endpoint, data, length, transferred, timeout_ms);
}

int Library::BulkTransfer(libusb_device_handle* handle, u8 endpoint, u8* data, int length,
                          int* transferred, unsigned timeout_ms)
{
  return libusb_bulk_transfer(handle, endpoint, data, length, transferred, timeout_ms);
}

libusb_transfer* Library::AllocTransfer(int iso_packets)
{
  return libusb_alloc_transfer(iso_packets);
}

void Library::FreeTransfer(libusb_transfer* transfer)
{
  libusb_free_transfer(transfer);
}

int Library::SubmitTransfer(libusb_transfer* transfer)
{
  return libusb_submit_transfer(transfer);
}

int Library::CancelTransfer(libusb_transfer* transfer)
{
  return libusb_cancel_transfer(transfer);
}

int Library::HotplugRegisterCallback(libusb_context* context, int events, int flags, int vendor_id,
                                     int product_id, int device_class,
                                     libusb_hotplug_callback_fn callback, void* user_data,
                                     libusb_hotplug_callback_handle* handle)
{
  return libusb_hotplug_register_callback(context, events, flags, vendor_id, product_id,
                                          device_class, callback, user_data, handle);
}

void Library::HotplugDeregisterCallback(libusb_context* context,
                                        libusb_hotplug_callback_handle handle)
{
  libusb_hotplug_deregister_callback(context, handle);
}

Library& GetLibrary()
{
  return *s_library.load(std::memory_order_acquire);
}

// The exchange yields the library in use until now, so nested scopes work if they end in reverse
// order. A context's event thread asks GetLibrary on every pass; a swap during its life would hand
// the context to a library that did not make it.
ScopedLibrary::ScopedLibrary(Library& library)
    : m_previous(s_library.exchange(&library, std::memory_order_acq_rel))
{
}

ScopedLibrary::~ScopedLibrary()
{
  s_library.store(m_previous, std::memory_order_release);
}

// A failed initialization throws nothing: the handle stays without context and thread, and IsValid
// tells the caller.
ContextHandle::ContextHandle()
{
  Library& library = GetLibrary();
  if (const int result = library.Init(&m_context); result != LIBUSB_SUCCESS)
  {
    LOG_ERROR(IOS_USB, "Failed to init libusb: {}", FormatError(result));
    m_context = nullptr;
    return;
  }
  // Only Windows has the UsbDk back end; elsewhere this is refused, and nothing changes.
  library.SetOption(m_context, LIBUSB_OPTION_USE_USBDK);

  // Set before the thread starts, because its loop tests the flag first and would otherwise end at
  // once.
  m_event_thread_running = true;
  // The thread uses this object's address, so the object has to stay in place until the join.
  m_event_thread = std::thread([this] { HandleEvents(); });
}

ContextHandle::~ContextHandle()
{
  // Without a context no thread was started, and joining a std::thread that runs nothing throws.
  if (!m_context)
    return;
  // Cleared before the interrupt, so that the woken loop sees it and ends. The other way round,
  // the loop could start another wait of up to EVENT_WAIT_MS.
  m_event_thread_running = false;
  GetLibrary().InterruptEventHandler(m_context);
  // The context may be ended only after this, as the thread still uses it. The last owner must not
  // let go of the handle on the event thread itself, since a thread cannot join itself.
  m_event_thread.join();
  GetLibrary().Exit(m_context);
}

void ContextHandle::HandleEvents()
{
  SetCurrentThreadName("libusb thread");
  while (m_event_thread_running)
    GetLibrary().HandleEvents(m_context, EVENT_WAIT_MS);
}

// The callback runs with a non-recursive mutex held, so it must not call this method on the same
// context again. Stopping early still counts as success.
int ContextHandle::GetDeviceList(const std::function<bool(libusb_device*)>& callback) const
{
  std::lock_guard lock(m_device_list_mutex);
  Library& library = GetLibrary();
  libusb_device** list = nullptr;
  const ssize_t count = library.GetDeviceList(m_context, &list);
  if (count < 0)
    return int(count);
  for (ssize_t i = 0; i < count; ++i)
  {
    // Leaves the loop and not the method, so the list is freed in this case too.
    if (!callback(list[i]))
      break;
  }
  // Drops the list's references, so a callback that wants to keep a device must take its own with
  // RefDevice.
  library.FreeDeviceList(list, true);
  return LIBUSB_SUCCESS;
}

std::shared_ptr<ContextHandle> MakeContext()
{
  return std::make_shared<ContextHandle>();
}

void ConfigDescriptorDeleter::operator()(libusb_config_descriptor* descriptor) const
{
  GetLibrary().FreeConfigDescriptor(descriptor);
}

std::pair<int, ConfigDescriptor> MakeConfigDescriptor(libusb_device* device, u8 index)
{
  libusb_config_descriptor* descriptor = nullptr;
  // The descriptor is wrapped for freeing only on success; on failure the caller gets the error
  // and a null pointer.
  const int result = GetLibrary().GetConfigDescriptor(device, index, &descriptor);
  if (result != LIBUSB_SUCCESS)
    return {result, nullptr};
  return {LIBUSB_SUCCESS, ConfigDescriptor(descriptor)};
}

std::optional<std::string> GetStringDescriptor(libusb_device_handle* handle, u8 index)
{
  Library& library = GetLibrary();
  // A descriptor states its length in one byte, so none can be longer than 255.
  std::array<u8, 255> buffer{};
  const auto read_descriptor = [&](u8 descriptor_index, u16 language) {
    return library.ControlTransfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                   u16(DESCRIPTOR_TYPE_STRING << 8 | descriptor_index), language,
                                   buffer.data(), u16(buffer.size()), STRING_TIMEOUT_MS);
  };

  // Descriptor 0 lists the languages.
  int length = read_descriptor(0, 0);
  // Two header bytes and one language code make four. A negative libusb error fails the same test.
  if (length < 4 || buffer[1] != DESCRIPTOR_TYPE_STRING)
    return std::nullopt;
  // Little-endian: the bytes 09 04 give 0x0409. Taken out now, as the next read overwrites the
  // buffer.
  const u16 language = u16(buffer[2] | buffer[3] << 8);

  length = read_descriptor(index, language);
  // A reply of just the two header bytes passes and gives an empty string, not an absent one.
  if (length < 2 || buffer[1] != DESCRIPTOR_TYPE_STRING)
    return std::nullopt;
  // The descriptor's own length may claim more than came.
  const size_t end = std::min<size_t>(size_t(length), buffer[0]);
  std::u16string text;
  // Text starts after the header in two-byte units, and an odd last byte is dropped: with end at
  // 7, the units at 2 and 4 are read and byte 6 is left out.
  for (size_t offset = 2; offset + 1 < end; offset += 2)
    text.push_back(char16_t(buffer[offset] | buffer[offset + 1] << 8));
  return UTF16ToUTF8(text);
}

std::string FormatError(int code)
{
  // The same layout as DescribeLibusbError, so a change to one belongs in both.
  return fmt::format("{} ({}: {})", libusb_strerror(code), code, libusb_error_name(code));
}
}  // namespace LibusbUtils

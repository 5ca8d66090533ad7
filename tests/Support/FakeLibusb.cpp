/*
 * Plays the part of libusb over a list of scripted devices, with a single mutex guarding the
 * queues, counts and call log. Hot-plug events and finished transfers become jobs in one queue,
 * and HandleEvents runs them on whichever thread calls it. A submitted transfer is held first,
 * then finished by its device's handler, by CompleteHeld, by a cancellation or by an unplug, and
 * whoever takes it out of the held list is the one that finishes it. The mutex is not recursive,
 * so handlers, callbacks and helpers that lock it themselves are called with it released.
 */
#include "Support/FakeLibusb.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

namespace Support
{
namespace
{
// The language that string requests must name in their index, and the only one listed by string
// descriptor 0.
constexpr u16 US_ENGLISH = 0x0409;
// Descriptor type, found in the high byte of a GET_DESCRIPTOR request's value and in the second
// byte of the answer.
constexpr u8 STRING_DESCRIPTOR = 0x03;

// Init hands out this same pointer each time. Nothing here dereferences it, so it need not point
// at an object.
libusb_context* const FAKE_CONTEXT = reinterpret_cast<libusb_context*>(uintptr_t(0xC0DE));
}  // namespace

// A configuration descriptor with the tables that it points into.
struct FakeLibusb::HeldConfig
{
  // Its address is the key in m_configs, by which FreeConfigDescriptor finds the whole holder
  // again.
  libusb_config_descriptor config{};
  // One entry for each distinct interface number.
  std::vector<libusb_interface> interfaces;
  // Indexed by interface slot, then by alternate setting. The inner arrays must not grow once
  // `interfaces` points at them.
  std::vector<std::vector<libusb_interface_descriptor>> settings;
  // Indexed by slot and alternate setting like `settings`, then by endpoint.
  std::vector<std::vector<std::vector<libusb_endpoint_descriptor>>> endpoints;
};

FakeLibusb::FakeLibusb() : m_scope(*this) {}

// Completions that no event handler delivered any more, and transfers still held, belong to the
// bus when they were submitted to be freed on completion, as libusb frees them.
FakeLibusb::~FakeLibusb()
{
  // Gathered under the lock but freed after it, because FreeTransfer takes the same mutex.
  std::vector<libusb_transfer*> owned;
  {
    std::lock_guard lock(m_mutex);
    // Dropped without being run, so no callback fires from here on.
    m_jobs.clear();
    for (libusb_transfer* transfer : m_finishing)
      owned.push_back(transfer);
    for (libusb_transfer* transfer : m_held)
      owned.push_back(transfer);
    m_finishing.clear();
    m_held.clear();
  }
  for (libusb_transfer* transfer : owned)
  {
    // Without this flag the transfer belongs to whoever allocated it, who may have freed it or may
    // still do so.
    if (transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER)
      FreeTransfer(transfer);
  }
}

FakeLibusb::Device* FakeLibusb::ToDevice(libusb_device* device) const
{
  // A libusb_device pointer given out by the bus is the address of an element of m_devices. That
  // is a std::list from which nothing is erased, so the pointer stays good even after Unplug.
  return reinterpret_cast<Device*>(device);
}

FakeLibusb::Device* FakeLibusb::ToDevice(libusb_device_handle* handle) const
{
  // Reads through the handle, so it must not have been closed yet. That goes for the handle of a
  // held transfer too, which Unplug and CompleteHeld look up this way.
  return reinterpret_cast<Handle*>(handle)->device;
}

// Takes the mutex, so callers record before they lock. SubmitTransfer and CancelTransfer already
// hold it and append to m_calls directly.
void FakeLibusb::Record(std::string call)
{
  std::lock_guard lock(m_mutex);
  m_calls.push_back(std::move(call));
}

std::vector<std::string> FakeLibusb::Calls() const
{
  std::lock_guard lock(m_mutex);
  return m_calls;
}

void FakeLibusb::ClearCalls()
{
  std::lock_guard lock(m_mutex);
  m_calls.clear();
}

// Counts what AllocTransfer made and FreeTransfer has not yet released. The transfer that
// SyncTransfer keeps on its stack is not included.
size_t FakeLibusb::LiveTransfers() const
{
  std::lock_guard lock(m_mutex);
  return m_live_transfers;
}

size_t FakeLibusb::LiveConfigDescriptors() const
{
  std::lock_guard lock(m_mutex);
  return m_configs.size();
}

size_t FakeLibusb::OpenHandles() const
{
  std::lock_guard lock(m_mutex);
  return m_open_handles;
}

size_t FakeLibusb::Contexts() const
{
  std::lock_guard lock(m_mutex);
  return m_contexts;
}

void FakeLibusb::Post(std::function<void()> job)
{
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  // Notified after the lock is released, so that the woken thread does not at once block on the
  // mutex.
  m_wake.notify_all();
}

libusb_device* FakeLibusb::Plug(DeviceSpec spec)
{
  Device* device;
  {
    std::lock_guard lock(m_mutex);
    // The list never moves its elements, so this pointer outlives later plugs.
    device = &m_devices.emplace_back(Device{.spec = std::move(spec)});
    // The device starts in its first configuration: with values 2 and 1 in that order it reports
    // 2. With no configurations it reports 0.
    if (!device->spec.configs.empty())
      device->configuration = device->spec.configs.front().value;
  }
  // Outside the lock, which NotifyHotplug takes itself.
  NotifyHotplug(device, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
  return reinterpret_cast<libusb_device*>(device);
}

void FakeLibusb::Unplug(libusb_device* libusb_device)
{
  Device* device = ToDevice(libusb_device);
  // FinishTransfer locks the mutex, so the device's held transfers are only collected under it and
  // finished afterwards.
  std::vector<libusb_transfer*> orphans;
  {
    std::lock_guard lock(m_mutex);
    // From here Open, SubmitTransfer and the synchronous transfers answer LIBUSB_ERROR_NO_DEVICE,
    // and GetDeviceList leaves the device out.
    device->plugged = false;
    std::erase_if(m_held, [&](libusb_transfer* transfer) {
      if (ToDevice(transfer->dev_handle) != device)
        return false;
      orphans.push_back(transfer);
      return true;
    });
  }
  for (libusb_transfer* transfer : orphans)
  {
    transfer->status = LIBUSB_TRANSFER_NO_DEVICE;
    transfer->actual_length = 0;
    FinishTransfer(transfer);
  }
  // Queued after the failed transfers, so their callbacks run before the one that hears of the
  // departure.
  NotifyHotplug(device, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
}

void FakeLibusb::NotifyHotplug(Device* device, libusb_hotplug_event event)
{
  std::lock_guard lock(m_mutex);
  for (const auto& [handle, hotplug] : m_hotplugs)
  {
    // The event must be in the registered mask, and each ID must be equal or a wildcard. A
    // registration for vendor 0x057E and any product hears of 057E:0305 but not of 046D:0305.
    const bool matches = (hotplug.events & event) != 0 &&
                         (hotplug.vendor_id == LIBUSB_HOTPLUG_MATCH_ANY ||
                          hotplug.vendor_id == device->spec.descriptor.idVendor) &&
                         (hotplug.product_id == LIBUSB_HOTPLUG_MATCH_ANY ||
                          hotplug.product_id == device->spec.descriptor.idProduct);
    if (!matches)
      continue;
    // The job keeps its own copy of the registration, since the map entry may be erased before the
    // job runs.
    m_jobs.push_back([this, handle, hotplug, device, event] {
      {
        // Checks that the callback was not deregistered while the job waited. The lock ends with
        // this block, so the callback is free to call the bus.
        std::lock_guard job_lock(m_mutex);
        if (!m_hotplugs.contains(handle))
          return;
      }
      if (hotplug.callback(hotplug.context, reinterpret_cast<libusb_device*>(device), event,
                           hotplug.user_data) != 0)
      {
        // As with libusb, a callback that returns non-zero asks to be deregistered.
        HotplugDeregisterCallback(hotplug.context, handle);
      }
    });
  }
  m_wake.notify_all();
}

int FakeLibusb::Init(libusb_context** context)
{
  std::lock_guard lock(m_mutex);
  // A forced error leaves both the caller's pointer and the count of contexts untouched.
  if (m_init_result != 0)
    return m_init_result;
  ++m_contexts;
  *context = FAKE_CONTEXT;
  return LIBUSB_SUCCESS;
}

void FakeLibusb::Exit(libusb_context*)
{
  std::lock_guard lock(m_mutex);
  --m_contexts;
}

int FakeLibusb::SetOption(libusb_context*, libusb_option)
{
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

int FakeLibusb::HasCapability(u32 capability)
{
  // Other capabilities are answered with 0.
  return capability == LIBUSB_CAP_HAS_HOTPLUG && m_hotplug_capable ? 1 : 0;
}

// A wake with nothing to do allocates nothing: the event thread wakes all the time, and memory that
// it holds for a moment between two inputs of a fuzzer would look leaked to the leak check there.
int FakeLibusb::HandleEvents(libusb_context*, int timeout_ms)
{
  std::vector<std::function<void()>> jobs;
  {
    std::unique_lock lock(m_mutex);
    // Waits for a job, an interrupt or the timeout. The flag remembers an interrupt that came
    // before the wait began, so it is not lost.
    m_wake.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [this] { return m_interrupted || !m_jobs.empty(); });
    // Cleared on every way out of the wait, so one interrupt ends one call at most.
    m_interrupted = false;
    if (m_jobs.empty())
      return LIBUSB_SUCCESS;
    // The whole batch is moved out and run unlocked, because jobs lock the mutex and callbacks may
    // submit again. What they post in turn waits for the next call.
    jobs.assign(std::make_move_iterator(m_jobs.begin()), std::make_move_iterator(m_jobs.end()));
    m_jobs.clear();
  }
  for (const std::function<void()>& job : jobs)
    job();
  return LIBUSB_SUCCESS;
}

void FakeLibusb::InterruptEventHandler(libusb_context*)
{
  {
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
  }
  m_wake.notify_all();
}

ssize_t FakeLibusb::GetDeviceList(libusb_context*, libusb_device*** list)
{
  std::lock_guard lock(m_mutex);
  if (m_device_list_result != 0)
    return m_device_list_result;
  std::vector<libusb_device*> present;
  for (Device& device : m_devices)
  {
    if (!device.plugged)
      continue;
    // Each entry carries a reference, which FreeDeviceList gives back when asked to. The count is
    // bookkeeping only: reaching zero destroys nothing.
    ++device.references;
    present.push_back(reinterpret_cast<libusb_device*>(&device));
  }
  // One zeroed slot more than there are devices ends the list with a null, where FreeDeviceList
  // stops. Two devices take three slots and the result is 2. It comes from calloc because
  // FreeDeviceList uses free.
  auto** array = static_cast<libusb_device**>(std::calloc(present.size() + 1, sizeof(void*)));
  std::ranges::copy(present, array);
  *list = array;
  return ssize_t(present.size());
}

void FakeLibusb::FreeDeviceList(libusb_device** list, bool unref_devices)
{
  if (unref_devices)
  {
    for (libusb_device** entry = list; *entry; ++entry)
      UnrefDevice(*entry);
  }
  std::free(list);
}

libusb_device* FakeLibusb::RefDevice(libusb_device* device)
{
  std::lock_guard lock(m_mutex);
  ++ToDevice(device)->references;
  return device;
}

void FakeLibusb::UnrefDevice(libusb_device* device)
{
  std::lock_guard lock(m_mutex);
  --ToDevice(device)->references;
}

int FakeLibusb::GetDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor)
{
  *descriptor = ToDevice(device)->spec.descriptor;
  return LIBUSB_SUCCESS;
}

int FakeLibusb::GetConfigDescriptor(libusb_device* libusb_device, u8 index,
                                    libusb_config_descriptor** descriptor)
{
  const Device* device = ToDevice(libusb_device);
  if (device->spec.config_descriptor_result != 0)
    return device->spec.config_descriptor_result;
  if (index >= device->spec.configs.size())
    return LIBUSB_ERROR_NOT_FOUND;
  const Config& config = device->spec.configs[index];

  // On the heap, so that the descriptor and its tables keep their addresses when ownership passes
  // to m_configs.
  auto held = std::make_unique<HeldConfig>();
  // Interface numbers in order of first appearance; the position of a number is its slot. Settings
  // for interfaces 0, 1, 1 give slots 0 and 1, the second with two alternate settings.
  std::vector<u8> numbers;
  for (const AltSetting& setting : config.settings)
  {
    const auto found = std::ranges::find(numbers, setting.interface_number);
    // For a number not seen before this is the old size, which is the index of the entries
    // appended below. It is worked out before push_back, which may invalidate `found`.
    const size_t slot = size_t(found - numbers.begin());
    if (found == numbers.end())
    {
      numbers.push_back(setting.interface_number);
      held->settings.emplace_back();
      held->endpoints.emplace_back();
    }
    // Appended in step with the settings, so that the same slot and alternate index lead to both.
    held->endpoints[slot].push_back(setting.endpoints);
    held->settings[slot].push_back(libusb_interface_descriptor{
        .bLength = LIBUSB_DT_INTERFACE_SIZE,
        .bDescriptorType = LIBUSB_DT_INTERFACE,
        .bInterfaceNumber = setting.interface_number,
        .bAlternateSetting = setting.alternate_setting,
        .bNumEndpoints = u8(setting.endpoints.size()),
        .bInterfaceClass = setting.interface_class,
    });
  }
  // Pointers are taken only now that the settings and endpoints have stopped growing, since a
  // reallocation would leave them dangling.
  for (size_t slot = 0; slot < numbers.size(); ++slot)
  {
    for (size_t alt = 0; alt < held->settings[slot].size(); ++alt)
      held->settings[slot][alt].endpoint = held->endpoints[slot][alt].data();
    held->interfaces.push_back(
        libusb_interface{.altsetting = held->settings[slot].data(),
                         .num_altsetting = int(held->settings[slot].size())});
  }
  // Follows the loop for the same reason: `interfaces` is complete. Fields not named here, such as
  // wTotalLength, stay zero.
  held->config = libusb_config_descriptor{
      .bLength = LIBUSB_DT_CONFIG_SIZE,
      .bDescriptorType = LIBUSB_DT_CONFIG,
      .bNumInterfaces = u8(numbers.size()),
      .bConfigurationValue = config.value,
      .interface = held->interfaces.data(),
  };

  std::lock_guard lock(m_mutex);
  *descriptor = &held->config;
  // The unique_ptr moves but the object does not, so the pointer just given out remains valid
  // until FreeConfigDescriptor.
  m_configs.emplace(&held->config, std::move(held));
  return LIBUSB_SUCCESS;
}

void FakeLibusb::FreeConfigDescriptor(libusb_config_descriptor* descriptor)
{
  std::lock_guard lock(m_mutex);
  m_configs.erase(descriptor);
}

u8 FakeLibusb::GetBusNumber(libusb_device* device)
{
  return ToDevice(device)->spec.bus;
}

u8 FakeLibusb::GetDeviceAddress(libusb_device* device)
{
  return ToDevice(device)->spec.address;
}

int FakeLibusb::Open(libusb_device* libusb_device, libusb_device_handle** handle)
{
  Device* device = ToDevice(libusb_device);
  // Recorded before the checks, so that refused attempts show up in Calls too.
  Record(fmt::format("open {}:{}", device->spec.bus, device->spec.address));
  std::lock_guard lock(m_mutex);
  if (!device->plugged)
    return LIBUSB_ERROR_NO_DEVICE;
  if (device->spec.open_result != 0)
    return device->spec.open_result;
  ++m_open_handles;
  *handle = reinterpret_cast<libusb_device_handle*>(new Handle{device});
  return LIBUSB_SUCCESS;
}

void FakeLibusb::Close(libusb_device_handle* handle)
{
  Record("close");
  delete reinterpret_cast<Handle*>(handle);
  std::lock_guard lock(m_mutex);
  --m_open_handles;
}

int FakeLibusb::KernelDriverActive(libusb_device_handle*, int)
{
  // No kernel driver is ever bound to these devices, which is also why detaching and attaching
  // find none.
  return 0;
}

int FakeLibusb::DetachKernelDriver(libusb_device_handle*, int interface)
{
  Record(fmt::format("detach {}", interface));
  return LIBUSB_ERROR_NOT_FOUND;
}

int FakeLibusb::AttachKernelDriver(libusb_device_handle*, int interface)
{
  Record(fmt::format("attach {}", interface));
  return LIBUSB_ERROR_NOT_FOUND;
}

int FakeLibusb::SetAutoDetachKernelDriver(libusb_device_handle*, bool enable)
{
  Record(fmt::format("auto_detach {}", enable ? 1 : 0));
  return LIBUSB_SUCCESS;
}

void FakeLibusb::SetClaimResult(libusb_device* device, int result)
{
  std::lock_guard lock(m_mutex);
  ToDevice(device)->spec.claim_result = result;
}

int FakeLibusb::ClaimInterface(libusb_device_handle* handle, int interface)
{
  Record(fmt::format("claim {}", interface));
  std::lock_guard lock(m_mutex);
  // Claims are not tracked: the scripted result is all that decides, however often an interface is
  // claimed.
  return ToDevice(handle)->spec.claim_result;
}

int FakeLibusb::ReleaseInterface(libusb_device_handle*, int interface)
{
  Record(fmt::format("release {}", interface));
  return LIBUSB_SUCCESS;
}

int FakeLibusb::GetConfiguration(libusb_device_handle* handle, int* configuration)
{
  std::lock_guard lock(m_mutex);
  *configuration = ToDevice(handle)->configuration;
  return LIBUSB_SUCCESS;
}

int FakeLibusb::SetConfiguration(libusb_device_handle* handle, int configuration)
{
  Record(fmt::format("set_configuration {}", configuration));
  std::lock_guard lock(m_mutex);
  ToDevice(handle)->configuration = configuration;
  return LIBUSB_SUCCESS;
}

int FakeLibusb::SetInterfaceAltSetting(libusb_device_handle*, int interface, int alt_setting)
{
  Record(fmt::format("alt_setting {} {}", interface, alt_setting));
  return LIBUSB_SUCCESS;
}

int FakeLibusb::ResetDevice(libusb_device_handle*)
{
  Record("reset");
  return LIBUSB_SUCCESS;
}

int FakeLibusb::ControlTransfer(libusb_device_handle* handle, u8 request_type, u8 request,
                                u16 value, u16 index, u8* data, u16 length, unsigned)
{
  // Neither this nor SyncTransfer adds to the call log. Both run the device's handler on the
  // caller's thread without the lock.
  Device* device = ToDevice(handle);
  if (!device->plugged)
    return LIBUSB_ERROR_NO_DEVICE;
  const std::span<u8> buffer(data, length);
  // The string descriptors are answered here, so that every device has them.
  if (request_type == LIBUSB_ENDPOINT_IN && request == LIBUSB_REQUEST_GET_DESCRIPTOR &&
      value >> 8 == STRING_DESCRIPTOR)
  {
    // The first byte is the length, filled in once the text is known.
    std::vector<u8> descriptor = {0, STRING_DESCRIPTOR};
    // The low byte of the value. A value of 0x0302 asks for string descriptor 2, which is
    // strings[1].
    const size_t string_index = value & 0xFF;
    if (string_index == 0)
    {
      // String descriptor 0 is the table of languages rather than text. It comes out as the bytes
      // 04 03 09 04.
      descriptor.push_back(u8(US_ENGLISH));
      descriptor.push_back(u8(US_ENGLISH >> 8));
    }
    else if (string_index <= device->spec.strings.size() && index == US_ENGLISH)
    {
      // UTF-16 code units, low byte first. "Hi" becomes 06 03 48 00 69 00.
      for (const char16_t unit : device->spec.strings[string_index - 1])
      {
        descriptor.push_back(u8(unit));
        descriptor.push_back(u8(unit >> 8));
      }
    }
    else
    {
      // An unknown string or another language stalls the request, which libusb reports as a pipe
      // error.
      return LIBUSB_ERROR_PIPE;
    }
    // The full length, even when the copy below is cut short. One byte holds it for strings of up
    // to 126 units.
    descriptor[0] = u8(descriptor.size());
    // A caller that offers two bytes gets just the header and a result of 2, and can read the full
    // length from it.
    const size_t count = std::min(descriptor.size(), buffer.size());
    std::copy_n(descriptor.begin(), count, buffer.begin());
    return int(count);
  }
  if (!device->spec.on_control)
    return LIBUSB_ERROR_PIPE;
  return device->spec.on_control(request_type, request, value, index, buffer);
}

// A synchronous transfer is a submitted one that is waited for on the caller's thread.
int FakeLibusb::SyncTransfer(libusb_device_handle* handle, u8 endpoint, libusb_transfer_type type,
                             u8* data, int length, int* transferred)
{
  Device* device = ToDevice(handle);
  if (!device->plugged)
    return LIBUSB_ERROR_NO_DEVICE;
  // Lives on this stack frame, so a handler must not keep its address beyond the call.
  libusb_transfer transfer{};
  transfer.dev_handle = handle;
  transfer.endpoint = endpoint;
  transfer.type = type;
  transfer.buffer = data;
  transfer.length = length;
  transfer.status = LIBUSB_TRANSFER_COMPLETED;
  // Nothing is held here: a handler that declines, or a missing one, gives a timeout at once
  // without any waiting, and `transferred` is left as it was.
  if (!device->spec.on_transfer || !device->spec.on_transfer(transfer))
    return LIBUSB_ERROR_TIMEOUT;
  if (transferred)
    *transferred = transfer.actual_length;
  // Turns the status left by the handler into the error code that a synchronous call returns.
  switch (transfer.status)
  {
  case LIBUSB_TRANSFER_COMPLETED:
    return LIBUSB_SUCCESS;
  case LIBUSB_TRANSFER_TIMED_OUT:
    return LIBUSB_ERROR_TIMEOUT;
  case LIBUSB_TRANSFER_STALL:
    return LIBUSB_ERROR_PIPE;
  case LIBUSB_TRANSFER_NO_DEVICE:
    return LIBUSB_ERROR_NO_DEVICE;
  default:
    return LIBUSB_ERROR_IO;
  }
}

int FakeLibusb::InterruptTransfer(libusb_device_handle* handle, u8 endpoint, u8* data, int length,
                                  int* transferred, unsigned)
{
  return SyncTransfer(handle, endpoint, LIBUSB_TRANSFER_TYPE_INTERRUPT, data, length, transferred);
}

int FakeLibusb::BulkTransfer(libusb_device_handle* handle, u8 endpoint, u8* data, int length,
                             int* transferred, unsigned)
{
  return SyncTransfer(handle, endpoint, LIBUSB_TRANSFER_TYPE_BULK, data, length, transferred);
}

libusb_transfer* FakeLibusb::AllocTransfer(int iso_packets)
{
  // The packet descriptors follow the structure in the same block, so the size grows with their
  // number.
  const size_t size =
      sizeof(libusb_transfer) + size_t(iso_packets) * sizeof(libusb_iso_packet_descriptor);
  // Zeroed, so the flags are clear and the callback is null until the owner sets them.
  auto* transfer = static_cast<libusb_transfer*>(std::calloc(1, size));
  transfer->num_iso_packets = iso_packets;
  std::lock_guard lock(m_mutex);
  ++m_live_transfers;
  return transfer;
}

void FakeLibusb::FreeTransfer(libusb_transfer* transfer)
{
  if (!transfer)
    return;
  // The buffer goes first, as its address is read from the transfer. With this flag it must have
  // come from malloc or its kin.
  if (transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER)
    std::free(transfer->buffer);
  std::free(transfer);
  std::lock_guard lock(m_mutex);
  --m_live_transfers;
}

// Expects status and length to be set already and the transfer to be out of m_held, and must be
// called without the lock.
void FakeLibusb::FinishTransfer(libusb_transfer* transfer)
{
  {
    std::lock_guard lock(m_mutex);
    // Keeps the transfer findable by the destructor in case the job below never runs.
    m_finishing.push_back(transfer);
  }
  Post([this, transfer] {
    {
      std::lock_guard lock(m_mutex);
      // Taken out before the callback, which may free the transfer or submit it again.
      std::erase(m_finishing, transfer);
    }
    // Read beforehand, because an owner that did not set the flag may free the transfer in its
    // callback.
    const bool free_transfer = transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER;
    if (transfer->callback)
      transfer->callback(transfer);
    if (free_transfer)
      FreeTransfer(transfer);
  });
}

int FakeLibusb::SubmitTransfer(libusb_transfer* transfer)
{
  Device* device = ToDevice(transfer->dev_handle);
  {
    std::lock_guard lock(m_mutex);
    // Logged even when the device is gone. Endpoint 0x81 gives "submit 81".
    m_calls.push_back(fmt::format("submit {:02x}", transfer->endpoint));
    if (!device->plugged)
      return LIBUSB_ERROR_NO_DEVICE;
  }
  // Defaults for the handler to overwrite, and set before the transfer is held, since another
  // thread may finish it from then on.
  transfer->status = LIBUSB_TRANSFER_COMPLETED;
  transfer->actual_length = 0;
  // Held first, so that a handler that hands the transfer to another thread can have it completed
  // from there at once.
  {
    std::lock_guard lock(m_mutex);
    m_held.push_back(transfer);
  }
  // If the handler declines or there is none, the transfer stays held and is not touched again
  // here, as it may already have been finished and freed elsewhere.
  if (device->spec.on_transfer && device->spec.on_transfer(*transfer))
  {
    {
      std::lock_guard lock(m_mutex);
      // Nothing to erase means that it was completed, cancelled or unplugged during the handler,
      // and finishing it again would run its callback twice.
      if (std::erase(m_held, transfer) == 0)
        return LIBUSB_SUCCESS;
    }
    FinishTransfer(transfer);
  }
  return LIBUSB_SUCCESS;
}

int FakeLibusb::CancelTransfer(libusb_transfer* transfer)
{
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(fmt::format("cancel {:02x}", transfer->endpoint));
    // A transfer that is already finishing cannot be cancelled, so its callback reports the
    // earlier outcome.
    if (std::erase(m_held, transfer) == 0)
      return LIBUSB_ERROR_NOT_FOUND;
  }
  transfer->status = LIBUSB_TRANSFER_CANCELLED;
  transfer->actual_length = 0;
  // The callback still comes, on the event thread, and the transfer must stay allocated until
  // then.
  FinishTransfer(transfer);
  return LIBUSB_SUCCESS;
}

bool FakeLibusb::CompleteHeld(libusb_device* device, u8 endpoint, std::span<const u8> data)
{
  libusb_transfer* transfer;
  {
    std::lock_guard lock(m_mutex);
    // Submissions are appended, so the first match is the oldest.
    const auto held = std::ranges::find_if(m_held, [&](libusb_transfer* each) {
      return ToDevice(each->dev_handle) == ToDevice(device) && each->endpoint == endpoint;
    });
    if (held == m_held.end())
      return false;
    transfer = *held;
    m_held.erase(held);
  }
  // No longer held, so no cancellation can finish it and let it be freed before its callback.
  const size_t length = std::min(data.size(), size_t(std::max(transfer->length, 0)));
  // Eight bytes for a transfer of length 4 copy four; a negative length counts as zero.
  std::copy_n(data.begin(), length, transfer->buffer);
  transfer->status = LIBUSB_TRANSFER_COMPLETED;
  transfer->actual_length = int(length);
  FinishTransfer(transfer);
  return true;
}

std::vector<libusb_transfer*> FakeLibusb::HeldTransfers() const
{
  std::lock_guard lock(m_mutex);
  // A copy of the list, not of the transfers: a pointer in it may go stale as soon as its transfer
  // finishes.
  return m_held;
}

int FakeLibusb::HotplugRegisterCallback(libusb_context* context, int events, int flags,
                                        int vendor_id, int product_id, int,
                                        libusb_hotplug_callback_fn callback, void* user_data,
                                        libusb_hotplug_callback_handle* handle)
{
  if (!m_hotplug_capable)
    return LIBUSB_ERROR_NOT_SUPPORTED;
  libusb_hotplug_callback_handle new_handle;
  std::vector<Device*> present;
  {
    std::lock_guard lock(m_mutex);
    // Numbers are not reused, so a job still queued for an old registration cannot mistake a newer
    // one for it.
    new_handle = m_next_hotplug++;
    m_hotplugs.emplace(new_handle,
                       Hotplug{context, events, vendor_id, product_id, callback, user_data});
    for (Device& device : m_devices)
    {
      if (device.plugged)
        present.push_back(&device);
    }
  }
  // Stored before the callbacks below, so that they can already use it.
  if (handle)
    *handle = new_handle;
  // As libusb does, the devices already present are reported before this returns.
  if ((flags & LIBUSB_HOTPLUG_ENUMERATE) && (events & LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED))
  {
    // Runs on the caller's thread with the lock released, so the callback may open devices or call
    // the bus in other ways.
    for (Device* device : present)
    {
      const bool matches = (vendor_id == LIBUSB_HOTPLUG_MATCH_ANY ||
                            vendor_id == device->spec.descriptor.idVendor) &&
                           (product_id == LIBUSB_HOTPLUG_MATCH_ANY ||
                            product_id == device->spec.descriptor.idProduct);
      if (matches)
        callback(context, reinterpret_cast<libusb_device*>(device),
                 LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, user_data);
    }
  }
  return LIBUSB_SUCCESS;
}

void FakeLibusb::HotplugDeregisterCallback(libusb_context*, libusb_hotplug_callback_handle handle)
{
  std::lock_guard lock(m_mutex);
  // Events already queued for this handle find it gone and do nothing. An unknown handle is
  // ignored.
  m_hotplugs.erase(handle);
}
}  // namespace Support

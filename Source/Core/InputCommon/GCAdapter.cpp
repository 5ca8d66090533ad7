/*
 * Reads controller states from the adapter and sends rumble back, with the work split over three
 * threads. OnConfigChanged starts the scanner when a serial port is set to the adapter; the
 * scanner runs Setup, which opens the device and starts the reader, and the reader starts the
 * writer. UpdatePorts stores each valid report in s_ports, where Input picks it up, while Output
 * fills the rumble report and wakes the writer. After lasting read failures or an unplug,
 * s_reset_requested is set and the scanner does the teardown. s_init_mutex covers opening and
 * closing, s_port_mutex the port states.
 */
#include "InputCommon/GCAdapter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Logging/Log.h"
#include "Common/Threading/Event.h"
#include "Common/Threading/Thread.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"
#include "Core/USB/LibusbUtils.h"

namespace GCAdapter
{
namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int PORT_COUNT = 4;
constexpr u16 VENDOR_ID = 0x057E;
constexpr u16 PRODUCT_ID = 0x0337;
constexpr int INTERFACE = 0;
constexpr unsigned TRANSFER_TIMEOUT_MS = 100;
constexpr unsigned CONTROL_TIMEOUT_MS = 1000;
constexpr u8 CONTROL_REQUEST_TYPE = 0x21;
constexpr u8 CONTROL_REQUEST = 0x0B;
constexpr u16 CONTROL_VALUE = 0x0001;
constexpr u8 START_COMMAND = 0x13;
constexpr u8 RUMBLE_COMMAND = 0x11;
constexpr u8 REPORT_TYPE = 0x21;
// One type byte and PORT_BYTES for each port: 1 + 4 * 9 = 37.
constexpr int REPORT_SIZE = 37;
// The command byte and one strength byte for each of the four ports.
constexpr int RUMBLE_REPORT_SIZE = 5;
constexpr std::size_t PORT_BYTES = 9;
// A read that times out counts as a failure too, so with TRANSFER_TIMEOUT_MS at 100 this is
// reached after about five timeouts in a row.
constexpr auto RESET_AFTER_FAILURES = 500ms;
// The direction bit of a USB endpoint address: 0x81 is an endpoint that the host reads from, 0x02
// one that it writes to.
constexpr u8 ENDPOINT_IN = 0x80;
// Lies outside the bits that PadButton names, so it can't be mistaken for a pressed button.
constexpr u16 EMPTY_PORT_BUTTONS = 0x8000;

// Bits in the first byte of a port's part of the report. With neither set, the port counts as
// empty.
enum PortStatus : u8
{
  WIRED = 0x10,
  WIRELESS = 0x20,
};

enum DeviceType : u8
{
  NO_DEVICE = 0,
  WIRED_DEVICE = 1,
  WIRELESS_DEVICE = 2,
};

// The button bits of the report's two bytes, in the order of the status's buttons.
constexpr std::array<u16, 8> BUTTONS_1 = {PAD_BUTTON_A,    PAD_BUTTON_B,    PAD_BUTTON_X,
                                          PAD_BUTTON_Y,    PAD_BUTTON_LEFT, PAD_BUTTON_RIGHT,
                                          PAD_BUTTON_DOWN, PAD_BUTTON_UP};
// Just the low four bits of the second byte are looked up here; 0x02 there, which is bit 1, gives
// PAD_BUTTON_Z.
constexpr std::array<u16, 4> BUTTONS_2 = {PAD_BUTTON_START, PAD_BUTTON_Z, PAD_BUTTON_R,
                                          PAD_BUTTON_L};

// What is known of one port, guarded by s_port_mutex. The origin is kept apart from the status
// because the next report overwrites the status, perhaps before Input has been called.
struct PortState
{
  GCPadStatus origin;
  GCPadStatus status;
  u8 device_type = NO_DEVICE;
  bool origin_pending = false;
};

// A thread and the flag that tells it to run; exactly one party clears the flag and joins.
struct Worker
{
  // The exchange lets one caller through to the join; a second one gets false and must not count
  // on the thread being gone. A thread that has left its loop by itself still has to be joined
  // here. Nothing is woken, so this suits a thread that looks at the flag regularly, as the reader
  // does after each transfer or timeout.
  bool Stop()
  {
    if (!running.exchange(false))
      return false;
    thread.join();
    return true;
  }

  std::thread thread;
  std::atomic<bool> running = false;
};

LibusbUtils::Library& Usb()
{
  return LibusbUtils::GetLibrary();
}

std::atomic<Status> s_status = Status::NotDetected;
// The libusb code behind Status::Error, which IsDetected turns into text.
std::atomic<int> s_error_code = 0;
// Null means that no adapter is open, which is what makes the scanner try Setup. The reader and
// writer use it without a lock, so it may be closed only after both have been joined.
libusb_device_handle* s_handle = nullptr;
libusb_device* s_device = nullptr;
u8 s_endpoint_in = 0;
u8 s_endpoint_out = 0;

std::mutex s_port_mutex;
std::array<PortState, PORT_COUNT> s_ports;

std::atomic<bool> s_adapter_wanted = false;
std::array<std::atomic<bool>, PORT_COUNT> s_rumble_allowed{};
std::array<u8, PORT_COUNT> s_rumble{};
// Always describes all four ports, so a newer report can replace an unsent one without losing
// another port's strength.
std::array<u8, RUMBLE_REPORT_SIZE> s_rumble_report{};
// 0 tells the writer to send nothing when it wakes.
std::atomic<int> s_pending_report_size = 0;
Common::Event s_write_event;

std::mutex s_hotplug_mutex;
std::condition_variable s_hotplug_condition;
// Remembers a wake-up that comes while the scanner is busy, so that its next wait returns at once.
bool s_hotplug_event = false;

// Held while the adapter is opened, closed or has its rumble reset. The reader may only try it,
// because ResetLockNeeded joins the reader with this mutex held.
std::mutex s_init_mutex;
Worker s_scan_worker;
Worker s_read_worker;
Worker s_write_worker;
std::atomic<bool> s_read_thread_active = false;
// Ends the reader's loop and also tells the scanner to close the adapter. It stays set until the
// next reader starts.
std::atomic<bool> s_reset_requested = false;

std::shared_ptr<LibusbUtils::ContextHandle> s_context;
bool s_hotplug_in_use = false;
libusb_hotplug_callback_handle s_hotplug_handle{};
std::optional<ConfigListenerHandle> s_config_listener;
u64 s_last_init_ticks = 0;

GCPadStatus NeutralStatus()
{
  return {};
}

void ResetPortStates()
{
  const std::lock_guard lock(s_port_mutex);
  s_ports.fill({NeutralStatus(), NeutralStatus(), NO_DEVICE, false});
}

// The flag is set under the mutex, so a wake-up can't slip in between the scanner's check of the
// flag and its sleep.
void WakeScanner()
{
  {
    const std::lock_guard lock(s_hotplug_mutex);
    s_hotplug_event = true;
  }
  s_hotplug_condition.notify_one();
}

// The caller holds the init mutex.
void ResetRumbleLockNeeded()
{
  if (!s_handle || s_status != Status::Detected || !s_adapter_wanted)
    return;
  // Output drops a strength equal to the stored one, so the stored values have to follow the
  // motors to 0. Otherwise the next request for the old strength would be skipped.
  s_rumble.fill(0);
  std::array<u8, RUMBLE_REPORT_SIZE> report = {RUMBLE_COMMAND, 0, 0, 0, 0};
  int transferred = 0;
  const int error = Usb().InterruptTransfer(s_handle, s_endpoint_out, report.data(),
                                            int(report.size()), &transferred, TRANSFER_TIMEOUT_MS);
  if (error != LIBUSB_SUCCESS)
  {
    LOG_WARNING(CI, "ResetRumbleLockNeeded: libusb_interrupt_transfer failed: {}",
                LibusbUtils::FormatError(error));
  }
  LOG_INFO(CI, "Rumble state reset");
}

// Byte 0 is the port status, which UpdatePorts has already looked at. Bytes 1 and 2 hold the
// buttons, and 3 to 8 the sticks and triggers. If byte 1 is 0x11, bits 0 and 4 give PAD_BUTTON_A |
// PAD_BUTTON_LEFT, or 0x0101.
GCPadStatus ReadPort(std::span<const u8, PORT_BYTES> bytes)
{
  GCPadStatus status;
  for (std::size_t bit = 0; bit < BUTTONS_1.size(); ++bit)
  {
    if (bytes[1] & (1 << bit))
      status.buttons |= BUTTONS_1[bit];
  }
  for (std::size_t bit = 0; bit < BUTTONS_2.size(); ++bit)
  {
    if (bytes[2] & (1 << bit))
      status.buttons |= BUTTONS_2[bit];
  }
  status.stickX = bytes[3];
  status.stickY = bytes[4];
  status.substickX = bytes[5];
  status.substickY = bytes[6];
  status.triggerLeft = bytes[7];
  status.triggerRight = bytes[8];
  return status;
}

// A controller that is new on its port is announced with its first status as the origin.
void UpdatePorts(std::span<const u8, REPORT_SIZE> report)
{
  const std::lock_guard lock(s_port_mutex);
  for (int port = 0; port < PORT_COUNT; ++port)
  {
    // The first byte of the report is its type, so port 0 starts at byte 1, port 2 at 1 + 9 * 2 =
    // 19, and port 3 covers bytes 28 to 36, the end of the report.
    const std::span<const u8, PORT_BYTES> bytes =
        report.subspan(1 + PORT_BYTES * port).first<PORT_BYTES>();
    const u8 port_status = bytes[0];
    PortState& state = s_ports[port];
    GCPadStatus status = NeutralStatus();
    if (port_status & (WIRED | WIRELESS))
    {
      status = ReadPort(bytes);
      const u8 type = (port_status & WIRED) ? WIRED_DEVICE : WIRELESS_DEVICE;
      // A port counts as new when its last known type was NO_DEVICE, whether the report before
      // showed it empty or ResetDeviceType cleared it.
      if (state.device_type == NO_DEVICE)
      {
        LOG_NOTICE(CI, "New device connected to Port {} of Type: {:02x}", port + 1, port_status);
        status.buttons |= PAD_GET_ORIGIN;
        state.origin = status;
        state.origin_pending = true;
      }
      state.device_type = type;
    }
    else
    {
      // With determinism wanted, an empty port has no button bits at all. Clearing the type below
      // makes a controller plugged in later count as new.
      status.buttons = Core::WantsDeterminism() ? 0 : EMPTY_PORT_BUTTONS;
      state.device_type = NO_DEVICE;
    }
    state.status = status;
  }
}

void WriteThread()
{
  SetCurrentThreadName("GCAdapter Write Thread");
  LOG_NOTICE(CI, "GCAdapter write thread started");
  // The flag is looked at between waits, so clearing it is not enough to stop the thread;
  // s_write_event has to be set as well.
  while (s_write_worker.running)
  {
    s_write_event.Wait();
    const int size = s_pending_report_size;
    if (size != 0)
    {
      int transferred = 0;
      const int error = Usb().InterruptTransfer(s_handle, s_endpoint_out, s_rumble_report.data(),
                                                size, &transferred, TRANSFER_TIMEOUT_MS);
      if (error != LIBUSB_SUCCESS)
        LOG_ERROR(CI, "Write: libusb_interrupt_transfer failed: {}",
                  LibusbUtils::FormatError(error));
    }
    std::this_thread::yield();
  }
  LOG_NOTICE(CI, "GCAdapter write thread stopped");
}

// Owns the writer: it starts it before the loop and joins it after, so that joining the reader
// ends both threads.
void ReadThread()
{
  SetCurrentThreadName("GCAdapter Read Thread");
  LOG_NOTICE(CI, "GCAdapter read thread started");
  // Set before the thread exists, or the writer could find the flag false and leave at once.
  s_write_worker.running = true;
  s_write_worker.thread = std::thread(WriteThread);
  // Counts from the start of the thread, so a newly opened adapter also gets the full
  // RESET_AFTER_FAILURES to answer.
  Clock::time_point last_success = Clock::now();
  // A request left from the previous adapter would end the loop before its first read.
  s_reset_requested = false;
  s_read_thread_active = true;

  // Setup often still holds the mutex here, and then AddGCAdapter resets the rumble itself.
  // Waiting for the mutex could deadlock with a thread that holds it and joins this one.
  if (s_init_mutex.try_lock())
  {
    ResetRumbleLockNeeded();
    s_init_mutex.unlock();
  }

  bool previous_failed = false;
  while (s_read_worker.running && !s_reset_requested)
  {
    std::array<u8, REPORT_SIZE> report{};
    int size = 0;
    const int error = Usb().InterruptTransfer(s_handle, s_endpoint_in, report.data(), REPORT_SIZE,
                                              &size, TRANSFER_TIMEOUT_MS);
    if (error != LIBUSB_SUCCESS)
    {
      // Only the first of a run of failures is logged as an error. The short sleep keeps the loop
      // from spinning when transfers fail at once instead of timing out.
      if (previous_failed)
      {
        LOG_INFO(CI, "Read: libusb_interrupt_transfer failed: {}", LibusbUtils::FormatError(error));
        std::this_thread::sleep_for(1ms);
      }
      else
      {
        LOG_ERROR(CI, "Read: libusb_interrupt_transfer newly failed: {}",
                  LibusbUtils::FormatError(error));
      }
      // The reader can't close the adapter itself, since closing starts by joining the reader. It
      // leaves the request for the scanner, and the loop condition then ends this thread.
      if (Clock::now() - last_success > RESET_AFTER_FAILURES)
      {
        LOG_ERROR(CI, "Read: continuously failing transfers, resetting.");
        s_reset_requested = true;
        WakeScanner();
      }
      previous_failed = true;
      continue;
    }

    if (size == REPORT_SIZE && report[0] == REPORT_TYPE)
      UpdatePorts(report);
    else
      LOG_ERROR(CI, "error reading payload (size: {}, type: {:02x})", size, report[0]);
    // Also reached after a report of the wrong size or type: the transfer worked, so it doesn't
    // count towards a reset.
    last_success = Clock::now();
    previous_failed = false;
  }

  // The flag is cleared first, then the size, so that the event wakes the writer to find nothing
  // to send and its loop over. Joining without the event could wait forever.
  if (s_write_worker.running.exchange(false))
  {
    s_pending_report_size = 0;
    s_write_event.Set();
    s_write_worker.thread.join();
  }
  LOG_NOTICE(CI, "GCAdapter read thread stopped");
}

// The adapter's identity, opened and claimed. Failures after it has been found are kept as the
// status Error.
bool OpenAdapterDevice(libusb_device* device)
{
  libusb_device_descriptor descriptor{};
  if (const int error = Usb().GetDeviceDescriptor(device, &descriptor); error != LIBUSB_SUCCESS)
  {
    LOG_ERROR(CI, "libusb_get_device_descriptor failed: {}", LibusbUtils::FormatError(error));
    return false;
  }
  // Some other device: false without touching the status, so that Setup looks further.
  if (descriptor.idVendor != VENDOR_ID || descriptor.idProduct != PRODUCT_ID)
    return false;

  const u8 bus = Usb().GetBusNumber(device);
  const u8 address = Usb().GetDeviceAddress(device);
  LOG_NOTICE(CI, "Found GC Adapter [Bus:{:03d}, Address:{:03d}, VID:{:04X}, PID:{:04X}]", bus,
             address, descriptor.idVendor, descriptor.idProduct);

  // The code is stored before the status, so that whoever sees Status::Error also finds the error
  // that belongs to it.
  const auto fail = [](int error) {
    s_error_code = error;
    s_status = Status::Error;
    return false;
  };

  if (const int error = Usb().Open(device, &s_handle); error != LIBUSB_SUCCESS)
  {
    s_handle = nullptr;
    LOG_ERROR(CI,
              "libusb_open failed to open GC Adapter [Bus:{:03d}, Address:{:03d}, VID:{:04X}, "
              "PID:{:04X}] with error {}",
              bus, address, descriptor.idVendor, descriptor.idProduct,
              LibusbUtils::FormatError(error));
    return fail(error);
  }

  // A failed detach is not returned at once. The control transfer below is still sent, and then
  // the handle is closed and the error reported.
  int detach_error = LIBUSB_SUCCESS;
  const int active = Usb().KernelDriverActive(s_handle, INTERFACE);
  if (active == 1)
  {
    const int error = Usb().DetachKernelDriver(s_handle, INTERFACE);
    // No driver attached, or a platform that can't detach one, is no reason to give up;
    // ClaimInterface decides then.
    if (error != LIBUSB_SUCCESS && error != LIBUSB_ERROR_NOT_FOUND &&
        error != LIBUSB_ERROR_NOT_SUPPORTED)
    {
      LOG_ERROR(CI, "libusb_detach_kernel_driver failed: {}", LibusbUtils::FormatError(error));
      detach_error = error;
    }
  }
  else if (active < 0)
  {
    // Expected on platforms where libusb has no access to kernel drivers, hence no error in the
    // log.
    if (active == LIBUSB_ERROR_NOT_SUPPORTED)
      LOG_INFO(CI, "libusb_kernel_driver_active failed: {}", LibusbUtils::FormatError(active));
    else
      LOG_ERROR(CI, "libusb_kernel_driver_active failed: {}", LibusbUtils::FormatError(active));
  }

  // A failure here is logged and nothing more; the interface is still claimed.
  if (const int sent = Usb().ControlTransfer(s_handle, CONTROL_REQUEST_TYPE, CONTROL_REQUEST,
                                             CONTROL_VALUE, 0, nullptr, 0, CONTROL_TIMEOUT_MS);
      sent < 0)
  {
    LOG_WARNING(CI, "libusb_control_transfer failed: {}", LibusbUtils::FormatError(sent));
  }

  const auto close = [] {
    Usb().Close(s_handle);
    // Must be null again after a failure, or the scanner would take the adapter for open and never
    // retry.
    s_handle = nullptr;
  };
  if (detach_error != LIBUSB_SUCCESS)
  {
    close();
    return fail(detach_error);
  }
  // libusb requires the interface to be claimed before any transfer on its endpoints.
  if (const int error = Usb().ClaimInterface(s_handle, INTERFACE); error != LIBUSB_SUCCESS)
  {
    LOG_ERROR(CI, "libusb_claim_interface failed: {}", LibusbUtils::FormatError(error));
    close();
    return fail(error);
  }
  return true;
}

// Under the init mutex.
void AddGCAdapter(libusb_device* device)
{
  auto [error, config] = LibusbUtils::MakeConfigDescriptor(device, 0);
  if (error != LIBUSB_SUCCESS)
  {
    LOG_WARNING(CI, "libusb_get_config_descriptor failed: {}", LibusbUtils::FormatError(error));
  }
  else
  {
    for (u8 i = 0; i < config->bNumInterfaces; ++i)
    {
      const libusb_interface& interface = config->interface[i];
      for (int alternate = 0; alternate < interface.num_altsetting; ++alternate)
      {
        const libusb_interface_descriptor& setting = interface.altsetting[alternate];
        for (u8 e = 0; e < setting.bNumEndpoints; ++e)
        {
          const u8 endpoint = setting.endpoint[e].bEndpointAddress;
          // Picks the direction by the top bit of the address. If several endpoints share a
          // direction, the last one listed is used.
          if (endpoint & ENDPOINT_IN)
            s_endpoint_in = endpoint;
          else
            s_endpoint_out = endpoint;
        }
      }
    }
  }

  u8 start = START_COMMAND;
  int transferred = 0;
  if (const int start_error = Usb().InterruptTransfer(s_handle, s_endpoint_out, &start, 1,
                                                      &transferred, TRANSFER_TIMEOUT_MS);
      start_error != LIBUSB_SUCCESS)
  {
    LOG_WARNING(CI, "AddGCAdapter: libusb_interrupt_transfer failed: {}",
                LibusbUtils::FormatError(start_error));
  }

  // The reference keeps the pointer valid for as long as OnHotplugEvent compares against it;
  // ResetLockNeeded gives it back.
  s_device = Usb().RefDevice(device);
  s_read_worker.running = true;
  s_read_worker.thread = std::thread(ReadThread);
  s_status = Status::Detected;
  // Has to follow the change to Detected, because it does nothing under any other status.
  ResetRumbleLockNeeded();
}

// Under the init mutex.
void Setup()
{
  // An error from the previous attempt is dropped, so that the status tells how this attempt went.
  if (s_status == Status::Error)
    s_status = Status::NotDetected;
  ResetPortStates();
  s_rumble.fill(0);

  // The callback answers true for a device that it did not take, and false once an adapter is
  // open.
  const int error = s_context->GetDeviceList([](libusb_device* device) {
    if (!OpenAdapterDevice(device))
      return true;
    AddGCAdapter(device);
    return false;
  });
  if (error < 0)
    LOG_WARNING(CI, "Failed to get device list: {}", LibusbUtils::FormatError(error));
}

// Stops the read and write threads first, and closes the handle after them. The read thread only
// ever tries the init mutex, so it can be joined with the mutex held.
void ResetLockNeeded()
{
  if (s_status != Status::Detected)
    return;

  // Returns after the transfer in progress has ended or timed out. From here on no thread uses the
  // handle, which is why it can be closed below.
  s_read_worker.Stop();
  s_read_thread_active = false;
  ResetPortStates();
  s_status = Status::NotDetected;
  if (s_handle)
  {
    if (const int error = Usb().ReleaseInterface(s_handle, INTERFACE); error != LIBUSB_SUCCESS)
      LOG_WARNING(CI, "libusb_release_interface failed: {}", LibusbUtils::FormatError(error));
    Usb().Close(s_handle);
    s_handle = nullptr;
  }
  if (s_device)
  {
    Usb().UnrefDevice(s_device);
    s_device = nullptr;
  }
  LOG_NOTICE(CI, "GC Adapter detached");
}

// If the mutex is taken, nothing happens now, but s_reset_requested stays set and the scanner
// comes back here on its next pass.
void Reset()
{
  const std::unique_lock lock(s_init_mutex, std::try_to_lock);
  if (lock.owns_lock())
    ResetLockNeeded();
}

// On libusb's event thread, which must not wait for the reader; the scanner resets instead.
int OnHotplugEvent(libusb_context*, libusb_device* device, libusb_hotplug_event event, void*)
{
  if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
  {
    // Another adapter arriving while one is open is ignored.
    if (!s_handle)
      WakeScanner();
  }
  else if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT)
  {
    if (s_handle && device == s_device)
    {
      s_reset_requested = true;
      WakeScanner();
    }
    // An adapter that could not be opened may be the one that left, so its error is not kept.
    if (s_status == Status::Error)
      s_status = Status::NotDetected;
  }
  // libusb keeps the callback registered on 0; returning 1 would remove it.
  return 0;
}

void ScanThread()
{
  SetCurrentThreadName("GC Adapter Scanning Thread");
  LOG_NOTICE(CI, "GC Adapter scanning thread started");
  s_hotplug_in_use = false;
  if (Usb().HasCapability(LIBUSB_CAP_HAS_HOTPLUG))
  {
    // LIBUSB_HOTPLUG_ENUMERATE also reports devices that are already plugged in, as if they had
    // just arrived.
    const int error = Usb().HotplugRegisterCallback(
        s_context->GetRaw(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
        LIBUSB_HOTPLUG_ENUMERATE, VENDOR_ID, PRODUCT_ID, LIBUSB_HOTPLUG_MATCH_ANY, OnHotplugEvent,
        nullptr, &s_hotplug_handle);
    s_hotplug_in_use = error == LIBUSB_SUCCESS;
    if (s_hotplug_in_use)
      LOG_NOTICE(CI, "Using libUSB hotplug detection");
    else
      LOG_ERROR(CI, "Failed to add libUSB hotplug detection callback: {}",
                LibusbUtils::FormatError(error));
  }

  while (s_scan_worker.running)
  {
    // Tried on each pass while nothing is open, so an adapter is found even if no hotplug event
    // comes.
    if (!s_handle)
    {
      const std::lock_guard lock(s_init_mutex);
      Setup();
    }
    {
      // Without hotplug the timeout sets the pace of the polling. WakeScanner cuts the wait short
      // in both cases, which the reader and StopScanning need as well.
      std::unique_lock lock(s_hotplug_mutex);
      if (s_hotplug_in_use)
        s_hotplug_condition.wait_for(lock, 1s, [] { return s_hotplug_event; });
      else
        s_hotplug_condition.wait_for(lock, 500ms, [] { return s_hotplug_event; });
      s_hotplug_event = false;
    }
    if ((s_read_thread_active && s_reset_requested) || (s_handle && s_reset_requested))
      Reset();
  }
  LOG_NOTICE(CI, "GC Adapter scanning thread stopped");
}

// Must not be called with s_init_mutex held: the scanner may be waiting for it to run Setup, and
// the join would never return. The flag is cleared before the wake-up, so that the woken scanner
// sees it.
void StopScanning()
{
  if (!s_scan_worker.running.exchange(false))
    return;
  WakeScanner();
  s_scan_worker.thread.join();
}

void OnConfigChanged()
{
  bool wanted = false;
  for (int port = 0; port < PORT_COUNT; ++port)
  {
    wanted |=
        GetSetting(GetInfoForSIDevice(port)) == SerialInterface::SIDeviceType::AdapterController;
    s_rumble_allowed[port] = GetSetting(GetInfoForAdapterRumble(port));
  }
  s_adapter_wanted = wanted;
  // This stops the search, not an adapter that is already open; Input and Output turn callers away
  // through s_adapter_wanted.
  if (!wanted)
  {
    StopScanning();
  }
  else if (s_context && s_context->IsValid() && !s_scan_worker.running.exchange(true))
  {
    // Assigning to a std::thread that is still joinable terminates the program.
    if (s_scan_worker.thread.joinable())
      s_scan_worker.thread.join();
    s_scan_worker.thread = std::thread(ScanThread);
  }
}
}  // namespace

void Init()
{
  if (s_handle)
    return;
  s_context = LibusbUtils::MakeContext();

  Core::System& system = Core::System::GetInstance();
  const Core::State state = Core::GetState(system);
  if (state != Core::State::Uninitialized && state != Core::State::Starting)
  {
    // While emulation is under way, a second of emulated time has to pass between two attempts.
    // The subtraction is unsigned: if the tick count has started over, say at 100 with 5000
    // stored, the difference wraps to a huge number and the attempt goes ahead.
    const u64 now = system.GetCoreTiming().GetTicks();
    if (now - s_last_init_ticks < system.GetSystemTimers().GetTicksPerSecond())
      return;
    s_last_init_ticks = now;
  }

  s_status = Status::NotDetected;
  s_error_code = 0;
  if (!s_config_listener)
    s_config_listener = AddConfigListener(OnConfigChanged);
  // Applies the current settings right away instead of waiting for one to change.
  OnConfigChanged();
}

// The threads are gone before the handle is closed, and the handle before the context.
void Shutdown()
{
  // The scanner goes first, or it could open the adapter again after the reset below.
  StopScanning();
  if (s_context && s_context->IsValid() && s_hotplug_in_use)
  {
    // Needs the context, so it comes before the context is released.
    Usb().HotplugDeregisterCallback(s_context->GetRaw(), s_hotplug_handle);
    s_hotplug_in_use = false;
  }
  {
    const std::lock_guard lock(s_init_mutex);
    ResetLockNeeded();
  }
  // Does nothing if ResetLockNeeded has already joined the reader.
  s_read_worker.Stop();
  s_context.reset();
  s_status = Status::NotDetected;
  if (s_config_listener)
  {
    RemoveConfigListener(*s_config_listener);
    s_config_listener.reset();
  }
}

GCPadStatus Input(int port)
{
  if (!s_adapter_wanted || !s_handle || s_status != Status::Detected)
    return NeutralStatus();
  const std::lock_guard lock(s_port_mutex);
  PortState& state = s_ports[port];
  // The origin is handed out once, however many reports have come since. If three arrive between
  // two calls, the next call returns the first of them, and the one after that returns the third.
  if (state.origin_pending)
  {
    state.origin_pending = false;
    return state.origin;
  }
  return state.status;
}

bool DeviceConnected(int port)
{
  const std::lock_guard lock(s_port_mutex);
  return s_ports[port].device_type != NO_DEVICE;
}

void ResetDeviceType(int port)
{
  const std::lock_guard lock(s_port_mutex);
  s_ports[port].device_type = NO_DEVICE;
}

void Output(int port, u8 strength)
{
  if (!s_adapter_wanted || !s_rumble_allowed[port] || !s_handle)
    return;
  {
    const std::lock_guard lock(s_port_mutex);
    // Wireless controllers are sent no rumble.
    if (s_ports[port].device_type == WIRELESS_DEVICE)
      return;
  }
  // A repeated strength costs no transfer.
  if (s_rumble[port] == strength)
    return;
  s_rumble[port] = strength;
  // Built from all four stored strengths: with ports 1 and 3 at 1, the bytes after the command are
  // 0, 1, 0, 1.
  s_rumble_report = {RUMBLE_COMMAND, s_rumble[0], s_rumble[1], s_rumble[2], s_rumble[3]};
  s_pending_report_size = RUMBLE_REPORT_SIZE;
  s_write_event.Set();
}

// Never blocks the caller: if the adapter is just being opened or closed, the call is dropped.
void ResetRumble()
{
  const std::unique_lock lock(s_init_mutex, std::try_to_lock);
  if (lock.owns_lock())
    ResetRumbleLockNeeded();
}

bool IsDetected(std::string* error_message)
{
  if (s_status == Status::Error)
  {
    // The text is optional; null may be passed for it. Without an error it is cleared, even if no
    // adapter was found.
    if (error_message)
      *error_message = libusb_strerror(s_error_code.load());
    return false;
  }
  if (error_message)
    error_message->clear();
  return s_status == Status::Detected;
}
}  // namespace GCAdapter

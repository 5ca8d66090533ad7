// The system's access to host USB devices through libusb: a context whose events are handled on
// a thread of its own, and the few helpers over it that the USB pass-through devices, the
// Bluetooth adapter and the GameCube controller adapter share. Every libusb call of theirs goes
// through `Library`, so that a test can stand a scripted bus in for the host's.

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <libusb.h>

#include "Common/CommonTypes.h"

namespace LibusbUtils
{
// The libusb calls that the system makes. Each of these forwards to libusb itself.
class Library
{
public:
  virtual ~Library();

  virtual int Init(libusb_context** context);
  virtual void Exit(libusb_context* context);
  // For an option that takes no value.
  virtual int SetOption(libusb_context* context, libusb_option option);
  virtual int HasCapability(u32 capability);
  // Handles what is due, waiting at most the given time for something to happen.
  virtual int HandleEvents(libusb_context* context, int timeout_ms);
  // Makes a thread that is handling events return.
  virtual void InterruptEventHandler(libusb_context* context);

  virtual ssize_t GetDeviceList(libusb_context* context, libusb_device*** list);
  virtual void FreeDeviceList(libusb_device** list, bool unref_devices);
  virtual libusb_device* RefDevice(libusb_device* device);
  virtual void UnrefDevice(libusb_device* device);
  virtual int GetDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor);
  virtual int GetConfigDescriptor(libusb_device* device, u8 index,
                                  libusb_config_descriptor** descriptor);
  virtual void FreeConfigDescriptor(libusb_config_descriptor* descriptor);
  virtual u8 GetBusNumber(libusb_device* device);
  virtual u8 GetDeviceAddress(libusb_device* device);

  virtual int Open(libusb_device* device, libusb_device_handle** handle);
  virtual void Close(libusb_device_handle* handle);
  virtual int KernelDriverActive(libusb_device_handle* handle, int interface);
  virtual int DetachKernelDriver(libusb_device_handle* handle, int interface);
  virtual int AttachKernelDriver(libusb_device_handle* handle, int interface);
  virtual int SetAutoDetachKernelDriver(libusb_device_handle* handle, bool enable);
  virtual int ClaimInterface(libusb_device_handle* handle, int interface);
  virtual int ReleaseInterface(libusb_device_handle* handle, int interface);
  virtual int GetConfiguration(libusb_device_handle* handle, int* configuration);
  virtual int SetConfiguration(libusb_device_handle* handle, int configuration);
  virtual int SetInterfaceAltSetting(libusb_device_handle* handle, int interface, int alt_setting);
  virtual int ResetDevice(libusb_device_handle* handle);

  // The synchronous transfers: a byte count, or a libusb error.
  virtual int ControlTransfer(libusb_device_handle* handle, u8 request_type, u8 request, u16 value,
                              u16 index, u8* data, u16 length, unsigned timeout_ms);
  virtual int InterruptTransfer(libusb_device_handle* handle, u8 endpoint, u8* data, int length,
                                int* transferred, unsigned timeout_ms);
  virtual int BulkTransfer(libusb_device_handle* handle, u8 endpoint, u8* data, int length,
                           int* transferred, unsigned timeout_ms);

  // The asynchronous ones, whose callbacks run on the context's event thread.
  virtual libusb_transfer* AllocTransfer(int iso_packets);
  virtual void FreeTransfer(libusb_transfer* transfer);
  virtual int SubmitTransfer(libusb_transfer* transfer);
  virtual int CancelTransfer(libusb_transfer* transfer);

  virtual int HotplugRegisterCallback(libusb_context* context, int events, int flags, int vendor_id,
                                      int product_id, int device_class,
                                      libusb_hotplug_callback_fn callback, void* user_data,
                                      libusb_hotplug_callback_handle* handle);
  virtual void HotplugDeregisterCallback(libusb_context* context,
                                         libusb_hotplug_callback_handle handle);
};

// The library that the calls go to now.
Library& GetLibrary();

// Stands another library in for libusb while it lives; for tests, before any context is made.
class ScopedLibrary
{
public:
  explicit ScopedLibrary(Library& library);
  ~ScopedLibrary();
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;

private:
  Library* m_previous;
};

// One libusb context with its event thread, "libusb thread", on which hot-plug and transfer
// callbacks arrive. Destroying it stops that thread and ends the context.
class ContextHandle
{
public:
  ContextHandle();
  ~ContextHandle();
  ContextHandle(const ContextHandle&) = delete;
  ContextHandle& operator=(const ContextHandle&) = delete;

  libusb_context* GetRaw() const { return m_context; }
  bool IsValid() const { return m_context != nullptr; }

  // Calls the callback for each device present, under the context's lock, until it returns
  // false. 0, or the libusb error that kept the list from being read.
  int GetDeviceList(const std::function<bool(libusb_device*)>& callback) const;

private:
  void HandleEvents();

  libusb_context* m_context = nullptr;
  mutable std::mutex m_device_list_mutex;
  std::atomic<bool> m_event_thread_running = false;
  std::thread m_event_thread;
};

// Shared by the devices that submit transfers on it, so that it outlives the last of them.
std::shared_ptr<ContextHandle> MakeContext();

struct ConfigDescriptorDeleter
{
  void operator()(libusb_config_descriptor* descriptor) const;
};
using ConfigDescriptor = std::unique_ptr<libusb_config_descriptor, ConfigDescriptorDeleter>;

// The libusb error, and the descriptor when there is none.
std::pair<int, ConfigDescriptor> MakeConfigDescriptor(libusb_device* device, u8 index);

// A string descriptor in the device's first language, or none when the device gives none.
std::optional<std::string> GetStringDescriptor(libusb_device_handle* handle, u8 index);

// The text of a libusb error wherever a message prints one: "Description (code: NAME)".
std::string FormatError(int code);
}  // namespace LibusbUtils

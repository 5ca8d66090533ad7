// A bus of scripted USB devices behind the libusb calls, standing in for the host's while it lives:
//
//   Support::FakeLibusb bus;
//   libusb_device* device = bus.Plug({.descriptor = {.idVendor = 0x057E, .idProduct = 0x0305}});
//   const auto context = LibusbUtils::MakeContext();  // its event thread now runs on the fake
//
// A device answers synchronous control transfers through its control handler and submitted
// transfers through its transfer handler, which may complete them at once or hold them for the
// test to complete later. Completions and hot-plug events reach their callbacks on the event
// thread of the context, as they do with libusb.

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/USB/LibusbUtils.h"

namespace Support
{
class FakeLibusb final : public LibusbUtils::Library
{
public:
  struct AltSetting
  {
    u8 interface_number = 0;
    u8 alternate_setting = 0;
    u8 interface_class = 0xFF;
    std::vector<libusb_endpoint_descriptor> endpoints = {};
  };
  struct Config
  {
    u8 value = 1;
    // Grouped into interfaces by their numbers, in the order given.
    std::vector<AltSetting> settings = {};
  };
  // Fills the transfer in (status, actual length, data) and says whether it completes now;
  // a held transfer waits for Complete or a cancellation.
  using TransferHandler = std::function<bool(libusb_transfer& transfer)>;
  // A byte count or a libusb error, as libusb_control_transfer returns.
  using ControlHandler =
      std::function<int(u8 request_type, u8 request, u16 value, u16 index, std::span<u8> data)>;

  struct DeviceSpec
  {
    libusb_device_descriptor descriptor = {};
    std::vector<Config> configs = {};
    u8 bus = 1;
    u8 address = 1;
    // String descriptors 1, 2 and so on, in US English.
    std::vector<std::u16string> strings = {};
    TransferHandler on_transfer = {};
    ControlHandler on_control = {};
    // Errors that these calls give, 0 for success.
    int open_result = 0;
    int claim_result = 0;
    int config_descriptor_result = 0;
  };

  FakeLibusb();
  ~FakeLibusb() override;
  FakeLibusb(const FakeLibusb&) = delete;
  FakeLibusb& operator=(const FakeLibusb&) = delete;

  // Hot-plug callbacks hear of these on the event thread.
  libusb_device* Plug(DeviceSpec spec);
  void Unplug(libusb_device* device);

  void SetInitResult(int result) { m_init_result = result; }
  void SetDeviceListResult(int result) { m_device_list_result = result; }
  void SetHotplugCapable(bool capable) { m_hotplug_capable = capable; }
  // From now on, claiming an interface of the device gives this.
  void SetClaimResult(libusb_device* device, int result);

  // Completes the oldest transfer held for the device's endpoint on the event thread, with these
  // bytes cut to its length. False when none is held (never submitted, or cancelled since): the
  // bus alone knows whether a transfer still lives, since its owner may free it at any time.
  bool CompleteHeld(libusb_device* device, u8 endpoint, std::span<const u8> data);
  std::vector<libusb_transfer*> HeldTransfers() const;
  // Runs a job on the event thread, as libusb runs its callbacks.
  void Post(std::function<void()> job);

  // What the devices were asked, one line a call, such as "claim 1" or "set_configuration 2".
  std::vector<std::string> Calls() const;
  void ClearCalls();
  size_t LiveTransfers() const;
  size_t LiveConfigDescriptors() const;
  size_t OpenHandles() const;
  size_t Contexts() const;

  int Init(libusb_context** context) override;
  void Exit(libusb_context* context) override;
  int SetOption(libusb_context* context, libusb_option option) override;
  int HasCapability(u32 capability) override;
  int HandleEvents(libusb_context* context, int timeout_ms) override;
  void InterruptEventHandler(libusb_context* context) override;

  ssize_t GetDeviceList(libusb_context* context, libusb_device*** list) override;
  void FreeDeviceList(libusb_device** list, bool unref_devices) override;
  libusb_device* RefDevice(libusb_device* device) override;
  void UnrefDevice(libusb_device* device) override;
  int GetDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override;
  int GetConfigDescriptor(libusb_device* device, u8 index,
                          libusb_config_descriptor** descriptor) override;
  void FreeConfigDescriptor(libusb_config_descriptor* descriptor) override;
  u8 GetBusNumber(libusb_device* device) override;
  u8 GetDeviceAddress(libusb_device* device) override;

  int Open(libusb_device* device, libusb_device_handle** handle) override;
  void Close(libusb_device_handle* handle) override;
  int KernelDriverActive(libusb_device_handle* handle, int interface) override;
  int DetachKernelDriver(libusb_device_handle* handle, int interface) override;
  int AttachKernelDriver(libusb_device_handle* handle, int interface) override;
  int SetAutoDetachKernelDriver(libusb_device_handle* handle, bool enable) override;
  int ClaimInterface(libusb_device_handle* handle, int interface) override;
  int ReleaseInterface(libusb_device_handle* handle, int interface) override;
  int GetConfiguration(libusb_device_handle* handle, int* configuration) override;
  int SetConfiguration(libusb_device_handle* handle, int configuration) override;
  int SetInterfaceAltSetting(libusb_device_handle* handle, int interface, int alt_setting) override;
  int ResetDevice(libusb_device_handle* handle) override;

  int ControlTransfer(libusb_device_handle* handle, u8 request_type, u8 request, u16 value,
                      u16 index, u8* data, u16 length, unsigned timeout_ms) override;
  int InterruptTransfer(libusb_device_handle* handle, u8 endpoint, u8* data, int length,
                        int* transferred, unsigned timeout_ms) override;
  int BulkTransfer(libusb_device_handle* handle, u8 endpoint, u8* data, int length,
                   int* transferred, unsigned timeout_ms) override;

  libusb_transfer* AllocTransfer(int iso_packets) override;
  void FreeTransfer(libusb_transfer* transfer) override;
  int SubmitTransfer(libusb_transfer* transfer) override;
  int CancelTransfer(libusb_transfer* transfer) override;

  int HotplugRegisterCallback(libusb_context* context, int events, int flags, int vendor_id,
                              int product_id, int device_class, libusb_hotplug_callback_fn callback,
                              void* user_data, libusb_hotplug_callback_handle* handle) override;
  void HotplugDeregisterCallback(libusb_context* context,
                                 libusb_hotplug_callback_handle handle) override;

private:
  struct Device
  {
    DeviceSpec spec;
    bool plugged = true;
    int references = 0;
    int configuration = 0;
  };
  struct Handle
  {
    Device* device;
  };
  struct HeldConfig;
  struct Hotplug
  {
    libusb_context* context;
    int events;
    int vendor_id;
    int product_id;
    libusb_hotplug_callback_fn callback;
    void* user_data;
  };

  Device* ToDevice(libusb_device* device) const;
  Device* ToDevice(libusb_device_handle* handle) const;
  void Record(std::string call);
  void NotifyHotplug(Device* device, libusb_hotplug_event event);
  int SyncTransfer(libusb_device_handle* handle, u8 endpoint, libusb_transfer_type type, u8* data,
                   int length, int* transferred);
  void FinishTransfer(libusb_transfer* transfer);

  LibusbUtils::ScopedLibrary m_scope;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::list<Device> m_devices;
  std::deque<std::function<void()>> m_jobs;
  bool m_interrupted = false;
  std::vector<std::string> m_calls;
  std::map<libusb_transfer*, bool> m_transfers;  // submitted and not yet completed
  std::vector<libusb_transfer*> m_held;
  // Completed, and waiting for the event handler to deliver them.
  std::vector<libusb_transfer*> m_finishing;
  std::map<libusb_config_descriptor*, std::unique_ptr<HeldConfig>> m_configs;
  std::map<libusb_hotplug_callback_handle, Hotplug> m_hotplugs;
  libusb_hotplug_callback_handle m_next_hotplug = 1;
  size_t m_live_transfers = 0;
  size_t m_open_handles = 0;
  size_t m_contexts = 0;
  int m_init_result = 0;
  int m_device_list_result = 0;
  bool m_hotplug_capable = true;
};
}  // namespace Support

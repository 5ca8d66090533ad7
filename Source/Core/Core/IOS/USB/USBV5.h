// The newer USB stack's protocol, shared by "/dev/usb/hid" and "/dev/usb/ven" of IOS 57 to 59:
// every interface of a device is an entry of its own in a table of 32, which the guest names by
// the entry's index and the number of the batch of changes that made it.

#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/IOS/USB/Common.h"
#include "Core/IOS/USB/Host.h"

namespace IOS::HLE
{
struct USBV5Entry
{
  bool in_use = false;
  u8 interface_number = 0;
  u16 number = 0;
  u64 host_id = 0;
};

enum USBV5IOCtl : u32
{
  USBV5_IOCTL_GETVERSION = 0,
  USBV5_IOCTL_GETDEVICECHANGE = 1,
  USBV5_IOCTL_SHUTDOWN = 2,
  USBV5_IOCTL_GETDEVPARAMS = 3,
  USBV5_IOCTL_ATTACHFINISH = 6,
  USBV5_IOCTL_SETALTERNATE = 7,
  USBV5_IOCTL_SUSPEND_RESUME = 16,
  USBV5_IOCTL_CANCELENDPOINT = 17,
  USBV5_IOCTL_CTRLMSG = 18,
  USBV5_IOCTL_INTRMSG = 19,
  USBV5_IOCTL_ISOMSG = 20,
  USBV5_IOCTL_BULKMSG = 21,
};

class USBV5ResourceManager : public USBHost
{
public:
  static constexpr size_t ENTRY_COUNT = 32;
  static constexpr u32 COMMAND_RECORD_SIZE = 32;
  static constexpr u32 DEVICE_CHANGE_BUFFER_SIZE = 0x180;

  using USBHost::USBHost;

  // Where the parts of a device-info block go.
  struct DeviceInfoLayout
  {
    u32 size;
    u32 device_offset;
    u32 config_offset;
    u32 interface_offset;
  };

  // The requests that both interfaces share; the entry requests reach the hooks below.
  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) final;
  void DoState(PointerWrap& p) override;

protected:
  // The entry that the command record at this address names, if it names one in use.
  USBV5Entry* FindEntry(u32 command_address);

  std::optional<IPCReply> GetUSBVersion(const IOCtlRequest& request) const;
  std::optional<IPCReply> GetDeviceChange(const IOCtlRequest& request);
  std::optional<IPCReply> Shutdown(const IOCtlRequest& request);
  std::optional<IPCReply> SuspendResume(const USBV5Entry& entry, const USB::Device& device,
                                        const IOCtlRequest& request);

  // The command record checks of an entry request; the handler, given the entry and its device,
  // runs with the entry lock held.
  template <typename Handler>
  std::optional<IPCReply> HandleEntryRequest(const IOCtlRequest& request, Handler handler);

  // The transfer requests: the record in vector 0 and the given number of vectors in all.
  template <typename Submit>
  std::optional<IPCReply> HandleTransfer(const IOCtlVRequest& request, size_t vector_count,
                                         Submit submit);

  // Fills the block up to the interface descriptor of the alternate setting that the record
  // asks for, and gives that setting's endpoints; none when there is no such setting.
  std::optional<std::vector<USB::EndpointDescriptor>>
  WriteDeviceInfo(const IOCtlRequest& request, const USBV5Entry& entry, const USB::Device& device,
                  const DeviceInfoLayout& layout);

  virtual bool IdsCarryInterfaceNumber() const = 0;
  virtual std::optional<IPCReply> GetDeviceInfo(USBV5Entry& entry, USB::Device& device,
                                                const IOCtlRequest& request) = 0;
  virtual std::optional<IPCReply> CancelEndpoint(const USBV5Entry& entry, USB::Device& device,
                                                 const IOCtlRequest& request) = 0;
  // None where the interface has no such request.
  virtual bool HasAlternateSettingRequest() const { return false; }
  virtual std::optional<IPCReply> SetAlternateSetting(const USBV5Entry& entry, USB::Device& device,
                                                      const IOCtlRequest& request);

  void OnDeviceChange(ChangeEvent event, const std::shared_ptr<USB::Device>& device) override;
  void OnDeviceChangesDone() override;

  std::mutex m_entries_mutex;
  std::array<USBV5Entry, ENTRY_COUNT> m_entries{};

private:
  void AnswerDeviceChangeHook();

  std::mutex m_hook_mutex;
  bool m_change_pending = true;
  std::optional<IOCtlRequest> m_devicechange_hook;
  u16 m_current_number = 33;
};

// Builds the message of a transfer request and submits it, unless its data lie outside RAM.
template <typename Message>
s32 SubmitV5Message(EmulationKernel& ios, USB::Device& device, const IOCtlVRequest& request)
{
  auto message = std::make_unique<Message>(ios, request);
  if constexpr (std::is_base_of_v<USB::IsoMessage, Message>)
  {
    if (!message->HasValidPackets())
      return IPC_EINVAL;
  }
  else if (!message->HasValidData(message->length))
  {
    return IPC_EINVAL;
  }
  return device.SubmitTransfer(std::move(message));
}

template <typename Handler>
std::optional<IPCReply> USBV5ResourceManager::HandleEntryRequest(const IOCtlRequest& request,
                                                                 Handler handler)
{
  if (request.buffer_in == 0 || request.buffer_in_size != COMMAND_RECORD_SIZE)
    return IPCReply(IPC_EINVAL);
  std::lock_guard devices_lock(m_devices_mutex);
  std::lock_guard lock(m_entries_mutex);
  USBV5Entry* entry = FindEntry(request.buffer_in);
  if (!entry)
    return IPCReply(IPC_EINVAL);
  const std::shared_ptr<USB::Device> device = GetDeviceById(entry->host_id);
  if (!device)
    return IPCReply(IPC_ENOENT);
  return handler(*entry, *device);
}

template <typename Submit>
std::optional<IPCReply> USBV5ResourceManager::HandleTransfer(const IOCtlVRequest& request,
                                                             size_t vector_count, Submit submit)
{
  if (request.InVectors().size() + request.IoVectors().size() != vector_count)
    return IPCReply(IPC_EINVAL);
  if (request.InVectors().empty() || request.InVectors()[0].size < COMMAND_RECORD_SIZE)
    return IPCReply(IPC_EINVAL);
  const IOCtlVRequest::IOVector* record = &request.InVectors()[0];
  std::lock_guard devices_lock(m_devices_mutex);
  std::lock_guard lock(m_entries_mutex);
  const USBV5Entry* entry = FindEntry(record->address);
  if (!entry)
    return IPCReply(IPC_EINVAL);
  const std::shared_ptr<USB::Device> device = GetDeviceById(entry->host_id);
  if (!device)
    return IPCReply(IPC_ENOENT);
  if (request.request == USBV5_IOCTL_CTRLMSG)
    device->Attach();
  else
    device->AttachWithInterface(entry->interface_number);
  return SubmitGuestTransfer(device, request.request,
                             [&] { return submit(*device, size_t(entry - m_entries.data())); });
}
}  // namespace IOS::HLE

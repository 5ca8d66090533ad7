/*
 * Serves a guest's USB transfers, device info, cancels and alternate settings on top of
 * USBV5ResourceManager. A vectored request is matched to a message type and a vector count, then
 * handed to HandleTransfer with a callback that submits the message to the device. The other
 * handlers are given the device and take their arguments from the in buffer or put their answer in
 * the out buffer.
 */
#include "Core/IOS/USB/USB_VEN/VEN.h"

#include "Common/Logging/Log.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Common.h"
#include "Core/IOS/USB/Messages.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
constexpr USBV5ResourceManager::DeviceInfoLayout VEN_DEVICE_INFO{0xC0, 20, 40, 52};
constexpr u32 ENDPOINTS_OFFSET = 64;
// Endpoints fill the block from byte 64 to its end at 192: 128 bytes, or 16 descriptors of 8
// bytes.
constexpr size_t ENDPOINTS_THAT_FIT = (0xC0 - ENDPOINTS_OFFSET) / sizeof(USB::EndpointDescriptor);
}  // namespace

USB_VEN::USB_VEN(EmulationKernel& ios, std::string device_name)
    : USBV5ResourceManager(ios, std::move(device_name))
{
}

USB_VEN::~USB_VEN()
{
  // Called while the object is still a whole USB_VEN: once this body ends, virtual calls no longer
  // reach this class's overrides.
  StopListening();
}

std::optional<IPCReply> USB_VEN::IOCtlV(const IOCtlVRequest& request)
{
  // Message appears in no parameter, so it cannot be deduced and the calls below have to name
  // operator() to pass it.
  const auto submit = [&]<typename Message>(size_t vector_count) {
    return HandleTransfer(request, vector_count, [&](USB::Device& device, size_t) {
      return SubmitV5Message<Message>(m_ios, device, request);
    });
  };
  switch (request.request)
  {
  case USBV5_IOCTL_CTRLMSG:
    return submit.operator()<USB::V5CtrlMessage>(2);
  case USBV5_IOCTL_INTRMSG:
    return submit.operator()<USB::V5IntrMessage>(2);
  case USBV5_IOCTL_ISOMSG:
    return submit.operator()<USB::V5IsoMessage>(4);
  case USBV5_IOCTL_BULKMSG:
    return submit.operator()<USB::V5BulkMessage>(2);
  default:
    return IPCReply(IPC_EINVAL);
  }
}

std::optional<IPCReply> USB_VEN::GetDeviceInfo(USBV5Entry& entry, USB::Device& device,
                                               const IOCtlRequest& request)
{
  const std::optional<std::vector<USB::EndpointDescriptor>> endpoints =
      WriteDeviceInfo(request, entry, device, VEN_DEVICE_INFO);
  if (!endpoints)
    return IPCReply(IPC_EINVAL);
  // The block has room for 16; a setting with more shows the guest its first 16.
  if (endpoints->size() > ENDPOINTS_THAT_FIT)
  {
    LOG_WARNING(IOS_USB, "[{:04x}:{:04x}] {} endpoints, of which the guest sees {}",
                device.GetVid(), device.GetPid(), endpoints->size(), ENDPOINTS_THAT_FIT);
  }
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  for (size_t i = 0; i < std::min(endpoints->size(), ENDPOINTS_THAT_FIT); ++i)
  {
    USB::EndpointDescriptor endpoint = (*endpoints)[i];
    // Swapping a copy leaves the host's list as it was. The last descriptor that fits, number 15,
    // goes to 64 + 15 * 8 = 184 and ends at 192.
    endpoint.Swap();
    memory.CopyToEmu(request.buffer_out + ENDPOINTS_OFFSET + u32(i * sizeof(endpoint)), &endpoint,
                     sizeof(endpoint));
  }
  return IPCReply(IPC_SUCCESS);
}

std::optional<IPCReply> USB_VEN::CancelEndpoint(const USBV5Entry&, USB::Device& device,
                                                const IOCtlRequest& request)
{
  const u8 endpoint = GetSystem().GetMemory().ReadU8(request.buffer_in + 8);
  return IPCReply(device.CancelTransfer(endpoint) < 0 ? IPC_EINVAL : IPC_SUCCESS);
}

std::optional<IPCReply> USB_VEN::SetAlternateSetting(const USBV5Entry& entry, USB::Device& device,
                                                     const IOCtlRequest& request)
{
  // The setting is applied through the entry's interface, so a failed attach ends the request
  // before the setting is read.
  if (!device.AttachWithInterface(entry.interface_number))
    return IPCReply(IPC_EACCES);
  const u8 alt_setting = GetSystem().GetMemory().ReadU8(request.buffer_in + 8);
  return IPCReply(device.SetAltSetting(alt_setting) != 0 ? IPC_EINVAL : IPC_SUCCESS);
}
}  // namespace IOS::HLE

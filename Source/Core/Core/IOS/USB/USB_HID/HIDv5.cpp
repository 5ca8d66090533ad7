/*
 * Handles control and interrupt transfers for HID-class interfaces on top of the shared V5
 * resource manager. The device-info request comes first in the flow: it records an interrupt
 * endpoint for each direction in m_endpoints, at the index that the device has in m_entries.
 * Interrupt transfers and cancel requests then name a direction, and the endpoint comes from that
 * record.
 */
#include "Core/IOS/USB/USB_HID/HIDv5.h"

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
constexpr u8 HID_CLASS = 3;
constexpr u8 ENDPOINT_INTERRUPT = 3;
constexpr u8 ENDPOINT_IN = 0x80;
constexpr USBV5ResourceManager::DeviceInfoLayout HID_DEVICE_INFO{0x60, 36, 56, 68};
constexpr u32 IN_ENDPOINT_OFFSET = 80;
constexpr u32 OUT_ENDPOINT_OFFSET = 88;
constexpr u32 INTERRUPT_DIRECTION_OFFSET = 8;
}  // namespace

USB_HIDv5::USB_HIDv5(EmulationKernel& ios, std::string device_name)
    : USBV5ResourceManager(ios, std::move(device_name))
{
}

USB_HIDv5::~USB_HIDv5()
{
  // Must happen while this class is still whole, since its overrides can no longer be reached once
  // the base destructor runs.
  StopListening();
}

std::optional<IPCReply> USB_HIDv5::IOCtlV(const IOCtlVRequest& request)
{
  switch (request.request)
  {
  case USBV5_IOCTL_CTRLMSG:
    return HandleTransfer(request, 2, [&](USB::Device& device, size_t) {
      return SubmitV5Message<USB::V5CtrlMessage>(m_ios, device, request);
    });
  case USBV5_IOCTL_INTRMSG:
    return HandleTransfer(request, 2, [&](USB::Device& device, size_t index) -> s32 {
      auto message = std::make_unique<USB::V5IntrMessage>(m_ios, request);
      if (!message->HasValidData(message->length))
        return IPC_EINVAL;
      // The record's own endpoint is not used: its direction picks one that device info found.
      const u32 record = request.GetVector(0)->address;
      // The word at offset 8 of the record decides: 0 means in, anything else means out. The
      // endpoint stays 0 if device info has not yet found one for that direction.
      const bool out = GetSystem().GetMemory().ReadU32(record + INTERRUPT_DIRECTION_OFFSET) != 0;
      message->endpoint = out ? m_endpoints[index].out : m_endpoints[index].in;
      return device.SubmitTransfer(std::move(message));
    });
  default:
    request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_USB);
    return IPCReply(IPC_EINVAL);
  }
}

std::optional<IPCReply> USB_HIDv5::GetDeviceInfo(USBV5Entry& entry, USB::Device& device,
                                                 const IOCtlRequest& request)
{
  const std::optional<std::vector<USB::EndpointDescriptor>> endpoints =
      WriteDeviceInfo(request, entry, device, HID_DEVICE_INFO);
  if (!endpoints)
    return IPCReply(IPC_EINVAL);
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  // The index comes from pointer arithmetic, so entry must be a reference to an element of
  // m_entries itself, never to a copy.
  InterruptEndpoints& chosen = m_endpoints[size_t(&entry - m_entries.data())];
  // Copied by value because Swap changes it for the guest. If several interrupt endpoints share a
  // direction, the last one wins, both in the record and in the guest's buffer.
  for (USB::EndpointDescriptor endpoint : *endpoints)
  {
    if (endpoint.bmAttributes != ENDPOINT_INTERRUPT)
      continue;
    // The top bit of the address is the direction: 0x81 is an in endpoint, 0x02 an out endpoint.
    const bool in = endpoint.bEndpointAddress & ENDPOINT_IN;
    (in ? chosen.in : chosen.out) = endpoint.bEndpointAddress;
    endpoint.Swap();
    memory.CopyToEmu(request.buffer_out + (in ? IN_ENDPOINT_OFFSET : OUT_ENDPOINT_OFFSET),
                     &endpoint, sizeof(endpoint));
  }
  return IPCReply(IPC_SUCCESS);
}

std::optional<IPCReply> USB_HIDv5::CancelEndpoint(const USBV5Entry& entry, USB::Device& device,
                                                  const IOCtlRequest& request)
{
  const InterruptEndpoints& chosen = m_endpoints[size_t(&entry - m_entries.data())];
  const u8 which = GetSystem().GetMemory().ReadU8(request.buffer_in + 8);
  // The guest's byte picks the recorded endpoint, 1 for in and 2 for out; any other value cancels
  // on endpoint 0, the control endpoint.
  const u8 endpoint = which == 1 ? chosen.in : which == 2 ? chosen.out : 0;
  device.CancelTransfer(endpoint);
  return IPCReply(IPC_SUCCESS);
}

bool USB_HIDv5::AcceptsDevice(const USB::Device& device) const
{
  return device.HasClass(HID_CLASS);
}
}  // namespace IOS::HLE

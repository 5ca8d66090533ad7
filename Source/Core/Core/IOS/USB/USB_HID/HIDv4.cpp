/*
 * Serves the guest's requests to HID-class devices, which it names by small ids of its own instead
 * of the 64-bit host ids. Two maps, each the inverse of the other, tie both kinds of id together
 * and are guarded by m_id_map_mutex. A device-change request is held as a hook until there is
 * something to tell, then gets the whole device list and is dropped; a change that finds no hook
 * is remembered for the next request. Transfers find their device by the id in the guest's record,
 * attach to it and submit a message built for that kind of request.
 */
#include "Core/IOS/USB/USB_HID/HIDv4.h"

#include <cstring>

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Common.h"
#include "Core/IOS/USB/Messages.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
enum HIDv4IOCtl : u32
{
  IOCTL_USBV4_GETDEVICECHANGE = 0,
  IOCTL_USBV4_SET_SUSPEND = 1,
  IOCTL_USBV4_CTRLMSG = 2,
  IOCTL_USBV4_INTRMSG_IN = 3,
  IOCTL_USBV4_INTRMSG_OUT = 4,
  IOCTL_USBV4_GET_US_STRING = 5,
  IOCTL_USBV4_GETVERSION = 6,
  IOCTL_USBV4_SHUTDOWN = 7,
  IOCTL_USBV4_CANCELINTERRUPT = 8,
};

constexpr s32 HIDV4_VERSION = 0x40001;
constexpr u8 HID_CLASS = 3;
constexpr u32 V4_RECORD_IOS_ID = 16;

// The descriptor comes by value, so that Swap changes a copy and not the caller's. Padding rounds
// up the whole blob, not the descriptor alone: 18 bytes added to a blob of 8 make 26, which zeros
// bring to 28.
template <typename Descriptor>
void Append(std::vector<u8>& blob, Descriptor descriptor, size_t size, bool pad)
{
  descriptor.Swap();
  const auto* bytes = reinterpret_cast<const u8*>(&descriptor);
  blob.insert(blob.end(), bytes, bytes + size);
  if (pad)
    blob.resize(Common::AlignUp(blob.size(), 4));
}
}  // namespace

USB_HIDv4::USB_HIDv4(EmulationKernel& ios, std::string device_name)
    : USBHost(ios, std::move(device_name))
{
}

USB_HIDv4::~USB_HIDv4()
{
  // Done here and not left to the base class: once its destructor runs, the maps, the mutexes and
  // the overrides of this class are gone, and a late device event would need them.
  StopListening();
}

std::optional<IPCReply> USB_HIDv4::IOCtl(const IOCtlRequest& request)
{
  request.Log(GetDeviceName(), Common::Log::LogType::IOS_USB, Common::Log::LogLevel::Debug);
  switch (request.request)
  {
  case IOCTL_USBV4_GETDEVICECHANGE:
    return GetDeviceChange(request);
  // Nothing is suspended; the guest is just told that it worked.
  case IOCTL_USBV4_SET_SUSPEND:
    return IPCReply(IPC_SUCCESS);
  case IOCTL_USBV4_CTRLMSG:
  case IOCTL_USBV4_INTRMSG_IN:
  case IOCTL_USBV4_INTRMSG_OUT:
  case IOCTL_USBV4_GET_US_STRING:
    return Transfer(request);
  case IOCTL_USBV4_GETVERSION:
    return IPCReply(HIDV4_VERSION);
  case IOCTL_USBV4_SHUTDOWN:
    return Shutdown();
  case IOCTL_USBV4_CANCELINTERRUPT:
    return CancelInterrupt(request);
  default:
    request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_USB);
    return IPCReply(IPC_SUCCESS);
  }
}

// Returns null for an id that is not in the map. The map's lock is let go before the device
// lookup, because AnswerDeviceChangeHook takes it inside m_devices_mutex; holding it into code
// that locks m_devices_mutex would reverse that order and could deadlock.
std::shared_ptr<USB::Device> USB_HIDv4::DeviceByIosId(s32 ios_id) const
{
  u64 host_id;
  {
    std::lock_guard lock(m_id_map_mutex);
    const auto found = m_ios_ids.find(ios_id);
    if (found == m_ios_ids.end())
      return nullptr;
    host_id = found->second;
  }
  return GetDeviceById(host_id);
}

std::optional<IPCReply> USB_HIDv4::CancelInterrupt(const IOCtlRequest& request)
{
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_in == 0 || request.buffer_in_size != 8 ||
      !memory.IsRangeInRAM(request.buffer_in, 8))
  {
    return IPCReply(IPC_EINVAL);
  }
  const std::shared_ptr<USB::Device> device = DeviceByIosId(s32(memory.ReadU32(request.buffer_in)));
  if (!device)
    return IPCReply(IPC_ENOENT);
  // The 8-byte input holds the device id in its first word and the endpoint to cancel in the byte
  // at offset 4.
  device->CancelTransfer(memory.ReadU8(request.buffer_in + 4));
  return IPCReply(IPC_SUCCESS);
}

std::optional<IPCReply> USB_HIDv4::GetDeviceChange(const IOCtlRequest& request)
{
  if (request.buffer_out == 0 || request.buffer_out_size != DEVICE_CHANGE_BUFFER_SIZE ||
      !GetSystem().GetMemory().IsRangeInRAM(request.buffer_out, DEVICE_CHANGE_BUFFER_SIZE))
  {
    return IPCReply(IPC_EINVAL);
  }
  // AnswerDeviceChangeHook locks m_devices_mutex again on this same thread, so it has to be a
  // recursive mutex.
  std::lock_guard devices_lock(m_devices_mutex);
  std::lock_guard lock(m_hook_mutex);
  // A request that this one replaces is never answered.
  m_devicechange_hook = request;
  // m_change_pending starts out true, so the first request gets the list at once, as does the next
  // one after a Shutdown that ended a waiting request. Otherwise the request stays in the hook,
  // and the empty return leaves it without a reply until a device comes or goes.
  if (m_change_pending || m_shutdown)
  {
    AnswerDeviceChangeHook();
    m_change_pending = false;
    m_shutdown = false;
  }
  return std::nullopt;
}

// Ends the wait of a held request: its buffer gets the end mark alone, which reads as an empty
// list, and its reply is IPC_EACCES. The shutdown request itself succeeds whether or not a request
// was waiting.
std::optional<IPCReply> USB_HIDv4::Shutdown()
{
  std::lock_guard lock(m_hook_mutex);
  if (m_devicechange_hook)
  {
    GetSystem().GetMemory().WriteU32(0xFFFF'FFFF, m_devicechange_hook->buffer_out);
    m_ios.ScheduleIPCReply(*m_devicechange_hook, IPC_EACCES, 0);
    m_devicechange_hook.reset();
    m_shutdown = true;
  }
  return IPCReply(IPC_SUCCESS);
}

std::optional<IPCReply> USB_HIDv4::Transfer(const IOCtlRequest& request)
{
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_in == 0 || request.buffer_in_size != USB::V4_REQUEST_RECORD_SIZE ||
      !memory.IsRangeInRAM(request.buffer_in, USB::V4_REQUEST_RECORD_SIZE))
  {
    return IPCReply(IPC_EINVAL);
  }
  const std::shared_ptr<USB::Device> device =
      DeviceByIosId(s32(memory.ReadU32(request.buffer_in + V4_RECORD_IOS_ID)));
  if (!device)
    return IPCReply(IPC_ENOENT);
  if (!device->Attach())
    return IPCReply(IPC_EINVAL);

  // The lambda captures locals by reference, so it must run before this method returns. A message
  // whose data fails its check yields IPC_EINVAL and is never submitted to the device.
  return SubmitGuestTransfer(device, request.request, [&]() -> s32 {
    switch (request.request)
    {
    case IOCTL_USBV4_CTRLMSG:
    {
      auto message = std::make_unique<USB::V4CtrlMessage>(m_ios, request);
      if (!message->HasValidData(message->length))
        return IPC_EINVAL;
      return device->SubmitTransfer(std::move(message));
    }
    case IOCTL_USBV4_GET_US_STRING:
    {
      auto message = std::make_unique<USB::V4StringDescriptorMessage>(m_ios, request);
      if (!message->HasValidData(message->length))
        return IPC_EINVAL;
      return device->SubmitTransfer(std::move(message));
    }
    // Both interrupt directions come here: IOCtl passes on four kinds of request, and the other
    // two have cases above.
    default:
    {
      auto message = std::make_unique<USB::V4IntrMessage>(m_ios, request);
      if (!message->HasValidData(message->length))
        return IPC_EINVAL;
      return device->SubmitTransfer(std::move(message));
    }
    }
  });
}

void USB_HIDv4::DoState(PointerWrap& p)
{
  std::lock_guard lock(m_hook_mutex);
  p.Do(m_change_pending);
  // A waiting request is saved as its guest address, with 0 for none, and is built again from that
  // address on loading.
  u32 hook_address = m_devicechange_hook ? m_devicechange_hook->address : 0;
  p.Do(hook_address);
  if (p.IsReading())
  {
    if (hook_address != 0)
      m_devicechange_hook.emplace(GetSystem(), hook_address);
    else
      m_devicechange_hook.reset();
  }
  {
    std::lock_guard id_lock(m_id_map_mutex);
    // Both maps go into the state, so that ids the guest already holds still name the same host
    // ids after a load.
    p.Do(m_ios_ids, m_device_ids);
  }
  USBHost::DoState(p);
}

bool USB_HIDv4::AcceptsDevice(const USB::Device& device) const
{
  return device.HasClass(HID_CLASS);
}

void USB_HIDv4::OnDeviceChange(ChangeEvent event, const std::shared_ptr<USB::Device>& device)
{
  {
    std::lock_guard lock(m_id_map_mutex);
    const u64 host_id = device->GetId();
    if (event == ChangeEvent::Inserted)
    {
      // The lowest free id is taken, so ids are reused: with 0, 1 and 2 given out and 1 removed,
      // the next device becomes 1.
      s32 ios_id = 0;
      while (m_ios_ids.contains(ios_id))
        ++ios_id;
      m_ios_ids[ios_id] = host_id;
      m_device_ids[host_id] = ios_id;
    }
    else if (const auto found = m_device_ids.find(host_id); found != m_device_ids.end())
    {
      m_ios_ids.erase(found->second);
      m_device_ids.erase(found);
    }
  }
  // The block above has released m_id_map_mutex, as it must: AnswerDeviceChangeHook locks it for
  // each device, and one thread cannot lock a std::mutex twice. The maps are changed first so that
  // the list shows the new ids.
  std::lock_guard lock(m_hook_mutex);
  AnswerDeviceChangeHook();
}

// The caller must hold m_hook_mutex. Without a waiting request the change is just noted, and
// GetDeviceChange answers its next request at once.
void USB_HIDv4::AnswerDeviceChangeHook()
{
  if (!m_devicechange_hook)
  {
    m_change_pending = true;
    return;
  }
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  // This refers into m_devicechange_hook, so the reset has to stay the last step.
  const IOCtlRequest& hook = *m_devicechange_hook;
  u32 offset = 0;
  {
    std::lock_guard lock(m_devices_mutex);
    for (const auto& [host_id, device] : m_devices)
    {
      s32 ios_id;
      {
        std::lock_guard id_lock(m_id_map_mutex);
        auto found = m_device_ids.find(host_id);
        // A device that a loaded state did not know gets an id of its own first.
        if (found == m_device_ids.end())
        {
          s32 free_id = 0;
          while (m_ios_ids.contains(free_id))
            ++free_id;
          m_ios_ids[free_id] = host_id;
          found = m_device_ids.emplace(host_id, free_id).first;
        }
        ios_id = found->second;
      }
      const std::vector<u8> entry = BuildDeviceEntry(*device, ios_id);
      if (offset + entry.size() > hook.buffer_out_size - 1)
      {
        LOG_WARNING(IOS_USB, "Too many devices connected, skipping");
        break;
      }
      memory.CopyToEmu(hook.buffer_out + offset, entry.data(), entry.size());
      offset += u32(Common::AlignUp(entry.size(), 4));
    }
  }
  // The end mark follows the last entry; with no devices it is the first word of the buffer.
  memory.WriteU32(0xFFFF'FFFF, hook.buffer_out + offset);
  m_ios.ScheduleIPCReply(hook, IPC_SUCCESS, 0);
  m_devicechange_hook.reset();
}

// Lays out an 8-byte header, the device descriptor, then each configuration with its interfaces,
// each followed by its endpoints. Interfaces go in the reverse of the order in which the device
// gives them, and endpoints are appended without padding.
std::vector<u8> USB_HIDv4::BuildDeviceEntry(const USB::Device& device, s32 ios_id) const
{
  std::vector<u8> entry(8);
  Append(entry, device.GetDeviceDescriptor(), sizeof(USB::DeviceDescriptor), true);
  const std::vector<USB::ConfigDescriptor> configs = device.GetConfigurations();
  for (size_t c = 0; c < configs.size(); ++c)
  {
    Append(entry, configs[c], sizeof(USB::ConfigDescriptor), true);
    const std::vector<USB::InterfaceDescriptor> interfaces = device.GetInterfaces(u8(c));
    for (auto interface = interfaces.rbegin(); interface != interfaces.rend(); ++interface)
    {
      Append(entry, *interface, sizeof(USB::InterfaceDescriptor), true);
      for (const USB::EndpointDescriptor& endpoint :
           device.GetEndpoints(u8(c), interface->bInterfaceNumber, interface->bAlternateSetting))
      {
        Append(entry, endpoint, sizeof(USB::EndpointDescriptor), false);
      }
    }
  }
  // The header is filled in last, since the size is known only now; it counts the header's own 8
  // bytes.
  Common::WriteBigEndian<u32>(&entry[0], u32(entry.size()));
  Common::WriteBigEndian<u32>(&entry[4], u32(ios_id));
  return entry;
}
}  // namespace IOS::HLE

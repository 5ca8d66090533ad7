/*
 * Serves the requests of the newer USB protocol from a table with one entry per device interface.
 * Host changes arrive through OnDeviceChange, which fills or clears entries, and
 * OnDeviceChangesDone then closes the batch and answers the guest's waiting device-change request
 * with the whole table. The guest takes the ids from that answer and puts them in its command
 * records, where FindEntry checks them before a request reaches a device. The table and the
 * waiting request have a mutex each.
 */
#include "Core/IOS/USB/USBV5.h"

#include <algorithm>
#include <array>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Common.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
constexpr u32 USBV5_VERSION = 0x50001;
// Stands in the first byte of an id where IdsCarryInterfaceNumber is false.
constexpr u8 VEN_ID_MARK = 0xE7;
// A full table just fits the guest's buffer: 32 records of 12 bytes are 384, or 0x180.
constexpr u32 DEVICE_CHANGE_RECORD_SIZE = 12;

// The entry table as states keep it: 16 bytes a record, in host order.
struct SavedEntry
{
  u8 in_use;
  u8 interface_number;
  u16 number;
  // Spelled out so that host_id starts at byte 8 and no unset padding gets into a state.
  u8 pad[4];
  u64 host_id;
};
static_assert(sizeof(SavedEntry) == 16);
}  // namespace

// Byte 0 of the record is not looked at, byte 1 is the index and bytes 2 and 3 are the number. The
// number turns away ids of an earlier user of the slot: if entry 31 was made in batch 33 and
// filled again in batch 34, an id with 33 finds nothing. The caller holds m_entries_mutex for as
// long as it uses the pointer.
USBV5Entry* USBV5ResourceManager::FindEntry(u32 command_address)
{
  const Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (!memory.IsRangeInRAM(command_address, COMMAND_RECORD_SIZE))
    return nullptr;
  const u8 index = memory.ReadU8(command_address + 1);
  const u16 number = memory.ReadU16(command_address + 2);
  if (index >= ENTRY_COUNT)
    return nullptr;
  USBV5Entry& entry = m_entries[index];
  return entry.in_use && entry.number == number ? &entry : nullptr;
}

std::optional<IPCReply> USBV5ResourceManager::IOCtl(const IOCtlRequest& request)
{
  request.Log(GetDeviceName(), Common::Log::LogType::IOS_USB);
  switch (request.request)
  {
  case USBV5_IOCTL_GETVERSION:
    return GetUSBVersion(request);
  case USBV5_IOCTL_GETDEVICECHANGE:
    return GetDeviceChange(request);
  case USBV5_IOCTL_SHUTDOWN:
    return Shutdown(request);
  case USBV5_IOCTL_GETDEVPARAMS:
    return HandleEntryRequest(request, [&](USBV5Entry& entry, USB::Device& device) {
      return GetDeviceInfo(entry, device, request);
    });
  case USBV5_IOCTL_ATTACHFINISH:
    return IPCReply(IPC_SUCCESS);
  case USBV5_IOCTL_SETALTERNATE:
    // Without this request the interface treats it like an unknown one: it is logged and still
    // answered with success.
    if (!HasAlternateSettingRequest())
      break;
    return HandleEntryRequest(request, [&](USBV5Entry& entry, USB::Device& device) {
      return SetAlternateSetting(entry, device, request);
    });
  case USBV5_IOCTL_SUSPEND_RESUME:
    return HandleEntryRequest(request, [&](USBV5Entry& entry, USB::Device& device) {
      return SuspendResume(entry, device, request);
    });
  case USBV5_IOCTL_CANCELENDPOINT:
    return HandleEntryRequest(request, [&](USBV5Entry& entry, USB::Device& device) {
      return CancelEndpoint(entry, device, request);
    });
  default:
    break;
  }
  request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_USB);
  return IPCReply(IPC_SUCCESS);
}

std::optional<IPCReply> USBV5ResourceManager::SetAlternateSetting(const USBV5Entry&, USB::Device&,
                                                                  const IOCtlRequest&)
{
  return IPCReply(IPC_EINVAL);
}

std::optional<IPCReply> USBV5ResourceManager::GetUSBVersion(const IOCtlRequest& request) const
{
  if (request.buffer_in != 0 || request.buffer_in_size != 0 || request.buffer_out == 0 ||
      request.buffer_out_size != 0x20)
  {
    return IPCReply(IPC_EINVAL);
  }
  // Only the first word of the 32-byte buffer is written.
  GetSystem().GetMemory().WriteU32(USBV5_VERSION, request.buffer_out);
  return IPCReply(IPC_SUCCESS);
}

// Leaves the request open until there is a change to report; one request can wait at a time, and a
// second gets IPC_EINVAL. m_change_pending starts out true, so the first request is answered at
// once with whatever the table holds.
std::optional<IPCReply> USBV5ResourceManager::GetDeviceChange(const IOCtlRequest& request)
{
  if (request.buffer_out == 0 || request.buffer_out_size != DEVICE_CHANGE_BUFFER_SIZE ||
      !GetSystem().GetMemory().IsRangeInRAM(request.buffer_out, DEVICE_CHANGE_BUFFER_SIZE))
  {
    return IPCReply(IPC_EINVAL);
  }
  std::lock_guard devices_lock(m_devices_mutex);
  std::lock_guard lock(m_hook_mutex);
  if (m_devicechange_hook)
    return IPCReply(IPC_EINVAL);
  m_devicechange_hook = request;
  if (m_change_pending)
  {
    AnswerDeviceChangeHook();
    m_change_pending = false;
  }
  // No reply here even if the hook was just answered, since that reply is already scheduled and
  // the request would get two.
  return std::nullopt;
}

std::optional<IPCReply> USBV5ResourceManager::Shutdown(const IOCtlRequest& request)
{
  if (request.buffer_in != 0 || request.buffer_in_size != 0 || request.buffer_out != 0 ||
      request.buffer_out_size != 0)
  {
    return IPCReply(IPC_EINVAL);
  }
  std::lock_guard lock(m_hook_mutex);
  if (m_devicechange_hook)
  {
    // The waiting request is completed without records; otherwise the guest would never get it
    // back.
    m_ios.ScheduleIPCReply(*m_devicechange_hook, IPC_SUCCESS, 0);
    m_devicechange_hook.reset();
  }
  return IPCReply(IPC_SUCCESS);
}

std::optional<IPCReply> USBV5ResourceManager::SuspendResume(const USBV5Entry& entry,
                                                            const USB::Device& device,
                                                            const IOCtlRequest& request)
{
  // The word after the first two of the record chooses: zero suspends, anything else resumes. The
  // device itself is not touched.
  const bool resume = GetSystem().GetMemory().ReadU32(request.buffer_in + 8) != 0;
  LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] Received {} command", device.GetVid(), device.GetPid(),
           entry.interface_number, resume ? "resume" : "suspend");
  return IPCReply(IPC_SUCCESS);
}

template <typename Descriptor>
static void CopyDescriptor(Memory::MemoryManager& memory, u32 address, Descriptor descriptor,
                           size_t size)
{
  // The descriptor came by value, so swapping it to the guest's byte order leaves the caller's
  // copy alone.
  descriptor.Swap();
  memory.CopyToEmu(address, &descriptor, size);
}

std::optional<std::vector<USB::EndpointDescriptor>>
USBV5ResourceManager::WriteDeviceInfo(const IOCtlRequest& request, const USBV5Entry& entry,
                                      const USB::Device& device, const DeviceInfoLayout& layout)
{
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_out == 0 || request.buffer_out_size != layout.size ||
      !memory.IsRangeInRAM(request.buffer_out, layout.size))
  {
    return std::nullopt;
  }
  const u32 block = request.buffer_out;
  const u8 alt_setting = memory.ReadU8(request.buffer_in + 8);
  memory.Memset(block, 0, layout.size);
  // The id from the command record goes back to the guest as the block's first word.
  memory.WriteU32(memory.ReadU32(request.buffer_in), block);
  memory.WriteU32(1, block + 4);
  CopyDescriptor(memory, block + layout.device_offset, device.GetDeviceDescriptor(),
                 sizeof(USB::DeviceDescriptor));
  const std::vector<USB::ConfigDescriptor> configs = device.GetConfigurations();
  // From here on a failure leaves the block partly filled, so the caller must go by the result and
  // not by the memory.
  if (configs.empty())
    return std::nullopt;
  CopyDescriptor(memory, block + layout.config_offset, configs.front(),
                 sizeof(USB::ConfigDescriptor));

  // The list has one descriptor for each alternate setting, so the interface number alone could
  // match several; setting 2 of interface 1 needs both comparisons.
  for (const USB::InterfaceDescriptor& interface : device.GetInterfaces(0))
  {
    if (interface.bInterfaceNumber != entry.interface_number ||
        interface.bAlternateSetting != alt_setting)
    {
      continue;
    }
    CopyDescriptor(memory, block + layout.interface_offset, interface,
                   sizeof(USB::InterfaceDescriptor));
    return device.GetEndpoints(0, entry.interface_number, alt_setting);
  }
  return std::nullopt;
}

void USBV5ResourceManager::OnDeviceChange(ChangeEvent event,
                                          const std::shared_ptr<USB::Device>& device)
{
  std::lock_guard lock(m_entries_mutex);
  if (event == ChangeEvent::Removed)
  {
    // A device can own several entries, one per interface, so the search goes on after the first
    // match.
    for (USBV5Entry& entry : m_entries)
    {
      if (entry.in_use && entry.host_id == device->GetId())
        entry = {};
    }
    return;
  }
  for (const USB::InterfaceDescriptor& interface : device->GetInterfaces(0))
  {
    // The alternate settings of an interface share its entry; counting them too would list the
    // interface more than once.
    if (interface.bAlternateSetting != 0)
      continue;
    // Slots are taken from the top: in an empty table, a device with two interfaces gets 31 and
    // then 30. When the table is full, the remaining interfaces get no entry.
    auto free = std::find_if(m_entries.rbegin(), m_entries.rend(),
                             [](const USBV5Entry& entry) { return !entry.in_use; });
    if (free == m_entries.rend())
      return;
    *free = {.in_use = true,
             .interface_number = interface.bInterfaceNumber,
             .number = m_current_number,
             .host_id = device->GetId()};
  }
}

void USBV5ResourceManager::OnDeviceChangesDone()
{
  {
    std::lock_guard lock(m_hook_mutex);
    AnswerDeviceChangeHook();
  }
  // Moves on only after the whole batch, so entries made together share a number: 33 for the first
  // batch, 34 for the next.
  ++m_current_number;
}

// Called with m_hook_mutex held. With no request waiting, the change is only noted for the next
// GetDeviceChange; several changes can merge into one note because an answer lists the whole
// table.
void USBV5ResourceManager::AnswerDeviceChangeHook()
{
  if (!m_devicechange_hook)
  {
    m_change_pending = true;
    return;
  }
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  const u32 buffer = m_devicechange_hook->buffer_out;
  u32 count = 0;
  {
    std::lock_guard devices_lock(m_devices_mutex);
    std::lock_guard lock(m_entries_mutex);
    // Runs from 31 down to 0, the order in which OnDeviceChange hands out slots.
    for (size_t index = ENTRY_COUNT; index-- > 0;)
    {
      const USBV5Entry& entry = m_entries[index];
      if (!entry.in_use)
        continue;
      const auto device = m_devices.find(entry.host_id);
      if (device == m_devices.end())
        continue;
      // The count grows only for entries that are written, so records have no gaps: the third
      // starts at byte 24.
      const u32 record = buffer + DEVICE_CHANGE_RECORD_SIZE * count++;
      // The first four bytes form the id that FindEntry later reads: entry 31 of batch 33 gives 1F
      // 00 21 after the leading byte.
      memory.WriteU8(IdsCarryInterfaceNumber() ? entry.interface_number : VEN_ID_MARK, record);
      memory.WriteU8(u8(index), record + 1);
      memory.WriteU16(entry.number, record + 2);
      memory.WriteU16(device->second->GetVid(), record + 4);
      memory.WriteU16(device->second->GetPid(), record + 6);
      memory.WriteU16(entry.number, record + 8);
      memory.WriteU8(entry.interface_number, record + 10);
      memory.WriteU8(u8(device->second->CountAltSettings(entry.interface_number)), record + 11);
    }
  }
  // The result is the number of records, so a device with two interfaces counts twice.
  m_ios.ScheduleIPCReply(*m_devicechange_hook, s32(count), 0);
  m_devicechange_hook.reset();
  LOG_INFO(IOS_USB, "{} USBv5 device(s), including interfaces", count);
}

void USBV5ResourceManager::DoState(PointerWrap& p)
{
  {
    std::lock_guard lock(m_hook_mutex);
    p.Do(m_change_pending);
    // A waiting request is kept as its guest address alone, with 0 for none, and is built again
    // from that address on loading.
    u32 hook_address = m_devicechange_hook ? m_devicechange_hook->address : 0;
    p.Do(hook_address);
    if (p.IsReading())
    {
      if (hook_address != 0)
        m_devicechange_hook.emplace(GetSystem(), hook_address);
      else
        m_devicechange_hook.reset();
    }
  }
  {
    std::lock_guard lock(m_entries_mutex);
    std::array<SavedEntry, ENTRY_COUNT> saved{};
    for (size_t i = 0; i < ENTRY_COUNT; ++i)
    {
      const USBV5Entry& entry = m_entries[i];
      saved[i] = {u8(entry.in_use), entry.interface_number, entry.number, {}, entry.host_id};
    }
    // On loading, this replaces what was just copied from the live table, which is then filled
    // from the result.
    p.Do(saved);
    if (p.IsReading())
    {
      for (size_t i = 0; i < ENTRY_COUNT; ++i)
      {
        m_entries[i] = {saved[i].in_use != 0, saved[i].interface_number, saved[i].number,
                        saved[i].host_id};
      }
    }
  }
  USBHost::DoState(p);
}
}  // namespace IOS::HLE

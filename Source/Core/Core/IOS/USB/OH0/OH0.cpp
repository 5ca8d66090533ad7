/*
 * Serves the guest's older USB interface in two parts: OH0 is the controller node, which lists
 * devices, keeps hooks and submits transfers, and OH0Device is a node named after one vendor and
 * product, which forwards to it. Opening such a node attaches a free matching device and keeps its
 * id, by which later requests look the device up. A hook is a request left unanswered and stored
 * by its guest address; a device change, a cancel, a reset or a close can answer it. Both hook
 * maps are guarded by m_hooks_mutex, the device list by m_devices_mutex.
 */
#include "Core/IOS/USB/OH0/OH0.h"

#include <algorithm>
#include <charconv>
#include <ranges>
#include <string_view>
#include <vector>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/Core.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Common.h"
#include "Core/IOS/USB/Messages.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
enum OH0IOCtl : u32
{
  IOCTL_USBV0_SUSPENDDEV = 5,
  IOCTL_USBV0_RESUMEDEV = 6,
  IOCTL_USBV0_GETRHDESCA = 15,
  IOCTL_USBV0_DEVREMOVALHOOK = 26,
  IOCTL_USBV0_RESET_DEVICE = 29,
  IOCTL_USBV0_CANCEL_INSERT_HOOK = 31,
};

enum OH0IOCtlV : u32
{
  IOCTLV_USBV0_GETDEVLIST = 12,
  IOCTLV_USBV0_GETRHPORTSTATUS = 20,
  IOCTLV_USBV0_SETRHPORTSTATUS = 25,
  IOCTLV_USBV0_DEVINSERTHOOK = 27,
  IOCTLV_USBV0_DEVICECLASSCHANGE = 28,
  IOCTLV_USBV0_DEVINSERTHOOKID = 30,
  IOCTLV_USBV0_UNKNOWN_32 = 32,
};

// The result that a cancelled insertion hook is answered with.
constexpr s32 USB_ECANCELED = -7022;
constexpr u32 ROOT_HUB_DESCRIPTOR_A = 0x02000302;
constexpr u32 DEVICE_LIST_ENTRY_SIZE = 8;

// Vector contents by index, counting the in vectors first.
class Vectors
{
public:
  Vectors(Memory::MemoryManager& memory, const IOCtlVRequest& request)
      : m_memory(memory), m_request(request)
  {
  }
  // The result of GetVector is used unchecked, so HasNumberOfValidVectors has to pass before any
  // index is read.
  u32 Address(size_t index) const { return m_request.GetVector(index)->address; }
  u32 Size(size_t index) const { return m_request.GetVector(index)->size; }
  u8 U8(size_t index) const { return m_memory.ReadU8(Address(index)); }
  u16 U16(size_t index) const { return m_memory.ReadU16(Address(index)); }
  u32 U32(size_t index) const { return m_memory.ReadU32(Address(index)); }

private:
  Memory::MemoryManager& m_memory;
  const IOCtlVRequest& m_request;
};
}  // namespace

OH0::OH0(EmulationKernel& ios, std::string device_name) : USBHost(ios, std::move(device_name)) {}

OH0::~OH0()
{
  // The hook maps are destroyed before the base destructor runs, so listening has to end while
  // they and OnDeviceChange still exist.
  StopListening();
}

std::optional<IPCReply> OH0::Open(const OpenRequest& request)
{
  // An IOS version with the newer USB interface refuses this node, and the base never sees the
  // request.
  if (IosHasFeature(m_ios.GetIosVersion(), FEATURE_NEW_USB))
    return IPCReply(IPC_EACCES);
  return USBHost::Open(request);
}

std::optional<IPCReply> OH0::IOCtl(const IOCtlRequest& request)
{
  request.Log(GetDeviceName(), Common::Log::LogType::IOS_USB);
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  switch (request.request)
  {
  case IOCTL_USBV0_GETRHDESCA:
    if (request.buffer_out == 0 || request.buffer_out_size != 4)
      return IPCReply(IPC_EINVAL);
    memory.WriteU32(ROOT_HUB_DESCRIPTOR_A, request.buffer_out);
    request.Dump(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_USB,
                 Common::Log::LogLevel::Warning);
    return IPCReply(IPC_SUCCESS);
  case IOCTL_USBV0_CANCEL_INSERT_HOOK:
  {
    if (request.buffer_in == 0 || request.buffer_in_size != 4)
      return IPCReply(IPC_EINVAL);
    // These 4 bytes are the id that RegisterInsertionHookWithId writes: 0x057E0308 splits into
    // vendor 0x057E and product 0x0308.
    const DevicePair pair{memory.ReadU16(request.buffer_in), memory.ReadU16(request.buffer_in + 2)};
    // The waiting request is answered as cancelled. This one succeeds even if no hook was stored
    // for the pair.
    TriggerHook(m_insertion_hooks, pair, USB_ECANCELED);
    return IPCReply(IPC_SUCCESS);
  }
  default:
    return IPCReply(IPC_EINVAL);
  }
}

std::optional<IPCReply> OH0::IOCtlV(const IOCtlVRequest& request)
{
  LOG_INFO(IOS_USB, "/dev/usb/oh0 - IOCtlV {}", request.request);
  // Guards the handlers below, which read vectors by index without a check of their own.
  const auto shaped = [&](size_t in, size_t io) { return request.HasNumberOfValidVectors(in, io); };
  switch (request.request)
  {
  case IOCTLV_USBV0_GETDEVLIST:
    return shaped(2, 2) ? GetDeviceList(request) : IPCReply(IPC_EINVAL);
  case IOCTLV_USBV0_GETRHPORTSTATUS:
    if (!shaped(1, 1))
      return IPCReply(IPC_EINVAL);
    LOG_ERROR(IOS_USB, "Unimplemented IOCtlV: IOCTLV_USBV0_GETRHPORTSTATUS");
    request.Dump(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_USB,
                 Common::Log::LogLevel::Error);
    return IPCReply(IPC_SUCCESS);
  case IOCTLV_USBV0_SETRHPORTSTATUS:
    if (!shaped(2, 0))
      return IPCReply(IPC_EINVAL);
    LOG_ERROR(IOS_USB, "Unimplemented IOCtlV: IOCTLV_USBV0_SETRHPORTSTATUS");
    request.Dump(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_USB,
                 Common::Log::LogLevel::Error);
    return IPCReply(IPC_SUCCESS);
  case IOCTLV_USBV0_DEVINSERTHOOK:
    return shaped(2, 0) ? RegisterInsertionHook(request) : IPCReply(IPC_EINVAL);
  case IOCTLV_USBV0_DEVICECLASSCHANGE:
    if (!shaped(1, 0))
      return IPCReply(IPC_EINVAL);
    LOG_WARNING(IOS_USB, "Unimplemented IOCtlV: USB::IOCTLV_USBV0_DEVICECLASSCHANGE (no reply)");
    request.Dump(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_USB,
                 Common::Log::LogLevel::Warning);
    // No reply leaves the request pending, and since its address is not kept, nothing here answers
    // it later.
    return std::nullopt;
  case IOCTLV_USBV0_DEVINSERTHOOKID:
    return shaped(3, 1) ? RegisterInsertionHookWithId(request) : IPCReply(IPC_EINVAL);
  default:
    return IPCReply(IPC_EINVAL);
  }
}

// Saving and loading run the same calls, so their order is the layout of the state. Hooks are
// stored as guest addresses and open devices as ids, so no host pointer ends up in it.
void OH0::DoState(PointerWrap& p)
{
  std::lock_guard lock(m_devices_mutex);
  if (p.IsReading() && !m_devices.empty())
  {
    Core::DisplayMessage("It is suggested that you unplug and replug all connected USB devices.",
                         5000);
    Core::DisplayMessage("If USB doesn't work properly, an emulation reset may be needed.", 5000);
  }
  {
    // Here the hooks' mutex is taken inside the devices' one. Code that holds m_hooks_mutex must
    // not go on to take m_devices_mutex, or the two orders could deadlock.
    std::lock_guard hooks_lock(m_hooks_mutex);
    p.Do(m_insertion_hooks, m_removal_hooks);
  }
  p.Do(m_opened_devices);
  USBHost::DoState(p);
}

// Several devices may share one vendor and product, and the first that is not yet open and can be
// attached is taken. With two equal devices, two opens get one each and a third gets IPC_EEXIST.
// That result also covers a match that fails to attach, while IPC_ENOENT means that nothing
// matched.
std::pair<s32, u64> OH0::DeviceOpen(u16 vid, u16 pid)
{
  std::lock_guard lock(m_devices_mutex);
  bool seen = false;
  for (const auto& [id, device] : m_devices)
  {
    if (device->GetVid() != vid || device->GetPid() != pid)
      continue;
    seen = true;
    // The test for an open device comes first, so Attach isn't called again on one already in use.
    if (m_opened_devices.contains(id) || !device->Attach())
      continue;
    m_opened_devices.insert(id);
    return {IPC_SUCCESS, id};
  }
  return {seen ? IPC_EEXIST : IPC_ENOENT, 0};
}

void OH0::DeviceClose(u64 device_id)
{
  // A removal hook still waiting is answered now, so that it doesn't outlive the node it was made
  // through. IPC_ENOENT tells it apart from an unplugged device, which gives IPC_SUCCESS.
  TriggerHook(m_removal_hooks, device_id, IPC_ENOENT);
  std::lock_guard lock(m_devices_mutex);
  m_opened_devices.erase(device_id);
}

std::optional<IPCReply> OH0::DeviceIOCtl(u64 device_id, const IOCtlRequest& request)
{
  // Looked up anew for each request, so a device that is gone is noticed here. The shared pointer
  // keeps it alive for the rest of the call even if it is unplugged meanwhile.
  const std::shared_ptr<USB::Device> device = GetDeviceById(device_id);
  if (!device)
    return IPCReply(IPC_ENOENT);
  switch (request.request)
  {
  // Suspending and resuming are only acknowledged; the device is not touched.
  case IOCTL_USBV0_SUSPENDDEV:
  case IOCTL_USBV0_RESUMEDEV:
    return IPCReply(IPC_SUCCESS);
  case IOCTL_USBV0_DEVREMOVALHOOK:
    return RegisterRemovalHook(device_id, request);
  case IOCTL_USBV0_RESET_DEVICE:
    // The guest sees a reset as a removal, but the device stays in the list of open ones and its
    // id remains usable.
    TriggerHook(m_removal_hooks, device_id, IPC_SUCCESS);
    return IPCReply(IPC_SUCCESS);
  default:
    return IPCReply(IPC_EINVAL);
  }
}

std::optional<IPCReply> OH0::DeviceIOCtlV(u64 device_id, const IOCtlVRequest& request)
{
  const std::shared_ptr<USB::Device> device = GetDeviceById(device_id);
  if (!device)
    return IPCReply(IPC_ENOENT);
  switch (request.request)
  {
  case USB::IOCTLV_USBV0_CTRLMSG:
  case USB::IOCTLV_USBV0_BLKMSG:
  case USB::IOCTLV_USBV0_LBLKMSG:
  case USB::IOCTLV_USBV0_INTRMSG:
  case USB::IOCTLV_USBV0_ISOMSG:
    return SubmitGuestTransfer(device, request.request,
                               [&] { return SubmitTransfer(*device, request); });
  case IOCTLV_USBV0_UNKNOWN_32:
    request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_USB);
    return IPCReply(IPC_SUCCESS);
  default:
    return IPCReply(IPC_EINVAL);
  }
}

// The shape of each request is checked here, so that a bad one submits nothing and is answered
// as a failed submission.
s32 OH0::SubmitTransfer(USB::Device& device, const IOCtlVRequest& request)
{
  const Vectors vectors(GetSystem().GetMemory(), request);
  switch (request.request)
  {
  case USB::IOCTLV_USBV0_CTRLMSG:
  {
    if (!request.HasNumberOfValidVectors(6, 1))
      return IPC_EINVAL;
    auto message = std::make_unique<USB::V0CtrlMessage>(m_ios, request);
    // Index 6 is the data vector, after the six in vectors. Its size must equal the length in the
    // setup fields, so a length of 0x12 with a buffer of 0x40 is refused.
    if (vectors.Size(6) != message->length || !message->HasValidData(message->length))
      return IPC_EINVAL;
    return device.SubmitTransfer(std::move(message));
  }
  case USB::IOCTLV_USBV0_BLKMSG:
  case USB::IOCTLV_USBV0_LBLKMSG:
  {
    if (!request.HasNumberOfValidVectors(2, 1))
      return IPC_EINVAL;
    // Both bulk requests have the same vectors and differ in the width of the length field.
    const bool long_length = request.request == USB::IOCTLV_USBV0_LBLKMSG;
    auto message = std::make_unique<USB::V0BulkMessage>(m_ios, request, long_length);
    if (vectors.Size(2) != message->length || !message->HasValidData(message->length))
      return IPC_EINVAL;
    return device.SubmitTransfer(std::move(message));
  }
  case USB::IOCTLV_USBV0_INTRMSG:
  {
    if (!request.HasNumberOfValidVectors(2, 1))
      return IPC_EINVAL;
    auto message = std::make_unique<USB::V0IntrMessage>(m_ios, request);
    if (vectors.Size(2) != message->length || !message->HasValidData(message->length))
      return IPC_EINVAL;
    return device.SubmitTransfer(std::move(message));
  }
  case USB::IOCTLV_USBV0_ISOMSG:
  {
    if (!request.HasNumberOfValidVectors(3, 2))
      return IPC_EINVAL;
    auto message = std::make_unique<USB::V0IsoMessage>(m_ios, request);
    // Each packet has its own size, so the message checks its packets as a whole instead of one
    // length against one vector.
    if (!message->HasValidPackets())
      return IPC_EINVAL;
    return device.SubmitTransfer(std::move(message));
  }
  default:
    return IPC_EINVAL;
  }
}

// Vectors 0 and 1 give the largest count and the wanted class; vector 2 receives the number of
// entries written and vector 3 the entries.
std::optional<IPCReply> OH0::GetDeviceList(const IOCtlVRequest& request) const
{
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  const Vectors vectors(memory, request);
  const u8 max_count = vectors.U8(0);
  const u8 interface_class = vectors.U8(1);
  const u32 list = vectors.Address(3);
  // The list must have exactly 8 bytes for each entry, so a largest count of 4 needs 32. The loop
  // stops at max_count, which keeps its writes inside the range tested here.
  if (vectors.Size(3) != DEVICE_LIST_ENTRY_SIZE * max_count ||
      !memory.IsRangeInRAM(list, vectors.Size(3)))
  {
    return IPCReply(IPC_EINVAL);
  }

  std::lock_guard lock(m_devices_mutex);
  u8 count = 0;
  for (const auto& [id, device] : m_devices)
  {
    if (count == max_count)
      break;
    if (!device->HasClass(interface_class))
      continue;
    // Uses the old count and then raises it, so the third entry starts at list + 16. An entry is
    // four zero bytes, the vendor and the product.
    const u32 entry = list + DEVICE_LIST_ENTRY_SIZE * count++;
    memory.WriteU32(0, entry);
    memory.WriteU16(device->GetVid(), entry + 4);
    memory.WriteU16(device->GetPid(), entry + 6);
  }
  memory.WriteU8(count, vectors.Address(2));
  return IPCReply(IPC_SUCCESS);
}

// The mutex is released on return, so callers can take m_hooks_mutex next without nesting the two.
bool OH0::HasDeviceWithVidPid(u16 vid, u16 pid) const
{
  std::lock_guard lock(m_devices_mutex);
  return std::ranges::any_of(m_devices, [&](const auto& entry) {
    return entry.second->GetVid() == vid && entry.second->GetPid() == pid;
  });
}

std::optional<IPCReply> OH0::RegisterInsertionHook(const IOCtlVRequest& request)
{
  const Vectors vectors(GetSystem().GetMemory(), request);
  const DevicePair pair{vectors.U16(0), vectors.U16(1)};
  // A device that is already there answers the hook at once, and nothing is stored. Otherwise the
  // reply comes from OnDeviceChange when a match is inserted.
  if (HasDeviceWithVidPid(pair.first, pair.second))
    return IPCReply(IPC_SUCCESS);
  std::lock_guard lock(m_hooks_mutex);
  // A hook that this one replaces is never answered.
  m_insertion_hooks.insert_or_assign(pair, request.address);
  return std::nullopt;
}

std::optional<IPCReply> OH0::RegisterInsertionHookWithId(const IOCtlVRequest& request)
{
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  const Vectors vectors(memory, request);
  const DevicePair pair{vectors.U16(0), vectors.U16(1)};
  // A value of 1 ignores devices already present, so the hook waits for the next insertion even if
  // a match is plugged in.
  const bool only_new_arrivals = vectors.U8(2) == 1;
  if (!only_new_arrivals && HasDeviceWithVidPid(pair.first, pair.second))
    return IPCReply(IPC_SUCCESS);
  std::lock_guard lock(m_hooks_mutex);
  // An earlier hook for the pair stays, and this one is never answered.
  m_insertion_hooks.try_emplace(pair, request.address);
  // The id for cancelling the hook: vendor 0x057E and product 0x0308 give 0x057E0308. It is
  // written under the mutex that TriggerHook needs, so the hook can't be answered before the id is
  // in place. A request answered at once gets no id.
  memory.WriteU32(u32(pair.first) << 16 | pair.second, vectors.Address(3));
  return std::nullopt;
}

std::optional<IPCReply> OH0::RegisterRemovalHook(u64 device_id, const IOCtlRequest& request)
{
  std::lock_guard lock(m_hooks_mutex);
  // One hook can wait for each device id. A second is refused and the first stays; once that is
  // answered, a new one can be registered.
  if (!m_removal_hooks.try_emplace(device_id, request.address).second)
    return IPCReply(IPC_EEXIST);
  return std::nullopt;
}

// Answers the request stored under the key and forgets it, so a hook fires once. A key without a
// hook does nothing. The request is rebuilt from its guest address, which works the same for a
// hook loaded from a state.
template <typename Key>
void OH0::TriggerHook(std::map<Key, u32>& hooks, const Key& key, s32 return_value)
{
  std::lock_guard lock(m_hooks_mutex);
  const auto hook = hooks.find(key);
  if (hook == hooks.end())
    return;
  m_ios.ScheduleIPCReply(Request(GetSystem(), hook->second), return_value, 0);
  hooks.erase(hook);
}

void OH0::OnDeviceChange(ChangeEvent event, const std::shared_ptr<USB::Device>& device)
{
  if (event == ChangeEvent::Inserted)
  {
    // Insertion hooks are keyed by vendor and product, since they wait for a device that may not
    // exist yet. Removal hooks are keyed by the id of one device.
    TriggerHook(m_insertion_hooks, DevicePair{device->GetVid(), device->GetPid()}, IPC_SUCCESS);
    return;
  }
  TriggerHook(m_removal_hooks, device->GetId(), IPC_SUCCESS);
  // Without this, a device that came back under the same id would count as open and be refused by
  // DeviceOpen.
  m_opened_devices.erase(device->GetId());
}

namespace
{
// "/dev/usb/oh0/57e/308" names vendor 0x057E and product 0x0308; any other shape names nothing.
std::pair<u16, u16> ParseNodePath(std::string_view path)
{
  std::vector<std::string_view> pieces;
  for (const auto piece : std::views::split(path, '/'))
  {
    if (!piece.empty())
      pieces.emplace_back(piece.begin(), piece.end());
  }
  // The pieces are dev, usb, oh0 and the two numbers. Empty ones were dropped, so the leading
  // slash adds none, and the first three are not compared with anything.
  if (pieces.size() != 5)
    return {0, 0};
  // The whole text must be hexadecimal and fit 16 bits: 57e gives 0x057E, while 57g, 12345 and
  // 0x57e, whose prefix from_chars doesn't accept, give 0.
  const auto hex = [](std::string_view text) {
    u16 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size() ? value : u16(0);
  };
  return {hex(pieces[3]), hex(pieces[4])};
}
}  // namespace

OH0Device::OH0Device(EmulationKernel& ios, const std::string& device_name)
    : Device(ios, device_name, DeviceType::OH0)
{
  std::tie(m_vid, m_pid) = ParseNodePath(device_name);
}

std::optional<IPCReply> OH0Device::Open(const OpenRequest&)
{
  // Both are zero when the path had another shape. If only one number is unreadable, the search
  // goes ahead with 0 in its place.
  if (m_vid == 0 && m_pid == 0)
    return IPCReply(IPC_ENOENT);
  m_oh0 = std::static_pointer_cast<OH0>(m_ios.GetDeviceByName("/dev/usb/oh0"));
  if (!m_oh0)
    return IPCReply(IPC_ENOENT);
  s32 result;
  std::tie(result, m_device_id) = m_oh0->DeviceOpen(m_vid, m_pid);
  return IPCReply(result);
}

std::optional<IPCReply> OH0Device::Close(u32 fd)
{
  if (m_oh0)
    m_oh0->DeviceClose(m_device_id);
  return Device::Close(fd);
}

// Open or loading a state sets m_oh0; until then requests are answered with IPC_ENOENT.
std::optional<IPCReply> OH0Device::IOCtl(const IOCtlRequest& request)
{
  return m_oh0 ? m_oh0->DeviceIOCtl(m_device_id, request) : IPCReply(IPC_ENOENT);
}

std::optional<IPCReply> OH0Device::IOCtlV(const IOCtlVRequest& request)
{
  return m_oh0 ? m_oh0->DeviceIOCtlV(m_device_id, request) : IPCReply(IPC_ENOENT);
}

void OH0Device::DoState(PointerWrap& p)
{
  // The pointer can't be stored, so it is found again by name. The stored id is resolved on the
  // next request, where a device that is no longer there gives IPC_ENOENT.
  m_oh0 = std::static_pointer_cast<OH0>(m_ios.GetDeviceByName("/dev/usb/oh0"));
  Device::DoState(p);
  p.Do(m_vid, m_pid, m_device_id);
}
}  // namespace IOS::HLE

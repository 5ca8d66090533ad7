#include "Core/IOS/IOS.h"

#include <algorithm>

#include "Common/PointerWrap.h"
#include "Common/UserPaths.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/WII_IPC.h"
#include "Core/IOS/DI/DI.h"
#include "Core/IOS/ES/ES.h"
#include "Core/IOS/ES/ESDevice.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/Network/IP/Top.h"
#include "Core/IOS/Network/KD/NetKDRequest.h"
#include "Core/IOS/Network/NCD/Manage.h"
#include "Core/IOS/Network/SSL.h"
#include "Core/IOS/SDCardFolder.h"
#include "Core/IOS/SDIO/SDIOSlot0.h"
#include "Core/IOS/STM/STM.h"
#include "Core/IOS/USB/Bluetooth/BTEmu.h"
#include "Core/IOS/USB/Bluetooth/BTReal.h"
#include "Core/IOS/USB/OH0/OH0.h"
#include "Core/IOS/USB/USBScanner.h"
#include "Core/IOS/USB/USB_HID/HIDv4.h"
#include "Core/IOS/USB/USB_HID/HIDv5.h"
#include "Core/IOS/USB/USB_KBD/USB_KBD.h"
#include "Core/IOS/USB/USB_VEN/VEN.h"
#include "Core/IOS/WFS/WFSI.h"
#include "Core/IOS/WFS/WFSSRV.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
CoreTiming::EventType* s_event_enqueue_request = nullptr;
CoreTiming::EventType* s_event_enqueue_reply = nullptr;
CoreTiming::EventType* s_event_update = nullptr;
// The session's Wii root that the kernel chose itself, and gives back at its end.
bool s_chose_session_root = false;

// Each device sees an update about 2000 times an emulated second. The extra ticks keep the
// Bluetooth pump's input step, which waits for strictly more than 1/200 s, at every tenth update.
constexpr u32 UPDATES_PER_SECOND = 2000;
constexpr s64 UPDATE_PERIOD_SLACK = 100;

EmulationKernel* GetKernel(Core::System& system)
{
  return system.GetIOS();
}
}  // namespace

bool IosHasFeature(u32 ios_version, u32 feature)
{
  const bool new_usb = ios_version >= 57 && ios_version <= 59;
  switch (feature)
  {
  case FEATURE_NEW_USB:
    return new_usb;
  case FEATURE_OLD_USB:
    return !new_usb;
  case FEATURE_SEPARATE_USB_STACKS:
    return ios_version >= 30 && !new_usb;
  default:
    return false;
  }
}

Kernel::Kernel() : Kernel(NandRoot::Configured, 0) {}

Kernel::Kernel(NandRoot root, u32 ios_version)
    : m_ios_version(ios_version), m_fs(FS::MakeFileSystem(root)),
      m_es_core(std::make_unique<ESCore>(*m_fs))
{
}

Kernel::~Kernel() = default;

EmulationKernel::EmulationKernel(Core::System& system, u32 ios_version)
    : Kernel(NandRoot::Session, ios_version), m_system(system),
      m_usb_scanner(std::make_unique<USBScanner>(*this))
{
  m_update_period =
      system.GetSystemTimers().GetTicksPerSecond() / UPDATES_PER_SECOND + UPDATE_PERIOD_SLACK;
  AddStaticDevices();
  // A kernel that takes another's place takes over its updates.
  system.GetCoreTiming().RemoveEvent(s_event_update);
  ScheduleUpdate();
}

EmulationKernel::~EmulationKernel()
{
  std::lock_guard lock(m_device_map_mutex);
  m_fdmap = {};
  m_device_map.clear();
}

void EmulationKernel::AddDevice(std::shared_ptr<Device> device)
{
  std::lock_guard lock(m_device_map_mutex);
  const std::string name = device->GetDeviceName();
  m_device_map.insert_or_assign(name, std::move(device));
}

std::shared_ptr<Device> EmulationKernel::GetDeviceByName(std::string_view device_path) const
{
  std::lock_guard lock(m_device_map_mutex);
  const auto found = m_device_map.find(device_path);
  return found != m_device_map.end() ? found->second : nullptr;
}

void EmulationKernel::AddStaticDevices()
{
  AddDevice(std::make_shared<STMEventHookDevice>(*this, "/dev/stm/eventhook"));
  AddDevice(std::make_shared<DIDevice>(*this, "/dev/di"));
  AddDevice(std::make_shared<ESDevice>(*this, "/dev/es"));
  AddDevice(std::make_shared<SDIOSlot0Device>(*this, "/dev/sdio/slot0"));
  AddDevice(std::make_shared<NetKDRequestDevice>(*this, "/dev/net/kd/request"));
  AddDevice(std::make_shared<NetNCDManageDevice>(*this, "/dev/net/ncd/manage"));
  AddDevice(std::make_shared<NetIPTopDevice>(*this, "/dev/net/ip/top"));
  AddDevice(std::make_shared<NetSSLDevice>(*this, "/dev/net/ssl"));
  if (Config::BluetoothPassthrough::Enabled.Get())
    AddDevice(std::make_shared<BluetoothRealDevice>(*this, BLUETOOTH_DEVICE_NAME));
  else
    AddDevice(std::make_shared<BluetoothEmuDevice>(*this, BLUETOOTH_DEVICE_NAME));

  AddDevice(std::make_shared<OH0>(*this, "/dev/usb/oh0"));
  if (IosHasFeature(m_ios_version, FEATURE_NEW_USB))
  {
    AddDevice(std::make_shared<USB_HIDv5>(*this, "/dev/usb/hid"));
    AddDevice(std::make_shared<USB_VEN>(*this, "/dev/usb/ven"));
  }
  else
  {
    AddDevice(std::make_shared<USB_HIDv4>(*this, "/dev/usb/hid"));
  }
  if (m_ios_version >= 30 && !IosHasFeature(m_ios_version, FEATURE_NEW_USB))
    AddDevice(std::make_shared<USB_KBD>(*this, "/dev/usb/kbd"));
  AddDevice(std::make_shared<WFSSRVDevice>(*this, "/dev/usb/wfssrv"));
  AddDevice(std::make_shared<WFSIDevice>(*this, "/dev/wfsi"));
}

// A node of the older USB stack, "/dev/usb/oh0/VID/PID", made when the guest opens it.
std::shared_ptr<Device> EmulationKernel::CreateDeviceNode(std::string_view path)
{
  return std::make_shared<OH0Device>(*this, std::string(path));
}

void EmulationKernel::ScheduleUpdate()
{
  m_system.GetCoreTiming().ScheduleEvent(m_update_period, s_event_update);
}

void EmulationKernel::RunUpdate()
{
  UpdateDevices();
  ProcessIPCQueues();
  ScheduleUpdate();
}

void EmulationKernel::UpdateDevices()
{
  std::lock_guard lock(m_device_map_mutex);
  for (const auto& [name, device] : m_device_map)
    device->Update();
}

void EmulationKernel::UpdateWantDeterminism(bool new_want_determinism)
{
  std::lock_guard lock(m_device_map_mutex);
  for (const auto& [name, device] : m_device_map)
    device->UpdateWantDeterminism(new_want_determinism);
}

void EmulationKernel::ScheduleIPCRequest(u32 request_address)
{
  m_system.GetCoreTiming().ScheduleEvent(0, s_event_enqueue_request, request_address);
}

// The reply words are written when the reply is due, on the emulation thread, so that a device's
// own thread never touches guest memory.
void EmulationKernel::ScheduleIPCReply(const Request& request, s32 return_value, s64 delay_ticks)
{
  const CoreTiming::FromThread from =
      Core::IsCPUThread() ? CoreTiming::FromThread::CPU : CoreTiming::FromThread::NonCPU;
  const u64 userdata = u64(request.address) << 32 | u32(return_value);
  m_system.GetCoreTiming().ScheduleEvent(delay_ticks, s_event_enqueue_reply, userdata, from);
}

void EmulationKernel::EnqueueRequest(u32 request_address)
{
  m_request_queue.push_back(request_address);
  ProcessIPCQueues();
}

void EmulationKernel::EnqueueReply(u32 request_address, s32 return_value)
{
  Memory::MemoryManager& memory = m_system.GetMemory();
  if (!memory.IsRangeInRAM(request_address, REQUEST_BLOCK_SIZE))
    return;
  const u32 command = memory.ReadU32(request_address);
  memory.WriteU32(u32(return_value), request_address + 4);
  memory.WriteU32(command, request_address + 8);
  memory.WriteU32(IPC_REPLY, request_address);
  m_reply_queue.push_back(request_address);
  ProcessIPCQueues();
}

void EmulationKernel::ProcessIPCQueues()
{
  WiiIPC& ipc = m_system.GetWiiIPC();
  if (!ipc.IsReady())
    return;

  if (!m_request_queue.empty())
  {
    const u32 request_address = m_request_queue.front();
    m_request_queue.pop_front();
    ipc.ClearX1();
    ipc.GenerateAck(request_address);
    ExecuteIPCCommand(request_address);
    return;
  }
  if (!m_reply_queue.empty())
  {
    ipc.GenerateReply(m_reply_queue.front());
    m_reply_queue.pop_front();
  }
}

void EmulationKernel::ExecuteIPCCommand(u32 request_address)
{
  if (!m_system.GetMemory().IsRangeInRAM(request_address, REQUEST_BLOCK_SIZE))
  {
    LOG_ERROR(IOS, "Request block {:#010x} lies outside RAM", request_address);
    return;
  }
  const Request request(m_system, request_address);
  if (const std::optional<IPCReply> reply = HandleIPCCommand(request))
    ScheduleIPCReply(request, reply->return_value, reply->reply_delay_ticks);
}

std::optional<IPCReply> EmulationKernel::HandleIPCCommand(const Request& request)
{
  if (request.command == IPC_CMD_OPEN)
    return OpenDevice(OpenRequest(m_system, request.address));

  std::lock_guard lock(m_device_map_mutex);
  const std::shared_ptr<Device> device =
      request.fd < m_fdmap.size() ? m_fdmap[request.fd] : nullptr;
  if (!device)
    return IPCReply(IPC_EINVAL);

  switch (request.command)
  {
  case IPC_CMD_CLOSE:
    m_fdmap[request.fd].reset();
    return device->Close(request.fd);
  case IPC_CMD_READ:
    return device->Read(ReadWriteRequest(m_system, request.address));
  case IPC_CMD_WRITE:
    return device->Write(ReadWriteRequest(m_system, request.address));
  case IPC_CMD_SEEK:
    return device->Seek(SeekRequest(m_system, request.address));
  case IPC_CMD_IOCTL:
    return device->IOCtl(IOCtlRequest(m_system, request.address));
  case IPC_CMD_IOCTLV:
  {
    const IOCtlVRequest ioctlv(m_system, request.address);
    if (!ioctlv.IsReadable())
      return IPCReply(IPC_EINVAL);
    return device->IOCtlV(ioctlv);
  }
  default:
    LOG_ERROR(IOS, "Unknown IPC command {:#x} for fd {}", u32(request.command), request.fd);
    return IPCReply(IPC_EINVAL);
  }
}

std::optional<IPCReply> EmulationKernel::OpenDevice(const OpenRequest& request)
{
  std::lock_guard lock(m_device_map_mutex);
  const auto free_fd = std::ranges::find(m_fdmap, nullptr);
  if (free_fd == m_fdmap.end())
  {
    LOG_ERROR(IOS, "No free descriptor to open {}", request.path);
    return IPCReply(IPC_EQUEUEFULL);
  }

  std::shared_ptr<Device> device = GetDeviceByName(request.path);
  if (!device && request.path.starts_with("/dev/usb/oh0/") &&
      !IosHasFeature(m_ios_version, FEATURE_NEW_USB))
  {
    device = CreateDeviceNode(request.path);
  }
  if (!device)
  {
    LOG_ERROR(IOS, "Unknown device: {}", request.path);
    return IPCReply(IPC_ENOENT);
  }

  std::optional<IPCReply> reply = device->Open(request);
  if (reply && reply->return_value >= IPC_SUCCESS)
  {
    *free_fd = std::move(device);
    reply->return_value = s32(free_fd - m_fdmap.begin());
  }
  return reply;
}

void EmulationKernel::DoState(PointerWrap& p)
{
  std::lock_guard lock(m_device_map_mutex);
  p.Do(m_request_queue, m_reply_queue);

  // Nodes that the guest opened come back before the devices restore themselves.
  std::vector<std::string> nodes;
  for (const auto& [name, device] : m_device_map)
  {
    if (device->GetDeviceType() == Device::DeviceType::OH0)
      nodes.push_back(name);
  }
  p.Do(nodes);
  if (p.IsReading())
  {
    std::erase_if(m_device_map, [](const auto& entry) {
      return entry.second->GetDeviceType() == Device::DeviceType::OH0;
    });
    for (const std::string& name : nodes)
    {
      if (std::shared_ptr<Device> node = CreateDeviceNode(name))
        AddDevice(std::move(node));
      else
        p.FailLoad();
    }
  }
  for (const auto& [name, device] : m_device_map)
  {
    device->DoState(p);
    p.DoMarker(name);
  }

  for (std::shared_ptr<Device>& fd : m_fdmap)
  {
    std::string name = fd ? fd->GetDeviceName() : std::string();
    p.Do(name);
    if (p.IsReading())
    {
      fd = name.empty() ? nullptr : GetDeviceByName(name);
      if (!name.empty() && !fd)
        p.FailLoad();
    }
  }
}

void Init(Core::System& system)
{
  CoreTiming::CoreTimingManager& timing = system.GetCoreTiming();
  s_event_enqueue_request =
      timing.RegisterEvent("IPCEvent", [](Core::System& system, u64 userdata, s64) {
        if (EmulationKernel* ios = GetKernel(system))
          ios->EnqueueRequest(u32(userdata));
      });
  s_event_enqueue_reply =
      timing.RegisterEvent("IOSReply", [](Core::System& system, u64 userdata, s64) {
        if (EmulationKernel* ios = GetKernel(system))
          ios->EnqueueReply(u32(userdata >> 32), s32(u32(userdata)));
      });
  s_event_update = timing.RegisterEvent("IOSUpdate", [](Core::System& system, u64, s64) {
    if (EmulationKernel* ios = GetKernel(system))
      ios->RunUpdate();
  });

  if (!system.IsWii())
    return;
  // A run that brings no Wii root of its own plays on the configured one.
  s_chose_session_root = File::GetUserPath(UserPathIndex::SessionWiiRootDir).empty();
  if (s_chose_session_root)
    File::SetUserPath(UserPathIndex::SessionWiiRootDir,
                      File::GetUserPath(UserPathIndex::WiiRootDir));
  PrepareSDCard();
  system.SetIOS(std::make_unique<EmulationKernel>(system, DEFAULT_IOS_VERSION));
}

void Shutdown(Core::System& system)
{
  // Only a reset saves a remote's memory, into the run's Wii root.
  if (system.IsWii())
    Wiimote::ResetAllWiimotes();
  system.SetIOS(nullptr);
  PutAwaySDCard();
  if (std::exchange(s_chose_session_root, false))
    File::ClearUserPath(UserPathIndex::SessionWiiRootDir);
}
}  // namespace IOS::HLE

// The IOS kernel. A `Kernel` alone is the console's NAND and titles, for a query or a settings
// change without a running core. An `EmulationKernel` is the running system software of a Wii run:
// it owns the devices, the descriptors that the guest holds, and the queues of the IPC block.

#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/FlatQueue.h"
#include "Common/NandPaths.h"
#include "Core/IOS/Device.h"

class PointerWrap;
namespace Core
{
class System;
}
namespace CoreTiming
{
enum class FromThread;
}

namespace IOS::HLE
{
namespace FS
{
class FileSystem;
}
class ESCore;
class USBScanner;

constexpr u64 IOS_TITLE_ID_BASE = 0x0000'0001'0000'0000;
// The IOS that a program without a title of its own runs on.
constexpr u32 DEFAULT_IOS_VERSION = 58;

enum IOSFeature : u32
{
  FEATURE_SEPARATE_USB_STACKS = 0x100,
  FEATURE_OLD_USB = 0x200,
  FEATURE_NEW_USB = 0x800,
};

bool IosHasFeature(u32 ios_version, u32 feature);

class Kernel
{
public:
  // Over the configured Wii root.
  Kernel();
  virtual ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  std::shared_ptr<FS::FileSystem> GetFS() const { return m_fs; }
  ESCore& GetESCore() const { return *m_es_core; }
  // 0 for the NAND-only kernel.
  u32 GetIosVersion() const { return m_ios_version; }

protected:
  Kernel(NandRoot root, u32 ios_version);

  u32 m_ios_version = 0;
  std::shared_ptr<FS::FileSystem> m_fs;
  std::unique_ptr<ESCore> m_es_core;
};

class EmulationKernel final : public Kernel
{
public:
  // The descriptors that one guest may hold at once.
  static constexpr size_t IPC_MAX_FDS = 24;

  EmulationKernel(Core::System& system, u32 ios_version);
  ~EmulationKernel() override;

  Core::System& GetSystem() const { return m_system; }

  std::shared_ptr<Device> GetDeviceByName(std::string_view device_path) const;
  // The USB devices that the guest's USB interfaces share.
  USBScanner& GetUSBScanner() const { return *m_usb_scanner; }
  void AddDevice(std::shared_ptr<Device> device);

  void DoState(PointerWrap& p);
  void UpdateDevices();
  void UpdateWantDeterminism(bool new_want_determinism);

  // The guest has set X1 with a request address in the message register.
  void ScheduleIPCRequest(u32 request_address);
  // Answers a request that was left pending. Any thread may call this.
  void ScheduleIPCReply(const Request& request, s32 return_value, s64 delay_ticks = 0);
  // Delivers the next acknowledgement or reply, if the IPC block can take one.
  void ProcessIPCQueues();

  // The steps of the kernel's timed events.
  void EnqueueRequest(u32 request_address);
  void EnqueueReply(u32 request_address, s32 return_value);
  void RunUpdate();

private:
  void AddStaticDevices();
  void ExecuteIPCCommand(u32 request_address);
  std::optional<IPCReply> HandleIPCCommand(const Request& request);
  std::optional<IPCReply> OpenDevice(const OpenRequest& request);
  std::shared_ptr<Device> CreateDeviceNode(std::string_view path);
  void ScheduleUpdate();

  Core::System& m_system;
  // Outlives the devices, which stop listening to it as they go.
  std::unique_ptr<USBScanner> m_usb_scanner;
  // The USB scanner's thread looks devices up too.
  mutable std::recursive_mutex m_device_map_mutex;
  std::map<std::string, std::shared_ptr<Device>, std::less<>> m_device_map;
  std::array<std::shared_ptr<Device>, IPC_MAX_FDS> m_fdmap;
  Common::FlatQueue<u32> m_request_queue;
  Common::FlatQueue<u32> m_reply_queue;
  s64 m_update_period = 0;
};

// At every start of the hardware: registers the kernel's events, and in Wii mode starts a kernel.
void Init(Core::System& system);
void Shutdown(Core::System& system);
}  // namespace IOS::HLE

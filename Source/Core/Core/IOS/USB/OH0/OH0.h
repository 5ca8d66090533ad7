// "/dev/usb/oh0", through which the older USB stack gives the guest its devices: it lists them,
// waits for one to be plugged in, and opens a node per device ("/dev/usb/oh0/VID/PID") that
// carries the device's transfers.

#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "Common/CommonTypes.h"
#include "Core/IOS/USB/Host.h"

namespace IOS::HLE
{
class OH0 final : public USBHost
{
public:
  OH0(EmulationKernel& ios, std::string device_name);
  ~OH0() override;

  std::optional<IPCReply> Open(const OpenRequest& request) override;
  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;
  std::optional<IPCReply> IOCtlV(const IOCtlVRequest& request) override;
  void DoState(PointerWrap& p) override;

  // For the per-device nodes: the result and the device that was opened.
  std::pair<s32, u64> DeviceOpen(u16 vid, u16 pid);
  void DeviceClose(u64 device_id);
  std::optional<IPCReply> DeviceIOCtl(u64 device_id, const IOCtlRequest& request);
  std::optional<IPCReply> DeviceIOCtlV(u64 device_id, const IOCtlVRequest& request);

private:
  using DevicePair = std::pair<u16, u16>;

  std::optional<IPCReply> GetDeviceList(const IOCtlVRequest& request) const;
  std::optional<IPCReply> RegisterInsertionHook(const IOCtlVRequest& request);
  std::optional<IPCReply> RegisterInsertionHookWithId(const IOCtlVRequest& request);
  std::optional<IPCReply> RegisterRemovalHook(u64 device_id, const IOCtlRequest& request);
  bool HasDeviceWithVidPid(u16 vid, u16 pid) const;
  s32 SubmitTransfer(USB::Device& device, const IOCtlVRequest& request);

  template <typename Key>
  void TriggerHook(std::map<Key, u32>& hooks, const Key& key, s32 return_value);

  void OnDeviceChange(ChangeEvent event, const std::shared_ptr<USB::Device>& device) override;

  std::mutex m_hooks_mutex;
  std::map<DevicePair, u32> m_insertion_hooks;
  std::map<u64, u32> m_removal_hooks;
  // Under m_devices_mutex.
  std::set<u64> m_opened_devices;
};

// A node "/dev/usb/oh0/VID/PID" that the guest opened, which hands everything to "/dev/usb/oh0".
class OH0Device final : public Device
{
public:
  OH0Device(EmulationKernel& ios, const std::string& device_name);

  std::optional<IPCReply> Open(const OpenRequest& request) override;
  std::optional<IPCReply> Close(u32 fd) override;
  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;
  std::optional<IPCReply> IOCtlV(const IOCtlVRequest& request) override;
  void DoState(PointerWrap& p) override;

  u16 GetVid() const { return m_vid; }
  u16 GetPid() const { return m_pid; }

private:
  std::shared_ptr<OH0> m_oh0;
  u16 m_vid = 0;
  u16 m_pid = 0;
  u64 m_device_id = 0;
};
}  // namespace IOS::HLE

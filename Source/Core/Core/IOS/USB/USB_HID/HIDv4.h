// "/dev/usb/hid" of the older USB stack: the HID-class devices, each named by a small id of its
// own, listed to a request that the guest leaves waiting until the set changes.

#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/IOS/USB/Host.h"

namespace IOS::HLE
{
class USB_HIDv4 final : public USBHost
{
public:
  static constexpr u32 DEVICE_CHANGE_BUFFER_SIZE = 0x600;

  USB_HIDv4(EmulationKernel& ios, std::string device_name);
  ~USB_HIDv4() override;

  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;
  void DoState(PointerWrap& p) override;

  // The list entry of one device: its size, its id and its descriptors, as the guest reads them.
  std::vector<u8> BuildDeviceEntry(const USB::Device& device, s32 ios_id) const;

private:
  std::shared_ptr<USB::Device> DeviceByIosId(s32 ios_id) const;
  std::optional<IPCReply> GetDeviceChange(const IOCtlRequest& request);
  std::optional<IPCReply> Shutdown();
  std::optional<IPCReply> CancelInterrupt(const IOCtlRequest& request);
  std::optional<IPCReply> Transfer(const IOCtlRequest& request);
  void AnswerDeviceChangeHook();

  void OnDeviceChange(ChangeEvent event, const std::shared_ptr<USB::Device>& device) override;
  bool AcceptsDevice(const USB::Device& device) const override;

  std::mutex m_hook_mutex;
  bool m_change_pending = true;
  bool m_shutdown = false;
  std::optional<IOCtlRequest> m_devicechange_hook;

  mutable std::mutex m_id_map_mutex;
  std::map<s32, u64> m_ios_ids;
  std::map<u64, s32> m_device_ids;
};
}  // namespace IOS::HLE

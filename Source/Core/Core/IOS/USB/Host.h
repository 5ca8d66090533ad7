// The common base of the guest's USB interfaces ("/dev/usb/oh0", "/dev/usb/hid", "/dev/usb/ven"):
// a copy of the scanner's device set as far as this interface accepts it, the changes of that set
// turned into insertions and removals for the interface above, and one way to report a transfer
// that could not be submitted.

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Common/CommonTypes.h"
#include "Core/IOS/Device.h"
#include "Core/IOS/USB/USBScanner.h"

namespace IOS::HLE
{
namespace USB
{
class Device;
}

class USBHost : public Device
{
public:
  USBHost(EmulationKernel& ios, std::string device_name);
  ~USBHost() override;

  std::optional<IPCReply> Open(const OpenRequest& request) override;
  void Update() override;
  void DoState(PointerWrap& p) override;

  // From the scanner's thread, with its client lock held.
  void OnScannerUpdate(const USBScanner::DeviceMap& devices);

protected:
  enum class ChangeEvent
  {
    Inserted,
    Removed,
  };

  std::shared_ptr<USB::Device> GetDeviceById(u64 device_id) const;
  // None when the transfer is under way; the device then completes it.
  std::optional<IPCReply> SubmitGuestTransfer(const std::shared_ptr<USB::Device>& device,
                                              u32 request_code, const std::function<s32()>& submit);

  // The most derived destructor calls this first, so that the scanner's thread never reaches
  // a half-destroyed interface.
  void StopListening();

  // Both with m_devices_mutex held, which they may take again.
  virtual void OnDeviceChange(ChangeEvent event, const std::shared_ptr<USB::Device>& device);
  virtual void OnDeviceChangesDone();
  virtual bool AcceptsDevice(const USB::Device& device) const;

  std::map<u64, std::shared_ptr<USB::Device>> m_devices;
  mutable std::recursive_mutex m_devices_mutex;

private:
  void ApplyDeviceSet(const USBScanner::DeviceMap& devices);

  bool m_registered = false;
};
}  // namespace IOS::HLE

// "/dev/usb/hid" of the newer USB stack: the HID-class interfaces, with their interrupt endpoints
// chosen by the guest's device-info request.

#pragma once

#include <array>

#include "Core/IOS/USB/USBV5.h"

namespace IOS::HLE
{
class USB_HIDv5 final : public USBV5ResourceManager
{
public:
  USB_HIDv5(EmulationKernel& ios, std::string device_name);
  ~USB_HIDv5() override;

  std::optional<IPCReply> IOCtlV(const IOCtlVRequest& request) override;

private:
  struct InterruptEndpoints
  {
    u8 in = 0;
    u8 out = 0;
  };

  std::optional<IPCReply> GetDeviceInfo(USBV5Entry& entry, USB::Device& device,
                                        const IOCtlRequest& request) override;
  std::optional<IPCReply> CancelEndpoint(const USBV5Entry& entry, USB::Device& device,
                                         const IOCtlRequest& request) override;
  bool IdsCarryInterfaceNumber() const override { return true; }
  bool AcceptsDevice(const USB::Device& device) const override;

  std::array<InterruptEndpoints, ENTRY_COUNT> m_endpoints{};
};
}  // namespace IOS::HLE

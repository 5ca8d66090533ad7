// "/dev/usb/ven" of the newer USB stack: every device, by interface, with all its transfer kinds.

#pragma once

#include "Core/IOS/USB/USBV5.h"

namespace IOS::HLE
{
// Fills in what USBV5ResourceManager leaves to the device: the transfer kinds, the layout of the
// device info, and how a cancel or a change of setting reaches the USB device.
class USB_VEN final : public USBV5ResourceManager
{
public:
  USB_VEN(EmulationKernel& ios, std::string device_name);
  ~USB_VEN() override;

  std::optional<IPCReply> IOCtlV(const IOCtlVRequest& request) override;

private:
  std::optional<IPCReply> GetDeviceInfo(USBV5Entry& entry, USB::Device& device,
                                        const IOCtlRequest& request) override;
  std::optional<IPCReply> CancelEndpoint(const USBV5Entry& entry, USB::Device& device,
                                         const IOCtlRequest& request) override;
  // Belongs with the SetAlternateSetting override below, which carries the request out.
  bool HasAlternateSettingRequest() const override { return true; }
  std::optional<IPCReply> SetAlternateSetting(const USBV5Entry& entry, USB::Device& device,
                                              const IOCtlRequest& request) override;
  // SetAlternateSetting takes the interface from the entry's interface_number, not from an id.
  bool IdsCarryInterfaceNumber() const override { return false; }
};
}  // namespace IOS::HLE

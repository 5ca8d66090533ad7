// The Wii's Bluetooth module at "/dev/usb/oh1/57e/305", emulated or passed through. Both speak to
// the guest in USB version 0 messages: HCI commands as control messages, HCI events on interrupt
// endpoint 0x81, ACL data on bulk endpoints 0x02 and 0x82.

#pragma once

#include "Core/IOS/Device.h"

namespace IOS::HLE
{
constexpr char BLUETOOTH_DEVICE_NAME[] = "/dev/usb/oh1/57e/305";

class BluetoothBaseDevice : public Device
{
public:
  static constexpr u8 HCI_EVENT = 0x81;
  static constexpr u8 ACL_DATA_IN = 0x82;
  static constexpr u8 ACL_DATA_OUT = 0x02;

  using Device::Device;

  // The adapter's own sync button, which only a real adapter has.
  virtual void UpdateSyncButtonState(bool) {}
  virtual void TriggerSyncButtonPressedEvent() {}
  virtual void TriggerSyncButtonHeldEvent() {}
};
}  // namespace IOS::HLE

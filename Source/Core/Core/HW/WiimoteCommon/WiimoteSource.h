// What the emulated Bluetooth link needs of a Wii Remote, emulated or real. The link tells the
// source when its connection comes up and goes down, asks it 200 times an emulated second for its
// input and then to update, and hands it every output report of the guest. The source answers
// with input reports through the callback that the link installs.

#pragma once

#include <functional>

#include "Common/CommonTypes.h"

namespace WiimoteEmu
{
struct DesiredState;
}

namespace WiimoteCommon
{
enum class SensorBarState : bool
{
  Disabled,
  Enabled,
};

// The HID transaction header of input reports: DATA, input.
constexpr u8 HID_TYPE_DATA_INPUT = 0xA1;

class WiimoteSource
{
public:
  // (HID header, report, size of the report); the report's byte 0 is its ID.
  using InterruptCallback = std::function<void(u8 hid_type, const u8* report, u32 size)>;

  virtual ~WiimoteSource() = default;

  virtual void StartEmulation() = 0;
  virtual void StopEmulation() = 0;
  // The Bluetooth slot, 0 to 4, that the source is bound to.
  virtual u8 GetDeviceIndex() const = 0;
  virtual void SetDeviceIndex(u8 index) = 0;
  // Reads the user's input for this update.
  virtual void PrepareInput(WiimoteEmu::DesiredState* target_state,
                            SensorBarState sensor_bar_state) = 0;
  // Applies the state and sends the input report that is due, if any.
  virtual void Update(const WiimoteEmu::DesiredState& target_state) = 0;
  // One output report of the guest; byte 0 is the report ID.
  virtual void SendOutputReport(const u8* report, u32 size) = 0;
  // The core-button word of the user's input now.
  virtual u16 GetPressedButtons() = 0;

  // Installed once a link binds the source; replacing it is no input step's business, so the
  // steps never allocate.
  void SetInterruptCallback(InterruptCallback callback) { m_callback = std::move(callback); }

protected:
  void InterruptDataInputCallback(u8 hid_type, const u8* report, u32 size) const
  {
    if (m_callback)
      m_callback(hid_type, report, size);
  }

private:
  InterruptCallback m_callback;
};
}  // namespace WiimoteCommon

namespace Wiimote
{
constexpr u8 MAX_BBMOTES = 5;
constexpr u8 BALANCE_BOARD = 4;

// The source bound to a slot (0-4), as the Wii Remote glue keeps them; none until it binds one.
WiimoteCommon::WiimoteSource* GetSlotSource(u8 slot);
void SetSlotSource(u8 slot, WiimoteCommon::WiimoteSource* source);
}  // namespace Wiimote

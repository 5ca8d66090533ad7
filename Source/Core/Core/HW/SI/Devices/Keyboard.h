// The keyboard. It reports up to three keys at a time.

#pragma once

#include <array>

#include "Core/HW/SI/SIDevice.h"
#include "InputCommon/KeyboardStatus.h"

namespace SerialInterface
{
class CSIDevice_Keyboard final : public ISIDevice
{
public:
  using ISIDevice::ISIDevice;

  int RunBuffer(TransferBuffer& buffer, int request_length) override;
  PollResult GetData(u32& high, u32& low) override;
  void SendCommand(DirectCommand command, bool polled) override;
  void DoState(PointerWrap& p) override;

  // The codes of the first three keys that are down; 0 stands for none.
  static std::array<u8, 3> MapKeys(const KeyboardStatus& status);

private:
  // Four bits that the guest advances, and finds again in each report.
  u8 m_counter = 0;
};
}  // namespace SerialInterface

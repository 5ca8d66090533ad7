// A four-byte debug register that the guest can write and read back.

#pragma once

#include <array>

#include "Core/HW/EXI/EXIDevice.h"

namespace ExpansionInterface
{
class CEXIAD16 final : public IEXIDevice
{
public:
  using IEXIDevice::IEXIDevice;

  bool IsPresent() const override { return true; }
  void SetCS(int chip_select) override;
  void DoState(PointerWrap& p) override;

private:
  void TransferByte(u8& byte) override;

  u32 m_position = 0;
  u32 m_command = 0;
  std::array<u8, 4> m_register{};
};
}  // namespace ExpansionInterface

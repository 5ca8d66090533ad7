// A device that accepts everything, answers with zeros and logs each access.

#pragma once

#include <string>

#include "Core/HW/EXI/EXIDevice.h"

namespace ExpansionInterface
{
class CEXIDummy final : public IEXIDevice
{
public:
  CEXIDummy(Core::System& system, std::string name);

  void ImmWrite(u32 data, u32 size) override;
  u32 ImmRead(u32 size) override;
  void DMAWrite(u32 address, u32 size) override;
  void DMARead(u32 address, u32 size) override;
  bool IsPresent() const override { return true; }

private:
  const std::string m_name;
};
}  // namespace ExpansionInterface

// The accelerator as the high-level ucodes have it: wired to the console's audio RAM.

#pragma once

#include "Core/DSP/DSPAccelerator.h"
#include "Core/HW/DSP.h"

namespace DSP::HLE
{
class ARAMAccelerator : public Accelerator
{
public:
  explicit ARAMAccelerator(DSPManager& dsp) : m_dsp(dsp) {}

private:
  u8 ReadMemory(u32 address) final { return m_dsp.ReadARAM(address); }
  void WriteMemory(u32 address, u8 value) final { m_dsp.WriteARAM(value, address); }
  const u8* ViewMemory(u32 address, u32 size) final { return m_dsp.ViewARAM(address, size); }

  DSPManager& m_dsp;
};
}  // namespace DSP::HLE

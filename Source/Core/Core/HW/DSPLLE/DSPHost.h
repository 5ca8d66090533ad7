// The console around the low-level DSP: guest memory, audio RAM, the CPU's interrupt and time.

#pragma once

#include "Core/DSP/DSPHost.h"

namespace Core
{
class System;
}

namespace DSP::LLE
{
class SystemHost final : public DSPHost
{
public:
  explicit SystemHost(Core::System& system) : m_system(system) {}

  std::span<u8> GuestRange(u32 address, u32 length) override;
  u8 ReadAram(u32 address) override;
  const u8* ViewAram(u32 address, u32 size) override;
  void WriteAram(u8 value, u32 address) override;
  void RaiseCpuInterrupt() override;
  u64 GetTimeBase() override;
  void ShortenCpuSlice(int cycles) override;
  bool ShouldDumpUCode() override;
  std::string DumpFolder() override;

private:
  Core::System& m_system;
};
}  // namespace DSP::LLE

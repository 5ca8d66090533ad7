// What the DSP needs of the console around it: guest memory, audio RAM, the CPU's interrupt, time
// and the settings that concern newly loaded code. The low-level emulator supplies the real one.

#pragma once

#include <span>
#include <string>

#include "Common/CommonTypes.h"

namespace DSP
{
class DSPHost
{
public:
  virtual ~DSPHost() = default;

  // The guest's bytes of the range, where host memory holds them all; empty otherwise.
  virtual std::span<u8> GuestRange(u32 address, u32 length) = 0;
  virtual u8 ReadAram(u32 address) = 0;
  // The bytes that ReadAram gives from this address on, where they lie together in host memory
  // for as long as the DSP runs; null otherwise.
  virtual const u8* ViewAram(u32 address, u32 size) = 0;
  virtual void WriteAram(u8 value, u32 address) = 0;
  virtual void RaiseCpuInterrupt() = 0;
  // The CPU's time base, which the control register's init code waits on.
  virtual u64 GetTimeBase() = 0;
  // Asks the CPU to end its slice soon, so that it polls the DSP again.
  virtual void ShortenCpuSlice(int cycles) = 0;
  virtual bool ShouldDumpUCode() = 0;
  // The folder for dumps and captures, ending in a separator.
  virtual std::string DumpFolder() = 0;
};
}  // namespace DSP

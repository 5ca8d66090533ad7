/*
 * Serves the low-level DSP core's requests by passing them on to the emulator's memory, DSP
 * manager, timing, settings and user folders. Nothing is cached here, so each answer reflects the
 * state of those parts at the time of the call.
 */
#include "Core/HW/DSPLLE/DSPHost.h"

#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DSP.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"

namespace DSP::LLE
{
std::span<u8> SystemHost::GuestRange(u32 address, u32 length)
{
  // An empty span means either a length too short for one 16-bit word or a range without a host
  // pointer, so callers can't tell the two apart.
  if (length < 2)
    return {};
  u8* const bytes = m_system.GetMemory().GetPointerForRange(address, length);
  return bytes ? std::span(bytes, length) : std::span<u8>();
}

u8 SystemHost::ReadAram(u32 address)
{
  return m_system.GetDSP().ReadARAM(address);
}

const u8* SystemHost::ViewAram(u32 address, u32 size)
{
  return m_system.GetDSP().ViewARAM(address, size);
}

void SystemHost::WriteAram(u8 value, u32 address)
{
  m_system.GetDSP().WriteARAM(value, address);
}

void SystemHost::RaiseCpuInterrupt()
{
  m_system.GetDSP().ScheduleInterrupt(INT_DSP);
}

u64 SystemHost::GetTimeBase()
{
  return m_system.GetSystemTimers().GetTimeBase();
}

void SystemHost::ShortenCpuSlice(int cycles)
{
  m_system.GetCoreTiming().ShortenSlice(cycles);
}

bool SystemHost::ShouldDumpUCode()
{
  return Config::DSP::DumpUCode.Get();
}

std::string SystemHost::DumpFolder()
{
  return File::GetUserPath(UserPathIndex::DumpDSPDir);
}
}  // namespace DSP::LLE

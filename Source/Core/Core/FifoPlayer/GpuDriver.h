// What a guest's graphics library would do for the FIFO player: it programs the FIFO through the
// hardware's registers, and sends commands through the gather pipe.

#pragma once

#include <span>

#include "Common/CommonTypes.h"

class FifoDataFile;

namespace Core
{
class System;
}

class GpuDriver
{
public:
  explicit GpuDriver(Core::System& system) : m_system(system) {}

  void ProgramFifoRegisters(u32 first_burst, u32 last_burst);
  // Loads the log's registers, except those whose write is an action or means nothing.
  void ReplayRegisterState(const FifoDataFile& file);
  void ClearFramebuffer(const FifoDataFile& file);
  void LoadTextureMemory(const FifoDataFile& file);

  // Sends at most MAX_WRITE bytes, once the FIFO has room for them.
  static constexpr u32 MAX_WRITE = 256;
  void Write(std::span<const u8> commands);

  // Pushes out what is in the pipe with no-ops.
  void FlushGatherPipe();
  void WaitForGpuIdle();

private:
  static u32 ClearingCopyDestination(u32 fifo_start, u32 fifo_end);
  void WriteCP(u32 offset, u16 value);
  void WriteCPPointer(u32 offset, u32 value);
  void WritePI(u32 offset, u32 value);
  bool HasCPStatus(u16 flag);
  void WaitForNextEvent();

  void LoadBP(u8 address, u32 value);
  void LoadCP(u8 sub_address, u32 value);
  void LoadXF(u32 address, std::span<const u32> words);

  Core::System& m_system;
};

// The write-gather pipe collects the guest's stores of GPU commands and sends them to the command
// FIFO in bursts. Its cursor is in the CPU state, where compiled code appends without a call.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

class PointerWrap;
namespace Core
{
class System;
}

namespace GPFifo
{
constexpr u32 BURST_SIZE = 32;
// Room for what compiled code appends between two checks.
constexpr u32 PIPE_SIZE = 16 * BURST_SIZE;

class GPFifoManager
{
public:
  explicit GPFifoManager(Core::System& system) : m_system(system) {}
  GPFifoManager(const GPFifoManager&) = delete;
  GPFifoManager& operator=(const GPFifoManager&) = delete;

  void Init();
  void DoState(PointerWrap& p);

  void Write8(u8 value);
  void Write16(u16 value);
  void Write32(u32 value);

  // For those who append through the cursor themselves: sends the complete bursts, if any.
  void CheckGatherPipe();
  void SendBursts();
  void ResetGatherPipe();
  u32 GetFillLevel() const;

private:
  template <typename T>
  void Append(T value);
  void SendBurst(const u8* burst);

  alignas(BURST_SIZE) std::array<u8, PIPE_SIZE> m_pipe{};
  Core::System& m_system;
};
}  // namespace GPFifo

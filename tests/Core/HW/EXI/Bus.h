// The expansion bus as the guest sees it.

#pragma once

#include <vector>

#include "Core/HW/Memmap.h"
#include "Support/Machine.h"

namespace Support::EXI
{
enum : u32
{
  // These are byte offsets from the channel's base; channels lie 0x14 apart, just enough for the
  // five registers.
  STATUS = 0x00,
  DMA_ADDRESS = 0x04,
  DMA_LENGTH = 0x08,
  CONTROL = 0x0C,
  DATA = 0x10,

  TRANSFER_MASK = 0x0004,
  TRANSFER_DONE = 0x0008,
  INSERTED = 0x0800,
  PRESENT = 0x1000,

  ROM_WRITE = 0x8000'0000,
  // The chip takes its address from bit 6 of the command up, so SRAM byte n is at SRAM_ADDRESS +
  // (n << 6).
  SRAM_ADDRESS = 0x80'0000 << 6,
};

// Drives one channel through its registers, as the guest does.
class Bus
{
public:
  Bus(Support::Machine& machine, u32 channel)
      : m_machine(machine), m_base(0x0C00'6800 + channel * 0x14)
  {
  }

  u32 Get(u32 offset) { return m_machine.ReadRegister<u32>(m_base + offset); }
  void Set(u32 offset, u32 value) { m_machine.WriteRegister<u32>(m_base + offset, value); }

  void Select(u32 device)
  {
    // Dropping the select first makes a device that is already selected start a new command.
    Set(STATUS, 0);
    Set(STATUS, 0x80 << device);
  }

  void Write(u32 data, u32 bytes = 4)
  {
    Set(DATA, data);
    // The length goes in as bytes - 1, so bytes must be 1 to 4; four give 0x35.
    Set(CONTROL, (bytes - 1) << 4 | 0b0101);
  }

  u32 Read(u32 bytes = 4)
  {
    Set(CONTROL, (bytes - 1) << 4 | 0b0001);
    return Get(DATA);
  }

  std::vector<u8> ReadROMChip(u32 command, u32 size)
  {
    constexpr u32 BUFFER = 0x10'0000;
    Select(1);
    Write(command);
    Set(DMA_ADDRESS, BUFFER);
    Set(DMA_LENGTH, size);
    Set(CONTROL, 0b0011);
    // Nothing waits here: the DMA must have filled RAM by the time the CONTROL write returns.
    const u8* const bytes = m_machine.GetSystem().GetMemory().GetRAM() + BUFFER;
    return {bytes, bytes + size};
  }

private:
  Support::Machine& m_machine;
  const u32 m_base;
};
}  // namespace Support::EXI

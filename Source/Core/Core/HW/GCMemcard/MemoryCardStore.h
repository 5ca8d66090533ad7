// Where the bytes of a memory card live. Every call comes from the CPU thread; a store writes to
// the host's disk on a thread of its own, and once more when it is destroyed.

#pragma once

#include "Common/CommonTypes.h"
#include "Core/HW/EXI/EXIDeviceKind.h"

class PointerWrap;

namespace Memcard
{
using ExpansionInterface::SlotId;

constexpr char SlotLetter(SlotId slot)
{
  return slot == SlotId::A ? 'A' : 'B';
}

class MemoryCardStore
{
public:
  MemoryCardStore(SlotId slot, u16 megabits) : m_slot(slot), m_megabits(megabits) {}
  virtual ~MemoryCardStore() = default;
  MemoryCardStore(const MemoryCardStore&) = delete;
  MemoryCardStore& operator=(const MemoryCardStore&) = delete;

  // Both return the number of bytes, or -1 if the range is refused.
  virtual s32 Read(u32 address, u32 length, u8* destination) = 0;
  virtual s32 Write(u32 address, u32 length, const u8* source) = 0;
  virtual void ClearBlock(u32 address) = 0;
  virtual void ClearAll() = 0;
  virtual void DoState(PointerWrap& p) = 0;

  u16 GetMegabits() const { return m_megabits; }

protected:
  void NameFlushThread() const;

  SlotId m_slot;
  u16 m_megabits;
};

// For a card that cannot go on without damaging saves. What is on the disk stays as it is.
[[noreturn]] void ExitToProtectSaves();
}  // namespace Memcard

/*
 * Places a block of 16-bit registers on the bus, each backed by a field of one plain struct. Guest
 * accesses and savestates work on that same struct, so there is no second copy to keep in step.
 */
#include "Core/HW/MemoryInterface.h"

#include "Common/PointerWrap.h"
#include "Core/HW/MMIO.h"

namespace MemoryInterface
{
namespace
{
enum RegisterOffset : u32
{
  PROTECTED_RANGES = 0x00,
  PROTECTION_TYPE = 0x10,
  INTERRUPT_MASK = 0x1C,
  INTERRUPT_FLAGS = 0x1E,
  UNKNOWN_20 = 0x20,
  FAULT_ADDRESS = 0x22,
  COUNTERS = 0x32,
  UNKNOWN_5A = 0x5A,
  BLOCK_SIZE = 0x1000,
};
}  // namespace

void MemoryInterfaceManager::DoState(PointerWrap& p)
{
  p.Do(m_registers);
}

void MemoryInterfaceManager::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  for (u32 i = 0; i < m_registers.protected_ranges.size(); ++i)
    MMIO::SetPlainRegister(mmio, base + PROTECTED_RANGES + 2 * i, &m_registers.protected_ranges[i]);
  MMIO::SetPlainRegister(mmio, base + PROTECTION_TYPE, &m_registers.protection_type);
  MMIO::SetPlainRegister(mmio, base + INTERRUPT_MASK, &m_registers.interrupt_mask);
  MMIO::SetPlainRegister(mmio, base + INTERRUPT_FLAGS, &m_registers.interrupt_flags);
  MMIO::SetPlainRegister(mmio, base + UNKNOWN_20, &m_registers.unknown_20);
  // A 32-bit field takes two neighbouring 16-bit registers, here 0x22 and 0x24. The counters below
  // do the same: the tenth starts at 0x32 + 4 * 9 = 0x56 and so ends just before 0x5A.
  MMIO::SetPlainHalves(mmio, base + FAULT_ADDRESS, &m_registers.fault_address);
  for (u32 i = 0; i < m_registers.counters.size(); ++i)
    MMIO::SetPlainHalves(mmio, base + COUNTERS + 4 * i, &m_registers.counters[i]);
  MMIO::SetPlainRegister(mmio, base + UNKNOWN_5A, &m_registers.unknown_5a);

  MMIO::PairRegisters(mmio, base, BLOCK_SIZE);
}
}  // namespace MemoryInterface

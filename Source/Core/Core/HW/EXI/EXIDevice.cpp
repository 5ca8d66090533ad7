/*
 * Breaks immediate and DMA transfers down into calls of TransferByte, so a device that merely
 * exchanges bytes gets these four transfers for free.
 */
#include "Core/HW/EXI/EXIDevice.h"

#include "Core/HW/Memmap.h"
#include "Core/System.h"

namespace ExpansionInterface
{
void IEXIDevice::ImmWrite(u32 data, u32 size)
{
  for (u32 i = 0; i < size; ++i, data <<= 8)
  {
    u8 byte = u8(data >> 24);
    TransferByte(byte);
  }
}

u32 IEXIDevice::ImmRead(u32 size)
{
  u32 data = 0;
  for (u32 i = 0; i < size; ++i)
  {
    u8 byte = 0;
    TransferByte(byte);
    // The first byte lands in the top bits: for i = 1 the shift is 16. The modulo keeps the shift
    // count below 32 whatever the size.
    data |= u32{byte} << ((24 - 8 * i) % 32);
  }
  return data;
}

// A range that leaves RAM is reported once, by the memory manager, and transfers nothing.
void IEXIDevice::DMAWrite(u32 address, u32 size)
{
  const u8* const source = m_system.GetMemory().GetPointerForRange(address, size);
  for (u32 i = 0; source && i < size; ++i)
  {
    u8 byte = source[i];
    TransferByte(byte);
  }
}

void IEXIDevice::DMARead(u32 address, u32 size)
{
  u8* const target = m_system.GetMemory().GetPointerForRange(address, size);
  for (u32 i = 0; target && i < size; ++i)
  {
    target[i] = 0;
    TransferByte(target[i]);
  }
}
}  // namespace ExpansionInterface

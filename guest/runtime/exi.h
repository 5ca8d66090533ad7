// The expansion bus: three serial channels, with the memory cards and the boot ROM on them.

#pragma once

#include "runtime/hardware.h"

#define EXI_CHANNEL(channel) (0xCC006800 + (channel)*0x14)
#define EXI_STATUS(channel) REG32(EXI_CHANNEL(channel) + 0x00)
#define EXI_DMA_ADDRESS(channel) REG32(EXI_CHANNEL(channel) + 0x04)
#define EXI_DMA_LENGTH(channel) REG32(EXI_CHANNEL(channel) + 0x08)
#define EXI_CONTROL(channel) REG32(EXI_CHANNEL(channel) + 0x0C)
#define EXI_DATA(channel) REG32(EXI_CHANNEL(channel) + 0x10)

enum
{
  EXI_START = 1 << 0,
  EXI_DMA = 1 << 1,
  EXI_READ = 0 << 2,
  EXI_WRITE = 1 << 2,
  // In the status register, where writing it clears it.
  EXI_TRANSFER_DONE = 1 << 3,
};

void exi_select(int channel, int device);
void exi_deselect(int channel);

// Transfers of one to four bytes, which are the low bytes of the value.
void exi_write(int channel, u32 value, int bytes);
u32 exi_read(int channel, int bytes);

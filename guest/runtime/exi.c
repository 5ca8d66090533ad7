/*
 * Moves one to four bytes at a time through a channel's data register and busy-waits for each
 * transfer. The caller selects a device first, and it stays selected over further transfers until
 * exi_deselect.
 */
#include "runtime/exi.h"

enum
{
  INTERRUPT_MASKS = 1 << 0 | 1 << 2 | 1 << 10,
  CLOCK_8_MHZ = 3 << 4,
  SELECT_SHIFT = 7,
  LENGTH_SHIFT = 4,
};

void exi_select(int channel, int device)
{
  /* Only the interrupt masks are carried over, which drops any earlier selection. Device 1 sets
     bit 8. */
  EXI_STATUS(channel) =
      (EXI_STATUS(channel) & INTERRUPT_MASKS) | CLOCK_8_MHZ | 1 << (SELECT_SHIFT + device);
}

void exi_deselect(int channel)
{
  EXI_STATUS(channel) &= INTERRUPT_MASKS;
}

static void transfer(int channel, u32 direction, int bytes)
{
  EXI_CONTROL(channel) = (bytes - 1) << LENGTH_SHIFT | direction | EXI_START;
  WAIT_WHILE(EXI_CONTROL(channel) & EXI_START);
}

void exi_write(int channel, u32 value, int bytes)
{
  /* The register is sent from its top byte on, so the single byte 0x41 is stored as 0x41000000. */
  EXI_DATA(channel) = value << (32 - 8 * bytes);
  transfer(channel, EXI_WRITE, bytes);
}

u32 exi_read(int channel, int bytes)
{
  transfer(channel, EXI_READ, bytes);
  return EXI_DATA(channel) >> (32 - 8 * bytes);
}

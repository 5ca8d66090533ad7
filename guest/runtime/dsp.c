#include "runtime/dsp.h"

#include "runtime/console.h"

#define MAIL_TO_DSP_HIGH REG16(0xCC005000)
#define MAIL_TO_DSP_LOW REG16(0xCC005002)
#define MAIL_FROM_DSP_HIGH REG16(0xCC005004)
#define MAIL_FROM_DSP_LOW REG16(0xCC005006)
#define MAIL_PENDING 0x8000

#define DSP_RESET 0x0001
#define DSP_INIT_CODE_BUSY 0x0400
#define DSP_INIT 0x0800
#define DSP_INTERRUPT_MASKS 0x0150

#define INIT_DONE 0x80544348
#define ROM_READY 0x8071FEED
#define ROM_SET_SOURCE 0x80F3A001
#define ROM_SET_LENGTH 0x80F3A002
#define ROM_SET_DATA_LENGTH 0x80F3B002
#define ROM_SET_DESTINATION 0x80F3C002
#define ROM_START_AT 0x80F3D001

void dsp_send_mail(u32 mail)
{
  MAIL_TO_DSP_HIGH = mail >> 16;
  MAIL_TO_DSP_LOW = mail;
  WAIT_WHILE(MAIL_TO_DSP_HIGH & MAIL_PENDING);
}

bool dsp_has_mail(void)
{
  return MAIL_FROM_DSP_HIGH & MAIL_PENDING;
}

u32 dsp_receive_mail(void)
{
  WAIT_WHILE(!dsp_has_mail());
  const u32 high = MAIL_FROM_DSP_HIGH;
  return high << 16 | MAIL_FROM_DSP_LOW;
}

// The DSP copies its initialisation code from here when the init bit is cleared. Ours says that it
// is done, and halts.
#define INIT_CODE ((volatile u16*)0x81000000)
static const u16 INIT_PROGRAM[] = {
    0x16FC, INIT_DONE >> 16,     // si @DMBH, #0x8054
    0x16FD, INIT_DONE & 0xFFFF,  // si @DMBL, #0x4348
    0x0021,                      // halt
};

static void place_init_code(void)
{
  for (u32 i = 0; i < COUNT_OF(INIT_PROGRAM); ++i)
    INIT_CODE[i] = INIT_PROGRAM[i];
  flush_data_cache(INIT_CODE, sizeof(INIT_PROGRAM));
}

// The halt bit is cleared along the way.
static void set_control(u16 bits)
{
  DSP_CONTROL = (DSP_CONTROL & DSP_INTERRUPT_MASKS) | bits;
}

static void tell_rom(u32 command, u32 parameter)
{
  dsp_send_mail(command);
  dsp_send_mail(parameter);
}

void dsp_boot(const void* program, u32 size)
{
  place_init_code();
  set_control(DSP_INIT | DSP_RESET);
  set_control(0);
  WAIT_WHILE(DSP_CONTROL & DSP_INIT_CODE_BUSY);
  CHECK_EQUAL(dsp_receive_mail(), INIT_DONE);

  set_control(DSP_INIT | DSP_RESET);
  CHECK_EQUAL(dsp_receive_mail(), ROM_READY);
  flush_data_cache(program, size);
  tell_rom(ROM_SET_SOURCE, physical_address(program));
  tell_rom(ROM_SET_DESTINATION, 0);
  tell_rom(ROM_SET_LENGTH, size);
  tell_rom(ROM_SET_DATA_LENGTH, 0);
  tell_rom(ROM_START_AT, 0);
}

// The checksum turns by three bits after every byte, so the lowest bits of 32 bytes reach each of
// its bits once.
void dsp_boot_by_checksum(u32 checksum)
{
  static u8 image[32] DMA_ALIGNED;
  for (u32 i = 0; i < sizeof(image); ++i)
    image[i] = checksum >> (3 * (sizeof(image) - i) % 32) & 1;
  dsp_boot(image, sizeof(image));
}

/*
 * Feeds the GPU through a ring buffer in RAM. Writes to the gather pipe land at the processor
 * interface's write pointer, and while the link is on the command processor follows and reads
 * them. A display list borrows the same pipe: the link is cut, the pipe pointed at the caller's
 * buffer, and both are restored afterwards. gfx_finish waits on a counter that the finish
 * interrupt raises.
 */
#include "runtime/gfx/commands.h"

#include "runtime/interrupts.h"

#define CP_CONTROL REG16(0xCC000002)
#define PE_CONTROL REG16(0xCC00100A)
#define PI_FIFO_BASE REG32(0xCC00300C)
#define PI_FIFO_END REG32(0xCC003010)
#define PI_FIFO_WRITE REG32(0xCC003014)

#define CP_READ 0x01
#define CP_LINK 0x10
#define PE_FINISH_ENABLE 0x2
#define PE_FINISH_ACKNOWLEDGE 0x8
#define PI_FIFO_ADDRESS_MASK 0x03FFFFE0
#define BP_VALUE_MASK 0xFFFFFF
#define SIGNAL_FINISH 2

typedef enum
{
  FIFO_BASE = 0xCC000020,
  FIFO_END = 0xCC000024,
  FIFO_HIGH_WATERMARK = 0xCC000028,
  FIFO_LOW_WATERMARK = 0xCC00002C,
  FIFO_DISTANCE = 0xCC000030,
  FIFO_WRITE_POINTER = 0xCC000034,
  FIFO_READ_POINTER = 0xCC000038,
} FifoRegister;

enum
{
  COMMAND_NOP = 0x00,
  COMMAND_LOAD_CP = 0x08,
  COMMAND_LOAD_XF = 0x10,
  COMMAND_CALL = 0x40,
  COMMAND_LOAD_BP = 0x61,
};

static u8 s_fifo[GFX_FIFO_SIZE] DMA_ALIGNED;
static volatile u32 s_finishes;
// There is room for one open list only. gfx_finish must not be called while it is open: its
// command would be recorded instead of carried out, and the wait would not end.
static const void* s_open_list;
static u32 s_fifo_position;

static void set_fifo_register(FifoRegister address, u32 value)
{
  // These registers are 16 bits wide, low half first: 0x00123460 goes out as 0x3460, then 0x0012.
  REG16(address) = value;
  REG16(address + 2) = value >> 16;
}

static void point_pipe_at(const void* buffer, u32 size, u32 position)
{
  PI_FIFO_BASE = physical_address(buffer);
  // The end is the address of the last cache line, not the one after it.
  PI_FIFO_END = physical_address(buffer) + size - CACHE_LINE;
  PI_FIFO_WRITE = position;
}

// The pipe sends whole cache lines only. What stays behind in it after this does no harm anywhere.
static void flush_pipe(void)
{
  for (u32 i = 0; i < CACHE_LINE / sizeof(u32); ++i)
    gfx_u32(COMMAND_NOP);
  __asm__ volatile("sync" : : : "memory");
}

static void on_finish(void)
{
  // The enable bit is written again along with the acknowledgement, or further finish interrupts
  // would be turned off.
  PE_CONTROL = PE_FINISH_ENABLE | PE_FINISH_ACKNOWLEDGE;
  ++s_finishes;
}

void gfx_start_fifo(void)
{
  const u32 base = physical_address(s_fifo);
  // Reading stops while the pointers change. It starts again once both sides agree on the buffer
  // and the position.
  CP_CONTROL = 0;
  set_fifo_register(FIFO_BASE, base);
  set_fifo_register(FIFO_END, base + sizeof(s_fifo) - CACHE_LINE);
  set_fifo_register(FIFO_HIGH_WATERMARK, sizeof(s_fifo));
  set_fifo_register(FIFO_LOW_WATERMARK, 0);
  set_fifo_register(FIFO_DISTANCE, 0);
  set_fifo_register(FIFO_WRITE_POINTER, base);
  set_fifo_register(FIFO_READ_POINTER, base);
  point_pipe_at(s_fifo, sizeof(s_fifo), base);
  CP_CONTROL = CP_READ | CP_LINK;

  PE_CONTROL = PE_FINISH_ENABLE | PE_FINISH_ACKNOWLEDGE;
  interrupt_set_handler(INTERRUPT_GPU_FINISH, on_finish);
}

void gfx_finish(void)
{
  // Taken before the command is sent; if the interrupt came first, the wait would miss it and
  // never end.
  const u32 finishes = s_finishes;
  gfx_load_bp(BP_DRAW_DONE, SIGNAL_FINISH);
  flush_pipe();
  wait_while_equal(&s_finishes, finishes);
}

void gfx_load_cp(u32 address, u32 value)
{
  gfx_u8(COMMAND_LOAD_CP);
  gfx_u8(address);
  gfx_u32(value);
}

void gfx_load_bp(u32 address, u32 value)
{
  gfx_u8(COMMAND_LOAD_BP);
  gfx_u32(address << 24 | (value & BP_VALUE_MASK));
}

void gfx_load_bp_field(u32 address, u32 first_bit, u32 width, u32 value)
{
  // The mask holds for the next BP load only. First bit 3 and width 2 give 0x18.
  gfx_load_bp(BP_WRITE_MASK, ((1 << width) - 1) << first_bit);
  gfx_load_bp(address, value << first_bit);
}

void gfx_load_xf(u32 address, u32 value)
{
  gfx_begin_xf(address, 1);
  gfx_u32(value);
}

void gfx_begin_xf(u32 address, u32 count)
{
  gfx_u8(COMMAND_LOAD_XF);
  // The count is sent less one, in the upper half: 13 words give 0x000C0000.
  gfx_u32((count - 1) << 16 | address);
}

void gfx_begin_list(void* buffer, u32 capacity)
{
  // Empties the pipe and the FIFO, so that no earlier command ends up in the list.
  gfx_finish();
  // The pipe writes to RAM past the cache, so a dirty line written back later would destroy part
  // of the list.
  flush_data_cache(buffer, capacity);
  s_open_list = buffer;
  s_fifo_position = PI_FIFO_WRITE & PI_FIFO_ADDRESS_MASK;
  CP_CONTROL = CP_READ;
  point_pipe_at(buffer, capacity, physical_address(buffer));
}

DisplayList gfx_end_list(void)
{
  // Pushes out the last commands and pads the list with NOPs to whole cache lines.
  flush_pipe();
  const u32 end = PI_FIFO_WRITE & PI_FIFO_ADDRESS_MASK;
  // The pipe returns to where the FIFO stood before the link is restored.
  point_pipe_at(s_fifo, sizeof(s_fifo), s_fifo_position);
  CP_CONTROL = CP_READ | CP_LINK;
  return (DisplayList){s_open_list, end - physical_address(s_open_list)};
}

void gfx_call_list(DisplayList list)
{
  gfx_u8(COMMAND_CALL);
  gfx_u32(physical_address(list.commands));
  gfx_u32(list.size);
}

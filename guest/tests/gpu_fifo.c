// Drives a small command FIFO through its registers: wrapping, display lists, watermarks,
// breakpoints, tokens and a reset. It polls the interrupt causes, and waits for each as long as it
// takes, so it runs the same whichever thread reads the FIFO. Every point drawn has the next number
// as its x.

#include "runtime/console.h"

// Commands are stored to the gather pipe, which sends them to memory in bursts of 32 bytes at
// PI_FIFO_WRITE. With LINK on, the command processor follows those bursts and reads them from
// s_fifo, so a test must pad the pipe with flush_pipe before it waits for a result. catch_up ends
// a test's commands with the next s_token and leaves pipe and FIFO empty, which is the state the
// next test starts from. The waits have no limit: an interrupt that is lost hangs the program.
#define CP_STATUS REG16(0xCC000000)
#define CP_CONTROL REG16(0xCC000002)
#define PE_CONTROL REG16(0xCC00100A)
#define PE_TOKEN REG16(0xCC00100E)
#define PI_CAUSE REG32(0xCC003000)
#define PI_FIFO_BASE REG32(0xCC00300C)
#define PI_FIFO_END REG32(0xCC003010)
#define PI_FIFO_WRITE REG32(0xCC003014)
#define PI_FIFO_RESET REG32(0xCC003018)
#define PIPE 0xCC008000

enum Pointer
{
  BASE = 0xCC000020,
  END = 0xCC000024,
  HIGH_WATERMARK = 0xCC000028,
  LOW_WATERMARK = 0xCC00002C,
  DISTANCE = 0xCC000030,
  WRITE_POINTER = 0xCC000034,
  READ_POINTER = 0xCC000038,
  BREAKPOINT = 0xCC00003C,
};

enum
{
  STATUS_OVERFLOW = 1 << 0,
  STATUS_UNDERFLOW = 1 << 1,
  STATUS_READ_IDLE = 1 << 2,
  STATUS_COMMAND_IDLE = 1 << 3,
  STATUS_BREAKPOINT = 1 << 4,

  READ = 1 << 0,
  BREAK = 1 << 1,
  OVERFLOW_INTERRUPT = 1 << 2,
  UNDERFLOW_INTERRUPT = 1 << 3,
  LINK = 1 << 4,
  BREAK_INTERRUPT = 1 << 5,

  PE_ENABLE_BOTH = 3,
  PE_ACKNOWLEDGE_TOKEN = 1 << 2,
  PE_ACKNOWLEDGE_FINISH = 1 << 3,

  CAUSE_TOKEN = 0x200,
  CAUSE_FINISH = 0x400,
  CAUSE_CP = 0x800,

  BP_DRAW_DONE = 0x45,
  BP_TOKEN = 0x47,
  BP_INTERRUPT_TOKEN = 0x48,

  BURST = 32,
  FIFO_SIZE = 2048,
  HIGH = 1024,
  LOW = 256,
};

static u8 s_fifo[FIFO_SIZE] DMA_ALIGNED;
static u8 s_list[1024] DMA_ALIGNED;
static u32 s_points;
static u16 s_token;

static void set_pointer(enum Pointer pointer, u32 value)
{
  REG16(pointer) = value;
  REG16(pointer + 2) = value >> 16;
}

static u32 get_pointer(enum Pointer pointer)
{
  const u32 high = REG16(pointer + 2);
  return high << 16 | REG16(pointer);
}

static void point_pipe_at(const u8* buffer, u32 size, u32 position)
{
  PI_FIFO_BASE = physical_address(buffer);
  // The end is the address of the last burst, not the one past it: 2048 bytes end at base + 2016.
  PI_FIFO_END = physical_address(buffer) + size - BURST;
  PI_FIFO_WRITE = position;
}

static void start_fifo(void)
{
  const u32 base = physical_address(s_fifo);
  // Reading and linking stop first, so that the GPU does not act on pointers that are half
  // changed.
  CP_CONTROL = 0;
  set_pointer(BASE, base);
  set_pointer(END, base + FIFO_SIZE - BURST);
  set_pointer(HIGH_WATERMARK, HIGH);
  set_pointer(LOW_WATERMARK, LOW);
  set_pointer(DISTANCE, 0);
  set_pointer(WRITE_POINTER, base);
  set_pointer(READ_POINTER, base);
  point_pipe_at(s_fifo, FIFO_SIZE, base);
  CP_CONTROL = READ | LINK;
}

// Pads until a burst has just left, which empties the pipe.
static void flush_pipe(void)
{
  const u32 before = PI_FIFO_WRITE;
  // At least one byte goes out, so a pipe that is already empty takes a whole burst of zeros.
  while (PI_FIFO_WRITE == before)
    REG8(PIPE) = 0;
}

static void load_bp(u32 address, u32 value)
{
  REG8(PIPE) = 0x61;
  REG32(PIPE) = address << 24 | value;
}

static void load_cp(u8 address, u32 value)
{
  REG8(PIPE) = 0x08;
  REG8(PIPE) = address;
  REG32(PIPE) = value;
}

// Sends 3 + 4 * count bytes. The shift puts the point's number in x and leaves y zero.
static void draw_points(u32 count)
{
  REG8(PIPE) = 0xB8;
  REG16(PIPE) = count;
  while (count--)
    REG32(PIPE) = s_points++ << 16;
}

static void wait_for_cause(u32 cause, bool raised)
{
  while (((PI_CAUSE & cause) != 0) != raised)
    continue;
}

static void wait_for_token(void)
{
  wait_for_cause(CAUSE_TOKEN, true);
  CHECK_EQUAL(PE_TOKEN, s_token);
  // The enables go with the acknowledgement, since a write without them would turn them off.
  PE_CONTROL = PE_ENABLE_BOTH | PE_ACKNOWLEDGE_TOKEN;
  CHECK(!(PI_CAUSE & CAUSE_TOKEN));
}

static void catch_up(void)
{
  load_bp(BP_INTERRUPT_TOKEN, ++s_token);
  flush_pipe();
  wait_for_token();
  // The token can arrive before the padding behind it has been read, so emptiness needs a wait of
  // its own.
  while (get_pointer(DISTANCE) != 0 || !(CP_STATUS & STATUS_COMMAND_IDLE))
    continue;
  CHECK(CP_STATUS & STATUS_READ_IDLE);
  CHECK_EQUAL(get_pointer(READ_POINTER), PI_FIFO_WRITE);
  CHECK_EQUAL(get_pointer(WRITE_POINTER), PI_FIFO_WRITE);
}

// While the link is off, bursts go to the list and the FIFO does not notice them.
static u32 record_list(u32 points)
{
  // The pipe must be empty here, or bytes meant for the FIFO would land in the list.
  const u32 resume = PI_FIFO_WRITE;
  CP_CONTROL = READ;
  point_pipe_at(s_list, sizeof(s_list), physical_address(s_list));
  draw_points(points);
  load_bp(BP_INTERRUPT_TOKEN, ++s_token);
  flush_pipe();
  // A multiple of 32, thanks to the flush: 60 points take 243 bytes and the token 5, and padding
  // brings 248 to 256.
  const u32 size = PI_FIFO_WRITE - physical_address(s_list);

  CHECK_EQUAL(get_pointer(WRITE_POINTER), resume);
  point_pipe_at(s_fifo, FIFO_SIZE, resume);
  CP_CONTROL = READ | LINK;
  return size;
}

static void test_wrapping(void)
{
  u32 wraps = 0;
  for (u32 round = 0; round < 60; ++round)
  {
    const u32 start = PI_FIFO_WRITE;
    const u32 size = record_list(1 + round);
    REG8(PIPE) = 0x40;
    REG32(PIPE) = physical_address(s_list);
    REG32(PIPE) = size;
    flush_pipe();
    // The token is the list's last command, so the next round cannot overwrite a list that is
    // still being read.
    wait_for_token();

    draw_points(round * 3);
    catch_up();
    // No round sends more than 768 bytes, so one comparison catches a wrap. Together they send
    // 24736 bytes, about 12 times round the ring.
    wraps += PI_FIFO_WRITE < start;
  }
  CHECK(wraps >= 10);
}

static void test_breakpoint(void)
{
  const u32 base = physical_address(s_fifo);
  // The GPU may read one more burst and must stop before the one after it. At offset 2016, adding
  // 32 wraps to 0.
  const u32 stop = base + (PI_FIFO_WRITE - base + BURST) % FIFO_SIZE;
  set_pointer(BREAKPOINT, stop);
  CP_CONTROL = READ | LINK | BREAK | BREAK_INTERRUPT;

  load_bp(BP_TOKEN, 0xBEF0);
  flush_pipe();
  draw_points(20);
  load_bp(BP_INTERRUPT_TOKEN, ++s_token);
  flush_pipe();

  wait_for_cause(CAUSE_CP, true);
  while (PE_TOKEN != 0xBEF0)
    continue;
  // READ_IDLE must be clear, as bursts are waiting. Underflow is left out because 96 waiting bytes
  // lie below the low watermark.
  CHECK_EQUAL(CP_STATUS & ~STATUS_UNDERFLOW, STATUS_BREAKPOINT | STATUS_COMMAND_IDLE);
  CHECK_EQUAL(get_pointer(READ_POINTER), stop);
  // 20 points take 83 bytes and the token 5, and the 88 are padded to 96.
  CHECK_EQUAL(get_pointer(DISTANCE), 3 * BURST);
  CHECK(!(PI_CAUSE & CAUSE_TOKEN));

  CP_CONTROL = READ | LINK;
  wait_for_cause(CAUSE_CP, false);
  wait_for_token();
  catch_up();
}

// A breakpoint holds the GPU back until the FIFO has filled.
static void test_watermarks(void)
{
  set_pointer(BREAKPOINT, PI_FIFO_WRITE);
  CP_CONTROL = READ | LINK | BREAK | OVERFLOW_INTERRUPT;
  // A draw of 5 points is 23 bytes. After 46 of them 33 bursts have left, and 1056 is the first
  // distance above 1024.
  while (get_pointer(DISTANCE) <= HIGH)
  {
    CHECK(!(PI_CAUSE & CAUSE_CP));
    draw_points(5);
  }
  flush_pipe();
  wait_for_cause(CAUSE_CP, true);
  CHECK_EQUAL(CP_STATUS & (STATUS_OVERFLOW | STATUS_UNDERFLOW), STATUS_OVERFLOW);

  // The breakpoint still holds the distance, so the cause falls only because the overflow
  // interrupt is off. The GPU is let go after that, to drain the FIFO to the low watermark.
  CP_CONTROL = READ | LINK | BREAK | UNDERFLOW_INTERRUPT;
  wait_for_cause(CAUSE_CP, false);
  CP_CONTROL = READ | LINK | UNDERFLOW_INTERRUPT;
  wait_for_cause(CAUSE_CP, true);
  CHECK_EQUAL(CP_STATUS & (STATUS_OVERFLOW | STATUS_UNDERFLOW), STATUS_UNDERFLOW);

  CP_CONTROL = READ | LINK;
  wait_for_cause(CAUSE_CP, false);
  catch_up();
}

// The reset drops a command that would otherwise swallow all that follows.
static void test_reset(void)
{
  REG8(PIPE) = 0xB8;
  REG16(PIPE) = 0xFFFF;
  // The 29 bytes of padding are taken as vertices, of which the command wants 65535.
  flush_pipe();
  while (!(CP_STATUS & STATUS_COMMAND_IDLE))
    continue;

  PI_FIFO_RESET = 1;
  CHECK_EQUAL(CP_CONTROL, LINK);
  CHECK_EQUAL(get_pointer(HIGH_WATERMARK), 0x03FFFFE0);
  // The reset has cleared READ and changed the high watermark, so the FIFO is set up anew.
  start_fifo();
  draw_points(3);
  catch_up();
}

int main(void)
{
  start_fifo();
  PE_CONTROL = PE_ENABLE_BOTH;
  // Positions are two unsigned shorts in the command itself.
  load_cp(0x50, 1 << 9);
  load_cp(0x70, 1 << 30 | 2 << 1);
  catch_up();

  test_wrapping();
  // A round moves the write pointer by 1280 bytes, so the eight rounds start at eight different
  // places in the ring.
  for (u32 round = 0; round < 8; ++round)
  {
    test_breakpoint();
    test_watermarks();
  }
  test_reset();

  load_bp(BP_DRAW_DONE, 2);
  flush_pipe();
  wait_for_cause(CAUSE_FINISH, true);
  PE_CONTROL = PE_ACKNOWLEDGE_FINISH;
  CHECK(!(PI_CAUSE & CAUSE_FINISH));

  print("%u points\n", s_points);
  return 0;
}

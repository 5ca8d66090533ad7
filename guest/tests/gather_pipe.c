// Stores of every width reach the FIFO in order, in whole bursts, around and around its ring.

#include "runtime/console.h"
#include "runtime/string.h"

#define PIPE 0xCC008000
#define FIFO_BASE REG32(0xCC00300C)
#define FIFO_END REG32(0xCC003010)
#define FIFO_WRITE_POINTER REG32(0xCC003014)
#define FIFO_RESET REG32(0xCC003018)
#define GPU_FIFO_CONTROL REG16(0xCC000002)

#define BURST 32
#define RING_SIZE (5 * BURST)
#define UNTOUCHED 0xEE

typedef union
{
  u64 bits;
  double value;
} Double;

static struct
{
  u8 before[BURST];
  u8 ring[RING_SIZE];
  u8 after[BURST];
} s_memory DMA_ALIGNED;

static u32 s_sent;

static u8 stream_byte(u32 position)
{
  return (u8)(position * 7 + position / 251);
}

static u64 next_bytes(u32 count)
{
  u64 value = 0;
  while (count--)
    value = value << 8 | stream_byte(s_sent++);
  return value;
}

static void send(u32 kind)
{
  switch (kind % 5)
  {
  case 0:
    REG8(PIPE) = next_bytes(1);
    break;
  case 1:
    REG16(PIPE) = next_bytes(2);
    break;
  case 2:
    REG32(PIPE) = next_bytes(4);
    break;
  case 3:
    // Anywhere in the page will do.
    REG32(PIPE + 0x7F0) = next_bytes(4);
    break;
  default:
    *(volatile double*)PIPE = ((Double){next_bytes(8)}).value;
  }
}

static void check_ring(void)
{
  invalidate_data_cache(&s_memory, sizeof(s_memory));
  const u32 arrived = s_sent / BURST * BURST;
  CHECK_EQUAL(FIFO_WRITE_POINTER, physical_address(s_memory.ring) + arrived % RING_SIZE);

  for (u32 i = arrived > RING_SIZE ? arrived - RING_SIZE : 0; i < arrived; ++i)
    CHECK_EQUAL(s_memory.ring[i % RING_SIZE], stream_byte(i));
  for (u32 i = arrived; i < RING_SIZE; ++i)
    CHECK_EQUAL(s_memory.ring[i], UNTOUCHED);
  for (u32 i = 0; i < BURST; ++i)
    CHECK(s_memory.before[i] == UNTOUCHED && s_memory.after[i] == UNTOUCHED);
}

int main(void)
{
  memset(&s_memory, UNTOUCHED, sizeof(s_memory));
  flush_data_cache(&s_memory, sizeof(s_memory));
  FIFO_BASE = physical_address(s_memory.ring);
  FIFO_END = physical_address(&s_memory.ring[RING_SIZE - 4]);
  FIFO_WRITE_POINTER = physical_address(s_memory.ring);

  // A reset drops what has not yet made a burst. It also links the GPU, which is not wanted here.
  REG32(PIPE) = 0xBAD;
  FIFO_RESET = 1;
  GPU_FIFO_CONTROL = 0;

  for (u32 i = 0; s_sent < 20 * RING_SIZE; ++i)
  {
    send(i);
    check_ring();
  }
  return 0;
}

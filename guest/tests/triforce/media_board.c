// A Triforce game's first words with its media board, through the drive's registers, each command
// scrambled with keys that the board and the game change in step.

#include "runtime/console.h"
#include "runtime/disc.h"

enum
{
  INQUIRY = 0x12,
  READ = 0xA8,
  WRITE = 0xAA,
  EXECUTE = 0xAB,
  DIMM = 0x1F000000,
  REQUEST_WINDOW = 0x1F900020,
  MEDIA_REPLY = 0x84000000,
  GET_BOARD_ID = 0x0001,
};

static u32 s_keys[3];
static u32 s_out[8] DMA_ALIGNED;
static u32 s_in[8] DMA_ALIGNED;

// The keys start as the first words of RAM, and come back to them whenever a key becomes 0.
static void load_keys(void)
{
  const volatile u32* low_memory = (const volatile u32*)0x80000000;
  for (u32 i = 0; i < 3; ++i)
    s_keys[i] = low_memory[i];
}

static u32 command(u32 word0, u32 board_address, u32 length, void* buffer, u32 size)
{
  const u32 words[3] = {word0, board_address >> 2, length};
  DISC_STATUS = DISC_DONE;
  for (u32 i = 0; i < 3; ++i)
    DISC_COMMAND(i) = words[i] ^ s_keys[i];
  for (u32 i = 0; i < 3; ++i)
    s_keys[i] *= word0 >> 16;
  if (s_keys[0] == 0)
    load_keys();

  DISC_DMA_ADDRESS = physical_address(buffer);
  DISC_DMA_LENGTH = size;
  DISC_CONTROL = 1;
  // The board answers at once.
  CHECK(!(DISC_CONTROL & 1));
  CHECK(DISC_STATUS & DISC_DONE);
  return DISC_RESULT;
}

// Little-endian, as the board keeps its words.
static u32 board_word(const u32* words, u32 index)
{
  return __builtin_bswap32(words[index]);
}

int main(void)
{
  load_keys();
  CHECK_EQUAL(command(INQUIRY, 0, 0, s_in, 0), 0x21484100);

  for (u32 i = 0; i < 8; ++i)
    s_out[i] = 0x9E3779B9u * (i + 1);
  flush_data_cache(s_out, sizeof(s_out));
  command(3 << 16 | WRITE, DIMM + 0x40, sizeof(s_out), s_out, sizeof(s_out));
  invalidate_data_cache(s_in, sizeof(s_in));
  command(7 << 16 | READ, DIMM + 0x40, sizeof(s_in), s_in, sizeof(s_in));
  for (u32 i = 0; i < 8; ++i)
    CHECK_EQUAL(s_in[i], s_out[i]);

  for (u32 i = 0; i < 8; ++i)
    s_out[i] = 0;
  s_out[0] = __builtin_bswap32(GET_BOARD_ID << 16 | 0x34);
  flush_data_cache(s_out, sizeof(s_out));
  command(WRITE, REQUEST_WINDOW, sizeof(s_out), s_out, sizeof(s_out));
  command(EXECUTE, 0, 0, s_in, 0);
  invalidate_data_cache(s_in, sizeof(s_in));
  command(READ, MEDIA_REPLY, sizeof(s_in), s_in, sizeof(s_in));
  CHECK_EQUAL(board_word(s_in, 0), 0x80010034);
  CHECK_EQUAL(board_word(s_in, 1), 0x20000000);
  return 0;
}

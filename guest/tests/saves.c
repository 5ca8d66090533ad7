// Takes one step further each time that it runs with the same memory card, and says which.

#include "runtime/card.h"
#include "runtime/console.h"

#define BLOCKS 3

static u8 buffer[BLOCKS * CARD_BLOCK_SIZE] DMA_ALIGNED;

// 251 is prime, so the pattern does not repeat in step with power-of-two sizes. The sum wraps to a
// byte: offset 250 with seed 7 gives 1.
static u8 pattern(u32 offset, u8 seed)
{
  return offset % 251 + seed;
}

static void save(const char* name, u32 blocks, u8 seed)
{
  for (u32 offset = 0; offset < sizeof(buffer); ++offset)
    buffer[offset] = pattern(offset, seed);
  CHECK(card_write(name, buffer, blocks));
}

// False means that the read failed; wrong bytes fail the check instead.
static bool load(const char* name, u32 blocks, u8 seed)
{
  if (!card_read(name, buffer, blocks))
    return false;
  for (u32 offset = 0; offset < blocks * CARD_BLOCK_SIZE; ++offset)
    CHECK_EQUAL(buffer[offset], pattern(offset, seed));
  return true;
}

int main(void)
{
  CHECK(card_mount("GSAV01"));
  // The first run writes the draft after the journal, the second finds it and deletes it once the
  // journal holds seed 2, and later runs find only that journal.
  if (load("draft", 2, 7))
  {
    CHECK(load("journal", BLOCKS, 1));
    save("journal", BLOCKS, 2);
    CHECK(card_delete("draft"));
    print("rewritten\n");
  }
  else if (load("journal", BLOCKS, 2))
  {
    print("kept\n");
  }
  else
  {
    save("journal", BLOCKS, 1);
    save("draft", 2, 7);
    print("created\n");
  }
  return 0;
}

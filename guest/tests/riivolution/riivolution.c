// Reads files through the drive and looks at memory that a Riivolution patch may have changed at
// boot, and prints what it finds for the test to compare. Ends with 0 when it finds the patches
// that tests/Core/Cheats applies, and with 1 when it finds the disc as it was packed.

#include "runtime/console.h"
#include "runtime/disc.h"
#include "runtime/string.h"

#define PATCHED_WORD (*(volatile u32*)0x81200000)

enum
{
  BUFFER_SIZE = 0x100,
  PATCHED_VALUE = 0xCAFEF00D,
};

static char s_buffer[BUFFER_SIZE] DMA_ALIGNED;
// A search patch looks for these bytes and changes them.
static volatile char s_marker[] = "ORIGINAL";

static bool print_file(const char* name)
{
  const DiscFile file = disc_find(name);
  if (file.size == 0 || file.size >= BUFFER_SIZE)
  {
    print("%s: none\n", name);
    return false;
  }
  for (u32 i = 0; i < BUFFER_SIZE; ++i)
    s_buffer[i] = 0;
  CHECK(disc_read(s_buffer, file.offset, BUFFER_SIZE));
  s_buffer[file.size] = 0;
  print("%s: %u bytes: %s", name, file.size, s_buffer);
  return true;
}

int main(void)
{
  print_file("greeting.txt");
  const bool added = print_file("new.txt");
  const bool from_folder = print_file("extra.txt");
  print("word: %x\n", PATCHED_WORD);
  print("marker: %s\n", (const char*)s_marker);
  return added && from_folder && PATCHED_WORD == PATCHED_VALUE && s_marker[0] == 'P' ? 0 : 1;
}

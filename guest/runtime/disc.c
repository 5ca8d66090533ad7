/*
 * Drives the disc interface by its registers and looks up files in the table in memory. Each
 * command goes through start, which fills the command words before the start bit sets them going,
 * and disc_finish then polls that bit. After disc_start_read the caller has to call disc_finish
 * itself before it uses the buffer or gives another command.
 */
#include "runtime/disc.h"

#define FILE_TABLE_ADDRESS REG32(0x80000038)

enum
{
  CONTROL_START = 1 << 0,
  CONTROL_DMA = 1 << 1,
};

#define COMMAND_READ 0xA8000000
#define COMMAND_REQUEST_ERROR 0xE0000000
#define COMMAND_STREAM 0xE1000000
#define COMMAND_ENABLE_STREAMING 0xE401000A

// The first entry is the root folder, whose size is the number of entries. The names follow them.
typedef struct
{
  u32 is_folder : 8;
  u32 name_offset : 24;
  DiscFile file;
} FileEntry;

static bool same_text(const char* a, const char* b)
{
  for (; *a == *b; ++a, ++b)
  {
    if (*a == '\0')
      return true;
  }
  return false;
}

DiscFile disc_find(const char* name)
{
  const FileEntry* const entries = (const FileEntry*)FILE_TABLE_ADDRESS;
  // Without a table the count is 0, so the search is skipped and nothing is read through the null
  // pointer.
  const u32 count = entries ? entries[0].file.size : 0;
  const char* const names = (const char*)(entries + count);

  // Files in all folders lie in this one array, so the first of several with the same name wins.
  for (u32 i = 1; i < count; ++i)
  {
    if (!entries[i].is_folder && same_text(names + entries[i].name_offset, name))
      return entries[i].file;
  }
  return (DiscFile){0, 0};
}

static void start(u32 command, u32 first, u32 second, u32 control)
{
  DISC_COMMAND(0) = command;
  DISC_COMMAND(1) = first;
  DISC_COMMAND(2) = second;
  DISC_CONTROL = control;
}

void disc_start_read(void* buffer, u32 offset, u32 size)
{
  // Stale or dirty cache lines would otherwise hide or overwrite what the DMA puts in RAM.
  invalidate_data_cache(buffer, size);
  DISC_DMA_ADDRESS = physical_address(buffer);
  DISC_DMA_LENGTH = size;
  // The command takes the offset in words: byte 0x2440 is sent as 0x910.
  start(COMMAND_READ, offset / 4, size, CONTROL_START | CONTROL_DMA);
}

bool disc_is_busy(void)
{
  return DISC_CONTROL & CONTROL_START;
}

bool disc_finish(void)
{
  WAIT_WHILE(disc_is_busy());
  const u32 status = DISC_STATUS;
  // Writing the set bits back clears them, so the next command starts without an old error.
  DISC_STATUS = status;
  // Keeps the compiler from reusing buffer contents it loaded before the transfer ended.
  __asm__ volatile("" : : : "memory");
  return !(status & DISC_ERROR);
}

bool disc_read(void* buffer, u32 offset, u32 size)
{
  disc_start_read(buffer, offset, size);
  return disc_finish();
}

bool disc_command(u32 command, u32 first, u32 second)
{
  start(command, first, second, CONTROL_START);
  return disc_finish();
}

u32 disc_take_error(void)
{
  disc_command(COMMAND_REQUEST_ERROR, 0, 0);
  return DISC_RESULT;
}

bool disc_enable_streaming(void)
{
  return disc_command(COMMAND_ENABLE_STREAMING, 0, 0);
}

bool disc_stream(DiscFile track)
{
  return disc_command(COMMAND_STREAM, track.offset / 4, track.size);
}

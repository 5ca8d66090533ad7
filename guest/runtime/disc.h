// The disc drive, and the file table that the disc's loader has left in memory.

#pragma once

#include "runtime/hardware.h"

#define DISC_STATUS REG32(0xCC006000)
#define DISC_COVER REG32(0xCC006004)
#define DISC_COMMAND(word) REG32(0xCC006008 + (word)*4)
#define DISC_DMA_ADDRESS REG32(0xCC006014)
#define DISC_DMA_LENGTH REG32(0xCC006018)
#define DISC_CONTROL REG32(0xCC00601C)
#define DISC_RESULT REG32(0xCC006020)

enum
{
  DISC_ERROR_MASK = 1 << 1,
  DISC_ERROR = 1 << 2,
  DISC_DONE_MASK = 1 << 3,
  DISC_DONE = 1 << 4,
};

typedef struct
{
  u32 offset;
  u32 size;
} DiscFile;

// By its name without any folder. The size is 0 if there is no such file.
DiscFile disc_find(const char* name);

// The buffer and the size are multiples of a cache line, the offset one of four.
void disc_start_read(void* buffer, u32 offset, u32 size);
bool disc_is_busy(void);
// Waits for the command under way and acknowledges it; false if it has failed.
bool disc_finish(void);

// These wait.
bool disc_read(void* buffer, u32 offset, u32 size);
bool disc_command(u32 command, u32 first, u32 second);
// The drive's state in the top byte, and the code of the last error, which this clears.
u32 disc_take_error(void);

// Streaming is configured before the first read. A track repeats until another is queued.
bool disc_enable_streaming(void);
bool disc_stream(DiscFile track);

// Requests to the Wii's system software through the IPC block, one at a time, by polling. A program
// that calls ios_init is a Wii program: the boot knows it by its write to HID4.

#pragma once

#include "runtime/hardware.h"

enum
{
  IOS_OPEN = 1,
  IOS_CLOSE = 2,
  IOS_READ = 3,
  IOS_WRITE = 4,
  IOS_SEEK = 5,
  IOS_IOCTL = 6,
  IOS_IOCTLV = 7,
  IOS_REPLY = 8,
};

typedef struct
{
  u32 address;
  u32 size;
} IOSVector;

// A request block: the command, the result, the descriptor and five arguments, padded to 64 bytes.
typedef struct
{
  u32 command;
  s32 result;
  u32 fd;
  u32 arguments[5];
  u32 padding[8];
} __attribute__((aligned(32))) IOSRequest;

void ios_init(void);

s32 ios_open(const char* path, u32 mode);
s32 ios_close(s32 fd);
s32 ios_read(s32 fd, void* buffer, u32 size);
s32 ios_write(s32 fd, const void* buffer, u32 size);
s32 ios_seek(s32 fd, s32 offset, u32 origin);
s32 ios_ioctl(s32 fd, u32 code, const void* in, u32 in_size, void* out, u32 out_size);
s32 ios_ioctlv(s32 fd, u32 code, u32 in_count, u32 io_count, IOSVector* vectors);

// For a request that IOS answers later: ios_send returns once IOS has taken the block, and
// ios_wait_reply once one of the blocks sent has been answered, which it returns.
void ios_send(IOSRequest* request);
IOSRequest* ios_wait_reply(void);
// Holds the other replies that come first, for ios_wait_reply.
void ios_wait_reply_for(IOSRequest* request);
// Flushes the vectors' buffers and the table, and fills in an ioctlv block.
void ios_prepare_ioctlv(IOSRequest* request, s32 fd, u32 code, u32 in_count, u32 io_count,
                        IOSVector* vectors);

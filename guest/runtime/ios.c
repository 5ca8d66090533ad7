/*
 * Hands request blocks to IOS through the IPC registers and polls for the answers. The synchronous
 * calls fill one static block, send it and wait for that same block, so one call has to end before
 * the next begins. Callers with blocks of their own use ios_send and ios_wait_reply, and may have
 * several outstanding. Replies that turn up while something else is awaited go into a ring, which
 * both waiting functions look through before they turn to the hardware.
 */
#include "runtime/ios.h"

#include "runtime/console.h"
#include "runtime/string.h"

#define IPC_BASE 0xCD000000
#define IPC_PPC_MESSAGE REG32(IPC_BASE + 0x00)
#define IPC_CONTROL REG32(IPC_BASE + 0x04)
#define IPC_ARM_MESSAGE REG32(IPC_BASE + 0x08)

#define CONTROL_SEND 0x01
#define CONTROL_ACKNOWLEDGED 0x02
#define CONTROL_REPLIED 0x04

#define SPR_HID4 1011

static IOSRequest s_request;
static char s_path[64] DMA_ALIGNED;
// Replies that came while a request waited to be taken, or while a call waited for its own.
#define HELD_REPLIES 16
// The oldest reply is at s_held_first and the next free slot lies s_held_count further on, modulo
// the size: with first 14 and count 3, slots 14, 15 and 0 are taken.
static IOSRequest* s_held_replies[HELD_REPLIES];
static u32 s_held_first;
static u32 s_held_count;

static void hold_reply(IOSRequest* reply)
{
  if (s_held_count == HELD_REPLIES)
    check_failed("too many replies held", __LINE__);
  s_held_replies[(s_held_first + s_held_count++) % HELD_REPLIES] = reply;
}

// IOS answers one thing at a time: a reply stands in the way of the next acknowledgement.
static IOSRequest* take_reply(void)
{
  // IOS reports a physical address, and the top bit makes it a cached pointer again, as 0x3000
  // becomes 0x80003000. ios_wait_reply_for compares this pointer with the caller's, so blocks have
  // to be passed by their cached address. It is read before the reply bit is written back, which
  // makes room for another reply.
  IOSRequest* reply = (IOSRequest*)(IPC_ARM_MESSAGE | 0x80000000);
  IPC_CONTROL = CONTROL_REPLIED;
  // IOS wrote the result to memory, so a copy still in the cache would show the old one.
  invalidate_data_cache(reply, sizeof(*reply));
  return reply;
}

void ios_init(void)
{
  u32 hid4;
  __asm__ volatile("mfspr %0, %1" : "=r"(hid4) : "i"(SPR_HID4));
  // The value goes back unchanged, since only the write matters.
  __asm__ volatile("mtspr %0, %1; isync" : : "i"(SPR_HID4), "r"(hid4));
}

void ios_send(IOSRequest* request)
{
  // IOS reads the block from memory, so it must have left the cache before its address is posted.
  flush_data_cache(request, sizeof(*request));
  IPC_PPC_MESSAGE = physical_address(request);
  IPC_CONTROL = CONTROL_SEND;
  for (;;)
  {
    const u32 control = IPC_CONTROL;
    if (control & CONTROL_ACKNOWLEDGED)
      break;
    // Without this an earlier request's reply would block the acknowledgement and the loop would
    // not end.
    if (control & CONTROL_REPLIED)
      hold_reply(take_reply());
    else
      pause_between_polls();
  }
  // Writing the bit back clears it. Otherwise the next ios_send would take this acknowledgement
  // for its own.
  IPC_CONTROL = CONTROL_ACKNOWLEDGED;
}

IOSRequest* ios_wait_reply(void)
{
  if (s_held_count != 0)
  {
    IOSRequest* reply = s_held_replies[s_held_first];
    s_held_first = (s_held_first + 1) % HELD_REPLIES;
    --s_held_count;
    return reply;
  }
  WAIT_WHILE(!(IPC_CONTROL & CONTROL_REPLIED));
  return take_reply();
}

void ios_wait_reply_for(IOSRequest* request)
{
  // The reply may have been held already, and then the hardware will not report it again. With A,
  // B and C held and B wanted, A moves into B's slot and the start advances, which leaves A and C.
  for (u32 i = 0; i < s_held_count; ++i)
  {
    const u32 slot = (s_held_first + i) % HELD_REPLIES;
    if (s_held_replies[slot] != request)
      continue;
    // The ones before it move up by one, keeping their order.
    for (u32 j = i; j > 0; --j)
    {
      s_held_replies[(s_held_first + j) % HELD_REPLIES] =
          s_held_replies[(s_held_first + j - 1) % HELD_REPLIES];
    }
    s_held_first = (s_held_first + 1) % HELD_REPLIES;
    --s_held_count;
    return;
  }
  for (;;)
  {
    WAIT_WHILE(!(IPC_CONTROL & CONTROL_REPLIED));
    IOSRequest* reply = take_reply();
    if (reply == request)
      return;
    hold_reply(reply);
  }
}

static s32 finish_call(void)
{
  ios_send(&s_request);
  ios_wait_reply_for(&s_request);
  return s_request.result;
}

static s32 call(u32 command, s32 fd, u32 a0, u32 a1, u32 a2, u32 a3, u32 a4)
{
  // Clears what the previous call left in the block, its result and unused arguments included.
  memset(&s_request, 0, sizeof(s_request));
  s_request.command = command;
  s_request.fd = (u32)fd;
  s_request.arguments[0] = a0;
  s_request.arguments[1] = a1;
  s_request.arguments[2] = a2;
  s_request.arguments[3] = a3;
  s_request.arguments[4] = a4;
  return finish_call();
}

s32 ios_open(const char* path, u32 mode)
{
  u32 length = 0;
  // A path longer than 63 characters is cut there, which leaves room for the terminator.
  for (; path[length] && length < sizeof(s_path) - 1; ++length)
    s_path[length] = path[length];
  s_path[length] = 0;
  flush_data_cache(s_path, sizeof(s_path));
  return call(IOS_OPEN, 0, physical_address(s_path), mode, 0, 0, 0);
}

s32 ios_close(s32 fd)
{
  return call(IOS_CLOSE, fd, 0, 0, 0, 0, 0);
}

s32 ios_read(s32 fd, void* buffer, u32 size)
{
  // Changed lines still in the cache could otherwise be written back later, over the data that IOS
  // delivers.
  flush_data_cache(buffer, size);
  const s32 result = call(IOS_READ, fd, physical_address(buffer), size, 0, 0, 0);
  invalidate_data_cache(buffer, size);
  return result;
}

s32 ios_write(s32 fd, const void* buffer, u32 size)
{
  flush_data_cache(buffer, size);
  return call(IOS_WRITE, fd, physical_address(buffer), size, 0, 0, 0);
}

s32 ios_seek(s32 fd, s32 offset, u32 origin)
{
  return call(IOS_SEEK, fd, (u32)offset, origin, 0, 0, 0);
}

s32 ios_ioctl(s32 fd, u32 code, const void* in, u32 in_size, void* out, u32 out_size)
{
  flush_data_cache(in, in_size);
  flush_data_cache(out, out_size);
  // A null buffer is passed on as address 0, without conversion.
  const s32 result = call(IOS_IOCTL, fd, code, in ? physical_address(in) : 0, in_size,
                          out ? physical_address(out) : 0, out_size);
  invalidate_data_cache(out, out_size);
  return result;
}

void ios_prepare_ioctlv(IOSRequest* request, s32 fd, u32 code, u32 in_count, u32 io_count,
                        IOSVector* vectors)
{
  // Pointers in the table are replaced by physical addresses in place, so a caller that reuses the
  // table has to put its pointers back. The table is flushed after this loop because IOS must see
  // the converted addresses.
  for (u32 i = 0; i < in_count + io_count; ++i)
  {
    flush_data_cache((void*)vectors[i].address, vectors[i].size);
    if (vectors[i].address)
      vectors[i].address = physical_address((void*)vectors[i].address);
  }
  flush_data_cache(vectors, (in_count + io_count) * sizeof(IOSVector));
  memset(request, 0, sizeof(*request));
  request->command = IOS_IOCTLV;
  request->fd = (u32)fd;
  request->arguments[0] = code;
  request->arguments[1] = in_count;
  request->arguments[2] = io_count;
  request->arguments[3] = physical_address(vectors);
}

s32 ios_ioctlv(s32 fd, u32 code, u32 in_count, u32 io_count, IOSVector* vectors)
{
  ios_prepare_ioctlv(&s_request, fd, code, in_count, io_count, vectors);
  const s32 result = finish_call();
  // Only the vectors after the inputs are written by IOS: with 2 inputs and 1 other, just index 2.
  // A caller that sends a prepared block itself has to do this step after the reply.
  for (u32 i = in_count; i < in_count + io_count; ++i)
    invalidate_data_cache((void*)(vectors[i].address | 0x80000000), vectors[i].size);
  return result;
}

// The IOS kernel through the IPC registers: opening, closing and its refusals, and a request that
// is answered only when the host presses the console's reset button.

#include "runtime/console.h"
#include "runtime/ios.h"
#include "runtime/string.h"

#define IOCTL_STM_EVENTHOOK 0x1000
#define STM_EVENT_RESET 0x20000
#define MAX_FDS 24

static IOSRequest s_hook;
static u32 s_event DMA_ALIGNED;

static void check_refusals(void)
{
  CHECK_EQUAL(ios_open("/dev/nothing/here", 0), -6);
  CHECK_EQUAL(ios_close(7), -4);
  CHECK_EQUAL(ios_close(MAX_FDS), -4);
}

static void check_descriptors_run_out(void)
{
  s32 fds[MAX_FDS];
  for (int i = 0; i < MAX_FDS; ++i)
    CHECK_EQUAL(fds[i] = ios_open("/dev/stm/eventhook", 0), i);
  CHECK_EQUAL(ios_open("/dev/stm/eventhook", 0), -8);
  for (int i = 0; i < MAX_FDS; ++i)
    CHECK_EQUAL(ios_close(fds[i]), 0);
  CHECK_EQUAL(ios_close(0), -4);
}

static void check_event_hook(void)
{
  const s32 fd = ios_open("/dev/stm/eventhook", 0);
  CHECK_EQUAL(fd, 0);
  CHECK_EQUAL(ios_read(fd, &s_event, sizeof(s_event)), -4);
  CHECK_EQUAL(ios_ioctl(fd, 0x1234, 0, 0, &s_event, sizeof(s_event)), -4);

  s_event = 0;
  memset(&s_hook, 0, sizeof(s_hook));
  s_hook.command = IOS_IOCTL;
  s_hook.fd = (u32)fd;
  s_hook.arguments[0] = IOCTL_STM_EVENTHOOK;
  s_hook.arguments[3] = physical_address(&s_event);
  s_hook.arguments[4] = sizeof(s_event);
  flush_data_cache(&s_event, sizeof(s_event));
  ios_send(&s_hook);
  // Only one hook at a time; the second is refused at once, while the first waits.
  CHECK_EQUAL(ios_ioctl(fd, IOCTL_STM_EVENTHOOK, 0, 0, &s_event, sizeof(s_event)), -2);
  print("hook registered\n");

  IOSRequest* reply = ios_wait_reply();
  CHECK(reply == &s_hook);
  CHECK_EQUAL(reply->command, IOS_REPLY);
  CHECK_EQUAL(reply->result, 0);
  CHECK_EQUAL(reply->fd, IOS_IOCTL);
  invalidate_data_cache(&s_event, sizeof(s_event));
  CHECK_EQUAL(s_event, STM_EVENT_RESET);
  CHECK_EQUAL(ios_close(fd), 0);
}

int main(void)
{
  ios_init();
  check_refusals();
  check_descriptors_run_out();
  check_event_hook();
  return 0;
}

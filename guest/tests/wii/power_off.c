// A Wii program that waits at the power-button hook and ends itself when the button is pressed.

#include "runtime/console.h"
#include "runtime/ios.h"

#define IOCTL_STM_EVENTHOOK 0x1000
#define STM_EVENT_POWER 0x800

static IOSRequest s_hook;
static u32 s_event DMA_ALIGNED;

int main(void)
{
  ios_init();
  const s32 fd = ios_open("/dev/stm/eventhook", 0);
  CHECK_EQUAL(fd, 0);
  s_hook.command = IOS_IOCTL;
  s_hook.fd = (u32)fd;
  s_hook.arguments[0] = IOCTL_STM_EVENTHOOK;
  s_hook.arguments[3] = physical_address(&s_event);
  s_hook.arguments[4] = sizeof(s_event);
  flush_data_cache(&s_event, sizeof(s_event));
  ios_send(&s_hook);
  print("hook registered\n");

  CHECK(ios_wait_reply() == &s_hook);
  CHECK_EQUAL(s_hook.result, 0);
  invalidate_data_cache(&s_event, sizeof(s_event));
  CHECK_EQUAL(s_event, STM_EVENT_POWER);
  print("powering off\n");
  return 0;
}

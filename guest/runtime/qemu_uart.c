// Takes the place of the UART when a program runs as a Linux process under qemu-ppc. Like
// guestrun, it passes whole lines on and ends at the line "exit N".

#include "runtime/exi.h"
#include "runtime/string.h"

enum
{
  SYSCALL_EXIT = 1,
  SYSCALL_WRITE = 4,
  STANDARD_OUTPUT = 1,
};

static char line[256];
static u32 line_length;

static void system_call(u32 number, u32 first, const void* second, u32 third)
{
  register u32 r0 __asm__("r0") = number;
  register u32 r3 __asm__("r3") = first;
  register const void* r4 __asm__("r4") = second;
  register u32 r5 __asm__("r5") = third;
  __asm__ volatile("sc"
                   : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                   :
                   : "r6", "r7", "r8", "r9", "r10", "r11", "r12", "cr0", "ctr", "memory");
}

void exi_select(int channel, int device)
{
  (void)channel;
  (void)device;
}

void exi_deselect(int channel)
{
  (void)channel;
}

void exi_write(int channel, u32 value, int bytes)
{
  (void)channel;
  const bool is_command = bytes != 1;
  if (is_command)
    return;

  line[line_length++] = value == '\r' ? '\n' : value;
  if (value != '\r' && line_length < sizeof(line))
    return;

  system_call(SYSCALL_WRITE, STANDARD_OUTPUT, line, line_length);
  if (line_length > 5 && memcmp(line, "exit ", 5) == 0)
    system_call(SYSCALL_EXIT, line[5] != '0', NULL, 0);
  line_length = 0;
}

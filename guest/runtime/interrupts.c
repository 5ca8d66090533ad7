/*
 * Routes the external exception to one handler per device, with the interface's mask register
 * choosing which devices may interrupt.
 */
#include "runtime/interrupts.h"

#include "runtime/exceptions.h"

static InterruptHandler s_handlers[INTERRUPT_COUNT];

static void on_external_exception(ExceptionContext* context)
{
  (void)context;
  /* Serves the lowest pending bit first and looks again after each handler, so an unacknowledged
     interrupt would loop forever. */
  for (u32 pending; (pending = PI_INTERRUPT_CAUSE & PI_INTERRUPT_MASK) != 0;)
    s_handlers[__builtin_ctz(pending)]();
}

void interrupt_set_handler(Interrupt source, InterruptHandler handler)
{
  interrupts_disable();
  exception_set_handler(EXCEPTION_EXTERNAL, on_external_exception);
  /* Stored before the source is unmasked, so that no interrupt finds an empty entry. */
  s_handlers[source] = handler;
  if (handler)
    PI_INTERRUPT_MASK |= 1u << source;
  else
    PI_INTERRUPT_MASK &= ~(1u << source);
  interrupts_restore(true);
}

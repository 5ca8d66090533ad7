/*
 * Keeps one C handler per exception and copies an assembly stub to the vector of each exception
 * that is given one. exception_dispatch receives the saved state and the exception, whose value is
 * also its vector's offset, and picks the handler by it.
 */
#include "runtime/exceptions.h"

#include "runtime/console.h"

#define VECTOR_SPACING 0x100
#define CACHED_RAM 0x80000000

// exception_entry.S knows this layout.
_Static_assert(offsetof(ExceptionContext, pc) == 128 && sizeof(ExceptionContext) == 160, "");

extern const u32 exception_stub[], exception_stub_vector[], exception_stub_end[];

// The index is the vector divided by 0x100, so the last, 0xF00, has slot 15.
static ExceptionHandler s_handlers[EXCEPTION_PERFORMANCE_MONITOR / VECTOR_SPACING + 1];

void exception_dispatch(ExceptionContext* context, Exception exception)
{
  const ExceptionHandler handler = s_handlers[exception / VECTOR_SPACING];
  if (!handler)
  {
    print("exception %x at %08x, DAR %08x\n", exception, context->pc, context->dar);
    exit(1);
  }
  handler(context);
}

void exception_set_handler(Exception exception, ExceptionHandler handler)
{
  // Stored before the stub is copied, so that an exception through the new stub finds its handler.
  s_handlers[exception / VECTOR_SPACING] = handler;

  volatile u32* code = (volatile u32*)(CACHED_RAM + exception);
  const u32 length = exception_stub_end - exception_stub;
  // One word of the stub has the exception's number merged into its bits; the rest are copied
  // unchanged.
  for (u32 i = 0; i < length; ++i)
    code[i] = exception_stub[i] | (&exception_stub[i] == exception_stub_vector ? exception : 0);
  publish_code(code, length * sizeof(u32));
}

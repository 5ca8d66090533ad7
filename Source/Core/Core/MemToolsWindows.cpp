/*
 * Does the same work through a vectored exception handler. Access violations go to the JIT with a
 * copy of the registers, which is written back if the JIT repairs the access; a stack overflow
 * goes to its own JIT call. Anything else is left to the next handler.
 */
#include "Core/MemTools.h"

#include <cstddef>
#include <cstring>

#include <windows.h>

#include "Common/Assert.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/System.h"

namespace MemTools
{
namespace
{
// Also tells whether the handler is installed: it is null when not.
void* s_veh_handle = nullptr;

// The registers lie in the same order in both records.
static_assert(offsetof(CONTEXT, Rip) - offsetof(CONTEXT, Rax) == offsetof(MachineContext, rip));

bool HandleAccessViolation(const EXCEPTION_RECORD& record, CONTEXT& host_context)
{
  // The first parameter is the kind of access, the second the address that was accessed.
  if (record.ExceptionInformation[0] == EXCEPTION_EXECUTE_FAULT)
    return false;

  u8* const registers = reinterpret_cast<u8*>(&host_context) + offsetof(CONTEXT, Rax);
  MachineContext context;
  // Copies 16 registers and then RIP, 136 bytes in one block. The assertion above checks that RIP
  // sits at the same distance in both.
  std::memcpy(&context, registers, sizeof(context));
  JitInterface& jit = Core::System::GetInstance().GetJitInterface();
  if (!jit.HandleFault(record.ExceptionInformation[1], &context))
    return false;

  std::memcpy(registers, &context, sizeof(context));
  return true;
}

LONG NTAPI OnException(EXCEPTION_POINTERS* exception)
{
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  bool handled = false;
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
    handled = HandleAccessViolation(record, *exception->ContextRecord);
  else if (record.ExceptionCode == EXCEPTION_STACK_OVERFLOW)
    handled = Core::System::GetInstance().GetJitInterface().HandleStackFault();
  // Continuing execution reloads the thread from the context record, including the registers
  // changed above.
  return handled ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace

void InstallExceptionHandler()
{
  ASSERT(!s_veh_handle);
  // TRUE puts it ahead of the vectored handlers registered so far.
  if (!s_veh_handle)
    s_veh_handle = AddVectoredExceptionHandler(TRUE, OnException);
  ASSERT(s_veh_handle);
}

void UninstallExceptionHandler()
{
  const ULONG status = RemoveVectoredExceptionHandler(s_veh_handle);
  ASSERT(status);
  // If the removal fails, the handle is kept, since the handler is still in place.
  if (status)
    s_veh_handle = nullptr;
}
}  // namespace MemTools

/*
 * Checks that a write fault in ordinary host code gets past the MemTools handler to a later
 * vectored handler, which unprotects the page and resumes the store.
 */
#include "Core/MemTools.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "Common/MemoryUtil.h"
#include "Core/System.h"

namespace
{
LONG NTAPI Unprotect(EXCEPTION_POINTERS* exception)
{
  // For an access violation, element 1 holds the address that was touched.
  const ULONG_PTR address = exception->ExceptionRecord->ExceptionInformation[1];
  UnWriteProtectMemory(reinterpret_cast<void*>(address), 1);
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(FaultHandler, PassesOnAFaultOutsideCompiledCode)
{
  Core::System::GetInstance();
  const UniquePages page = MakeUniquePages(1);
  volatile u8& byte = page[0];
  WriteProtectMemory(page.get(), 1);

  // FALSE puts Unprotect last in the chain, so it runs only if the handlers before it decline the
  // fault.
  void* last_handler = AddVectoredExceptionHandler(FALSE, Unprotect);
  MemTools::InstallExceptionHandler();
  byte = 7;
  MemTools::UninstallExceptionHandler();
  RemoveVectoredExceptionHandler(last_handler);
  EXPECT_EQ(u8{byte}, 7);
}
}  // namespace

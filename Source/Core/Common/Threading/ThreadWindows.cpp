/*
 * Names, identifies and suspends the calling thread through the Windows API.
 */
#include "Common/Threading/Thread.h"

#include "Common/Host/SystemExportWindows.h"
#include "Common/Text/Encoding.h"

void SetCurrentThreadName(std::string_view name)
{
  // Looked up on the first call only; if not found, the name is ignored.
  static const auto set_description =
      FindSystemExport<HRESULT(HANDLE, PCWSTR)>(L"kernel32", "SetThreadDescription");
  if (set_description)
    set_description(GetCurrentThread(), UTF8ToWString(name).c_str());
}

u32 CurrentThreadId()
{
  return GetCurrentThreadId();
}

void SleepMilliseconds(u32 milliseconds)
{
  Sleep(milliseconds);
}

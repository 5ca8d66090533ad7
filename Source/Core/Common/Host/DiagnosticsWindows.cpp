#include "Common/Host/Diagnostics.h"

#include <windows.h>

#include "Common/Assert.h"
#include "Common/Text/Encoding.h"

namespace Common
{
void WriteDebuggerOutput(const char* text)
{
  OutputDebugStringW(UTF8ToWString(text).c_str());
}

void BreakIntoDebugger()
{
  DebugBreak();
}

bool DefaultAlertHandler(const char* caption, const char* text, bool yes_no, AlertStyle style)
{
  UINT icon = MB_ICONINFORMATION;
  if (style == AlertStyle::Question)
    icon = MB_ICONQUESTION;
  else if (style == AlertStyle::Warning)
    icon = MB_ICONWARNING;

  return MessageBoxW(nullptr, UTF8ToWString(text).c_str(), UTF8ToWString(caption).c_str(),
                     icon | (yes_no ? MB_YESNO : MB_OK)) == IDYES;
}
}  // namespace Common

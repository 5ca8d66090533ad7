#include "Common/Host/Diagnostics.h"

#include <csignal>
#include <cstdio>

#include "Common/Assert.h"

namespace Common
{
void WriteDebuggerOutput(const char* text)
{
  std::fputs(text, stderr);
}

void BreakIntoDebugger()
{
  std::raise(SIGTRAP);
}

bool DefaultAlertHandler(const char* caption, const char* text, bool yes_no, AlertStyle style)
{
  return NonBlockingAlertHandler(caption, text, yes_no, style);
}
}  // namespace Common

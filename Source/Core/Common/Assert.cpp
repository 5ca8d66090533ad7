/*
 * Turns a failed check into a yes/no warning and breaks into the debugger unless the answer is to
 * continue.
 */
#include "Common/Assert.h"

bool ShowAssertionAlert(Common::Log::LogType type, const char* condition, const char* file,
                        int line, const char* function, const std::string& message)
{
  // As a warning, this answers true without asking when alerts are disabled or there is no
  // handler, so execution goes on. The texts are passed as arguments, so braces in a condition or
  // message are printed as they stand.
  return Common::ShowFormattedAlertForward(true, AlertStyle::Warning, type, file, line,
                                           "An error occurred.\n\n"
                                           "{}"
                                           "  Condition: {}\n"
                                           "  File: {}\n"
                                           "  Line: {}\n"
                                           "  Function: {}\n\n"
                                           "Ignore and continue?",
                                           message.empty() ? "" : message + "\n\n", condition, file,
                                           line, function);
}

void Common::detail::AssertionFailed(const char* condition, const char* file, int line,
                                     const char* function)
{
  if (!ShowAssertionAlert(Log::LogType::MASTER, condition, file, line, function))
    BreakIntoDebugger();
}

// Messages and questions for the user. Each is translated, logged and then shown by the alert
// handler:
//
//   ALERT_WARNING("Could not write {}", path);
//   if (ASK_YES_NO("Delete the existing file '{0}'?", path)) ...

#pragma once

#include <string>

#include "Common/Logging/Log.h"

enum class AlertStyle : u32
{
  Information,
  Question,
  Warning,
  Critical,
};

namespace Common
{
// Answers true for yes.
using AlertHandler = bool (*)(const char* caption, const char* text, bool yes_no, AlertStyle style);

// A message box on Windows, and NonBlockingAlertHandler on Linux.
bool DefaultAlertHandler(const char* caption, const char* text, bool yes_no, AlertStyle style);

// Writes to standard error. It answers yes to a yes/no warning, so that a failed assertion
// continues, and no to everything else.
bool NonBlockingAlertHandler(const char* caption, const char* text, bool yes_no, AlertStyle style);

// Returns the handler that was installed before. With a null handler every alert answers true.
AlertHandler SetAlertHandler(AlertHandler handler);

// While alerts are disabled, information and warnings are only logged and answer true.
void SetEnableAlert(bool enable);
void SetAbortOnPanicAlert(bool abort_on_warning);

std::string GetTranslatedString(const char* text);

bool ShowAlert(bool yes_no, Log::LogType type, AlertStyle style, const char* file, int line,
               const std::string& text);

// The format is translated before the arguments are filled in.
[[gnu::cold]] bool ShowFormattedAlert(bool yes_no, AlertStyle style, Log::LogType type,
                                      const char* file, int line, fmt::string_view format,
                                      fmt::format_args arguments);

template <typename... Arguments>
[[gnu::cold]] bool ShowFormattedAlertForward(bool yes_no, AlertStyle style, Log::LogType type,
                                             const char* file, int line,
                                             fmt::format_string<const Arguments&...> format,
                                             const Arguments&... arguments)
{
  return ShowFormattedAlert(yes_no, style, type, file, line, format,
                            fmt::make_format_args(arguments...));
}
}  // namespace Common

// The general form: ALERT(false, Warning, Video, "...").
#define ALERT(yes_no, style, type, ...)                                                            \
  ::Common::ShowFormattedAlertForward(yes_no, ::AlertStyle::style, ::Common::Log::LogType::type,   \
                                      __FILE__, __LINE__, __VA_ARGS__)

#define ALERT_INFO(...) ALERT(false, Information, MASTER, __VA_ARGS__)
#define ALERT_WARNING(...) ALERT(false, Warning, MASTER, __VA_ARGS__)
#define ALERT_CRITICAL(...) ALERT(false, Critical, MASTER, __VA_ARGS__)
#define ASK_YES_NO(...) ALERT(true, Question, MASTER, __VA_ARGS__)

/*
 * Carries a message from its format string to the installed handler. ShowFormattedAlert translates
 * the format and fills it in, then ShowAlert logs the text, may abort, and returns the handler's
 * answer. The handler and both switches are atomic, so they can be changed while other threads
 * raise alerts.
 */
#include "Common/Alert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "Common/EnumMap.h"

namespace Common
{
namespace
{
std::atomic<AlertHandler> s_handler = DefaultAlertHandler;
std::atomic<bool> s_alerts_enabled = true;
std::atomic<bool> s_abort_on_warning = false;

const char* GetCaption(AlertStyle style)
{
  // Static, so the pointer that is returned stays valid after the call.
  static const EnumMap<std::string, AlertStyle::Critical> captions = {
      GetTranslatedString("Information"),
      GetTranslatedString("Question"),
      GetTranslatedString("Warning"),
      GetTranslatedString("Critical"),
  };
  return captions.InBounds(style) ? captions[style].c_str() : "Unhandled caption";
}

Log::LogLevel GetLogLevel(AlertStyle style)
{
  switch (style)
  {
  case AlertStyle::Warning:
    return Log::LogLevel::Warning;
  case AlertStyle::Critical:
    return Log::LogLevel::Error;
  default:
    return Log::LogLevel::Info;
  }
}

bool IsShown(AlertStyle style)
{
  return s_alerts_enabled || style == AlertStyle::Question || style == AlertStyle::Critical;
}
}  // namespace

bool NonBlockingAlertHandler(const char* caption, const char* text, bool yes_no, AlertStyle style)
{
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  return yes_no && style == AlertStyle::Warning;
}

AlertHandler SetAlertHandler(AlertHandler handler)
{
  // Exchanged in one step, so the caller gets exactly the handler that it replaced.
  return s_handler.exchange(handler);
}

void SetEnableAlert(bool enable)
{
  s_alerts_enabled = enable;
}

void SetAbortOnPanicAlert(bool abort_on_warning)
{
  s_abort_on_warning = abort_on_warning;
}

// Every text for the user passes through here. English is the only language that we have.
std::string GetTranslatedString(const char* text)
{
  return text;
}

bool ShowAlert(bool yes_no, Log::LogType type, AlertStyle style, const char* file, int line,
               const std::string& text)
{
  const char* const caption = GetCaption(style);
  Log::LogArguments(GetLogLevel(style), type, file, line, "{}: {}", caption, text);

  // Comes after the log entry, so the reason is recorded, and before the handler. It applies even
  // while alerts are disabled, and to failed assertions too, as they are warnings.
  if (style == AlertStyle::Warning && s_abort_on_warning)
    std::abort();

  // Read once, so that the handler tested for null is the one called, even if another thread swaps
  // it in between.
  const AlertHandler handler = s_handler;
  if (!handler || !IsShown(style))
    return true;
  return handler(caption, text.c_str(), yes_no, style);
}

bool ShowFormattedAlert(bool yes_no, AlertStyle style, Log::LogType type, const char* file,
                        int line, fmt::string_view format, fmt::format_args arguments)
{
  // A string_view need not end in a null character, which the lookup by C string relies on.
  const std::string original(format.data(), format.size());
  return ShowAlert(yes_no, type, style, file, line,
                   fmt::vformat(GetTranslatedString(original.c_str()), arguments));
}
}  // namespace Common

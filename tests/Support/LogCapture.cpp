/*
 * All live captures share one list, one mutex and one observer. The first capture installs
 * Observe, and the last to go puts the earlier observer back. Observe files a message with each
 * capture that wants its type, then passes it on.
 */
#include "Support/LogCapture.h"

#include <algorithm>
#include <mutex>

#include "Common/Logging/LogManager.h"

using namespace Common::Log;

namespace Support
{
namespace
{
std::mutex s_mutex;
std::vector<LogCapture*> s_captures;
LogObserver s_previous_observer = nullptr;
}  // namespace

LogCapture::LogCapture(std::optional<LogType> only_type) : m_only_type(only_type)
{
  const std::lock_guard lock(s_mutex);
  if (s_captures.empty())
    s_previous_observer = SetLogObserver(Observe);
  s_captures.push_back(this);
}

LogCapture::~LogCapture()
{
  const std::lock_guard lock(s_mutex);
  std::erase(s_captures, this);
  if (s_captures.empty())
    SetLogObserver(s_previous_observer);
}

void LogCapture::Observe(LogLevel level, LogType type, const std::string& text)
{
  const std::lock_guard lock(s_mutex);
  for (LogCapture* const capture : s_captures)
  {
    // Without a type of its own, a capture compares the message's type with itself and takes it.
    if (capture->m_only_type.value_or(type) == type)
      capture->m_messages.push_back({level, type, text});
  }
  // Runs under the mutex, so the earlier observer must not log through Observe or use a capture.
  if (s_previous_observer)
    s_previous_observer(level, type, text);
}

std::vector<LogCapture::Message> LogCapture::Messages() const
{
  const std::lock_guard lock(s_mutex);
  return m_messages;
}

std::vector<std::string> LogCapture::Texts() const
{
  std::vector<std::string> texts;
  // Messages() locks and returns a copy, so this method must not hold the mutex itself.
  for (const Message& message : Messages())
    texts.push_back(message.text);
  return texts;
}

std::size_t LogCapture::Count(std::string_view part) const
{
  // Every text contains the empty default, which therefore counts all messages.
  return std::ranges::count_if(Texts(),
                               [&](const std::string& text) { return text.contains(part); });
}

void LogCapture::Clear()
{
  const std::lock_guard lock(s_mutex);
  m_messages.clear();
}
}  // namespace Support

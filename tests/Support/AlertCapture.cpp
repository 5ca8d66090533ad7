/*
 * Keeps a process-wide chain of captures, in which the innermost takes each alert that reaches the
 * handler. Construction links a capture in and destruction puts back the outer one and the earlier
 * handler, so captures must end in the reverse order of their making. One mutex guards the chain
 * and the collected alerts.
 */
#include "Support/AlertCapture.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace Support
{
namespace
{
std::mutex s_mutex;
AlertCapture* s_innermost = nullptr;
}  // namespace

AlertCapture::AlertCapture(bool answer) : m_answer(answer)
{
  const std::lock_guard lock(s_mutex);
  m_outer = std::exchange(s_innermost, this);
  m_previous_handler = Common::SetAlertHandler(Handle);
}

AlertCapture::~AlertCapture()
{
  const std::lock_guard lock(s_mutex);
  Common::SetAlertHandler(m_previous_handler);
  s_innermost = m_outer;
}

bool AlertCapture::Handle(const char* caption, const char* text, bool yes_no, AlertStyle style)
{
  const std::lock_guard lock(s_mutex);
  // A thread may have been waiting for the lock here while the last capture went.
  if (!s_innermost)
    return Common::NonBlockingAlertHandler(caption, text, yes_no, style);
  s_innermost->m_alerts.push_back({caption, text, yes_no, style});
  return yes_no && s_innermost->m_answer;
}

std::vector<AlertCapture::Alert> AlertCapture::Alerts() const
{
  const std::lock_guard lock(s_mutex);
  return m_alerts;
}

std::vector<std::string> AlertCapture::Texts() const
{
  std::vector<std::string> texts;
  // Alerts locks and returns a copy; taking the lock here too would deadlock, as the mutex is not
  // recursive.
  for (const Alert& alert : Alerts())
    texts.push_back(alert.text);
  return texts;
}

std::size_t AlertCapture::Count(std::string_view part) const
{
  return std::ranges::count_if(Texts(),
                               [&](const std::string& text) { return text.contains(part); });
}

void AlertCapture::Clear()
{
  const std::lock_guard lock(s_mutex);
  m_alerts.clear();
}
}  // namespace Support

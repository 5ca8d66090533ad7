// Collects the alerts and assertion reports of all threads while it lives. Outside of one, an alert
// fails the test.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Common/Alert.h"

namespace Support
{
class AlertCapture
{
public:
  struct Alert
  {
    std::string caption;
    std::string text;
    bool yes_no;
    AlertStyle style;
  };

  // Every question gets the same answer. Answering no to an assertion report ends the process.
  explicit AlertCapture(bool answer = true);
  AlertCapture(const AlertCapture&) = delete;
  AlertCapture& operator=(const AlertCapture&) = delete;
  ~AlertCapture();

  std::vector<Alert> Alerts() const;
  std::vector<std::string> Texts() const;

  // How many of the alerts hold this text.
  std::size_t Count(std::string_view part = {}) const;
  bool Contains(std::string_view part) const { return Count(part) != 0; }

  void Clear();

private:
  static bool Handle(const char* caption, const char* text, bool yes_no, AlertStyle style);

  bool m_answer;
  std::vector<Alert> m_alerts;
  AlertCapture* m_outer;
  Common::AlertHandler m_previous_handler;
};
}  // namespace Support

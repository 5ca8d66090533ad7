// Collects the log messages of all threads, types and levels while it lives. It needs neither a log
// manager nor any setting.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Logging/Log.h"

namespace Support
{
class LogCapture
{
public:
  struct Message
  {
    Common::Log::LogLevel level;
    Common::Log::LogType type;
    std::string text;
  };

  explicit LogCapture(std::optional<Common::Log::LogType> only_type = std::nullopt);
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  std::vector<Message> Messages() const;
  std::vector<std::string> Texts() const;

  // How many of the messages hold this text.
  std::size_t Count(std::string_view part = {}) const;
  bool Contains(std::string_view part) const { return Count(part) != 0; }

  void Clear();

private:
  static void Observe(Common::Log::LogLevel level, Common::Log::LogType type,
                      const std::string& text);

  std::optional<Common::Log::LogType> m_only_type;
  std::vector<Message> m_messages;
};
}  // namespace Support

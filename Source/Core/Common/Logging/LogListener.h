// The places that log lines go to.

#pragma once

#include <fstream>
#include <mutex>
#include <string>

#include "Common/Logging/Log.h"

namespace Common::Log
{
enum class LogListenerKind
{
  File,
  Console,
  Window,
};

class LogListener
{
public:
  virtual ~LogListener() = default;

  // Takes one complete line of UTF-8 with its line feed. Any thread may call it.
  virtual void Log(LogLevel level, const char* text) = 0;
};

// Appends to a file and flushes every line, so that the file is complete when the process dies.
class FileLogListener final : public LogListener
{
public:
  explicit FileLogListener(const std::string& path);
  void Log(LogLevel level, const char* text) override;

private:
  std::ofstream m_stream;
  std::mutex m_mutex;
};

// Writes to the debugger's output on Windows and to standard error on Linux.
class DebuggerLogListener final : public LogListener
{
public:
  void Log(LogLevel level, const char* text) override;
};
}  // namespace Common::Log

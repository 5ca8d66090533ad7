/*
 * Appends log lines to a file or passes them to the debugger's output.
 */
#include "Common/Logging/LogListener.h"

#include "Common/Host/Diagnostics.h"
#include "Common/IOFile.h"

namespace Common::Log
{
FileLogListener::FileLogListener(const std::string& path)
{
  File::OpenStreamUtf8(m_stream, path, std::ios::app);
}

void FileLogListener::Log(LogLevel, const char* text)
{
  // Held over the write and the flush, so that lines from different threads stay whole.
  const std::lock_guard lock(m_mutex);
  m_stream << text << std::flush;
}

void DebuggerLogListener::Log(LogLevel, const char* text)
{
  WriteDebuggerOutput(text);
}
}  // namespace Common::Log

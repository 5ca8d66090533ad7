// Decides from the Logger settings which messages are wanted, turns them into lines and hands the
// lines to the listeners. Without a manager every message is dropped.

#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "Common/Config/ConfigStore.h"
#include "Common/EnumMap.h"
#include "Common/Logging/Log.h"
#include "Common/Logging/LogListener.h"

namespace Common::Log
{
struct LogTypeInfo
{
  const char* short_name;
  const char* long_name;
  bool enabled = false;
};

// Is shown every message from any thread, whatever the settings say and with or without a manager.
using LogObserver = void (*)(LogLevel level, LogType type, const std::string& message);

// Returns the observer that was installed before.
LogObserver SetLogObserver(LogObserver observer);

const char* GetShortName(LogType type);

class LogManager
{
public:
  // No other thread may log during Init and Shutdown. Shutdown saves the settings.
  static void Init();
  static void Shutdown();
  static LogManager* GetInstance();

  LogManager(const LogManager&) = delete;
  LogManager& operator=(const LogManager&) = delete;
  ~LogManager();

  bool IsEnabled(LogType type, LogLevel level) const;

  // Writes a line without asking whether it is wanted. The file name is printed as it is given.
  void Log(LogLevel level, LogType type, const char* file, int line, std::string_view message);

  void ReadVerbosity();
  void SaveSettings() const;

private:
  struct ListenerSlot
  {
    std::unique_ptr<LogListener> listener;
    bool enabled = false;
  };

  LogManager();

  std::atomic<LogLevel> m_verbosity{};
  ConfigListenerHandle m_config_listener;
  EnumMap<LogTypeInfo, LogType::Wiimote> m_types;
  EnumMap<ListenerSlot, LogListenerKind::Window> m_listeners;
};
}  // namespace Common::Log

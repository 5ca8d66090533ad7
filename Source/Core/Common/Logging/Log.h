// The diagnostic log as its callers see it:
//
//   LOG_WARNING(DVD, "Read of {} bytes past the end of the disc", length);
//
// A call that is not wanted costs one comparison and does not evaluate its arguments.

#pragma once

#include <atomic>

#include <fmt/core.h>

#include "Common/CommonTypes.h"
#include "Common/EnumFormatter.h"

namespace Common::Log
{
// Lower values are more important.
enum class LogLevel : s32
{
  Notice = 1,
  Error = 2,
  Warning = 3,
  Info = 4,
  Debug = 5,
};

// Debug lines are checked by the compiler but never written.
constexpr LogLevel MAX_VERBOSITY = LogLevel::Info;

// Each type is spelled like the short name that its lines and its settings key carry.
enum class LogType : s32
{
  RetroAchievements,
  ActionReplay,
  Audio,
  AI,
  BOOT,
  CP,
  COMMON,
  CONSOLE,
  CI,
  CORE,
  DIO,
  DSPHLE,
  DSPLLE,
  DSPMails,
  DSP,
  DVD,
  AMMB,
  AMMB_NET,
  JIT,
  EXI,
  FileMon,
  FRAMEDUMP,
  GDB_STUB,
  GP,
  HostGPU,
  HSP,
  IOS,
  IOS_DI,
  IOS_ES,
  IOS_FS,
  IOS_NET,
  IOS_SD,
  IOS_SSL,
  IOS_STM,
  IOS_USB,
  IOS_WC24,
  IOS_WFS,
  IOS_WIIMOTE,
  MASTER,
  MI,
  MemCardManager,
  NETPLAY,
  HLE,
  OSREPORT,
  OSREPORT_HLE,
  PE,
  PI,
  PowerPC,
  SI,
  SI_AMBB,
  SI_CARD,
  SI_JVS,
  SP1,
  SYMBOLS,
  Video,
  VI,
  WII_IPC,
  Wiimote,
};

constexpr std::size_t LOG_TYPE_COUNT = std::size_t(LogType::Wiimote) + 1;
static_assert(LOG_TYPE_COUNT == 58);

namespace detail
{
// The highest level written for each type, kept up by the log manager. It is 0 for a disabled type
// and while there is no manager.
inline constinit std::atomic<u8> g_level_limits[LOG_TYPE_COUNT]{};
}  // namespace detail

inline bool IsEnabled(LogType type, LogLevel level)
{
  return level <= MAX_VERBOSITY &&
         s32(level) <= detail::g_level_limits[s32(type)].load(std::memory_order_relaxed);
}

[[gnu::cold]] void LogFormatted(LogLevel level, LogType type, const char* file, int line,
                                fmt::string_view format, fmt::format_args arguments);

template <typename... Arguments>
[[gnu::cold]] void LogArguments(LogLevel level, LogType type, const char* file, int line,
                                fmt::format_string<const Arguments&...> format,
                                const Arguments&... arguments)
{
  LogFormatted(level, type, file, line, format, fmt::make_format_args(arguments...));
}
}  // namespace Common::Log

// For a level or a type that is only known at run time.
#define LOG_AT(level, type, ...)                                                                   \
  do                                                                                               \
  {                                                                                                \
    if (::Common::Log::IsEnabled(type, level)) [[unlikely]]                                        \
      ::Common::Log::LogArguments(level, type, __FILE__, __LINE__, __VA_ARGS__);                   \
  } while (false)

#define LOG_NOTICE(type, ...)                                                                      \
  LOG_AT(::Common::Log::LogLevel::Notice, ::Common::Log::LogType::type, __VA_ARGS__)
#define LOG_ERROR(type, ...)                                                                       \
  LOG_AT(::Common::Log::LogLevel::Error, ::Common::Log::LogType::type, __VA_ARGS__)
#define LOG_WARNING(type, ...)                                                                     \
  LOG_AT(::Common::Log::LogLevel::Warning, ::Common::Log::LogType::type, __VA_ARGS__)
#define LOG_INFO(type, ...)                                                                        \
  LOG_AT(::Common::Log::LogLevel::Info, ::Common::Log::LogType::type, __VA_ARGS__)
#define LOG_DEBUG(type, ...)                                                                       \
  LOG_AT(::Common::Log::LogLevel::Debug, ::Common::Log::LogType::type, __VA_ARGS__)

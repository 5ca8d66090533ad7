/*
 * Filters, formats and distributes log messages. A log call first meets the table of level limits,
 * which PublishLevelLimits works out again whenever the manager, the observer or the verbosity
 * changes. LogFormatted then builds the text, shows it to the observer and, if the settings want
 * it, gives it to the manager, whose Log passes the finished line to the enabled listeners. Init
 * creates the one manager; Shutdown saves the settings before deleting it.
 */
#include "Common/Logging/LogManager.h"

#include <algorithm>
#include <chrono>

#include "Common/Config/Config.h"
#include "Common/UserPaths.h"

namespace Common::Log
{
namespace
{
// Indexed by LogType, so the rows must stand in the order of the enum. The short name is also the
// key under "Logs" where the type's switch is stored; changing it loses the user's saved choice.
constexpr EnumMap<LogTypeInfo, LogType::Wiimote> LOG_TYPES = {{{
    {"RetroAchievements", "Achievements"},
    {"ActionReplay", "Action Replay"},
    {"Audio", "Audio Emulator"},
    {"AI", "Audio Interface"},
    {"BOOT", "Boot"},
    {"CP", "Command Processor"},
    {"COMMON", "Common"},
    {"CONSOLE", "Corvane Console"},
    {"CI", "Controller Interface"},
    {"CORE", "Core"},
    {"DIO", "Disc IO"},
    {"DSPHLE", "DSP HLE"},
    {"DSPLLE", "DSP LLE"},
    {"DSPMails", "DSP Mails"},
    {"DSP", "DSP Interface"},
    {"DVD", "DVD Interface"},
    {"AMMB", "AMMB Interface"},
    {"AMMB_NET", "AMMB - Network"},
    {"JIT", "JIT Dynamic Recompiler"},
    {"EXI", "Expansion Interface"},
    {"FileMon", "File Monitor"},
    {"FRAMEDUMP", "FrameDump"},
    {"GDB_STUB", "GDB Stub"},
    {"GP", "GatherPipe FIFO"},
    {"Host GPU", "Host GPU"},
    {"HSP", "High-Speed Port"},
    {"IOS", "IOS"},
    {"IOS_DI", "IOS - Drive Interface"},
    {"IOS_ES", "IOS - ETicket Services"},
    {"IOS_FS", "IOS - Filesystem Services"},
    {"IOS_NET", "IOS - Network"},
    {"IOS_SD", "IOS - SDIO"},
    {"IOS_SSL", "IOS - SSL"},
    {"IOS_STM", "IOS - State Transition Manager"},
    {"IOS_USB", "IOS - USB"},
    {"IOS_WC24", "IOS - WiiConnect24"},
    {"IOS_WFS", "IOS - WFS"},
    {"IOS_WIIMOTE", "IOS - Wii Remote"},
    {"MASTER", "Master Log"},
    {"MI", "Memory Interface & Memory Map"},
    {"MemCard Manager", "Memory Card Manager"},
    {"NETPLAY", "Netplay"},
    {"HLE", "OSHLE"},
    {"OSREPORT", "OSReport EXI"},
    {"OSREPORT_HLE", "OSReport HLE"},
    {"PE", "Pixel Engine"},
    {"PI", "Processor Interface"},
    {"PowerPC", "PowerPC IBM CPU"},
    {"SI", "Serial Interface"},
    {"SI_AMBB", "AMBB Interface"},
    {"SI_CARD", "CARD Interface"},
    {"SI_JVS", "JVS-I/O"},
    {"SP1", "Serial Port 1"},
    {"SYMBOLS", "Symbols"},
    {"Video", "Video Backend"},
    {"VI", "Video Interface"},
    {"WII_IPC", "WII IPC"},
    {"Wiimote", "Wii Remote"},
}}};
static_assert(LOG_TYPES[LogType::Wiimote].short_name == std::string_view("Wiimote"));

// Indexed by the level's value: Notice is 1 and gives N, Debug is 5 and gives D. The dash fills
// place 0, which no level uses.
constexpr std::string_view LEVEL_LETTERS = "-NEWID";

constinit SettingDef<LogLevel> s_verbosity{ConfigSystem::Logger, "Options", "Verbosity",
                                           LogLevel::Notice};

struct ListenerOption
{
  LogListenerKind kind;
  const char* key;
  bool enabled_by_default;

  SettingDef<bool> Setting() const
  {
    return {ConfigSystem::Logger, "Options", key, enabled_by_default};
  }
};

constexpr std::array LISTENER_OPTIONS = {
    ListenerOption{LogListenerKind::File, "WriteToFile", false},
    ListenerOption{LogListenerKind::Console, "WriteToConsole", true},
    ListenerOption{LogListenerKind::Window, "WriteToWindow", true},
};

SettingDef<bool> EnabledSetting(const LogTypeInfo& type)
{
  return {ConfigSystem::Logger, "Logs", type.short_name, false};
}

// Not a smart pointer: the settings store may be gone by the time that statics are destroyed.
LogManager* s_instance = nullptr;
// Atomic because any thread that logs reads it while another may swap it.
std::atomic<LogObserver> s_observer = nullptr;

bool IsWritten(LogType type, LogLevel level)
{
  return s_instance && s_instance->IsEnabled(type, level);
}

// Walks down from Info to the first level that is written. At verbosity Warning an enabled type
// gets 3 and a disabled one 0, while an observer holds every type at 4. One number per type is
// enough, because a wanted level implies that the more important ones are wanted too.
void PublishLevelLimits()
{
  for (std::size_t type = 0; type < LOG_TYPE_COUNT; ++type)
  {
    u8 limit = u8(MAX_VERBOSITY);
    while (limit > 0 && !s_observer && !IsWritten(LogType(type), LogLevel(limit)))
      --limit;
    detail::g_level_limits[type].store(limit, std::memory_order_relaxed);
  }
}

void Install(LogManager* manager)
{
  // The limits come from s_instance, so they are published after the exchange. The constructor's
  // own call came too early, when the new manager was not yet installed.
  delete std::exchange(s_instance, manager);
  PublishLevelLimits();
}

const char* ShortenSourcePath(const char* path)
{
  // The last match counts, so a tree that lies below another such directory is still cut at the
  // inner one: "/a/Source/Core/Common/X.cpp" becomes "Common/X.cpp". The result points into the
  // given string.
  constexpr std::string_view TREE = "Source/Core/";
  const std::size_t position = std::string_view(path).rfind(TREE);
  return position == std::string_view::npos ? path : path + position + TREE.size();
}

// Minutes, seconds and milliseconds past the hour, in UTC.
std::string TimeStamp()
{
  using namespace std::chrono;
  // Subtracting the whole hours leaves the time past the hour: 14:05:09.042 prints as 05:09:042.
  const auto now = floor<milliseconds>(system_clock::now());
  const hh_mm_ss time(now - floor<hours>(now));
  return fmt::format("{:02}:{:02}:{:03}", time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}
}  // namespace

void LogFormatted(LogLevel level, LogType type, const char* file, int line, fmt::string_view format,
                  fmt::format_args arguments)
{
  if (!IsEnabled(type, level))
    return;

  const std::string message = fmt::vformat(format, arguments);
  if (const LogObserver observer = s_observer)
    observer(level, type, message);
  // An observer lifts the limits for every type, so passing the first test does not mean that the
  // settings want the message.
  if (IsWritten(type, level))
    s_instance->Log(level, type, ShortenSourcePath(file), line, message);
}

LogObserver SetLogObserver(LogObserver observer)
{
  const LogObserver previous = s_observer.exchange(observer);
  PublishLevelLimits();
  return previous;
}

const char* GetShortName(LogType type)
{
  return LOG_TYPES[type].short_name;
}

void LogManager::Init()
{
  Install(new LogManager);
}

void LogManager::Shutdown()
{
  if (s_instance)
    s_instance->SaveSettings();
  Install(nullptr);
}

LogManager* LogManager::GetInstance()
{
  return s_instance;
}

LogManager::LogManager() : m_types(LOG_TYPES)
{
  // The File and Console slots get a listener here. The Window slot gets just its flag, and Log
  // skips a slot without a listener.
  m_listeners[LogListenerKind::File].listener =
      std::make_unique<FileLogListener>(File::GetUserPath(UserPathIndex::MainLogFile));
  m_listeners[LogListenerKind::Console].listener = std::make_unique<DebuggerLogListener>();

  for (const ListenerOption& option : LISTENER_OPTIONS)
    m_listeners[option.kind].enabled = GetSetting(option.Setting());
  for (LogTypeInfo& type : m_types)
    type.enabled = GetSetting(EnabledSetting(type));

  // Only the verbosity follows later changes.
  ReadVerbosity();
  m_config_listener = AddConfigListener([this] { ReadVerbosity(); });
}

LogManager::~LogManager()
{
  // The callback holds this, so it must be gone before the object is.
  RemoveConfigListener(m_config_listener);
}

bool LogManager::IsEnabled(LogType type, LogLevel level) const
{
  return m_types[type].enabled && level <= m_verbosity.load(std::memory_order_relaxed);
}

void LogManager::Log(LogLevel level, LogType type, const char* file, int line,
                     std::string_view message)
{
  // Formatted once for all listeners, for example "05:09:042 Common/X.cpp:12 E[COMMON]: text".
  const std::string text = fmt::format("{} {}:{} {}[{}]: {}\n", TimeStamp(), file, line,
                                       LEVEL_LETTERS[s32(level)], GetShortName(type), message);
  for (const ListenerSlot& slot : m_listeners)
  {
    if (slot.enabled && slot.listener)
      slot.listener->Log(level, text.c_str());
  }
}

void LogManager::ReadVerbosity()
{
  // A stored value out of range is pulled in: Debug becomes Info. The limits depend on the new
  // value, so they are published after it.
  m_verbosity = std::clamp(GetSetting(s_verbosity), LogLevel::Notice, MAX_VERBOSITY);
  PublishLevelLimits();
}

// Writes back the flags of listeners and types but not the verbosity, which the manager merely
// reads.
void LogManager::SaveSettings() const
{
  const ConfigNotificationGuard batch;
  for (const ListenerOption& option : LISTENER_OPTIONS)
    SetBaseOrVolatileSetting(option.Setting(), m_listeners[option.kind].enabled);
  for (const LogTypeInfo& type : m_types)
    SetBaseOrVolatileSetting(EnabledSetting(type), type.enabled);
  SaveConfigLayers();
}
}  // namespace Common::Log

#include "InputCommon/ControllerInterface/SDL/SDL.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "Common/Config/ConfigLayer.h"
#include "Common/Logging/Log.h"
#include "Common/ScopeGuard.h"
#include "Common/Threading/Event.h"
#include "Common/Threading/Thread.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/InputSettings.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/ControllerInterface/SDL/SDLGamepad.h"

namespace ciface::SDL
{
namespace
{
using Common::Log::LogLevel;

constexpr SDL_InitFlags SUBSYSTEMS = SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMEPAD;
// SDL notices a new controller only when asked to look.
constexpr auto DETECTION_INTERVAL = std::chrono::milliseconds(50);
// A device with as many controls of one kind is no game controller.
constexpr int TOO_MANY_CONTROLS = 256;

LogLevel ToLogLevel(SDL_LogPriority priority)
{
  switch (priority)
  {
  case SDL_LOG_PRIORITY_VERBOSE:
  case SDL_LOG_PRIORITY_DEBUG:
    return LogLevel::Debug;
  case SDL_LOG_PRIORITY_INFO:
    return LogLevel::Info;
  case SDL_LOG_PRIORITY_WARN:
    return LogLevel::Warning;
  case SDL_LOG_PRIORITY_ERROR:
    return LogLevel::Error;
  default:
    return LogLevel::Notice;
  }
}

void SDLCALL ForwardLogMessage(void*, int category, SDL_LogPriority priority, const char* message)
{
  constexpr std::string_view CATEGORIES[] = {"app",   "error",  "assert", "system", "audio",
                                             "video", "render", "input",  "test",   "gpu"};
  // SDL's own debugging would drown the system's.
  const LogLevel level = ToLogLevel(priority);
  if (level == LogLevel::Debug)
    return;
  if (std::size_t(category) < std::size(CATEGORIES))
    LOG_AT(level, Common::Log::LogType::CI, "{}: {}", CATEGORIES[category], message);
  else
    LOG_AT(level, Common::Log::LogType::CI, "unknown({}): {}", category, message);
}

// They go into the user's file, where they can be seen and changed.
void StoreDefaultHints()
{
  using namespace Config::SDL_Hints;
  const std::pair<const SettingDef<std::string>&, const char*> defaults[] = {
      {SDL_JOYSTICK_ENHANCED_REPORTS, "1"},        {SDL_JOYSTICK_WGI, "0"},
      {SDL_JOYSTICK_HIDAPI_PS5_PLAYER_LED, "0"},   {SDL_JOYSTICK_DIRECTINPUT, "1"},
      {SDL_JOYSTICK_HIDAPI_COMBINE_JOY_CONS, "1"}, {SDL_JOYSTICK_HIDAPI_VERTICAL_JOY_CONS, "0"},
  };
  for (const auto& [setting, value] : defaults)
  {
    if (setting.Get().empty())
      SetBaseSetting(setting, value);
  }
}

void ApplyHints()
{
  // SDL would turn the signals that stop the program into events, which nobody reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

  const bool adapter_is_ours = std::ranges::any_of(Config::Core::SIDevice, [](const auto& setting) {
    return setting.Get() == SerialInterface::SIDeviceType::AdapterController;
  });
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_GAMECUBE, adapter_is_ours ? "0" : "1");

  for (const ConfigLayer::Entry& entry :
       GetConfigLayer(ConfigLayerId::Base)->FindSection(ConfigSystem::Main, "SDL_Hints"))
  {
    if (entry.text)
      SDL_SetHint(entry.location.key.c_str(), entry.text->c_str());
  }
}

// Controllers are polled, so events about their state would only pile up in SDL's queue.
void KeepOnlyHotplugEvents()
{
  SDL_SetJoystickEventsEnabled(false);
  SDL_SetGamepadEventsEnabled(false);
  for (const SDL_EventType type :
       {SDL_EVENT_JOYSTICK_UPDATE_COMPLETE, SDL_EVENT_GAMEPAD_UPDATE_COMPLETE})
  {
    SDL_SetEventEnabled(type, false);
  }
  for (const SDL_EventType type : {SDL_EVENT_JOYSTICK_ADDED, SDL_EVENT_JOYSTICK_REMOVED,
                                   SDL_EVENT_GAMEPAD_ADDED, SDL_EVENT_GAMEPAD_REMOVED})
  {
    SDL_SetEventEnabled(type, true);
  }
}

bool HasJoystickId(const Core::Device& device, SDL_JoystickID id)
{
  const auto* gamepad = dynamic_cast<const SDLGamepad*>(&device);
  return gamepad && gamepad->GetJoystickId() == id;
}

// SDL has one event queue for the whole process. The back end only watches it and keeps requests in
// a queue of its own, so that it neither takes nor loses events if there is another reader.
class InputBackend final : public ciface::InputBackend
{
public:
  explicit InputBackend(ControllerInterface& owner) : ciface::InputBackend(owner)
  {
    SDL_SetLogPriorities(SDL_LOG_PRIORITY_VERBOSE);
    SDL_SetLogOutputFunction(ForwardLogMessage, nullptr);
    StoreDefaultHints();
    ApplyHints();

    m_thread = std::thread(&InputBackend::RunHotplugThread, this);
    m_started.Wait();
  }

  ~InputBackend() override
  {
    Post({Request::Kind::Stop});
    m_thread.join();
  }

  void PopulateDevices() override { Post({Request::Kind::Populate}); }
  void UpdateInput(DeviceRemovals&) override { SDL_UpdateGamepads(); }

private:
  struct Request
  {
    enum class Kind
    {
      Add,
      Remove,
      Populate,
      Stop,
    };

    Kind kind;
    SDL_JoystickID id = 0;
  };

  void Post(Request request)
  {
    const std::lock_guard lock(m_requests_mutex);
    m_requests.push_back(request);
    m_wake_up.Set();
  }

  std::vector<Request> TakeRequests()
  {
    const std::lock_guard lock(m_requests_mutex);
    return std::exchange(m_requests, {});
  }

  // On whichever thread SDL has noticed the change.
  static bool SDLCALL WatchEvent(void* self, SDL_Event* event)
  {
    if (event->type == SDL_EVENT_JOYSTICK_ADDED)
      static_cast<InputBackend*>(self)->Post({Request::Kind::Add, event->jdevice.which});
    else if (event->type == SDL_EVENT_JOYSTICK_REMOVED)
      static_cast<InputBackend*>(self)->Post({Request::Kind::Remove, event->jdevice.which});
    return true;
  }

  // The controllers that are there from the start are added by the first request to populate.
  void RunHotplugThread()
  {
    SetCurrentThreadName("SDL Hotplug Thread");
    // SDL keeps errors in storage of each thread, which it frees only for its own threads.
    const Common::ScopeGuard free_thread_storage(SDL_CleanupTLS);
    if (!SDL_InitSubSystem(SUBSYSTEMS))
    {
      LOG_ERROR(CI, "SDL failed to initialize");
      m_started.Set();
      return;
    }
    KeepOnlyHotplugEvents();
    SDL_AddEventWatch(WatchEvent, this);
    m_started.Set();

    while (std::ranges::all_of(TakeRequests(), [this](Request r) { return HandleAndContinue(r); }))
    {
      if (!m_wake_up.WaitFor(DETECTION_INTERVAL))
        SDL_UpdateJoysticks();
    }

    SDL_RemoveEventWatch(WatchEvent, this);
    SDL_QuitSubSystem(SUBSYSTEMS);
  }

  bool HandleAndContinue(Request request)
  {
    switch (request.kind)
    {
    case Request::Kind::Add:
      AddJoystickDevice(request.id);
      break;
    case Request::Kind::Remove:
      m_interface.RemoveDevice(
          [&](const auto& device) { return HasJoystickId(device, request.id); });
      break;
    case Request::Kind::Populate:
      m_interface.PopulateUnderLock([this] { EnumerateJoysticks(); });
      break;
    case Request::Kind::Stop:
      return false;
    }
    return true;
  }

  void EnumerateJoysticks()
  {
    int count = 0;
    const Owned<SDL_JoystickID, SDL_free> ids(SDL_GetJoysticks(&count));
    for (const SDL_JoystickID id : std::span(ids.get(), count))
      AddJoystickDevice(id);
  }

  void AddJoystickDevice(SDL_JoystickID id)
  {
    if (std::ranges::any_of(m_interface.GetDevices(),
                            [id](const auto& device) { return HasJoystickId(*device, id); }))
    {
      return;
    }

    GamepadHandle gamepad(SDL_OpenGamepad(id));
    JoystickHandle joystick(SDL_OpenJoystick(id));
    if (!joystick)
      return;
    for (const auto count : {SDL_GetNumJoystickButtons, SDL_GetNumJoystickAxes,
                             SDL_GetNumJoystickHats, SDL_GetNumJoystickBalls})
    {
      if (count(joystick.get()) >= TOO_MANY_CONTROLS)
        return;
    }

    auto device = std::make_shared<SDLGamepad>(std::move(gamepad), std::move(joystick));
    if (device->HasControls())
      m_interface.AddDevice(std::move(device));
  }

  Common::Event m_started;
  Common::Event m_wake_up;
  std::mutex m_requests_mutex;
  std::vector<Request> m_requests;
  std::thread m_thread;
};
}  // namespace

std::unique_ptr<ciface::InputBackend> CreateInputBackend(ControllerInterface& owner)
{
  return std::make_unique<InputBackend>(owner);
}
}  // namespace ciface::SDL

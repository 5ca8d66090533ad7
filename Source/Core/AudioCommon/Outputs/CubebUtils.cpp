/*
 * Shares one cubeb context among its users, finds devices by their id, and runs functions on a
 * thread prepared for the library. GetContext hands out shared ownership and keeps only a weak
 * reference, so the last user to let go destroys the context. The library's log lines are
 * forwarded to the emulator's log for as long as a context exists.
 */
#include "AudioCommon/Outputs/CubebUtils.h"

#include <cstdarg>
#include <mutex>
#include <span>

#include <cubeb/cubeb.h>

#include "Common/Logging/Log.h"
#include "Common/ScopeGuard.h"
#include "Common/Text/StringUtil.h"

namespace CubebUtils
{
namespace
{
// Guards the context's creation and destruction, and with them the library's log callback.
std::mutex s_context_mutex;
std::weak_ptr<cubeb> s_context;
// Can be 2 for a moment: s_context expires before DestroyContext gets the lock, and GetContext may
// create a new context in between. Counting keeps the old one's end from removing the callback
// that the new one needs.
int s_live_contexts = 0;

// Some versions of the library begin each format with the place in their source.
void ForwardLogLine(const char* format, ...)
{
  using namespace Common::Log;
  if (!IsEnabled(LogType::Audio, LogLevel::Info))
    return;

  std::va_list arguments;
  va_start(arguments, format);
  constexpr std::string_view PLACE_PREFIX = "%s:%d:";
  std::string file = "cubeb";
  int line = 0;
  if (std::string_view(format).starts_with(PLACE_PREFIX))
  {
    // File and line are taken off the argument list in the order of the prefix, which leaves the
    // arguments that the rest of the format expects.
    file = va_arg(arguments, const char*);
    // Leaves the bare file name. Without a separator, npos + 1 is 0 and nothing is erased.
    file.erase(0, file.find_last_of("/\\") + 1);
    line = va_arg(arguments, int);
    format += PLACE_PREFIX.size();
  }
  const std::string message = FormatPrintf(format, arguments);
  va_end(arguments);
  // Passed as an argument, so braces in the message are not read as a format.
  LogArguments(LogLevel::Info, LogType::Audio, file.c_str(), line, "{}", StripWhitespace(message));
}

void RemoveLogCallback()
{
  // Needs the mutex held and the count already up to date.
  if (s_live_contexts == 0 && cubeb_set_log_callback(CUBEB_LOG_DISABLED, nullptr) != CUBEB_OK)
    LOG_ERROR(Audio, "Error removing cubeb log callback");
}

void DestroyContext(cubeb* context)
{
  const std::lock_guard lock(s_context_mutex);
  cubeb_destroy(context);
  --s_live_contexts;
  RemoveLogCallback();
}

const void* FindDevice(cubeb* context, cubeb_device_type type, std::string_view id)
{
  const char* const kind = type == CUBEB_DEVICE_TYPE_INPUT ? "input" : "output";
  cubeb_device_collection devices;
  if (!context || cubeb_enumerate_devices(context, type, &devices) != CUBEB_OK)
  {
    LOG_ERROR(Audio, "Error enumerating cubeb {} devices", kind);
    return nullptr;
  }

  const Common::ScopeGuard release([&] { cubeb_device_collection_destroy(context, &devices); });
  for (const cubeb_device_info& device : std::span(devices.device, devices.count))
  {
    // Both pointers may be null in an entry, and a null devid would be taken for the default
    // device.
    if (device.device_id && device.device_id == id && device.devid)
      return device.devid;
  }
  LOG_WARNING(Audio, "Failed to find selected {} device, defaulting to system preferences", kind);
  return nullptr;
}
}  // namespace

std::shared_ptr<cubeb> GetContext()
{
  const std::lock_guard lock(s_context_mutex);
  if (std::shared_ptr<cubeb> context = s_context.lock())
    return context;

  if (s_live_contexts == 0 && cubeb_set_log_callback(CUBEB_LOG_NORMAL, ForwardLogLine) != CUBEB_OK)
    LOG_ERROR(Audio, "Error setting cubeb log callback");

  cubeb* created = nullptr;
  if (cubeb_init(&created, "Corvane Emulator", nullptr) != CUBEB_OK)
  {
    LOG_ERROR(Audio, "Error initializing cubeb library");
    RemoveLogCallback();
    return nullptr;
  }
  LOG_INFO(Audio, "Cubeb initialized using {} backend", cubeb_get_backend_id(created));

  ++s_live_contexts;
  std::shared_ptr<cubeb> context(created, DestroyContext);
  s_context = context;
  return context;
}

const void* GetInputDeviceById(std::string_view id)
{
  // An empty id means the default and creates no context. The temporary pointer keeps the context
  // alive until FindDevice returns.
  return id.empty() ? nullptr : FindDevice(GetContext().get(), CUBEB_DEVICE_TYPE_INPUT, id);
}

const void* GetOutputDeviceById(std::string_view id)
{
  const std::shared_ptr<cubeb> context = id.empty() ? nullptr : GetContext();
  return context ? FindDevice(context.get(), CUBEB_DEVICE_TYPE_OUTPUT, id) : nullptr;
}

CoInitSyncWorker::CoInitSyncWorker(std::string name) : m_thread(std::move(name))
{
  // Entered on the worker itself, since an apartment belongs to a thread; the destructor leaves it
  // there too. Waiting here means that Execute finds m_apartment set.
  m_thread.PushBlocking([this] { m_apartment.emplace(); });
}

CoInitSyncWorker::~CoInitSyncWorker()
{
  m_thread.PushBlocking([this] { m_apartment.reset(); });
}

bool CoInitSyncWorker::Execute(std::move_only_function<void()> function)
{
  // Without an apartment the function is dropped unrun, so callers must preset whatever result it
  // would write. Otherwise the call waits for it to end, which lets it capture the caller's locals
  // by reference.
  if (!m_apartment->IsEntered())
    return false;
  m_thread.PushBlocking(std::move(function));
  return true;
}
}  // namespace CubebUtils

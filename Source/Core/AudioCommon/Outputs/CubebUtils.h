// What all users of cubeb share: the one context, the lookup of devices, and a thread on which the
// library may be called.

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AudioCommon/Outputs/HostAudio.h"
#include "Common/Threading/WorkQueueThread.h"

struct cubeb;

namespace CubebUtils
{
// It lives for as long as somebody holds it. Null when the library cannot start.
std::shared_ptr<cubeb> GetContext();

// A cubeb_devid, which is good while the caller holds the context; null is the default device.
const void* GetInputDeviceById(std::string_view id);
const void* GetOutputDeviceById(std::string_view id);

// On Windows cubeb needs COM, and the callers' threads may be in any apartment or in none.
class CoInitSyncWorker
{
public:
  explicit CoInitSyncWorker(std::string name);
  ~CoInitSyncWorker();

  // Runs the function on the worker and waits for it. False, and nothing runs, without COM.
  bool Execute(std::move_only_function<void()> function);

private:
  std::optional<AudioCommon::ComApartment> m_apartment;
  Common::AsyncWorkThread m_thread;
};
}  // namespace CubebUtils

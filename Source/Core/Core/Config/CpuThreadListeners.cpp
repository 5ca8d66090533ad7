#include "Core/Config/CpuThreadListeners.h"

#include <atomic>

#include "Common/Config/ListenerList.h"
#include "Core/Core.h"

namespace
{
std::atomic<bool> s_pending = false;

// Never destroyed, since parts of the machine may unregister from static destructors.
ConfigListenerList& GetListeners()
{
  static ConfigListenerList& listeners = *new ConfigListenerList;
  return listeners;
}

void OnConfigChangedForCpuThread()
{
  s_pending.store(true, std::memory_order_release);
  if (Core::IsCPUThread())
    RunCpuThreadConfigListeners();
}
}  // namespace

ConfigListenerHandle AddCpuThreadConfigListener(std::function<void()> callback)
{
  [[maybe_unused]] static const ConfigListenerHandle store_listener =
      AddConfigListener(OnConfigChangedForCpuThread);
  return GetListeners().Add(std::move(callback));
}

void RemoveCpuThreadConfigListener(ConfigListenerHandle handle)
{
  GetListeners().Remove(handle);
}

// The scheduler calls this for every slice, so the usual case is a plain load.
void RunCpuThreadConfigListeners()
{
  if (s_pending.load(std::memory_order_relaxed) && s_pending.exchange(false))
    GetListeners().CallAll();
}

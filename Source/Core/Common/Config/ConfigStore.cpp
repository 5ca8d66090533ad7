#include "Common/Config/ConfigStore.h"

#include <array>
#include <mutex>
#include <ranges>
#include <utility>

#include "Common/Assert.h"
#include "Common/Config/ConfigLayer.h"
#include "Common/Config/ListenerList.h"

namespace
{
using Layers = std::array<std::shared_ptr<ConfigLayer>, size_t(ConfigLayerId::All)>;

struct Store
{
  // Loaders and listeners never run under this lock.
  std::mutex layers_mutex;
  Layers layers;

  std::atomic<s32> suspensions = 0;
  std::recursive_mutex listeners_mutex;
  ConfigListenerList listeners;
};

// Never destroyed: a layer must not save itself while the process is being torn down.
Store& GetStore()
{
  static Store& store = *new Store;
  return store;
}

Layers CopyLayers()
{
  Store& store = GetStore();
  std::lock_guard lock(store.layers_mutex);
  return store.layers;
}

void InvalidateCaches()
{
  ConfigDetail::g_version.fetch_add(1, std::memory_order_release);
}

// The layer that is dropped saves itself once the lock is free again.
void ReplaceLayer(ConfigLayerId id, std::shared_ptr<ConfigLayer> layer)
{
  Store& store = GetStore();
  {
    std::lock_guard lock(store.layers_mutex);
    store.layers.at(size_t(id)).swap(layer);
  }
  layer.reset();
}

void ForEachLayer(void (ConfigLayer::*operation)())
{
  for (const auto& layer : CopyLayers())
  {
    if (layer)
      (*layer.*operation)();
  }
}

struct ActiveValue
{
  ConfigLayerId layer = ConfigLayerId::Base;
  std::optional<std::string> text;
};

ActiveValue FindActiveValue(const SettingLocation& location)
{
  Store& store = GetStore();
  std::lock_guard lock(store.layers_mutex);
  for (const auto& layer : std::views::reverse(store.layers))
  {
    if (auto text = layer ? layer->GetValue(location) : std::nullopt)
      return {layer->GetId(), std::move(text)};
  }
  return {};
}
}  // namespace

void InitConfig()
{
  AddVolatileConfigLayer();
}

void AddVolatileConfigLayer()
{
  ReplaceLayer(ConfigLayerId::Volatile, std::make_shared<ConfigLayer>(ConfigLayerId::Volatile));
  InvalidateCaches();
}

void AddConfigLayer(std::unique_ptr<ConfigLayerLoader> loader)
{
  const ConfigLayerId id = loader->GetId();
  ReplaceLayer(id, std::make_shared<ConfigLayer>(std::move(loader)));
  NotifyConfigChanged();
}

void RemoveConfigLayer(ConfigLayerId id)
{
  ReplaceLayer(id, nullptr);
  NotifyConfigChanged();
}

void ClearConfigLayers()
{
  for (s32 id = 0; id < s32(ConfigLayerId::All); ++id)
    ReplaceLayer(ConfigLayerId(id), nullptr);
  InvalidateCaches();
}

std::shared_ptr<ConfigLayer> GetConfigLayer(ConfigLayerId id)
{
  Store& store = GetStore();
  std::lock_guard lock(store.layers_mutex);
  return size_t(id) < store.layers.size() ? store.layers[size_t(id)] : nullptr;
}

void LoadConfigLayers()
{
  ForEachLayer(&ConfigLayer::Load);
  NotifyConfigChanged();
}

void SaveConfigLayers()
{
  ForEachLayer(&ConfigLayer::Save);
  NotifyConfigChanged();
}

ConfigLayerId FindActiveConfigLayer(const SettingLocation& location)
{
  return FindActiveValue(location).layer;
}

std::optional<std::string> GetSettingValueText(const SettingLocation& location)
{
  return FindActiveValue(location).text;
}

std::optional<std::string> GetSettingValueText(ConfigLayerId id, const SettingLocation& location)
{
  const auto layer = GetConfigLayer(id);
  return layer ? layer->GetValue(location) : std::nullopt;
}

void SetSettingValueText(ConfigLayerId id, const SettingLocation& location, std::string text)
{
  const auto layer = GetConfigLayer(id);
  ASSERT(layer != nullptr);
  if (layer && layer->SetValue(location, std::move(text)))
    NotifyConfigChanged();
}

ConfigListenerHandle AddConfigListener(std::function<void()> callback)
{
  Store& store = GetStore();
  std::lock_guard lock(store.listeners_mutex);
  return store.listeners.Add(std::move(callback));
}

void RemoveConfigListener(ConfigListenerHandle handle)
{
  Store& store = GetStore();
  std::lock_guard lock(store.listeners_mutex);
  store.listeners.Remove(handle);
}

void NotifyConfigChanged()
{
  InvalidateCaches();

  Store& store = GetStore();
  if (store.suspensions != 0)
    return;
  std::lock_guard lock(store.listeners_mutex);
  store.listeners.CallAll();
}

void SuspendConfigNotifications()
{
  ++GetStore().suspensions;
}

void ResumeConfigNotifications()
{
  if (--GetStore().suspensions == 0)
    NotifyConfigChanged();
}

// The process-wide store of setting texts. It is a stack of layers, of which the highest that
// holds a setting decides its value, and it tells listeners about every change.
// All of it may be used from any thread.

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Common/CommonTypes.h"
#include "Common/Config/SettingLocation.h"

class ConfigLayer;
class ConfigLayerLoader;

enum class ConfigLayerId : s32
{
  Base,
  Spare,
  DefaultGame,
  LocalGame,
  Movie,
  NetPlay,
  Volatile,
  // Not a layer: asks a read for the value that everybody sees.
  All,
};

void InitConfig();

// Forgets the values of the current run. Calls no listener.
void AddVolatileConfigLayer();
// A layer that is replaced, removed or cleared saves its changes when its last user lets go.
void AddConfigLayer(std::unique_ptr<ConfigLayerLoader> loader);
void RemoveConfigLayer(ConfigLayerId id);
// Calls no listener.
void ClearConfigLayers();
std::shared_ptr<ConfigLayer> GetConfigLayer(ConfigLayerId id);

void LoadConfigLayers();
void SaveConfigLayers();

// The highest layer that holds the setting; the base layer when none does.
ConfigLayerId FindActiveConfigLayer(const SettingLocation& location);
std::optional<std::string> GetSettingValueText(ConfigLayerId id, const SettingLocation& location);
std::optional<std::string> GetSettingValueText(const SettingLocation& location);
// Notifies when the text differs from the stored one. The layer must exist.
void SetSettingValueText(ConfigLayerId id, const SettingLocation& location, std::string text);

using ConfigListenerHandle = u64;

// Listeners run on the thread that made the change. They may change settings, but must not add or
// remove listeners.
ConfigListenerHandle AddConfigListener(std::function<void()> callback);
void RemoveConfigListener(ConfigListenerHandle handle);

void NotifyConfigChanged();
void SuspendConfigNotifications();
void ResumeConfigNotifications();

// Turns a batch of changes into one notification.
class ConfigNotificationGuard
{
public:
  ConfigNotificationGuard() { SuspendConfigNotifications(); }
  ~ConfigNotificationGuard() { ResumeConfigNotifications(); }
  ConfigNotificationGuard(const ConfigNotificationGuard&) = delete;
  ConfigNotificationGuard& operator=(const ConfigNotificationGuard&) = delete;
};

namespace ConfigDetail
{
inline constinit std::atomic<u64> g_version{0};
}

// Counts the changes, so that a cached value knows when it is stale.
inline u64 GetConfigVersion()
{
  return ConfigDetail::g_version.load(std::memory_order_acquire);
}

// One layer of the settings store, and the loader that fills it and writes it back.

#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Config/Config.h"

class ConfigLayerLoader
{
public:
  explicit ConfigLayerLoader(ConfigLayerId id) : m_id(id) {}
  virtual ~ConfigLayerLoader() = default;

  virtual void Load(ConfigLayer& layer) = 0;
  virtual void Save(const ConfigLayer& layer) = 0;

  ConfigLayerId GetId() const { return m_id; }

private:
  const ConfigLayerId m_id;
};

// Safe to use from several threads. Writing into a layer notifies nobody.
class ConfigLayer
{
public:
  struct Entry
  {
    SettingLocation location;
    // Absent for a removed setting, whose key the loader deletes from its file.
    std::optional<std::string> text;
  };

  explicit ConfigLayer(ConfigLayerId id);
  explicit ConfigLayer(std::unique_ptr<ConfigLayerLoader> loader);
  ~ConfigLayer();

  ConfigLayerId GetId() const { return m_id; }

  bool Exists(const SettingLocation& location) const;
  std::optional<std::string> GetValue(const SettingLocation& location) const;
  // Both return whether the layer changed.
  bool SetValue(const SettingLocation& location, std::string text);
  bool RemoveValue(const SettingLocation& location);

  template <typename T>
  T GetSetting(const SettingDef<T>& setting) const
  {
    return setting.Parse(GetValue(setting.GetLocation()));
  }

  template <typename T>
  bool SetSetting(const SettingDef<T>& setting, std::type_identity_t<T> value)
  {
    return SetValue(setting.GetLocation(), ToSettingText(std::move(value)));
  }

  // Copies, in the order of their locations.
  std::vector<Entry> GetEntries() const;
  std::vector<Entry> FindSection(ConfigSystem system, std::string_view section) const;

  void Load();
  // Does nothing unless a value changed since the last load or save.
  void Save();

private:
  bool TakeDirty();

  const ConfigLayerId m_id;
  const std::unique_ptr<ConfigLayerLoader> m_loader;

  // Keeps two threads from writing the same files. Taken before m_values_mutex.
  std::recursive_mutex m_loader_mutex;
  mutable std::mutex m_values_mutex;
  std::map<SettingLocation, std::optional<std::string>> m_values;
  bool m_dirty = false;
};

#include "Common/Config/ConfigLayer.h"

#include <utility>

namespace
{
std::vector<ConfigLayer::Entry> CopyEntries(auto first, auto last)
{
  std::vector<ConfigLayer::Entry> entries;
  for (; first != last; ++first)
    entries.push_back({first->first, first->second});
  return entries;
}
}  // namespace

ConfigLayer::ConfigLayer(ConfigLayerId id) : m_id(id) {}

ConfigLayer::ConfigLayer(std::unique_ptr<ConfigLayerLoader> loader)
    : m_id(loader->GetId()), m_loader(std::move(loader))
{
  Load();
}

ConfigLayer::~ConfigLayer()
{
  Save();
}

bool ConfigLayer::Exists(const SettingLocation& location) const
{
  return GetValue(location).has_value();
}

std::optional<std::string> ConfigLayer::GetValue(const SettingLocation& location) const
{
  std::lock_guard lock(m_values_mutex);
  const auto entry = m_values.find(location);
  return entry == m_values.end() ? std::nullopt : entry->second;
}

bool ConfigLayer::SetValue(const SettingLocation& location, std::string text)
{
  std::lock_guard lock(m_values_mutex);
  std::optional<std::string>& stored = m_values[location];
  if (stored == text)
    return false;
  stored = std::move(text);
  m_dirty = true;
  return true;
}

bool ConfigLayer::RemoveValue(const SettingLocation& location)
{
  std::lock_guard lock(m_values_mutex);
  const auto entry = m_values.find(location);
  if (entry == m_values.end() || !entry->second)
    return false;
  entry->second.reset();
  m_dirty = true;
  return true;
}

std::vector<ConfigLayer::Entry> ConfigLayer::GetEntries() const
{
  std::lock_guard lock(m_values_mutex);
  return CopyEntries(m_values.begin(), m_values.end());
}

std::vector<ConfigLayer::Entry> ConfigLayer::FindSection(ConfigSystem system,
                                                         std::string_view section) const
{
  // No name lies between a section and the same section followed by the lowest byte.
  const SettingLocation first{system, std::string(section), ""};
  const SettingLocation next{system, first.section + '\x01', ""};
  std::lock_guard lock(m_values_mutex);
  return CopyEntries(m_values.lower_bound(first), m_values.lower_bound(next));
}

void ConfigLayer::Load()
{
  std::lock_guard lock(m_loader_mutex);
  if (m_loader)
    m_loader->Load(*this);
  TakeDirty();
}

// The flag is cleared first, so that a change made during the save is saved the next time.
void ConfigLayer::Save()
{
  std::lock_guard lock(m_loader_mutex);
  if (m_loader && TakeDirty())
    m_loader->Save(*this);
}

bool ConfigLayer::TakeDirty()
{
  std::lock_guard lock(m_values_mutex);
  return std::exchange(m_dirty, false);
}

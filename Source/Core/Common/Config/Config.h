// Typed settings: their definitions, and the getters and setters through which the whole emulator
// uses them. A read is cached until the store changes, and cheap enough to make on every use.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Common/CommonTypes.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Config/SettingCache.h"
#include "Common/Config/SettingLocation.h"
#include "Common/Config/SettingText.h"

// T is bool, s16, s32, u32, u64, float, std::string or an enumeration. The section, the key and a
// default text are not copied and must outlive the definition.
template <typename T>
class SettingDef
{
public:
  using Constant = std::conditional_t<std::is_same_v<T, std::string>, std::string_view, T>;

  // A default that depends on the host. It is asked for when needed, never before main.
  struct Computed
  {
    T (*compute)();
  };

  constexpr SettingDef(ConfigSystem system, std::string_view section, std::string_view key,
                       Constant default_value)
      : m_system(system), m_section(section), m_key(key), m_default(default_value)
  {
  }

  constexpr SettingDef(ConfigSystem system, std::string_view section, std::string_view key,
                       Computed default_value)
      : m_system(system), m_section(section), m_key(key), m_compute_default(default_value.compute)
  {
  }

  SettingLocation GetLocation() const
  {
    return {m_system, std::string(m_section), std::string(m_key)};
  }

  T GetDefault() const { return m_compute_default ? m_compute_default() : T(m_default); }

  // The value that a stored text stands for: the default when it is absent or does not parse.
  T Parse(const std::optional<std::string>& text) const
  {
    T value{};
    return text && TryParseSettingText(*text, &value) ? value : GetDefault();
  }

  T Get() const
  {
    const u64 version = GetConfigVersion();
    if (std::optional<T> cached = m_cache.Find(version)) [[likely]]
      return *std::move(cached);
    return Refresh(version);
  }

private:
  [[gnu::noinline]] T Refresh(u64 version) const
  {
    return m_cache.Store(Parse(GetSettingValueText(GetLocation())), version);
  }

  ConfigSystem m_system;
  std::string_view m_section;
  std::string_view m_key;
  Constant m_default{};
  T (*m_compute_default)() = nullptr;
  mutable ConfigDetail::Cache<T> m_cache;
};

template <typename T>
T GetSetting(const SettingDef<T>& setting)
{
  return setting.Get();
}

// What one layer says, whatever the others hold.
template <typename T>
T GetSettingFromLayer(ConfigLayerId layer, const SettingDef<T>& setting)
{
  if (layer == ConfigLayerId::All)
    return setting.Get();
  return setting.Parse(GetSettingValueText(layer, setting.GetLocation()));
}

template <typename T>
ConfigLayerId FindActiveConfigLayer(const SettingDef<T>& setting)
{
  return FindActiveConfigLayer(setting.GetLocation());
}

template <typename T>
void SetSetting(ConfigLayerId layer, const SettingDef<T>& setting, std::type_identity_t<T> value)
{
  SetSettingValueText(layer, setting.GetLocation(), ToSettingText(std::move(value)));
}

// Changes the user's own setting.
template <typename T>
void SetBaseSetting(const SettingDef<T>& setting, std::type_identity_t<T> value)
{
  SetSetting(ConfigLayerId::Base, setting, std::move(value));
}

// Changes a setting for the current run only.
template <typename T>
void SetVolatileSetting(const SettingDef<T>& setting, std::type_identity_t<T> value)
{
  SetSetting(ConfigLayerId::Volatile, setting, std::move(value));
}

// Changes the user's own setting, unless a higher layer would hide that change.
template <typename T>
void SetBaseOrVolatileSetting(const SettingDef<T>& setting, std::type_identity_t<T> value)
{
  const bool overridden = FindActiveConfigLayer(setting) != ConfigLayerId::Base;
  SetSetting(overridden ? ConfigLayerId::Volatile : ConfigLayerId::Base, setting, std::move(value));
}

// The same operations under names that state the type.
inline constexpr auto& GetSettingBool = GetSetting<bool>;
inline constexpr auto& GetSettingUInt32 = GetSetting<u32>;
inline constexpr auto& GetSettingFloat = GetSetting<float>;
inline constexpr auto& GetSettingString = GetSetting<std::string>;
inline constexpr auto& GetSettingBoolFromLayer = GetSettingFromLayer<bool>;
inline constexpr auto& GetSettingUInt32FromLayer = GetSettingFromLayer<u32>;
inline constexpr auto& SetSettingBool = SetSetting<bool>;
inline constexpr auto& SetSettingFloat = SetSetting<float>;
inline constexpr auto& SetSettingText = SetSetting<std::string>;
inline constexpr auto& SetBaseSettingBool = SetBaseSetting<bool>;
inline constexpr auto& SetBaseSettingText = SetBaseSetting<std::string>;
inline constexpr auto& SetVolatileSettingBool = SetVolatileSetting<bool>;
inline constexpr auto& SetVolatileSettingFloat = SetVolatileSetting<float>;

template <typename T>
concept NumberedSetting = std::is_enum_v<T> || std::is_same_v<T, s32> || std::is_same_v<T, s16>;

template <typename T>
requires std::is_enum_v<T> T GetSettingEnum(const SettingDef<T>& setting)
{
  return setting.Get();
}

template <NumberedSetting T>
s32 GetSettingInt(const SettingDef<T>& setting)
{
  return s32(setting.Get());
}

template <NumberedSetting T>
void SetSettingInt(ConfigLayerId layer, const SettingDef<T>& setting, s32 value)
{
  SetSetting(layer, setting, T(value));
}

template <NumberedSetting T>
void SetBaseSettingInt(const SettingDef<T>& setting, s32 value)
{
  SetBaseSetting(setting, T(value));
}

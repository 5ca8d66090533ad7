// How the catalogue defines a setting. Each is named Config::<Section>::<Key> after its place in
// the settings files, and takes its group and section from the SECTION of its namespace.

#pragma once

#include <string>
#include <string_view>

#include "Common/Config/Config.h"

namespace Config
{
struct Section
{
  template <typename T>
  constexpr SettingDef<T> Define(std::string_view key,
                                 typename SettingDef<T>::Constant default_value) const
  {
    return {system, name, key, default_value};
  }

  template <typename T>
  constexpr SettingDef<T> DefineComputed(std::string_view key, T (*compute_default)()) const
  {
    return {system, name, key, typename SettingDef<T>::Computed{compute_default}};
  }

  ConfigSystem system;
  std::string_view name;
};

// This section is large, and spread over several headers by topic.
namespace Core
{
inline constexpr Section SECTION{ConfigSystem::Main, "Core"};
}
}  // namespace Config

#define DEFINE_SETTING(type, key, default_value)                                                   \
  inline constinit const SettingDef<type> key = SECTION.Define<type>(#key, default_value)

#define DEFINE_COMPUTED_SETTING(type, key, compute_default)                                        \
  inline constinit const SettingDef<type> key = SECTION.DefineComputed<type>(#key, compute_default)

/*
 * Loads, binds and saves a set of emulated controllers, letting a game's own profiles take the
 * place of the user's settings where the game names them. LoadConfig first has FindGameProfiles
 * pick a path for each controller, then fills each one from that path or from its section of the
 * common ini file, and binds it to the host's devices last. SaveConfig goes the other way and
 * hands the resulting document to the dynamic textures. The hotplug callback walks the same
 * controller list, so it has to be unregistered before that list is cleared.
 */
#include "InputCommon/InputConfig.h"

#include <fmt/core.h>

#include "Common/Alert.h"
#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Core.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/ControllerInterface/KeyboardMouse.h"

using ControllerEmu::EmulatedController;

namespace
{
constexpr std::size_t GAME_PROFILE_SLOTS = 4;
constexpr int PROFILE_MESSAGE_MS = 6000;

// The setting lists profiles and folders of profiles. Empty when none of them exists.
std::string FindFirstProfile(std::string_view setting, const std::string& root)
{
  // Names are tried in order and the first hit wins. With "duel, pads", a folder duel without any
  // .ini file is passed over and pads is tried next. A folder hides an .ini file of the same name,
  // since the file is looked for only when there is no such folder.
  for (const std::string& name : SplitString(setting, ','))
  {
    const std::string path = root + std::string(StripWhitespace(name));
    if (File::IsDirectory(path))
    {
      if (const auto found = Common::DoFileSearch({path}, {".ini"}, true); !found.empty())
        return found.front();
    }
    else if (File::Exists(path + ".ini"))
    {
      return path + ".ini";
    }
  }
  return {};
}

void LoadProfile(EmulatedController& controller, const std::string& path)
{
  std::string name;
  SplitPath(path, nullptr, &name, nullptr);
  Core::DisplayMessage(fmt::format("Loading game specific input profile '{}' for device '{}'", name,
                                   controller.GetName()),
                       PROFILE_MESSAGE_MS);
  IniDocument profile;
  profile.Load(path);
  controller.LoadConfig(*profile.GetOrCreateSection("Profile"));
}
}  // namespace

InputConfig::InputConfig(std::string ini_name, std::string gui_name, std::string profile_folder,
                         std::string profile_key)
    : m_ini_name(std::move(ini_name)), m_gui_name(std::move(gui_name)),
      m_profile_folder(std::move(profile_folder)), m_profile_key(std::move(profile_key))
{
}

void InputConfig::Shutdown()
{
  // The callback walks m_controllers, so it must be gone before the list is emptied.
  UnregisterHotplugCallback();
  ClearControllers();
}

std::string InputConfig::GetPath() const
{
  return File::GetUserPath(UserPathIndex::ConfigDir) + m_ini_name + ".ini";
}

// A path for each controller; empty where the running game asks for no profile.
std::vector<std::string> InputConfig::FindGameProfiles() const
{
  std::vector<std::string> paths(m_controllers.size());
  const ConfigManager& manager = ConfigManager::GetInstance();
  // Without a game each path stays empty, and LoadConfig falls back to the controllers' own file.
  if (manager.GetGameID() == ConfigManager::NO_GAME_ID)
    return paths;

  const std::string root =
      fmt::format("{}Profiles/{}/", File::GetUserPath(UserPathIndex::ConfigDir), m_profile_folder);
  IniDocument game_ini = manager.LoadGameIni();
  const IniDocument::Section& controls = *game_ini.GetOrCreateSection("Controls");
  // Setting names count from 1: with the key "Pad", slot 0 reads PadProfile1. Controllers past the
  // last slot keep an empty path.
  for (std::size_t slot = 0; slot < std::min(paths.size(), GAME_PROFILE_SLOTS); ++slot)
  {
    const std::string* setting = controls.Find(fmt::format("{}Profile{}", m_profile_key, slot + 1));
    if (!setting)
      continue;
    paths[slot] = FindFirstProfile(*setting, root);
    if (paths[slot].empty())
      ALERT_WARNING("No profiles found for game setting '{0}'", *setting);
  }
  return paths;
}

bool InputConfig::LoadConfig()
{
  const std::vector<std::string> profiles = FindGameProfiles();
  IniDocument file;
  // A file that loads but holds no sections counts as missing; otherwise the controllers would be
  // loaded from empty sections instead of getting their defaults.
  if (!file.Load(GetPath()) || file.GetSections().empty())
  {
    LoadDefaults();
    return false;
  }

  for (std::size_t i = 0; i < m_controllers.size(); ++i)
  {
    EmulatedController& controller = *m_controllers[i];
    if (profiles[i].empty())
      controller.LoadConfig(*file.GetOrCreateSection(controller.GetName()));
    else
      LoadProfile(controller, profiles[i]);
    // Binding comes after loading, because it has to work on the settings just read and not on
    // those they replace.
    controller.UpdateReferences(g_controller_interface);
  }
  return true;
}

void InputConfig::LoadDefaults()
{
  for (const auto& controller : m_controllers)
  {
    // The qualified call in the other branch bypasses virtual dispatch, so the base class's
    // version runs there even if the controller's class overrides it.
    if (controller == m_controllers.front())
      controller->LoadDefaults(g_controller_interface);
    else
      controller->EmulatedController::LoadDefaults(g_controller_interface);
    controller->UpdateReferences(g_controller_interface);
  }
}

IniDocument InputConfig::SaveConfig()
{
  IniDocument file;
  // Starting from the present file keeps the sections that belong to none of these controllers.
  file.Load(GetPath());
  for (const auto& controller : m_controllers)
    controller->SaveConfig(*file.GetOrCreateSection(controller->GetName()));
  GenerateDynamicInputTextures(file);
  return file;
}

void InputConfig::GenerateDynamicInputTextures(const IniDocument& document)
{
  m_dynamic_input_textures.Load();
  std::vector<std::string> names;
  for (const auto& controller : m_controllers)
    names.push_back(controller->GetName());
  m_dynamic_input_textures.GenerateTextures(document, names);
}

void InputConfig::AddController(std::unique_ptr<EmulatedController> controller)
{
  m_controllers.push_back(std::move(controller));
}

EmulatedController* InputConfig::GetController(int index) const
{
  return m_controllers.at(index).get();
}

// A key combination that is being held leaves the list that all controllers share.
void InputConfig::ClearControllers()
{
  const auto lock = EmulatedController::GetStateLock();
  m_controllers.clear();
}

void InputConfig::RegisterHotplugCallback()
{
  // The callback holds `this`, so the object must stay in place for as long as the hook is
  // registered.
  m_hotplug_hook = g_controller_interface.AddDevicesChangedHook([this] {
    for (const auto& controller : m_controllers)
      controller->UpdateReferences(g_controller_interface);
  });
}

bool InputConfig::IsDrivenByGamepad(int index) const
{
  // A negative index becomes a huge unsigned number, so this one comparison refuses it too.
  if (std::size_t(index) >= m_controllers.size())
    return false;

  // A profile may come from a system whose keyboard has another source.
  const auto [source, id, name] = m_controllers[index]->GetDefaultDevice();
  if (source.empty() || source == "Quartz" || source == "XInput2")
    return false;
  if (source == "Android")
    return id > 0;
  // Both source and name must match to rule a device out; another device from the same source
  // still counts as a gamepad.
  return source != ciface::KeyboardMouseDevice::SOURCE || name != ciface::KeyboardMouseDevice::NAME;
}

// All emulated controllers of one kind. It loads them from their file or from a game's profiles,
// and binds them anew whenever host devices come or go.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/HookableEvent.h"
#include "InputCommon/ControllerEmu/EmulatedController.h"
#include "InputCommon/DynamicInputTextures/DynamicInputTextureManager.h"

class InputConfig
{
public:
  InputConfig(std::string ini_name, std::string gui_name, std::string profile_folder,
              std::string profile_key);

  // Creates a controller for each port unless they exist, follows the host's devices, and loads.
  template <typename Controller>
  void Initialize(int ports)
  {
    if (ControllersNeedToBeCreated())
    {
      for (int port = 0; port < ports; ++port)
        AddController(std::make_unique<Controller>(port));
    }
    RegisterHotplugCallback();
    LoadConfig();
  }
  void Shutdown();

  // False when there was no file to read. The first controller then has its default bindings, and
  // the others have none.
  bool LoadConfig();
  // The file with the controllers' present settings in it, from which the running game's dynamic
  // input textures are painted anew. The file itself is not written: it belongs to the launcher.
  IniDocument SaveConfig();
  // Paints the running game's dynamic input textures anew from the controllers' present settings.
  void UpdateControllerTextures() { SaveConfig(); }
  // Reads the game's texture descriptions again and paints them with the document's bindings.
  void GenerateDynamicInputTextures(const IniDocument& document);

  const std::string& GetGUIName() const { return m_gui_name; }
  bool ControllersNeedToBeCreated() const { return m_controllers.empty(); }
  void AddController(std::unique_ptr<ControllerEmu::EmulatedController> controller);
  // Throws std::out_of_range for an index without a controller.
  ControllerEmu::EmulatedController* GetController(int index) const;
  void ClearControllers();

  void RegisterHotplugCallback();
  void UnregisterHotplugCallback() { m_hotplug_hook.reset(); }

  bool IsDrivenByGamepad(int index) const;

private:
  std::string GetPath() const;
  std::vector<std::string> FindGameProfiles() const;
  void LoadDefaults();

  std::string m_ini_name;
  std::string m_gui_name;
  std::string m_profile_folder;
  std::string m_profile_key;
  // Changes only in Initialize and Shutdown.
  std::vector<std::unique_ptr<ControllerEmu::EmulatedController>> m_controllers;
  Common::EventHook m_hotplug_hook;
  InputCommon::DynamicInputTextureManager m_dynamic_input_textures;
};

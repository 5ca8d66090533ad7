// An emulated controller is a named list of control groups, stored in one section of an INI file.

#pragma once

#include <mutex>

#include "InputCommon/ControllerEmu/ControlGroup.h"

class ControllerInterface;
class InputConfig;

namespace ControllerEmu
{
// A controller, or something that is plugged into one.
class ControlGroupContainer
{
public:
  virtual ~ControlGroupContainer() = default;

  virtual void LoadGroupsConfig(const IniDocument::Section& section, const std::string& prefix);
  virtual void SaveGroupsConfig(IniDocument::Section& section, const std::string& prefix) const;
  virtual std::string GetName() const = 0;
  virtual std::string GetDisplayName() const { return GetName(); }

  void UpdateReferences(const BindingEnvironment& environment);

  void SetInputOverrideFunction(InputOverrideFunction function);
  void ClearInputOverrideFunction() { SetInputOverrideFunction(nullptr); }

  const std::vector<std::unique_ptr<ControlGroup>>& GetGroups() const { return m_groups; }

protected:
  // Groups are loaded and saved in the order in which they were added.
  template <typename Group, typename... Arguments>
  Group& AddGroup(Arguments&&... arguments)
  {
    m_groups.push_back(std::make_unique<Group>(std::forward<Arguments>(arguments)...));
    return static_cast<Group&>(*m_groups.back());
  }

  InputOverrideFunction m_input_override;

private:
  std::vector<std::unique_ptr<ControlGroup>> m_groups;
};

class EmulatedController : public ControlGroupContainer
{
public:
  // One lock for all controllers, since their key combinations affect each other. It is held
  // whenever controls are read, loaded, saved or bound.
  [[nodiscard]] static std::unique_lock<std::recursive_mutex> GetStateLock();

  virtual InputConfig* GetConfig() const = 0;
  // Clears all bindings and chooses the default device. An override adds its bindings after that.
  virtual void LoadDefaults(const ControllerInterface& host);

  // The new expressions stay unbound until UpdateReferences.
  void LoadConfig(const IniDocument::Section& section);
  void SaveConfig(IniDocument::Section& section) const;
  void UpdateReferences(const ControllerInterface& host);

  void SetDefaultDevice(std::string_view text);
  ciface::Core::DeviceSelector GetDefaultDevice() const;
  // As of the last UpdateReferences.
  bool IsDefaultDeviceConnected() const { return m_default_device_connected; }

private:
  ciface::ExpressionParser::VariableTable m_variables;
  ciface::Core::DeviceSelector m_default_device;
  std::atomic<bool> m_default_device_connected = false;
};
}  // namespace ControllerEmu

/*
 * Loads, saves and binds whole controllers by passing each step on to their groups. One
 * process-wide recursive mutex guards this state, and public methods take it themselves, so they
 * can call each other while holding it. After a load, UpdateReferences must run to bind the new
 * expressions to the host's devices.
 */
#include "InputCommon/ControllerEmu/EmulatedController.h"

#include "InputCommon/ControllerInterface/ControllerInterface.h"

namespace ControllerEmu
{
namespace
{
constexpr std::string_view DEVICE_KEY = "Device";

// Never destroyed, since the configurations that use it last until the end of the process.
std::recursive_mutex& StateMutex()
{
  static auto* const mutex = new std::recursive_mutex;
  return *mutex;
}
}  // namespace

void ControlGroupContainer::LoadGroupsConfig(const IniDocument::Section& section,
                                             const std::string& prefix)
{
  for (const auto& group : m_groups)
    group->LoadConfig(section, prefix);
}

void ControlGroupContainer::SaveGroupsConfig(IniDocument::Section& section,
                                             const std::string& prefix) const
{
  for (const auto& group : m_groups)
    group->SaveConfig(section, prefix);
}

void ControlGroupContainer::UpdateReferences(const BindingEnvironment& environment)
{
  const auto lock = EmulatedController::GetStateLock();
  for (const auto& group : m_groups)
    group->UpdateReferences(environment);
}

void ControlGroupContainer::SetInputOverrideFunction(InputOverrideFunction function)
{
  const auto lock = EmulatedController::GetStateLock();
  // Replaced under the lock, so that code holding it never sees the function change midway.
  m_input_override = std::move(function);
}

std::unique_lock<std::recursive_mutex> EmulatedController::GetStateLock()
{
  return std::unique_lock(StateMutex());
}

void EmulatedController::LoadDefaults(const ControllerInterface& host)
{
  // The host is asked before the state lock is taken, so this call never runs with the lock newly
  // held here.
  const std::string device = host.DefaultDeviceText();
  const auto lock = GetStateLock();
  // An empty section has no device key, so this clears the bindings but keeps the previous device.
  // That device remains if the host names none.
  LoadConfig({});
  if (!device.empty())
    SetDefaultDevice(device);
}

void EmulatedController::LoadConfig(const IniDocument::Section& section)
{
  const auto lock = GetStateLock();
  if (const std::string* device = section.Find(DEVICE_KEY); device && !device->empty())
    SetDefaultDevice(*device);
  LoadGroupsConfig(section, "");
}

void EmulatedController::SaveConfig(IniDocument::Section& section) const
{
  const auto lock = GetStateLock();
  StoreUnlessDefault(section, DEVICE_KEY, m_default_device.ToText());
  SaveGroupsConfig(section, "");
}

void EmulatedController::UpdateReferences(const ControllerInterface& host)
{
  // Both mutexes are taken together, which std::scoped_lock does without deadlock even if another
  // thread takes them in the opposite order.
  const std::scoped_lock lock(StateMutex(), host.GetDevicesMutex());
  m_default_device_connected = host.IsDeviceConnected(m_default_device);

  const BindingEnvironment environment{m_variables, host, m_default_device};
  // The qualified name is needed because this class's own overload hides the base method.
  ControlGroupContainer::UpdateReferences(environment);
  // Comes after all groups are bound, since only then is it settled which variables are in use.
  environment.DropUnusedVariables();
}

void EmulatedController::SetDefaultDevice(std::string_view text)
{
  const auto lock = GetStateLock();
  m_default_device = ciface::Core::DeviceSelector::Parse(text);
}

ciface::Core::DeviceSelector EmulatedController::GetDefaultDevice() const
{
  const auto lock = GetStateLock();
  // The copy is made before the lock is released.
  return m_default_device;
}
}  // namespace ControllerEmu

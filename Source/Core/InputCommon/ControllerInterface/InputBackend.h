// A way to reach host devices. A back end creates the devices, and adds them to and removes them
// from the controller interface as they come and go.

#pragma once

#include <memory>
#include <vector>

class ControllerInterface;

namespace ciface
{
namespace Core
{
class Device;
}

class InputBackend
{
public:
  using DeviceRemovals = std::vector<std::weak_ptr<Core::Device>>;

  explicit InputBackend(ControllerInterface& owner) : m_interface(owner) {}
  InputBackend(const InputBackend&) = delete;
  InputBackend& operator=(const InputBackend&) = delete;
  virtual ~InputBackend() = default;

  // Adds the devices now, or arranges for that.
  virtual void PopulateDevices() = 0;
  // Comes before the devices' own updates. Devices must not be added or removed here, only named
  // for removal.
  virtual void UpdateInput(DeviceRemovals&) {}
  virtual void HandleWindowChange() {}

protected:
  ControllerInterface& m_interface;
};

// The back end that has the keyboard and the mouse: Win32 or X11.
std::unique_ptr<InputBackend> CreateHostInputBackend(ControllerInterface& owner);
}  // namespace ciface

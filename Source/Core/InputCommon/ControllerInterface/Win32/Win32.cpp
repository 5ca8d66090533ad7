// The back end for the devices that Windows itself offers, through DirectInput, XInput and
// Windows.Gaming.Input.

#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/ControllerInterface/DInput/DInput.h"
#include "InputCommon/ControllerInterface/WGInput/WGInput.h"
#include "InputCommon/ControllerInterface/Win32/HidWatcher.h"
#include "InputCommon/ControllerInterface/XInput/XInput.h"

namespace ciface::Win32
{
namespace
{
class InputBackend final : public ciface::InputBackend
{
public:
  using ciface::InputBackend::InputBackend;
  ~InputBackend() override { m_population_requested = false; }

  void PopulateDevices() override
  {
    m_interface.PopulateUnderLock([this] {
      m_population_requested = true;
      PopulateHidDevices();
      m_game_controllers.PopulateDevices();
    });
  }

  void HandleWindowChange() override
  {
    m_interface.PopulateUnderLock([this] { m_direct_input.ChangeWindow(); });
  }

private:
  void PopulateHidDevices()
  {
    m_direct_input.PopulateDevices();
    XInput::PopulateDevices(m_interface, m_xinput);
  }

  std::atomic<bool> m_population_requested = false;
  DInput::DirectInput m_direct_input{m_interface};
  std::shared_ptr<const XInput::Library> m_xinput = XInput::Init();
  // Has arrivals and removals of its own, so the HID notifications leave it alone.
  WGInput::GameControllers m_game_controllers{m_interface};
  // The last member, so that its callbacks have ended before the others are released.
  HidWatcher m_watcher{[this] {
    if (m_population_requested)
      m_interface.PopulateUnderLock([this] { PopulateHidDevices(); });
  }};
};
}  // namespace
}  // namespace ciface::Win32

std::unique_ptr<ciface::InputBackend> ciface::CreateHostInputBackend(ControllerInterface& owner)
{
  return std::make_unique<Win32::InputBackend>(owner);
}

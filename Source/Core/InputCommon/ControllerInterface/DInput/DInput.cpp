/*
 * Creates the DirectInput object at the first refresh and reuses it for later refreshes and window
 * changes; if creation fails, the next refresh tries again.
 */
#include "InputCommon/ControllerInterface/DInput/DInput.h"

#include "Common/Host/ErrorTextWindows.h"
#include "Common/Logging/Log.h"
#include "InputCommon/ControllerInterface/KeyboardMouse.h"

namespace ciface::DInput
{
void DirectInput::PopulateDevices()
{
  if (!m_direct_input)
  {
    const HRESULT result =
        DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                           reinterpret_cast<void**>(m_direct_input.GetAddressOf()), nullptr);
    if (FAILED(result))
    {
      LOG_ERROR(CI, "DirectInput8Create failed: {}", HResultText{s32(result)});
      return;
    }
  }

  m_interface.RemoveDevice([](const Core::Device& device) {
    return device.GetSource() == KeyboardMouseDevice::SOURCE && !device.IsValid();
  });
  InitKeyboardMouse(m_interface, *m_direct_input.Get());
  InitJoystick(m_interface, *m_direct_input.Get());
}

void DirectInput::ChangeWindow()
{
  if (!m_direct_input)
    return;

  // Joysticks report the same source as the keyboard and mouse, so this finds them too. One that
  // is still held after the forced announcement counts as open, and InitJoystick skips it.
  m_interface.RemoveDevice(
      [](const Core::Device& device) {
        return device.GetSource() == KeyboardMouseDevice::SOURCE && !device.IsVirtual();
      },
      true);
  InitJoystick(m_interface, *m_direct_input.Get());
}
}  // namespace ciface::DInput

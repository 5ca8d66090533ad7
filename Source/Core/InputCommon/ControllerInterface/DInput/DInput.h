// DirectInput 8, which serves the keyboard, the mouse and the joysticks that XInput does not.

#pragma once

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>
#include <wrl/client.h>

class ControllerInterface;

namespace ciface::DInput
{
using DeviceHandle = Microsoft::WRL::ComPtr<IDirectInputDevice8W>;

constexpr DWORD SHARED_ACCESS = DISCL_BACKGROUND | DISCL_NONEXCLUSIVE;

constexpr bool NeedsAcquiring(HRESULT result)
{
  return result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED;
}

// Of a property of the whole device, unless an object is named.
template <typename Property>
constexpr DIPROPHEADER PropertyHeader(DWORD object = 0, DWORD how = DIPH_DEVICE)
{
  return {sizeof(Property), sizeof(DIPROPHEADER), object, how};
}

// Its operations run under the population lock.
class DirectInput
{
public:
  explicit DirectInput(ControllerInterface& owner) : m_interface(owner) {}

  // Devices that are still there stay as they are.
  void PopulateDevices();
  // Exclusive access belongs to a window, so the joysticks are opened again.
  void ChangeWindow();

private:
  ControllerInterface& m_interface;
  Microsoft::WRL::ComPtr<IDirectInput8W> m_direct_input;
};

void InitKeyboardMouse(ControllerInterface& owner, IDirectInput8W& direct_input);
void InitJoystick(ControllerInterface& owner, IDirectInput8W& direct_input);
}  // namespace ciface::DInput

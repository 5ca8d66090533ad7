// One SDL joystick as a host device. What SDL's mapping knows is offered under the names of a
// gamepad, such as "Button S", and the rest under its numbers.

#pragma once

#include <bitset>
#include <memory>

#include <SDL3/SDL.h>

#include "InputCommon/ControllerInterface/Device.h"
#include "InputCommon/ControllerInterface/SDL/SDLOutputs.h"

namespace ciface::SDL
{
template <auto RELEASE>
struct Releaser
{
  void operator()(auto* handle) const { RELEASE(handle); }
};

template <typename T, auto RELEASE>
using Owned = std::unique_ptr<T, Releaser<RELEASE>>;

using GamepadHandle = Owned<SDL_Gamepad, SDL_CloseGamepad>;
using JoystickHandle = Owned<SDL_Joystick, SDL_CloseJoystick>;

class SDLGamepad final : public Core::Device
{
public:
  // There is no gamepad when SDL has no mapping for the joystick.
  SDLGamepad(GamepadHandle gamepad, JoystickHandle joystick);
  ~SDLGamepad() override;

  std::string GetName() const override { return m_name; }
  std::string GetSource() const override { return "SDL"; }
  Core::RefreshStatus UpdateInput() override;

  SDL_JoystickID GetJoystickId() const { return m_joystick_id; }

private:
  // The joystick's controls that are already offered under a gamepad's name.
  struct MappedControls
  {
    std::bitset<256> buttons;
    std::bitset<256> axes;
    std::bitset<256> hats;
  };

  MappedControls AddMappedInputs();
  void AddGamepadAxis(SDL_GamepadAxis axis);
  void AddRumbleOutputs();
  void AddTouchpadInputs();
  void AddMotionInputs();
  void AddRawInputs(const MappedControls& mapped);
  void AddHapticOutputs();
  bool UpdateBattery();

  std::string m_name;
  SDL_JoystickID m_joystick_id;
  JoystickHandle m_joystick;
  GamepadHandle m_gamepad;
  Owned<SDL_Haptic, SDL_CloseHaptic> m_haptic;
  std::unique_ptr<Rumble> m_rumble;

  // In percent.
  double m_battery_level = 0;
  // Of the first finger, from -1 to 1.
  float m_touch_x = 0;
  float m_touch_y = 0;
  float m_touch_pressure = 0;
};
}  // namespace ciface::SDL

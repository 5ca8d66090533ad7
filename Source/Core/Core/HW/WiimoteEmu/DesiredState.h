// One update's input of a Wii Remote, as the remote builds it from the user's controls, a movie or
// netplay, and then applies it.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

namespace WiimoteEmu
{
// Core buttons, as bytes 0 and 1 of most input reports carry them (little-endian).
enum ButtonMask : u16
{
  BUTTON_LEFT = 0x0001,
  BUTTON_RIGHT = 0x0002,
  BUTTON_DOWN = 0x0004,
  BUTTON_UP = 0x0008,
  BUTTON_PLUS = 0x0010,
  BUTTON_TWO = 0x0100,
  BUTTON_ONE = 0x0200,
  BUTTON_B = 0x0400,
  BUTTON_A = 0x0800,
  BUTTON_MINUS = 0x1000,
  BUTTON_HOME = 0x8000,
  BUTTONS_ALL = 0x9F1F,
};

// x 0-1023 and y 0-767; a point that the camera does not see is all ones.
struct IRPoint
{
  u16 x = 0xFFFF;
  u16 y = 0xFFFF;
  u8 size = 0xFF;
};

// Three 14-bit angular velocities, 0x2000 at rest, and whether each axis uses the slow range.
struct MotionPlusData
{
  u16 x = 0x2000;
  u16 y = 0x2000;
  u16 z = 0x2000;
  u8 x_slow = 1;
  u8 y_slow = 1;
  u8 z_slow = 1;
};

struct DesiredExtensionState
{
  std::array<u8, 6> payload{};
  // The extension number whose state the payload holds; 0 is none.
  u8 tag = 0;
};

// The highest extension number.
constexpr u8 MAX_EXTENSION_NUMBER = 9;

struct DesiredState
{
  static constexpr std::array<u16, 3> DEFAULT_ACCELERATION = {512, 512, 616};

  u16 buttons = 0;
  std::array<u16, 3> acceleration = DEFAULT_ACCELERATION;
  std::array<IRPoint, 4> camera_points{};
  MotionPlusData motion_plus{};
  bool has_motion_plus = false;
  DesiredExtensionState extension{};
};

// What netplay and movies carry of one update: a length byte and at most 30 data bytes, the state
// packed bit by bit (11 button bits, three 10-bit accelerations, four camera points of 24 bits
// and a presence bit, MotionPlus in 45 bits and a presence bit, the extension number in 4 bits
// and its 6 payload bytes).
using SerializedDesiredState = std::array<u8, 31>;

SerializedDesiredState PackDesiredState(const DesiredState& state);
// False for a wrong length or an extension number above 9; the state is then unchanged.
bool UnpackDesiredState(const SerializedDesiredState& packed, DesiredState* state);
}  // namespace WiimoteEmu

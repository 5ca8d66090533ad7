// The state of a GameCube controller, as it flows from the host's input to the serial interface.

#pragma once

#include "Common/CommonTypes.h"

enum PadButton : u16
{
  PAD_BUTTON_LEFT = 0x0001,
  PAD_BUTTON_RIGHT = 0x0002,
  PAD_BUTTON_DOWN = 0x0004,
  PAD_BUTTON_UP = 0x0008,
  PAD_BUTTON_Z = 0x0010,
  PAD_BUTTON_R = 0x0020,
  PAD_BUTTON_L = 0x0040,
  // Never set in a status; the controller adds it to what it reports.
  PAD_USE_ORIGIN = 0x0080,
  PAD_BUTTON_A = 0x0100,
  PAD_BUTTON_B = 0x0200,
  PAD_BUTTON_X = 0x0400,
  PAD_BUTTON_Y = 0x0800,
  PAD_BUTTON_START = 0x1000,
  // The controller is to take this status's analog values as its new origin.
  PAD_GET_ORIGIN = 0x2000,
};

enum ArcadeSwitch : u8
{
  SWITCH_TEST = 0x01,
  SWITCH_SERVICE = 0x02,
  SWITCH_COIN = 0x04,
};

struct GCPadStatus
{
  static constexpr u8 STICK_CENTER = 0x80;

  bool operator==(const GCPadStatus&) const = default;

  u16 buttons = 0;
  u8 stickX = STICK_CENTER;
  u8 stickY = STICK_CENTER;
  u8 substickX = STICK_CENTER;
  u8 substickY = STICK_CENTER;
  u8 triggerLeft = 0;
  u8 triggerRight = 0;
  u8 analogA = 0;
  u8 analogB = 0;
  u8 switches = 0;
  bool isConnected = true;
};
static_assert(sizeof(GCPadStatus) == 12);

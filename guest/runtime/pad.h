// The controllers, through the serial interface.

#pragma once

#include "runtime/hardware.h"

enum
{
  PAD_LEFT = 0x0001,
  PAD_RIGHT = 0x0002,
  PAD_DOWN = 0x0004,
  PAD_UP = 0x0008,
  PAD_Z = 0x0010,
  PAD_R = 0x0020,
  PAD_L = 0x0040,
  PAD_A = 0x0100,
  PAD_B = 0x0200,
  PAD_X = 0x0400,
  PAD_Y = 0x0800,
  PAD_START = 0x1000,
};

// A port without a controller reads as all zero.
typedef struct
{
  bool connected;
  u16 buttons;
  s8 stick_x, stick_y;
  s8 substick_x, substick_y;
  u8 left_trigger, right_trigger;
} Pad;

// From then on the video interface has every port polled once a field.
void pad_init(void);
// What the latest poll found.
Pad pad_read(int port);
// The same as it came over the wire.
u64 pad_read_raw(int port);
void pad_rumble(int port, bool on);

/*
 * Has the serial interface poll the controllers by itself, and unpacks the latest input words on
 * request. pad_init comes first, since reading does not start a poll but takes what the registers
 * hold.
 */
#include "runtime/pad.h"

#define SI_OUTPUT(port) REG32(0xCC006400 + (port)*12)
#define SI_INPUT_HIGH(port) REG32(0xCC006404 + (port)*12)
#define SI_INPUT_LOW(port) REG32(0xCC006408 + (port)*12)
#define SI_POLL REG32(0xCC006430)
#define SI_STATUS REG32(0xCC006438)

#define PORTS 4
#define SEND_OUTPUT 0x80000000
#define INPUT_ERROR (1ull << 63)
#define BUTTON_BITS 0x1F7F
#define STICK_CENTER 128

// Mode 3 reports the sticks and the triggers in full.
#define READ_IN_MODE_3 0x00400300
#define POLL_ALL_PORTS 0xF0
#define LINES_BETWEEN_POLLS 492

void pad_init(void)
{
  for (int port = 0; port < PORTS; ++port)
    SI_OUTPUT(port) = READ_IN_MODE_3;
  // Hands over the output words, so they have to be written before it.
  SI_STATUS = SEND_OUTPUT;
  SI_POLL = LINES_BETWEEN_POLLS << 16 | POLL_ALL_PORTS;
}

u64 pad_read_raw(int port)
{
  const u32 high = SI_INPUT_HIGH(port);
  return (u64)high << 32 | SI_INPUT_LOW(port);
}

Pad pad_read(int port)
{
  const u64 input = pad_read_raw(port);
  // Before the first poll there is nothing, not even an error.
  if (input == 0 || input & INPUT_ERROR)
    return (Pad){0};

  // Sticks arrive as unsigned bytes: 128 becomes 0, 0 becomes -128 and 255 becomes 127. The casts
  // and the narrow fields cut off the higher bytes.
  return (Pad){
      .connected = true,
      .buttons = input >> 48 & BUTTON_BITS,
      .stick_x = (u8)(input >> 40) - STICK_CENTER,
      .stick_y = (u8)(input >> 32) - STICK_CENTER,
      .substick_x = (u8)(input >> 24) - STICK_CENTER,
      .substick_y = (u8)(input >> 16) - STICK_CENTER,
      .left_trigger = input >> 8,
      .right_trigger = input,
  };
}

void pad_rumble(int port, bool on)
{
  // The whole command is repeated, because the lowest bit shares its word with the polling mode.
  SI_OUTPUT(port) = READ_IN_MODE_3 | on;
  SI_STATUS = SEND_OUTPUT;
}

/*
 * Drives the host's keyboard through its three steps: SetHostKey presses a key by its X name, Poll
 * takes the state in, and IsKeyDown answers by virtual-key code. Both tests work on the keyboard
 * that GetHostKeyboard hands out, so they release their keys and poll again before they end.
 */
#include "Core/IOS/USB/USB_KBD/HostKeyboard.h"

#include <gtest/gtest.h>

#include "InputCommon/HostKeys.h"

namespace
{
using IOS::HLE::GetHostKeyboard;
using IOS::HLE::HostKeyboard;

struct Key
{
  const char* x_name;
  u8 virtual_key;
};

// Those of the keys that are down, by virtual-key code.
std::vector<u8> KeysDown(HostKeyboard& keyboard)
{
  std::vector<u8> down;
  // The counter is an int because a u8 wraps from 255 to 0 and would never reach 256.
  for (int key = 0; key < 256; ++key)
  {
    if (keyboard.IsKeyDown(u8(key)))
      down.push_back(u8(key));
  }
  return down;
}

TEST(WiiHostKeyboard, AKeyOfTheXServerIsDownUnderItsVirtualKeyCode)
{
  const Key keys[] = {
      {"a", 0x41},           {"z", 0x5A},       {"Escape", 0x1B}, {"Right", 0x27},
      {"F12", 0x7B},         {"Shift_L", 0xA0}, {"Delete", 0x2E}, {"Alt_L", 0xA4},
      {"bracketleft", 0xDB}, {"Super_L", 0x5B},
  };
  HostKeyboard& keyboard = GetHostKeyboard();
  for (const Key& key : keys)
  {
    SetHostKey({key.x_name, 0}, true);
    keyboard.Poll();
    // Comparing the whole set also catches a key that shows up under a second code besides its
    // own.
    EXPECT_EQ(KeysDown(keyboard), std::vector<u8>{key.virtual_key}) << key.x_name;
    SetHostKey({key.x_name, 0}, false);
    keyboard.Poll();
    EXPECT_EQ(KeysDown(keyboard), std::vector<u8>{}) << key.x_name;
  }
}

// A poll reads the keymap once; what changes afterwards waits for the next poll.
TEST(WiiHostKeyboard, KeysAreReadAtThePollAndNotAtEachQuestion)
{
  HostKeyboard& keyboard = GetHostKeyboard();
  keyboard.Poll();
  SetHostKey({"a", 0}, true);
  EXPECT_FALSE(keyboard.IsKeyDown(0x41));
  EXPECT_FALSE(keyboard.IsKeyDown(0xA0));
  keyboard.Poll();
  EXPECT_TRUE(keyboard.IsKeyDown(0x41));

  SetHostKey({"a", 0}, false);
  EXPECT_TRUE(keyboard.IsKeyDown(0x41));
  keyboard.Poll();
  EXPECT_FALSE(keyboard.IsKeyDown(0x41));
}
}  // namespace

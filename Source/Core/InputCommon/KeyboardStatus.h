// The state of the GameCube keyboard, as it flows from the host's input to the serial interface.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

struct KeyboardStatus
{
  static constexpr std::size_t KEYS_PER_WORD = 16;
  static constexpr std::size_t KEY_COUNT = 85;

  bool operator==(const KeyboardStatus&) const = default;

  // Keys are numbered through the words, from bit 0 of the first.
  bool IsDown(std::size_t key) const
  {
    return (words[key / KEYS_PER_WORD] >> key % KEYS_PER_WORD & 1) != 0;
  }

  std::array<u16, 6> words{};
};

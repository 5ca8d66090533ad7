// Translates the X server's key codes, which are the kernel's plus 8, to those of KeyNames.h.

#pragma once

#include <algorithm>
#include <array>

#include <linux/input-event-codes.h>

#include "InputCommon/ControllerInterface/KeyNames.h"

namespace ciface::X11
{
// 0 for a key without a name.
inline constexpr std::array<u8, 256> KEY_CODES = [] {
  // Added to every kernel code below to get the index.
  constexpr int X_KEY_CODE_OFFSET = 8;

  // A key whose code cannot be taken over from the kernel and is looked up by name instead.
  struct LaterKey
  {
    // At most 247, so that the index stays below 256.
    int kernel_code;
    // Has to be spelled as in KEY_NAMES. The table is built at compile time, where reading past
    // the end of a failed search is an error, so an unknown name stops the build.
    std::string_view name;
  };
  // clang-format off
  constexpr LaterKey LATER_KEYS[] = {
      {KEY_UP, "UP"}, {KEY_DOWN, "DOWN"}, {KEY_LEFT, "LEFT"}, {KEY_RIGHT, "RIGHT"},
      {KEY_HOME, "HOME"}, {KEY_END, "END"}, {KEY_PAGEUP, "PRIOR"}, {KEY_PAGEDOWN, "NEXT"},
      {KEY_INSERT, "INSERT"}, {KEY_DELETE, "DELETE"}, {KEY_SYSRQ, "SYSRQ"}, {KEY_PAUSE, "PAUSE"},
      {KEY_RIGHTCTRL, "RCONTROL"}, {KEY_RIGHTALT, "RMENU"}, {KEY_LEFTMETA, "LWIN"},
      {KEY_RIGHTMETA, "RWIN"}, {KEY_COMPOSE, "APPS"},
      {KEY_KPENTER, "NUMPADENTER"}, {KEY_KPSLASH, "DIVIDE"}, {KEY_KPEQUAL, "NUMPADEQUALS"},
      {KEY_KPJPCOMMA, "NUMPADCOMMA"}, {KEY_F13, "F13"}, {KEY_F14, "F14"}, {KEY_F15, "F15"},
      {KEY_RO, "ABNT_C1"}, {KEY_KPCOMMA, "ABNT_C2"}, {KEY_YEN, "YEN"}, {KEY_HENKAN, "CONVERT"},
      {KEY_MUHENKAN, "NOCONVERT"}, {KEY_KATAKANAHIRAGANA, "KANA"}, {KEY_ZENKAKUHANKAKU, "KANJI"},
      {KEY_MUTE, "MUTE"}, {KEY_VOLUMEDOWN, "VOLUMEDOWN"}, {KEY_VOLUMEUP, "VOLUMEUP"},
      {KEY_PLAYPAUSE, "PLAYPAUSE"}, {KEY_STOPCD, "MEDIASTOP"}, {KEY_NEXTSONG, "NEXTTRACK"},
      {KEY_PREVIOUSSONG, "PREVTRACK"}, {KEY_MEDIA, "MEDIASELECT"},
      {KEY_CALC, "CALCULATOR"}, {KEY_MAIL, "MAIL"}, {KEY_COMPUTER, "MYCOMPUTER"},
      {KEY_POWER, "POWER"}, {KEY_SLEEP, "SLEEP"}, {KEY_WAKEUP, "WAKE"},
      {KEY_BACK, "WEBBACK"}, {KEY_FORWARD, "WEBFORWARD"}, {KEY_HOMEPAGE, "WEBHOME"},
      {KEY_BOOKMARKS, "WEBFAVORITES"}, {KEY_REFRESH, "WEBREFRESH"}, {KEY_SEARCH, "WEBSEARCH"},
      {KEY_STOP, "WEBSTOP"},
  };
  // clang-format on

  std::array<u8, 256> codes{};
  // Up to F12, both numberings are the scan codes of the first PC keyboards.
  for (int code = KEY_ESC; code <= KEY_F12; ++code)
    codes[code + X_KEY_CODE_OFFSET] = u8(code);
  // Has to follow the loop above, because KEY_ZENKAKUHANKAKU, 85, lies within its range of 1 to 88
  // and must replace the value set there.
  for (const LaterKey& key : LATER_KEYS)
  {
    // KEY_UP is 103, so entry 111 gets the code that KEY_NAMES gives for "UP".
    codes[key.kernel_code + X_KEY_CODE_OFFSET] =
        std::ranges::find(KEY_NAMES, key.name, &KeyName::name)->code;
  }
  // Entries that neither loop has reached are still 0.
  return codes;
}();
}  // namespace ciface::X11

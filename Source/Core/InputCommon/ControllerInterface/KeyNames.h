// The keys of the host's keyboard. A key is a place on the keyboard, whatever the layout prints on
// it; its name and its code are DirectInput's on both hosts.

#pragma once

#include <string_view>

#include "Common/CommonTypes.h"

namespace ciface
{
// Gives the keys that the keyboard device offers their names and codes, in one constant table.
// KeyboardMouseDevice walks the table when it is constructed and makes one input per entry: the
// name becomes the input's name, and the code picks the byte of the key states that the input
// reads. A host's key reading therefore has to fill those states by the same codes.
struct KeyName
{
  // Views a string literal, so it stays valid for the whole run. The device also names LMENU,
  // RMENU and the left and right Shift and Control keys when it merges them into Alt, Shift and
  // Ctrl, so a new name here must be matched there.
  std::string_view name;
  // Whatever its value, a u8 is a valid index into the 256 key states. Some keys differ from a
  // partner only in the top bit: RETURN is 0x1C and NUMPADENTER is 0x1C + 0x80 = 0x9C.
  u8 code;
};

// clang-format off
inline constexpr KeyName KEY_NAMES[] = {
    {"A", 0x1E}, {"B", 0x30}, {"C", 0x2E}, {"D", 0x20}, {"E", 0x12}, {"F", 0x21}, {"G", 0x22},
    {"H", 0x23}, {"I", 0x17}, {"J", 0x24}, {"K", 0x25}, {"L", 0x26}, {"M", 0x32}, {"N", 0x31},
    {"O", 0x18}, {"P", 0x19}, {"Q", 0x10}, {"R", 0x13}, {"S", 0x1F}, {"T", 0x14}, {"U", 0x16},
    {"V", 0x2F}, {"W", 0x11}, {"X", 0x2D}, {"Y", 0x15}, {"Z", 0x2C}, {"0", 0x0B}, {"1", 0x02},
    {"2", 0x03}, {"3", 0x04}, {"4", 0x05}, {"5", 0x06}, {"6", 0x07}, {"7", 0x08}, {"8", 0x09},
    {"9", 0x0A}, {"UP", 0xC8}, {"DOWN", 0xD0}, {"LEFT", 0xCB}, {"RIGHT", 0xCD}, {"ABNT_C1", 0x73},
    {"ABNT_C2", 0x7E}, {"ADD", 0x4E}, {"APOSTROPHE", 0x28}, {"APPS", 0xDD}, {"AT", 0x91},
    {"AX", 0x96}, {"BACK", 0x0E}, {"BACKSLASH", 0x2B}, {"CALCULATOR", 0xA1}, {"CAPITAL", 0x3A},
    {"COLON", 0x92}, {"COMMA", 0x33}, {"CONVERT", 0x79}, {"DECIMAL", 0x53}, {"DELETE", 0xD3},
    {"DIVIDE", 0xB5}, {"EQUALS", 0x0D}, {"ESCAPE", 0x01}, {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D},
    {"F4", 0x3E}, {"F5", 0x3F}, {"F6", 0x40}, {"F7", 0x41}, {"F8", 0x42}, {"F9", 0x43},
    {"F10", 0x44}, {"F11", 0x57}, {"F12", 0x58}, {"F13", 0x64}, {"F14", 0x65}, {"F15", 0x66},
    {"GRAVE", 0x29}, {"HOME", 0xC7}, {"END", 0xCF}, {"INSERT", 0xD2}, {"KANA", 0x70},
    {"KANJI", 0x94}, {"MAIL", 0xEC}, {"MEDIASELECT", 0xED}, {"MEDIASTOP", 0xA4}, {"MINUS", 0x0C},
    {"MULTIPLY", 0x37}, {"MUTE", 0xA0}, {"MYCOMPUTER", 0xEB}, {"NEXTTRACK", 0x99},
    {"NOCONVERT", 0x7B}, {"NUMLOCK", 0x45}, {"NUMPAD0", 0x52}, {"NUMPAD1", 0x4F}, {"NUMPAD2", 0x50},
    {"NUMPAD3", 0x51}, {"NUMPAD4", 0x4B}, {"NUMPAD5", 0x4C}, {"NUMPAD6", 0x4D}, {"NUMPAD7", 0x47},
    {"NUMPAD8", 0x48}, {"NUMPAD9", 0x49}, {"NUMPADCOMMA", 0xB3}, {"NUMPADENTER", 0x9C},
    {"NUMPADEQUALS", 0x8D}, {"OEM_102", 0x56}, {"PAUSE", 0xC5}, {"PERIOD", 0x34},
    {"PLAYPAUSE", 0xA2}, {"POWER", 0xDE}, {"PREVTRACK", 0x90}, {"PRIOR", 0xC9}, {"NEXT", 0xD1},
    {"RETURN", 0x1C}, {"LBRACKET", 0x1A}, {"RBRACKET", 0x1B}, {"LCONTROL", 0x1D},
    {"RCONTROL", 0x9D}, {"LMENU", 0x38}, {"RMENU", 0xB8}, {"LSHIFT", 0x2A}, {"RSHIFT", 0x36},
    {"LWIN", 0xDB}, {"RWIN", 0xDC}, {"SCROLL", 0x46}, {"SEMICOLON", 0x27}, {"SLASH", 0x35},
    {"SLEEP", 0xDF}, {"SPACE", 0x39}, {"STOP", 0x95}, {"SUBTRACT", 0x4A}, {"SYSRQ", 0xB7},
    {"TAB", 0x0F}, {"UNDERLINE", 0x93}, {"UNLABELED", 0x97}, {"VOLUMEDOWN", 0xAE},
    {"VOLUMEUP", 0xB0}, {"WAKE", 0xE3}, {"WEBBACK", 0xEA}, {"WEBFAVORITES", 0xE6},
    {"WEBFORWARD", 0xE9}, {"WEBHOME", 0xB2}, {"WEBREFRESH", 0xE7}, {"WEBSEARCH", 0xE5},
    {"WEBSTOP", 0xE8}, {"YEN", 0x7D},
};
// clang-format on
}  // namespace ciface

/*
 * Turns host key bindings into the bit words of a GameCube keyboard status. One table fixes the
 * position of each key, and the constructor, the default bindings and the polling all derive a
 * group and a bit from that same index. The table's order is therefore the layout the guest sees.
 * The groups made by the constructor must exist, in word order, before anything else looks up a
 * key.
 */
#include "Core/HW/Controllers/GCKeyboard.h"

#include <fmt/core.h>

#include "Core/HW/Controllers/Controllers.h"
#include "InputCommon/ControlState.h"
#include "InputCommon/ControllerEmu/Groups/Buttons.h"

namespace
{
struct Key
{
  // An entry with a single string uses it both as the label and as the default host key, so
  // {"PGUP", "PRIOR"} needs two strings while {"HOME"} does not.
  std::string_view name;
  std::string_view default_expression = name;
};

// clang-format off
constexpr Key KEYS[] = {
    {"HOME"}, {"END"}, {"PGUP", "PRIOR"}, {"PGDN", "NEXT"}, {"SCR LK", "SCROLL"},
    {"A"}, {"B"}, {"C"}, {"D"}, {"E"}, {"F"}, {"G"}, {"H"}, {"I"}, {"J"}, {"K"},

    {"L"}, {"M"}, {"N"}, {"O"}, {"P"}, {"Q"}, {"R"}, {"S"}, {"T"}, {"U"}, {"V"}, {"W"}, {"X"},
    {"Y"}, {"Z"}, {"1", "`1`"},

    {"2", "`2`"}, {"3", "`3`"}, {"4", "`4`"}, {"5", "`5`"}, {"6", "`6`"}, {"7", "`7`"},
    {"8", "`8`"}, {"9", "`9`"}, {"0", "`0`"}, {"-", "MINUS"}, {"`", "GRAVE"}, {"PRT SC", "SYSRQ"},
    {"'", "APOSTROPHE"}, {"[", "LBRACKET"}, {"EQUALS"}, {"*", "MULTIPLY"},

    {"]", "RBRACKET"}, {",", "COMMA"}, {".", "PERIOD"}, {"/", "SLASH"}, {"\\", "BACKSLASH"},
    {"F1"}, {"F2"}, {"F3"}, {"F4"}, {"F5"}, {"F6"}, {"F7"}, {"F8"}, {"F9"}, {"F10"}, {"F11"},

    {"F12"}, {"ESC", "ESCAPE"}, {"INSERT"}, {"DELETE"}, {";", "SEMICOLON"}, {"BACKSPACE", "BACK"},
    {"TAB"}, {"CAPS LOCK", "CAPITAL"}, {"L SHIFT", "LSHIFT"}, {"R SHIFT", "RSHIFT"},
    {"L CTRL", "LCONTROL"}, {"R ALT", "RMENU"}, {"L WIN", "LWIN"}, {"SPACE"}, {"R WIN", "RWIN"},
    {"MENU", "APPS"},

    {"LEFT"}, {"DOWN"}, {"UP"}, {"RIGHT"}, {"ENTER", "RETURN"},
};
// clang-format on
static_assert(std::size(KEYS) == KeyboardStatus::KEY_COUNT);

constexpr std::size_t KEYS_PER_WORD = KeyboardStatus::KEYS_PER_WORD;
}  // namespace

GCKeyboard::GCKeyboard(int port) : m_port(port)
{
  for (std::size_t key = 0; key < std::size(KEYS); ++key)
  {
    // A group is opened at the first key of each word, before GetGroupOf looks it up for that key.
    if (key % KEYS_PER_WORD == 0)
      AddGroup<ControllerEmu::Buttons>("Keys");
    GetGroupOf(key).AddInputNamed(ControllerEmu::Translatability::DoNotTranslate, KEYS[key].name);
  }
}

ControllerEmu::ControlGroup& GCKeyboard::GetGroupOf(std::size_t key) const
{
  // Valid while the key groups are the controller's first groups. With 16 keys per word, key 18
  // ("N") is control 2 of group 1.
  return *GetGroups()[key / KEYS_PER_WORD];
}

std::string GCKeyboard::GetName() const
{
  return fmt::format("GCKeyboard{}", m_port + 1);
}

InputConfig* GCKeyboard::GetConfig() const
{
  return Keyboard::GetConfig();
}

void GCKeyboard::LoadDefaults(const ControllerInterface& host)
{
  // Runs before the table's expressions are set, so that those have the last word.
  EmulatedController::LoadDefaults(host);

  const auto lock = GetStateLock();
  for (std::size_t key = 0; key < std::size(KEYS); ++key)
  {
    GetGroupOf(key).SetControlExpression(key % KEYS_PER_WORD,
                                         std::string(KEYS[key].default_expression));
  }
}

KeyboardStatus GCKeyboard::GetInput() const
{
  const auto lock = GetStateLock();
  KeyboardStatus status;
  for (std::size_t key = 0; key < std::size(KEYS); ++key)
  {
    const std::size_t bit = key % KEYS_PER_WORD;
    // Bits are set here and not cleared, so the result relies on a new status starting with empty
    // words.
    if (ciface::RoundsToPressed(GetGroupOf(key).GetControls()[bit].GetState()))
      status.words[key / KEYS_PER_WORD] |= 1 << bit;
  }
  return status;
}

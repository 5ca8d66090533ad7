/*
 * Reads the host's keys from the X server. Keysyms are turned into keycodes once, when the
 * keyboard is first asked for; each Poll then fetches the whole keymap, and IsKeyDown looks up one
 * bit of that copy without asking the server.
 */
#include "Core/IOS/USB/USB_KBD/HostKeyboard.h"

#include <array>
#include <mutex>
#include <utility>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace IOS::HLE::detail
{
namespace
{
// The X keysym of each virtual-key code that the keyboard tables and modifiers use.
constexpr std::pair<u8, KeySym> KEYSYMS[] = {
    {0x08, XK_BackSpace},   {0x09, XK_Tab},         {0x0D, XK_Return},
    {0x13, XK_Pause},       {0x14, XK_Caps_Lock},   {0x1B, XK_Escape},
    {0x20, XK_space},       {0x21, XK_Prior},       {0x22, XK_Next},
    {0x23, XK_End},         {0x24, XK_Home},        {0x25, XK_Left},
    {0x26, XK_Up},          {0x27, XK_Right},       {0x28, XK_Down},
    {0x2C, XK_Print},       {0x2D, XK_Insert},      {0x2E, XK_Delete},
    {0x30, XK_0},           {0x31, XK_1},           {0x32, XK_2},
    {0x33, XK_3},           {0x34, XK_4},           {0x35, XK_5},
    {0x36, XK_6},           {0x37, XK_7},           {0x38, XK_8},
    {0x39, XK_9},           {0x41, XK_a},           {0x42, XK_b},
    {0x43, XK_c},           {0x44, XK_d},           {0x45, XK_e},
    {0x46, XK_f},           {0x47, XK_g},           {0x48, XK_h},
    {0x49, XK_i},           {0x4A, XK_j},           {0x4B, XK_k},
    {0x4C, XK_l},           {0x4D, XK_m},           {0x4E, XK_n},
    {0x4F, XK_o},           {0x50, XK_p},           {0x51, XK_q},
    {0x52, XK_r},           {0x53, XK_s},           {0x54, XK_t},
    {0x55, XK_u},           {0x56, XK_v},           {0x57, XK_w},
    {0x58, XK_x},           {0x59, XK_y},           {0x5A, XK_z},
    {0x5B, XK_Super_L},     {0x5C, XK_Super_R},     {0x60, XK_KP_0},
    {0x61, XK_KP_1},        {0x62, XK_KP_2},        {0x63, XK_KP_3},
    {0x64, XK_KP_4},        {0x65, XK_KP_5},        {0x66, XK_KP_6},
    {0x67, XK_KP_7},        {0x68, XK_KP_8},        {0x69, XK_KP_9},
    {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add},      {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},  {0x6F, XK_KP_Divide},   {0x70, XK_F1},
    {0x71, XK_F2},          {0x72, XK_F3},          {0x73, XK_F4},
    {0x74, XK_F5},          {0x75, XK_F6},          {0x76, XK_F7},
    {0x77, XK_F8},          {0x78, XK_F9},          {0x79, XK_F10},
    {0x7A, XK_F11},         {0x7B, XK_F12},         {0x7C, XK_F13},
    {0x90, XK_Num_Lock},    {0x91, XK_Scroll_Lock}, {0xA0, XK_Shift_L},
    {0xA1, XK_Shift_R},     {0xA2, XK_Control_L},   {0xA3, XK_Control_R},
    {0xA4, XK_Alt_L},       {0xA5, XK_Alt_R},       {0xBA, XK_semicolon},
    {0xBB, XK_equal},       {0xBC, XK_comma},       {0xBD, XK_minus},
    {0xBE, XK_period},      {0xBF, XK_slash},       {0xC0, XK_grave},
    {0xDB, XK_bracketleft}, {0xDC, XK_backslash},   {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},  {0xDF, XK_exclam},
};

// The X server's keymap, read whole in one round trip a poll.
class X11Keyboard final : public HostKeyboard
{
public:
  // If no display can be opened, the keycodes all stay 0 and every key reads as up.
  // XKeysymToKeycode also gives 0 for a keysym that no key of the host has.
  X11Keyboard()
  {
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
      return;
    for (const auto& [virtual_key, keysym] : KEYSYMS)
      m_keycodes[virtual_key] = XKeysymToKeycode(m_display, keysym);
  }
  ~X11Keyboard() override
  {
    if (m_display)
      XCloseDisplay(m_display);
  }

  void Poll() override
  {
    // The lock keeps a reader from seeing a keymap that is half replaced, and keeps two polls from
    // using the display connection at once.
    std::lock_guard lock(m_mutex);
    if (m_display)
      XQueryKeymap(m_display, m_keymap.data());
  }

  bool IsKeyDown(u8 virtual_key) override
  {
    std::lock_guard lock(m_mutex);
    const u8 keycode = m_keycodes[virtual_key];
    // Keycode 0 stands for a key without a mapping and is never down. The others pick a bit,
    // lowest first: keycode 38 is bit 6 of byte 4.
    return keycode != 0 && (m_keymap[keycode / 8] >> (keycode % 8)) & 1;
  }

private:
  std::mutex m_mutex;
  Display* m_display = nullptr;
  // Indexed by virtual key, with room for every u8 value, so IsKeyDown needs no range check.
  std::array<u8, 256> m_keycodes{};
  // One bit for each of 256 keycodes, the 32 bytes that XQueryKeymap fills. Before the first Poll
  // it is all zero, so no key is down.
  std::array<char, 32> m_keymap{};
};
}  // namespace

HostKeyboard& GetSystemKeyboard()
{
  // Built on the first call, which opens the display, and kept until the program ends.
  static X11Keyboard keyboard;
  return keyboard;
}
}  // namespace IOS::HLE::detail

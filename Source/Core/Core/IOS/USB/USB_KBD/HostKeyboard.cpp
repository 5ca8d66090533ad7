/*
 * Picks the keyboard to read: the one a ScopedHostKeyboard has put in a shared pointer, or the
 * system's when that is null.
 */
#include "Core/IOS/USB/USB_KBD/HostKeyboard.h"

#include <utility>

namespace IOS::HLE
{
HostKeyboard*& detail::CurrentKeyboard()
{
  static HostKeyboard* s_keyboard = nullptr;
  return s_keyboard;
}

HostKeyboard& GetHostKeyboard()
{
  HostKeyboard* keyboard = detail::CurrentKeyboard();
  return keyboard ? *keyboard : detail::GetSystemKeyboard();
}

// Scopes must end in reverse order, as each puts back the pointer it found; the keyboard must
// outlive its scope.
ScopedHostKeyboard::ScopedHostKeyboard(HostKeyboard& keyboard)
    : m_previous(std::exchange(detail::CurrentKeyboard(), &keyboard))
{
}

ScopedHostKeyboard::~ScopedHostKeyboard()
{
  detail::CurrentKeyboard() = m_previous;
}
}  // namespace IOS::HLE

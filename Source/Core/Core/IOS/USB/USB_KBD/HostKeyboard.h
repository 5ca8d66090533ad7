// Whether a key of the host's keyboard is down, by the Windows virtual-key numbering: on Windows
// the asynchronous key state, on Linux the X server's keymap, which a poll reads whole.

#pragma once

#include "Common/CommonTypes.h"

namespace IOS::HLE
{
class HostKeyboard
{
public:
  virtual ~HostKeyboard() = default;
  // Takes the state of every key at once, for the calls of IsKeyDown until the next poll. A
  // keyboard that answers each key as it stands now has nothing to take.
  virtual void Poll() {}
  virtual bool IsKeyDown(u8 virtual_key) = 0;
};

// The host's own, or what a test stood in for it.
HostKeyboard& GetHostKeyboard();

// For tests: another keyboard while it lives.
class ScopedHostKeyboard
{
public:
  explicit ScopedHostKeyboard(HostKeyboard& keyboard);
  ~ScopedHostKeyboard();
  ScopedHostKeyboard(const ScopedHostKeyboard&) = delete;
  ScopedHostKeyboard& operator=(const ScopedHostKeyboard&) = delete;

private:
  HostKeyboard* m_previous;
};

namespace detail
{
HostKeyboard& GetSystemKeyboard();
HostKeyboard*& CurrentKeyboard();
}  // namespace detail
}  // namespace IOS::HLE

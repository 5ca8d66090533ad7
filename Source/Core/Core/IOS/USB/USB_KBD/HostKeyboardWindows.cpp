/*
 * Answers each query with the key's state at that moment, so Poll is not overridden.
 */
#include "Core/IOS/USB/USB_KBD/HostKeyboard.h"

#include <windows.h>

namespace IOS::HLE::detail
{
namespace
{
class WindowsKeyboard final : public HostKeyboard
{
public:
  // The top bit means down now; the low bit can be left from an earlier press, so it is masked
  // off.
  bool IsKeyDown(u8 virtual_key) override { return (GetAsyncKeyState(virtual_key) & 0x8000) != 0; }
};
}  // namespace

HostKeyboard& GetSystemKeyboard()
{
  static WindowsKeyboard keyboard;
  return keyboard;
}
}  // namespace IOS::HLE::detail

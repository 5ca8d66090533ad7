// The keyboard and the mouse as one device. It has the same name and the same inputs on both hosts,
// so that one profile serves both; a host supplies only the readings.

#pragma once

#include <array>

#include "Common/Math/Vector.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/InputClock.h"

namespace ciface
{
class KeyboardMouseDevice : public Core::Device
{
public:
  static constexpr std::string_view SOURCE = "DInput";
  static constexpr std::string_view NAME = "Keyboard Mouse";
  static constexpr std::size_t MOUSE_AXES = 3;

  static bool IsListedIn(const Core::DeviceList& list);

  std::string GetName() const final { return std::string(NAME); }
  std::string GetSource() const final { return std::string(SOURCE); }
  Core::RefreshStatus UpdateInput() final;
  bool IsVirtual() const final { return true; }
  s32 GetSortPriority() const final;

protected:
  // By key code; not 0 while the key is down.
  using KeyStates = std::array<u8, 256>;
  // Right, down, and the wheel away from the player.
  using Motion = std::array<s32, MOUSE_AXES>;

  struct MouseReading
  {
    Motion motion{};
    std::array<u8, 8> buttons{};
  };

  KeyboardMouseDevice(ControllerInterface& owner, std::size_t mouse_axes);

  virtual void BeginPoll() {}
  // In the pixels of the window's client area.
  virtual Vec2<s32> GetWindowSize(void* window) = 0;
  virtual Vec2<s32> GetCursorPosition(void* window) = 0;
  virtual void SetCursorPosition(void* window, Vec2<s32> position) = 0;
  // The motion is that since the previous reading.
  virtual std::optional<MouseReading> ReadMouse() = 0;
  virtual void ReadKeys(KeyStates& keys) = 0;

private:
  void AddKeys();
  void AddMouseInputs(std::size_t axes);
  void UpdateCursor();
  void ForgetStaleMotion();
  void UpdateMouse(const MouseReading& reading);

  ControllerInterface& m_interface;
  InputClock::TimePoint m_last_update = InputClock::Now();
  KeyStates m_keys{};
  // Its motion is smoothed, so that it can stand in for a stick.
  MouseReading m_mouse;
  std::array<double, 2> m_cursor{};
  std::array<Motion, INPUT_CHANNEL_COUNT> m_presented_motion{};
  std::array<Motion, INPUT_CHANNEL_COUNT> m_accumulated_motion{};
};
}  // namespace ciface

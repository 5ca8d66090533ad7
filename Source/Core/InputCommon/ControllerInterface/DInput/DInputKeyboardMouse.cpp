// The keyboard and the mouse are read without a window and without exclusive access, so they go on
// working when the window changes.

#include <algorithm>

#include "Common/Logging/Log.h"
#include "InputCommon/ControllerInterface/DInput/DInput.h"
#include "InputCommon/ControllerInterface/KeyboardMouse.h"

namespace ciface::DInput
{
namespace
{
// Returns null as soon as one step fails, and the handle then releases the half-configured device.
// The data format has to be set before the first Acquire, which is left to the KeyboardMouse
// constructor.
DeviceHandle Open(IDirectInput8W& direct_input, const GUID& guid, const DIDATAFORMAT& format)
{
  DeviceHandle device;
  if (FAILED(direct_input.CreateDevice(guid, device.GetAddressOf(), nullptr)) ||
      FAILED(device->SetDataFormat(&format)) ||
      FAILED(device->SetCooperativeLevel(nullptr, SHARED_ACCESS)))
  {
    return nullptr;
  }
  return device;
}

std::size_t CountAxes(const DeviceHandle& mouse)
{
  // GetCapabilities needs dwSize to be filled in before the call.
  DIDEVCAPS capabilities{.dwSize = sizeof(DIDEVCAPS)};
  mouse->GetCapabilities(&capabilities);
  return capabilities.dwAxes;
}

bool Reacquire(const DeviceHandle& device, std::string_view kind)
{
  LOG_INFO(CI, "{} device failed to get state", kind);
  if (SUCCEEDED(device->Acquire()))
    return true;
  LOG_INFO(CI, "{} device failed to re-acquire, we'll retry later", kind);
  return false;
}

class KeyboardMouse final : public KeyboardMouseDevice
{
public:
  // The base class is initialized before m_mouse, so CountAxes still sees the handle that is moved
  // from afterwards. A failed Acquire is only logged, since the read methods acquire again when
  // they need to.
  KeyboardMouse(ControllerInterface& owner, DeviceHandle keyboard, DeviceHandle mouse)
      : KeyboardMouseDevice(owner, CountAxes(mouse)), m_keyboard(std::move(keyboard)),
        m_mouse(std::move(mouse))
  {
    if (FAILED(m_keyboard->Acquire()))
      LOG_WARNING(CI, "Keyboard device failed to acquire. We'll retry later");
    if (FAILED(m_mouse->Acquire()))
      LOG_WARNING(CI, "Mouse device failed to acquire. We'll retry later");
  }

  ~KeyboardMouse() override
  {
    m_keyboard->Unacquire();
    m_mouse->Unacquire();
  }

private:
  Vec2<s32> GetWindowSize(void* window) override
  {
    RECT area{};
    GetClientRect(HWND(window), &area);
    return {s32(area.right - area.left), s32(area.bottom - area.top)};
  }

  // The result is relative to the client area, so it is negative or beyond GetWindowSize while the
  // cursor is outside the window.
  Vec2<s32> GetCursorPosition(void* window) override
  {
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(HWND(window), &point);
    return {s32(point.x), s32(point.y)};
  }

  void SetCursorPosition(void* window, Vec2<s32> position) override
  {
    POINT point{position.x, position.y};
    ClientToScreen(HWND(window), &point);
    SetCursorPos(point.x, point.y);
  }

  // Even when the mouse is re-acquired here, this call returns nothing, because `result` keeps the
  // first failure. The next call reads again.
  std::optional<MouseReading> ReadMouse() override
  {
    DIMOUSESTATE2 state{};
    const HRESULT result = m_mouse->GetDeviceState(sizeof(state), &state);
    if (NeedsAcquiring(result))
      Reacquire(m_mouse, "Mouse");
    if (FAILED(result))
      return std::nullopt;
    // This data format has relative axes: lX and lY are the movement since the last read, not a
    // position, and lZ is the wheel.
    return MouseReading{{s32(state.lX), s32(state.lY), s32(state.lZ)},
                        std::to_array(state.rgbButtons)};
  }

  // Unlike ReadMouse, this reads again within the same call once the keyboard is back. The size of
  // `keys` has to match the 256 bytes of c_dfDIKeyboard, or GetDeviceState fails.
  void ReadKeys(KeyStates& keys) override
  {
    const auto read = [&] { return m_keyboard->GetDeviceState(DWORD(keys.size()), keys.data()); };
    if (NeedsAcquiring(read()) && Reacquire(m_keyboard, "Keyboard"))
      read();
  }

  DeviceHandle m_keyboard;
  DeviceHandle m_mouse;
};
}  // namespace

void InitKeyboardMouse(ControllerInterface& owner, IDirectInput8W& direct_input)
{
  if (KeyboardMouse::IsListedIn(owner))
    return;

  DeviceHandle keyboard = Open(direct_input, GUID_SysKeyboard, c_dfDIKeyboard);
  // A null `mouse` stands for a failure of either device, so no KeyboardMouse is built with a null
  // handle, which its constructor and destructor would call through.
  DeviceHandle mouse = keyboard ? Open(direct_input, GUID_SysMouse, c_dfDIMouse2) : nullptr;
  if (mouse)
    owner.AddDevice(std::make_shared<KeyboardMouse>(owner, std::move(keyboard), std::move(mouse)));
  else
    LOG_ERROR(CI, "KeyboardMouse device failed to be created");
}
}  // namespace ciface::DInput

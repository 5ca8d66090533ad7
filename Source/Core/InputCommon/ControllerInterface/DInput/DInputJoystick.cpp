// A game controller read through DirectInput's standard joystick record.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "Common/Host/ErrorTextWindows.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/StringUtil.h"
#include "InputCommon/ControllerInterface/DInput/ForceFeedback.h"
#include "InputCommon/ControllerInterface/DInput/XInputProducts.h"
#include "InputCommon/ControllerInterface/KeyboardMouse.h"

namespace ciface::DInput
{
namespace
{
using Core::MakeInput;

constexpr DWORD BUFFERED_EVENTS = 32;
constexpr DWORD BUTTONS_OFFSET = offsetof(DIJOYSTATE, rgbButtons);
// Three positions and three rotations; the fields after them count as sliders.
constexpr DWORD NAMED_AXES = 6;
constexpr DWORD HAT_CENTERED = 0xFFFF'FFFF;

// A joystick is destroyed on whichever thread lets go of it last.
std::mutex s_open_joysticks_mutex;
// Instances with a living Joystick, even one that the device list has already dropped, so that
// InitJoystick does not open them twice.
std::vector<GUID> s_open_joysticks;

bool IsOpen(const GUID& instance)
{
  const std::lock_guard lock(s_open_joysticks_mutex);
  return std::ranges::find(s_open_joysticks, instance) != s_open_joysticks.end();
}

// A hat reports hundredths of a degree, clockwise from north. A diagonal presses two directions.
bool HatPointsToward(DWORD hat, DWORD direction)
{
  // Comparing the low word alone accepts both 0xFFFF and 0xFFFFFFFF as centered.
  if (LOWORD(hat) == LOWORD(HAT_CENTERED))
    return false;
  // In eighths of a turn: at 4500, direction 0 gives (1 + 8 - 0) % 8 = 1 and direction 1 gives (1
  // + 8 - 2) % 8 = 7, so both are pressed, while direction 2 gives 5.
  const DWORD octants_past = (hat / 4500 + 8 - 2 * direction) % 8;
  return octants_past <= 1 || octants_past == 7;
}

// Field 4 becomes "Axis Yr" and field 6 "Slider 0", each followed by the sign of its half.
std::string AxisName(DWORD field, double range)
{
  if (field >= NAMED_AXES)
    return fmt::format("Slider {}{}", field - NAMED_AXES, Core::AxisSign(range));
  return fmt::format("Axis {}{}{}", "XYZ"[field % 3], field < 3 ? "" : "r", Core::AxisSign(range));
}

class Joystick final : public Core::Device
{
public:
  Joystick(DeviceHandle device, const GUID& instance)
      : m_device(std::move(device)), m_instance(instance)
  {
    {
      const std::lock_guard lock(s_open_joysticks_mutex);
      s_open_joysticks.push_back(m_instance);
    }
    // A zeroed hat would point north until the first read.
    std::ranges::fill(m_state.rgdwPOV, HAT_CENTERED);

    // DirectInput takes a buffer size only while the device is not acquired, so this precedes
    // Acquire. If the driver refuses, UpdateInput reads the whole state each time.
    const DIPROPDWORD buffer_size{PropertyHeader<DIPROPDWORD>(), BUFFERED_EVENTS};
    m_buffered = SUCCEEDED(m_device->SetProperty(DIPROP_BUFFERSIZE, &buffer_size.diph));
    m_device->Acquire();

    DIDEVCAPS capabilities{.dwSize = sizeof(DIDEVCAPS)};
    // Without capabilities the joystick gets no controls, and InitJoystick lets it go.
    if (FAILED(m_device->GetCapabilities(&capabilities)))
      return;
    AddButtonsAndHats(capabilities);
    // Tries every LONG-sized field before the buttons; AddAxis passes over those without a
    // readable range.
    for (DWORD field = 0; field < BUTTONS_OFFSET / sizeof(LONG); ++field)
      AddAxis(field);
    if (HasActuator())
      InitForceFeedback();
  }

  ~Joystick() override
  {
    // Released first, so that its teardown runs while the device is still acquired.
    m_force_feedback.reset();
    m_device->Unacquire();
    const std::lock_guard lock(s_open_joysticks_mutex);
    std::erase(s_open_joysticks, m_instance);
  }

  std::string GetName() const override
  {
    DIPROPSTRING name{PropertyHeader<DIPROPSTRING>()};
    if (const HRESULT result = m_device->GetProperty(DIPROP_PRODUCTNAME, &name.diph);
        FAILED(result))
    {
      LOG_ERROR(CI, "GetProperty(DIPROP_PRODUCTNAME) failed: {}", HResultText{s32(result)});
      return {};
    }
    return std::string(StripWhitespace(WStringToUTF8(name.wsz)));
  }

  std::string GetSource() const override { return std::string(KeyboardMouseDevice::SOURCE); }
  // Acquiring a device that is already acquired returns S_FALSE, which counts as success, so this
  // fails just when the device cannot be had.
  bool IsValid() const override { return SUCCEEDED(m_device->Acquire()); }
  s32 GetSortPriority() const override { return -3; }

  // A lost device is acquired again and keeps its last state until a later poll. Success is
  // returned even then, so polling never removes a joystick; a refresh does, through IsValid.
  Core::RefreshStatus UpdateInput() override
  {
    m_device->Poll();
    HRESULT result = m_buffered ? ReadEvents() : DI_OK;
    // An overflow means that events were lost, so the whole state is read to catch up.
    if (!m_buffered || result == DI_BUFFEROVERFLOW)
      result = m_device->GetDeviceState(sizeof(m_state), &m_state);
    if (NeedsAcquiring(result))
      m_device->Acquire();
    return Core::RefreshStatus::Success;
  }

private:
  std::byte* StateAt(DWORD offset) { return reinterpret_cast<std::byte*>(&m_state) + offset; }

  void AddButtonsAndHats(const DIDEVCAPS& capabilities)
  {
    // The record has room for 32 buttons and 4 hats, whatever the device claims to have.
    for (DWORD i = 0; i < std::min<DWORD>(capabilities.dwButtons, std::size(m_state.rgbButtons));
         ++i)
      AddInput(
          MakeInput(fmt::format("Button {}", i), [this, i] { return m_state.rgbButtons[i] != 0; }));

    for (DWORD i = 0; i < std::min<DWORD>(capabilities.dwPOVs, std::size(m_state.rgdwPOV)); ++i)
    {
      for (DWORD direction = 0; direction < Core::HAT_DIRECTIONS.size(); ++direction)
      {
        AddInput(MakeInput(fmt::format("Hat {} {}", i, Core::HAT_DIRECTIONS[direction]),
                           [=, this] { return HatPointsToward(m_state.rgdwPOV[i], direction); }));
      }
    }
  }

  // The driver may keep a range of its own, so the range is read back.
  void AddAxis(DWORD field)
  {
    const DWORD offset = field * sizeof(LONG);
    DIPROPRANGE range{PropertyHeader<DIPROPRANGE>(offset, DIPH_BYOFFSET), -32768, 32767};
    m_device->SetProperty(DIPROP_RANGE, &range.diph);
    if (FAILED(m_device->GetProperty(DIPROP_RANGE, &range.diph)))
      return;

    // Summed in 64 bits because two LONGs could overflow. For -32768 to 32767 the center is -1 / 2
    // = 0, and a position of -16384 reads 0.5 on the negative half and about -0.5 on the positive
    // one.
    const double center = double((s64(range.lMin) + range.lMax) / 2);
    const auto half = [&](double extent) {
      return MakeInput(AxisName(field, extent), [=, this] {
        LONG position;
        std::memcpy(&position, StateAt(offset), sizeof(position));
        return (position - center) / extent;
      });
    };
    AddAxisInputs(half(range.lMin - center), half(range.lMax - center));
  }

  bool HasActuator() const
  {
    // The flag is ORed in, so a later axis without an actuator does not clear it.
    const auto visit = [](const DIDEVICEOBJECTINSTANCEW* axis, void* found) -> BOOL {
      *static_cast<bool*>(found) |= (axis->dwFlags & DIDOI_FFACTUATOR) != 0;
      return DIENUM_CONTINUE;
    };
    bool found = false;
    return SUCCEEDED(m_device->EnumObjects(visit, &found, DIDFT_AXIS)) && found;
  }

  void InitForceFeedback()
  {
    m_force_feedback = std::make_unique<ForceFeedback>(*m_device.Get());
    for (std::unique_ptr<Output>& output : m_force_feedback->MakeOutputs())
      AddOutput(std::move(output));
  }

  HRESULT ReadEvents()
  {
    DIDEVICEOBJECTDATA events[BUFFERED_EVENTS];
    DWORD count = BUFFERED_EVENTS;
    // Takes at most 32 events out of the buffer. They are applied in order, so a button pressed
    // and released between two polls ends up released.
    const HRESULT result = m_device->GetDeviceData(sizeof(events[0]), events, &count, 0);
    for (const DIDEVICEOBJECTDATA& event : std::span(events, SUCCEEDED(result) ? count : 0))
    {
      // A button fills one byte of the record, so copying four would overwrite its neighbours; the
      // low byte holds the pressed bit.
      const std::size_t size = event.dwOfs >= BUTTONS_OFFSET ? sizeof(BYTE) : sizeof(DWORD);
      if (event.dwOfs < sizeof(m_state))
        std::memcpy(StateAt(event.dwOfs), &event.dwData, size);
    }
    return result;
  }

  DeviceHandle m_device;
  GUID m_instance;
  DIJOYSTATE m_state{};
  bool m_buffered;
  std::unique_ptr<ForceFeedback> m_force_feedback;
};

std::vector<DIDEVICEINSTANCEW> ListAttached(IDirectInput8W& direct_input)
{
  using List = std::vector<DIDEVICEINSTANCEW>;
  // The record is copied because the pointer is good only during the callback.
  const auto visit = [](const DIDEVICEINSTANCEW* instance, void* list) -> BOOL {
    static_cast<List*>(list)->push_back(*instance);
    return DIENUM_CONTINUE;
  };
  List instances;
  direct_input.EnumDevices(DI8DEVCLASS_GAMECTRL, visit, &instances, DIEDFL_ATTACHEDONLY);
  return instances;
}

// Force feedback needs exclusive access, which DirectInput ties to a top-level window, hence the
// root ancestor. If that is refused, shared access without a window still lets the inputs be read;
// null means that neither worked.
DeviceHandle Open(IDirectInput8W& direct_input, const GUID& instance, HWND window)
{
  DeviceHandle device;
  if (FAILED(direct_input.CreateDevice(instance, device.GetAddressOf(), nullptr)) ||
      FAILED(device->SetDataFormat(&c_dfDIJoystick)))
  {
    return nullptr;
  }

  const HRESULT result =
      device->SetCooperativeLevel(GetAncestor(window, GA_ROOT), DISCL_BACKGROUND | DISCL_EXCLUSIVE);
  if (SUCCEEDED(result))
    return device;
  LOG_WARNING(
      CI, "DInput: Failed to acquire device exclusively. Force feedback will be unavailable.  {}",
      HResultText{s32(result)});
  return SUCCEEDED(device->SetCooperativeLevel(nullptr, SHARED_ACCESS)) ? device : nullptr;
}
}  // namespace

void InitJoystick(ControllerInterface& owner, IDirectInput8W& direct_input)
{
  const HWND window = HWND(owner.GetWindowInfo().render_window);
  const std::unordered_set<u32> xinput_products = GetXInputProductIds();
  for (const DIDEVICEINSTANCEW& instance : ListAttached(direct_input))
  {
    // The first field of the product GUID holds the vendor and product ids, which is what the
    // XInput set is matched against.
    if (xinput_products.contains(instance.guidProduct.Data1) || IsOpen(instance.guidInstance))
      continue;
    DeviceHandle device = Open(direct_input, instance.guidInstance, window);
    if (!device)
      continue;
    // The constructor lists the instance as open. If the joystick is not added, it is destroyed at
    // the end of this pass and unlisted, so a later refresh can try it again.
    auto joystick = std::make_shared<Joystick>(std::move(device), instance.guidInstance);
    if (joystick->HasControls())
      owner.AddDevice(std::move(joystick));
  }
}
}  // namespace ciface::DInput

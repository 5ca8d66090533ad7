/*
 * Presents each occupied XInput slot as an input device. Init resolves the library's functions
 * into a shared table, and PopulateDevices registers a Device for each slot whose capability query
 * succeeds. UpdateInput overwrites one state block in place, and the input lambdas read it through
 * references, so nothing is handed on after a poll. The outputs go the other way: each motor
 * changes its half of one vibration block under a mutex and sends the whole block.
 */
#include "InputCommon/ControllerInterface/XInput/XInput.h"

#include <mutex>
#include <utility>

#include <fmt/core.h>

#include "Common/Math/MathUtil.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"

namespace ciface::XInput
{
namespace
{
using Core::MakeInput;

constexpr std::string_view SOURCE = "XInput";
// This nameless twin of XInputGetState also reports the guide button.
constexpr int GET_STATE_WITH_GUIDE_ORDINAL = 100;
constexpr WORD GUIDE_BUTTON = 0x0400;

constexpr std::pair<const char*, WORD> BUTTONS[] = {
    {"Button A", XINPUT_GAMEPAD_A},
    {"Button B", XINPUT_GAMEPAD_B},
    {"Button X", XINPUT_GAMEPAD_X},
    {"Button Y", XINPUT_GAMEPAD_Y},
    {"Pad N", XINPUT_GAMEPAD_DPAD_UP},
    {"Pad S", XINPUT_GAMEPAD_DPAD_DOWN},
    {"Pad W", XINPUT_GAMEPAD_DPAD_LEFT},
    {"Pad E", XINPUT_GAMEPAD_DPAD_RIGHT},
    {"Start", XINPUT_GAMEPAD_START},
    {"Back", XINPUT_GAMEPAD_BACK},
    {"Shoulder L", XINPUT_GAMEPAD_LEFT_SHOULDER},
    {"Shoulder R", XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {"Guide", GUIDE_BUTTON},
    {"Thumb L", XINPUT_GAMEPAD_LEFT_THUMB},
    {"Thumb R", XINPUT_GAMEPAD_RIGHT_THUMB},
};

// By subtype.
constexpr std::string_view DEVICE_NAMES[] = {"Device",       "Gamepad",      "Wheel",
                                             "Arcade Stick", "Flight Stick", "Dance Pad",
                                             "Guitar",       "Device",       "Drum Kit"};

// Other battery types scale the coarse level against the full one: medium is 2 of 3, so it gives
// about 66.7. The cast comes before the division, which would otherwise drop the fraction.
double BatteryPercent(const XINPUT_BATTERY_INFORMATION& battery)
{
  switch (battery.BatteryType)
  {
  case BATTERY_TYPE_WIRED:
    return 100;
  case BATTERY_TYPE_DISCONNECTED:
  case BATTERY_TYPE_UNKNOWN:
    return 0;
  default:
    return double(battery.BatteryLevel) / BATTERY_LEVEL_FULL * 100;
  }
}

class Device final : public Core::Device
{
public:
  Device(std::shared_ptr<const Library> library, u8 subtype, DWORD slot)
      : m_library(std::move(library)), m_subtype(subtype), m_slot(slot)
  {
    // The lambdas below refer to the member itself and to the static table, not to locals, so they
    // outlast the constructor and see whatever UpdateInput wrote last.
    const XINPUT_GAMEPAD& pad = m_state.Gamepad;
    for (const auto& button : BUTTONS)
    {
      // Without the ordinal reader the guide bit is not reported, so the input is not offered at
      // all.
      if (button.second != GUIDE_BUTTON || m_library->has_guide_button)
        AddInput(MakeInput(button.first, [&] { return (pad.wButtons & button.second) != 0; }));
    }
    // A trigger is one byte, so 51 reads as 0.2 and 255 as exactly 1.
    AddInput(MakeInput("Trigger L", [&] { return pad.bLeftTrigger / 255.0; }));
    AddInput(MakeInput("Trigger R", [&] { return pad.bRightTrigger / 255.0; }));
    AddStickAxis("Left X", pad.sThumbLX);
    AddStickAxis("Left Y", pad.sThumbLY);
    AddStickAxis("Right X", pad.sThumbRX);
    AddStickAxis("Right Y", pad.sThumbRY);
    // Kept out of detection because the level can stand above zero without anything being pressed,
    // such as 100 on a wired pad.
    AddInput(MakeInput(
        "Battery", [this] { return m_battery_level; }, Core::Detectable::No));

    AddMotor("Motor L", m_vibration.wLeftMotorSpeed);
    AddMotor("Motor R", m_vibration.wRightMotorSpeed);
  }

  std::string GetName() const override
  {
    // Subtypes past the end of the table, such as 19 for an arcade pad, take the generic name at
    // index 0.
    return std::string(DEVICE_NAMES[m_subtype < std::size(DEVICE_NAMES) ? m_subtype : 0]);
  }
  // PopulateDevices finds the devices to remove by this text.
  std::string GetSource() const override { return std::string(SOURCE); }
  std::optional<s32> GetPreferredId() const override { return s32(m_slot); }
  s32 GetSortPriority() const override { return -2; }

  Core::RefreshStatus UpdateInput() override
  {
    m_library->get_state(m_slot, &m_state);
    // Zeroed first, as the result is not checked: type 0 means disconnected, so a query that
    // writes nothing yields 0 percent.
    XINPUT_BATTERY_INFORMATION battery{};
    m_library->get_battery_information(m_slot, BATTERY_DEVTYPE_GAMEPAD, &battery);
    m_battery_level = BatteryPercent(battery);
    return Core::RefreshStatus::Success;
  }

private:
  // The reader with the guide button writes one word more.
  struct State : XINPUT_STATE
  {
    // Never read. It keeps that write inside m_state.
    DWORD reserved;
  };

  void AddStickAxis(std::string_view name, const SHORT& position)
  {
    // One input for each direction. Dividing by the signed extreme makes each reach exactly 1 at
    // its own end: a position of -32768 gives 1 on the first and slightly below -1 on the second.
    for (const double range : {-32768.0, 32767.0})
    {
      AddInput(MakeInput(fmt::format("{}{}", name, Core::AxisSign(range)),
                         [&position, range] { return position / range; }));
    }
  }

  // The speed must be a field of m_vibration, since the lambda keeps the reference and sends that
  // block.
  void AddMotor(std::string name, WORD& speed)
  {
    AddOutput(Core::MakeOutput(std::move(name), [this, &speed](double state) {
      // Out-of-range states are clamped: 1.5 would be 98302.5 and becomes 65535.
      const WORD wanted = Common::SaturatingCast<WORD>(state * 0xFFFF);
      // Both motors share the block, so the lock covers the change and the send together.
      const std::lock_guard lock(m_vibration_mutex);
      // An unchanged speed is not sent again. The block starts at zero, so an initial zero sends
      // nothing either.
      if (std::exchange(speed, wanted) != wanted)
        m_library->set_state(m_slot, &m_vibration);
    }));
  }

  std::shared_ptr<const Library> m_library;
  u8 m_subtype;
  DWORD m_slot;
  State m_state{};
  double m_battery_level = 0;
  std::mutex m_vibration_mutex;
  XINPUT_VIBRATION m_vibration{};
};
}  // namespace

std::shared_ptr<const Library> Init()
{
  auto library = std::make_shared<Library>();
  LoadedLibrary& module = library->module;
  if (!module.Open("xinput1_4.dll") && !module.Open("xinput1_3.dll"))
    return nullptr;

  // The macro packs the number into the pointer argument, which is how Windows looks up an export
  // by ordinal instead of by name.
  library->has_guide_button =
      module.GetSymbol(MAKEINTRESOURCEA(GET_STATE_WITH_GUIDE_ORDINAL), &library->get_state);
  // The last term looks up the documented reader only if the ordinal one was not found, so it
  // cannot replace it.
  const bool complete =
      module.GetSymbol("XInputGetCapabilities", &library->get_capabilities) &&
      module.GetSymbol("XInputSetState", &library->set_state) &&
      module.GetSymbol("XInputGetBatteryInformation", &library->get_battery_information) &&
      (library->has_guide_button || module.GetSymbol("XInputGetState", &library->get_state));
  if (!complete)
    return nullptr;

  // Some implementations start a thread that would outlive their code, so it is never unloaded.
  HMODULE pinned;
  // With the address flag the second argument is any address inside the module, not a name. The
  // reader's address serves, being known to be set by now.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<const wchar_t*>(library->get_state), &pinned);
  return library;
}

void PopulateDevices(ControllerInterface& owner, const std::shared_ptr<const Library>& library)
{
  if (!library)
    return;

  // Old devices go first, or a controller that stayed connected would be listed twice.
  owner.RemoveDevice([](const Core::Device& device) { return device.GetSource() == SOURCE; });
  for (DWORD slot = 0; slot < XUSER_MAX_COUNT; ++slot)
  {
    XINPUT_CAPABILITIES capabilities;
    // The structure is not initialised, so its subtype is read only after success. Flags of 0 ask
    // for controllers of any kind.
    if (library->get_capabilities(slot, 0, &capabilities) == ERROR_SUCCESS)
      owner.AddDevice(std::make_shared<Device>(library, capabilities.SubType, slot));
  }
}
}  // namespace ciface::XInput

// XInput's controllers, read through a library of the test's own.

#include "InputCommon/ControllerInterface/XInput/XInput.h"

#include <algorithm>
#include <vector>

#include "InputFixture.h"

namespace
{
// One controller as the functions below report it. A test fills it in before it populates or
// updates a device.
struct Slot
{
  bool connected = false;
  XINPUT_STATE state{};
  XINPUT_BATTERY_INFORMATION battery{};
  // One entry for each SetState call, in order, so a test can count the calls as well as check the
  // speeds.
  std::vector<XINPUT_VIBRATION> sent;
};

Slot s_slots[XUSER_MAX_COUNT];

DWORD WINAPI GetCapabilities(DWORD slot, DWORD, XINPUT_CAPABILITIES* capabilities)
{
  if (!s_slots[slot].connected)
    return ERROR_DEVICE_NOT_CONNECTED;
  *capabilities = {.SubType = XINPUT_DEVSUBTYPE_WHEEL};
  return ERROR_SUCCESS;
}

DWORD WINAPI GetState(DWORD slot, XINPUT_STATE* state)
{
  *state = s_slots[slot].state;
  return ERROR_SUCCESS;
}

DWORD WINAPI SetState(DWORD slot, XINPUT_VIBRATION* vibration)
{
  s_slots[slot].sent.push_back(*vibration);
  return ERROR_SUCCESS;
}

DWORD WINAPI GetBatteryInformation(DWORD slot, BYTE, XINPUT_BATTERY_INFORMATION* battery)
{
  *battery = s_slots[slot].battery;
  // A zero type is BATTERY_TYPE_DISCONNECTED, so a slot left at its defaults answers with an error
  // although the battery has been copied out.
  return s_slots[slot].battery.BatteryType ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
}

class XInputDevices : public InputFixture
{
protected:
  // The functions reach the slots through a global, so without this reset a connected slot would
  // carry over into the next test.
  ~XInputDevices() override { std::ranges::fill(s_slots, Slot{}); }

  std::shared_ptr<ciface::Core::Device> Populate(bool has_guide_button)
  {
    auto library = std::make_shared<ciface::XInput::Library>();
    *library = {{}, GetCapabilities, SetState, GetBatteryInformation, GetState, has_guide_button};
    ciface::XInput::PopulateDevices(g_controller_interface, library);
    // The 2 is the slot that the tests connect, and the name comes from the subtype that
    // GetCapabilities reports.
    return g_controller_interface.LookUpDevice({"XInput", 2, "Wheel"});
  }
};
}  // namespace

TEST_F(XInputDevices, ASlotWithAControllerBecomesADevice)
{
  s_slots[2].connected = true;
  for (const bool has_guide_button : {false, true})
  {
    const auto device = Populate(has_guide_button);
    ASSERT_TRUE(device);
    std::vector<std::string> names;
    for (const auto& input : device->GetInputs())
      names.push_back(input->GetName());
    EXPECT_EQ(names.size(), 25u + has_guide_button);
    EXPECT_EQ(names[12], has_guide_button ? "Guide" : "Thumb L");
    EXPECT_EQ(std::ranges::count(g_controller_interface.GetDevices(), "XInput",
                                 [](const auto& listed) { return listed->GetSource(); }),
              1)
        << "only the one slot is listed";
  }

  const auto device = Populate(false);
  // A wired pad reads 100 percent even at the empty level, medium is level 2 of 3 and so 200 / 3,
  // and a disconnected one reads 0 even at the full level.
  const std::tuple<XINPUT_BATTERY_INFORMATION, SHORT, double> cases[] = {
      {{BATTERY_TYPE_WIRED, BATTERY_LEVEL_EMPTY}, -32768, 100},
      {{BATTERY_TYPE_NIMH, BATTERY_LEVEL_MEDIUM}, 32767, 200 / 3.0},
      {{BATTERY_TYPE_DISCONNECTED, BATTERY_LEVEL_FULL}, 0, 0},
  };
  for (const auto& [battery, position, percent] : cases)
  {
    s_slots[2].battery = battery;
    s_slots[2].state.Gamepad.sThumbLX = position;
    device->UpdateInput();
    EXPECT_DOUBLE_EQ(device->LookUpInput("Battery")->GetState(), percent);
    // Each direction divides by its own extreme and is not cut off at zero: -32768 gives 1 for X-
    // and about -1.00003 for X+.
    EXPECT_DOUBLE_EQ(device->LookUpInput("Left X-")->GetState(), position / -32768.0);
    EXPECT_DOUBLE_EQ(device->LookUpInput("Left X+")->GetState(), position / 32767.0);
  }
}

// A state outside 0 to 1, as a range above 100 percent gives, must not wrap around.
TEST_F(XInputDevices, AMotorSendsOnlyChangedSpeedsWithinItsRange)
{
  s_slots[2].connected = true;
  const auto device = Populate(false);
  ASSERT_TRUE(device);
  // 0.5 becomes 65535 * 0.5, cut to 32767, and its repeat sends nothing. 1.5 is held to 65535, so
  // 2.0 changes nothing, and -1.0 is held to 0. With Motor R, six calls make four sends, each with
  // both speeds.
  for (const double state : {0.5, 0.5, 1.5, 2.0, -1.0})
    device->LookUpOutput("Motor L")->SetState(state);
  device->LookUpOutput("Motor R")->SetState(1.0);

  std::vector<std::pair<WORD, WORD>> speeds;
  for (const XINPUT_VIBRATION& sent : s_slots[2].sent)
    speeds.emplace_back(sent.wLeftMotorSpeed, sent.wRightMotorSpeed);
  EXPECT_EQ(speeds,
            (std::vector<std::pair<WORD, WORD>>{{32767, 0}, {65535, 0}, {0, 0}, {0, 65535}}));
}

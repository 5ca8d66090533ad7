/*
 * Attaches SDL's virtual joysticks and follows their buttons, axes, hats and rumble through the
 * device layer to the pad. The fixture writes a profile for a device that is not there yet, so the
 * pad stays disconnected until a joystick is attached and polling has picked it up. Rumble comes
 * back through callbacks that store the levels in static atomics, which the tests wait on. Other
 * tests cover listing, allocations, hints and log messages.
 */
#include <SDL3/SDL.h>

#include "Core/Config/InputSettings.h"
#include "InputCommon/InputConfig.h"
#include "InputFixture.h"
#include "Support/AllocationCount.h"
#include "Support/LogCapture.h"
#include "UICommon/ControllerProfile.h"

namespace
{
class SDLDevices : public InputFixture
{
protected:
  SDLDevices()
  {
    m_selector = {"SDL", 0, "Virtual"};
    EXPECT_TRUE(WriteControllerProfileFor(m_user_folder.Path(), m_selector.ToText(),
                                          ControllerLayout::Auto));
    Pad::LoadConfig();
  }

  SDL_JoystickID Attach(SDL_JoystickType type, u16 axes, u16 buttons, u16 hats = 0)
  {
    SDL_VirtualJoystickDesc description;
    // This clears the description and fills in its version, so it has to come before the fields
    // are set.
    SDL_INIT_INTERFACE(&description);
    description.type = type;
    description.naxes = axes;
    description.nbuttons = buttons;
    description.nhats = hats;
    description.name = "Virtual";
    // SDL takes plain function pointers, so the callbacks cannot capture the fixture and write to
    // static members. The strong motor goes into the upper 16 bits.
    description.Rumble = [](void*, u16 strong, u16 weak) {
      s_motors = strong << 16 | weak;
      return true;
    };
    description.RumbleTriggers = [](void*, u16 left, u16 right) {
      s_triggers = left << 16 | right;
      return true;
    };
    return SDL_AttachVirtualJoystick(&description);
  }

  // SDL finds a joystick by its ID only while it is open, so the lookup waits until the pad
  // reports a connection.
  SDL_Joystick* AwaitConnection(SDL_JoystickID id)
  {
    EXPECT_TRUE(PollUntil([] { return Pad::GetStatus(0).isConnected; }));
    return SDL_GetJoystickFromID(id);
  }

  SDL_Joystick* ConnectGamepad()
  {
    // Six axes are two sticks and two triggers, and 15 buttons reach as far as the last direction
    // of the D-pad.
    return AwaitConnection(Attach(SDL_JOYSTICK_TYPE_GAMEPAD, 6, 15));
  }

  static bool AwaitLevels(const std::atomic<u32>& levels, u16 left, u16 right)
  {
    return PollUntil([&] { return levels == (u32(left) << 16 | right); });
  }

  static inline std::atomic<u32> s_motors;
  static inline std::atomic<u32> s_triggers;
};
}  // namespace

TEST_F(SDLDevices, AGamepadIsAttachedMovedRumbledAndDetachedWhileItIsPolled)
{
  // The second round shows that a joystick attached after another was removed gets the same place
  // and works again.
  for (int round = 0; round < 2; ++round)
  {
    ASSERT_FALSE(Pad::GetStatus(0).isConnected);
    SDL_Joystick* const joystick = ConnectGamepad();
    EXPECT_EQ(Pad::GetStatus(0), GCPadStatus{});
    EXPECT_TRUE(Pad::GetConfig()->IsDrivenByGamepad(0));

    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFTY, -32768);
    SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    Controllers::PollForSerialInterface();
    // Up is negative in SDL, so -32768 moves the main stick by 101 to 229, and the C-stick goes by
    // 92 to 220. The full right trigger gives both R and 255. The left shoulder adds nothing to
    // the status.
    EXPECT_EQ(Pad::GetStatus(0),
              (GCPadStatus{.buttons = PAD_BUTTON_A | PAD_BUTTON_LEFT | PAD_BUTTON_R,
                           .stickY = 229,
                           .substickX = 220,
                           .triggerRight = 255,
                           .analogA = 255}));
    // Both names stand for the same pressed button, so the sum is 1 + 1.
    EXPECT_EQ(Bind("`Button A` + `Button 0`")->State(), 2);

    // A strength above 1 is clamped, so both motors get the full 0xFFFF.
    Pad::Rumble(0, 1.5);
    EXPECT_TRUE(AwaitLevels(s_motors, 0xFFFF, 0xFFFF));
    Pad::ResetRumble(0);
    Bind<ControllerEmu::OutputReference>("Motor L")->State(0.1);
    // A setting of 0.1 is expected as 19662, about three tenths of full strength and so not in
    // proportion. The trigger's 0.5 is: half of 65535, rounded up, is 32768.
    EXPECT_TRUE(AwaitLevels(s_motors, 19662, 0));
    Bind<ControllerEmu::OutputReference>("Trigger R")->State(0.5);
    EXPECT_TRUE(AwaitLevels(s_triggers, 0, 32768));

    // The ID is taken while the joystick is still open; the pointer must not be used after this.
    SDL_DetachVirtualJoystick(SDL_GetJoystickID(joystick));
    EXPECT_TRUE(PollUntil([] { return !Pad::GetStatus(0).isConnected; }));
    EXPECT_TRUE(g_controller_interface.IsDeviceConnected({"Test", 0, "Fake"}));
  }
}

TEST_F(SDLDevices, APlainJoystickIsListedOnceWithItsRawControls)
{
  // This one is attached first, so by the time the second is connected it has already been
  // considered and left out. It takes no index either: the second becomes device 0.
  const SDL_JoystickID crowded = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0, 300);
  SDL_Joystick* const joystick = AwaitConnection(Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 1, 1, 1));
  EXPECT_EQ(SDL_GetJoystickFromID(crowded), nullptr) << "a joystick that is left out is closed";
  SDL_SetJoystickVirtualAxis(joystick, 0, -32768);
  SDL_SetJoystickVirtualHat(joystick, 0, SDL_HAT_RIGHTUP);
  Controllers::PollForSerialInterface();

  std::vector<std::pair<std::string, double>> inputs;
  // Rounding is needed because -32768 divided by 32767 is slightly more than 1. A half axis reads
  // negative when pushed the other way, and the diagonal hat sets both N and E.
  for (const auto& input : g_controller_interface.LookUpDevice(m_selector)->GetInputs())
    inputs.emplace_back(input->GetName(), std::round(input->GetState()));
  // clang-format off
  EXPECT_EQ(inputs, (decltype(inputs){
      {"Button 0", 0}, {"Axis 0-", 1}, {"Axis 0+", -1}, {"Full Axis 0+", 0}, {"Full Axis 0-", 1},
      {"Hat 0 N", 1}, {"Hat 0 E", 1}, {"Hat 0 S", 0}, {"Hat 0 W", 0}, {"Battery", 0}}));
  // clang-format on
  EXPECT_EQ(Bind("Axis 0+-")->State(), 1);

  // Requests are served in order, so the last joystick shows that the populations are over.
  g_controller_interface.PopulateUnderLock([] {
    for (int i = 0; i < 2; ++i)
      g_controller_interface.RepopulateDevices(ControllerInterface::RefreshReason::Full);
  });
  Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0, 9);
  // Had a repopulation listed the plain joystick twice, the copy would hold index 1, and it has no
  // Button 8.
  m_selector.id = 1;
  ASSERT_TRUE(PollUntil([&] { return g_controller_interface.IsDeviceConnected(m_selector); }));
  EXPECT_TRUE(g_controller_interface.LookUpDevice(m_selector)->LookUpInput("Button 8"));
}

TEST_F(SDLDevices, APollAllocatesNothing)
{
  SDL_Joystick* const joystick = ConnectGamepad();
  const auto lock = ControllerEmu::EmulatedController::GetStateLock();
  // Bound before the count starts, because parsing an expression allocates.
  const auto combination = Bind("toggle(@(`Shoulder R`+`Button N`))");

  const u64 before = Support::CountAllocationsOfThisThread();
  int presses = 0;
  for (int poll = 0; poll < 100; ++poll)
  {
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, poll % 2);
    Controllers::PollForSerialInterface();
    combination->State();
    // Equality, not a mask: Z has to be the only button. The shoulder is held on the 50 odd polls.
    presses += Pad::GetStatus(0).buttons == PAD_BUTTON_Z;
    Keyboard::GetStatus(0);
    Pad::Rumble(0, poll % 2);
  }
  EXPECT_EQ(Support::CountAllocationsOfThisThread(), before);
  EXPECT_EQ(presses, 50);
  EXPECT_FALSE(SDL_HasEvents(SDL_EVENT_JOYSTICK_BUTTON_DOWN, SDL_EVENT_JOYSTICK_BUTTON_UP));
  EXPECT_TRUE(SDL_HasEvent(SDL_EVENT_JOYSTICK_ADDED)) << "left for other readers of the queue";
}

TEST_F(SDLDevices, HintsComeFromTheSettingsAndMessagesGoToTheLog)
{
  EXPECT_EQ(Config::SDL_Hints::SDL_JOYSTICK_WGI.Get(), "0");
  // Hints are handed to SDL when the controllers start, so a changed setting is seen only after a
  // restart. The fixture's destructor then shuts down this second start.
  Controllers::Shutdown();
  SetBaseSetting(Config::SDL_Hints::SDL_JOYSTICK_HIDAPI_PS5_PLAYER_LED, "1");
  Controllers::Initialize({});
  EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_PS5_PLAYER_LED"), "1");

  const Support::LogCapture log;
  // Category 12 has no name and is logged by its number. The debug message is below the level that
  // is passed on.
  SDL_LogWarn(12, "odd");
  SDL_LogCritical(SDL_LOG_CATEGORY_ERROR, "grave");
  SDL_LogDebug(SDL_LOG_CATEGORY_INPUT, "trivial");
  EXPECT_TRUE(log.Contains("unknown(12): odd"));
  EXPECT_TRUE(log.Contains("error: grave"));
  EXPECT_FALSE(log.Contains("trivial"));
}

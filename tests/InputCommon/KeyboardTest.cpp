/*
 * Presses real host keys and a mouse button over a test window and follows them to the pad, the
 * keyboard, the GBA pad and the output of a guest program. The window has to exist and have the
 * focus before any key is sent. Key changes arrive some time after they are made, so the tests
 * poll and pump messages until the expected state shows. Mouse arithmetic is checked apart from
 * the host, with a device that is fed its motion.
 */
#include "HostKeys.h"
#include "InputCommon/ControllerInterface/KeyboardMouse.h"
#include "InputCommon/HotkeyController.h"
#include "InputCommon/InputConfig.h"
#include "InputFixture.h"
#include "Support/Machine.h"
#include "Support/TestWindow.h"
#include "UICommon/ControllerProfile.h"
#include "VideoCommon/FreeLook/FreeLookController.h"

using ciface::InputChannel;

namespace
{
// The window is the first base, so it exists when the input fixture starts the controllers on it,
// and it is destroyed only after they have shut down.
class HostKeyboard : Support::TestWindow, public InputFixture
{
protected:
  HostKeyboard() : TestWindow(320, 240), InputFixture(GetInfo())
  {
    FocusWindow(GetInfo());
    m_selector = ciface::Core::DeviceSelector::Parse(KEYBOARD_DEVICE);
  }

  // Messages are pumped in every round, between the poll and the check, because input may reach
  // the window only while its own thread dispatches.
  static bool Await(const std::function<bool()>& condition)
  {
    return PollUntil([&] {
      PumpWindowMessages();
      return condition();
    });
  }
};

// Stands in for the host: each Poll supplies the motion for one update, while the window size and
// cursor position stay fixed.
class ScriptedMouse final : public ciface::KeyboardMouseDevice
{
public:
  ScriptedMouse() : KeyboardMouseDevice(g_controller_interface, 5) {}

  double Poll(InputChannel channel, s32 motion, std::string_view input)
  {
    m_motion = motion;
    // The channel is set before the update, because the device keeps account of motion for each
    // channel separately.
    ControllerInterface::SetCurrentInputChannel(channel);
    UpdateInput();
    return LookUpInput(input)->GetState();
  }

private:
  Vec2<s32> GetWindowSize(void*) override { return {200, 0}; }
  Vec2<s32> GetCursorPosition(void*) override { return {150, 0}; }
  void SetCursorPosition(void*, Vec2<s32>) override {}
  // The exchange hands the motion out once; another read in the same update finds zero, so nothing
  // is counted twice.
  std::optional<MouseReading> ReadMouse() override { return {{{std::exchange(m_motion, 0)}}}; }
  void ReadKeys(KeyStates&) override {}

  s32 m_motion = 0;
};
}  // namespace

TEST_F(HostKeyboard, KeysDriveThePadThroughTheLaunchersProfile)
{
  ASSERT_TRUE(WriteControllerProfileFor(m_user_folder.Path(), std::string(KEYBOARD_DEVICE),
                                        ControllerLayout::Auto));
  Pad::LoadConfig();
  EXPECT_FALSE(Pad::GetConfig()->IsDrivenByGamepad(0));

  // 0xE048 is above 0xFF and so marks an extended key. Sticks rest at 128: one direction moves the
  // main stick by 101, here to 27, while a diagonal moves each axis by 71 to 199, which is about
  // the same distance from the centre.
  const std::pair<std::vector<HostKey>, GCPadStatus> cases[] = {
      {{{"Return", 0x1C}}, {.buttons = PAD_BUTTON_A, .analogA = 255}},
      {{{"space", 0x39}, {"Up", 0xE048}}, {.buttons = PAD_BUTTON_START | PAD_BUTTON_UP}},
      {{{"Shift_L", 0x2A}}, {.buttons = PAD_BUTTON_Z}},
      {{{"q", 0x10}}, {.buttons = PAD_BUTTON_L, .triggerLeft = 255}},
      {{{"a", 0x1E}, {"i", 0x17}}, {.stickX = 27, .substickY = 220}},
      {{{"w", 0x11}, {"d", 0x20}}, {.stickX = 199, .stickY = 199}},
  };
  for (const auto& [keys, status] : cases)
  {
    // Releasing the keys and waiting for a resting pad keeps one case's keys from leaking into the
    // next.
    for (const bool down : {true, false})
    {
      for (const HostKey key : keys)
        SetHostKey(key, down);
      const GCPadStatus expected = down ? status : GCPadStatus{};
      ASSERT_TRUE(Await([&] { return Pad::GetStatus(0) == expected; })) << keys[0].x_name;
    }
  }
}

TEST_F(HostKeyboard, DefaultsReachTheOtherControllersAndTheMouseIsRead)
{
  const auto click = Bind("Click 1");
  for (const bool down : {true, false})
  {
    SetHostKey({"x", 0x2D}, down);
    SetRightMouseButton(down);
    // The key and the button travel separately, so both are awaited together. The checks below can
    // then read the GBA pad, which is driven by the same key, without waiting again.
    ASSERT_TRUE(Await([&] {
      return Keyboard::GetStatus(0).words[1] == (down ? 0x1000 : 0) && click->State() == down;
    }));
    EXPECT_EQ(Pad::GetGBAPadStatus(0).buttons, down ? PAD_BUTTON_A : 0);
    EXPECT_EQ(Pad::GetStatus(1), GCPadStatus{}) << "only the first pad has bindings";
  }
}

TEST_F(HostKeyboard, EveryDefaultBindingNamesAnInputThatExists)
{
  // Each row gives the number of controls and how many of them found an input. For the first pad
  // 25 of 29 are bound, so four are not. A new control or a changed default has to be counted
  // here.
  const std::tuple<InputConfig*, int, int> cases[] = {
      {Pad::GetConfig(), 29, 25},           {Pad::GetGBAConfig(), 10, 10},
      {Keyboard::GetConfig(), 85, 85},      {HotkeyController::GetInputConfig(), 143, 45},
      {FreeLook::GetInputConfig(), 20, 20},
  };
  const auto lock = ControllerEmu::EmulatedController::GetStateLock();
  for (const auto& [config, controls, bound] : cases)
  {
    std::pair counts(0, 0);
    for (const auto& group : config->GetController(0)->GetGroups())
    {
      for (const ControllerEmu::Control& control : group->GetControls())
      {
        ++counts.first;
        // The comparison adds one for a control with any bound input, however many its expression
        // names.
        counts.second += control.reference->BoundCount() > 0;
      }
    }
    EXPECT_EQ(counts, std::pair(controls, bound)) << config->GetController(0)->GetName();
  }
}

// The whole road in one test: the profile is written before the controllers start, and the guest
// program prints the controller's words as it reads them.
TEST(HostKeyboardAndMachine, KeysReachTheGuestAsTheControllersBytes)
{
  const Support::ScratchUserFolder user_folder;
  ASSERT_TRUE(WriteControllerProfileFor(user_folder.Path(), std::string(KEYBOARD_DEVICE),
                                        ControllerLayout::Auto));
  const Support::TestWindow window(320, 240);
  FocusWindow(window.GetInfo());
  Support::Machine machine({.program = "pad_echo.dol"});
  // As in the runner, no thread holds the machine while the controllers start and stop: their
  // real remotes' slots are changed under a lock that comes before the machine's.
  machine.WithoutGuard([&] { Controllers::Initialize(window.GetInfo()); });
  // Declared after the window and the machine, so it runs before either is destroyed, also when an
  // assertion ends the test early.
  const Common::ScopeGuard shut_down([&] { machine.WithoutGuard(Controllers::Shutdown); });

  const auto guest_sees = [&](const std::string& words) {
    // Runs one field at a time and stops once the last line of output matches. After 600 fields
    // without a match, the comparison below reports what the guest saw last.
    for (int field = 0; field < 600; ++field)
    {
      PumpWindowMessages();
      machine.RunFields(1);
      if (!machine.GetOutput().empty() && machine.GetOutput().back() == words)
        break;
    }
    ASSERT_FALSE(machine.GetOutput().empty());
    EXPECT_EQ(machine.GetOutput().back(), words);
  };
  const HostKey keys[] = {{"Return", 0x1C}, {"Up", 0xE048}, {"a", 0x1E}, {"i", 0x17}, {"q", 0x10}};
  for (const bool down : {true, false})
  {
    for (const HostKey key : keys)
      SetHostKey(key, down);
    // In 01c8 the pad's bits are 0x100 for A, 0x40 for L and 0x08 for Up; 0x80 is set at rest too.
    // The bytes after it are 0x1b or 27 for the stick, 0xdc or 220 for the C-stick and 0xff for
    // the left trigger.
    guest_sees(down ? "01c81b80 80dcff00" : "00808080 80800000");
  }
}

using Mouse = InputFixture;

TEST_F(Mouse, EachChannelSeesAllMotionButNoneSeesStaleMotion)
{
  ScriptedMouse mouse;
  EXPECT_EQ(mouse.Poll(InputChannel::Host, 16, "Axis X+"), 1.0);
  // A poll without motion halves the axis from 1.0 to 0.5, and the opposite direction reads as the
  // negative of that.
  EXPECT_EQ(mouse.Poll(InputChannel::Host, 0, "Axis X-"), -0.5);
  EXPECT_EQ(mouse.Poll(InputChannel::Host, 3, "RelativeMouse X+"), 3);
  // The serial channel polls for the first time and gets everything so far: 16 + 0 + 3 + 1 = 20.
  // The host channel above got only the 3 that came since its own last poll.
  EXPECT_EQ(mouse.Poll(InputChannel::SerialInterface, 1, "RelativeMouse X+"), 20);
  // After a gap of 251 ms the host channel drops the 50 that came in instead of delivering it as a
  // sudden jump.
  Advance(251);
  EXPECT_EQ(mouse.Poll(InputChannel::Host, 50, "RelativeMouse X+"), 0);

  // The cursor at 150 of 200 is halfway from the centre to the right edge, which is 0.5; divided
  // by the correction of 0.5 that gives 1.0.
  g_controller_interface.SetWindowAspectCorrection(0.5f);
  EXPECT_EQ(mouse.Poll(InputChannel::Host, 0, "Cursor X+"), 1.0);
  // The next update reads the cursor as centred, although the position reported here is still 150,
  // and clears the request.
  g_controller_interface.SetMouseCenterRequest(true);
  EXPECT_EQ(mouse.Poll(InputChannel::Host, 0, "Cursor X+"), 0.0);
  EXPECT_FALSE(g_controller_interface.GetMouseCenterRequest());
  // The interface is global, so the correction would otherwise stay in force for later tests.
  g_controller_interface.SetWindowAspectCorrection(1.0f);
}

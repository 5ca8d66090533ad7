/*
 * Checks how the text of an input script becomes steps, how a bad line is reported, and how a
 * script then drives the pad. The parser tests work on strings alone. The last test writes scripts
 * to the user folder, repopulates the devices, writes and loads a profile, and compares the pad's
 * status after each poll.
 */
#include "InputCommon/ControllerInterface/Script/InputScript.h"

#include <algorithm>

#include "Core/HW/Controllers/Controllers.h"
#include "InputCommon/GCPadStatus.h"
#include "InputFixture.h"
#include "UICommon/ControllerProfile.h"

namespace
{
using ciface::Script::ParseInputScript;
using ciface::Script::Step;

// Builds an expected step by finding each name's index in INPUT_NAMES. A name that is not listed
// gives the index past the last one, so use listed names only.
Step Holding(u32 polls, std::initializer_list<std::pair<const char*, double>> inputs)
{
  Step step{.polls = polls};
  for (const auto& [name, state] : inputs)
    step.states[size_t(std::ranges::find(ciface::Script::INPUT_NAMES, std::string_view(name)) -
                       ciface::Script::INPUT_NAMES.begin())] = state;
  return step;
}

using InputScripts = InputFixture;
}  // namespace

TEST(InputScript, LinesAreStepsOfHeldInputs)
{
  // Both kinds of line ending, a blank line and comments are mixed here. Trigger R=0 leaves that
  // state at zero, so the expected step does not mention it.
  const auto steps = ParseInputScript("# warming up\r\n3\r\n\n2 Button S, Left X+ = 0.25 # go\n"
                                      "1   Trigger R=0,Start\n");
  ASSERT_TRUE(steps) << steps.error();
  EXPECT_EQ(*steps, (std::vector{Holding(3, {}), Holding(2, {{"Button S", 1}, {"Left X+", 0.25}}),
                                 Holding(1, {{"Start", 1}})}));
}

TEST(InputScript, AnUnplayableLineIsNamed)
{
  const std::pair<const char*, const char*> cases[] = {
      {"0 Start", "line 1: it does not begin with a number of polls"},
      {"Start", "line 1: it does not begin with a number of polls"},
      {"-2 Start", "line 1: it does not begin with a number of polls"},
      {"# nothing\n\n4 Button Q", "line 3: there is no input named \"Button Q\""},
      {"4 Start Button S", "line 1: there is no input named \"Start Button S\""},
      {"1\n4 Start = 1.5", "line 2: the value of \"Start\" is not from 0 to 1"},
      {"4 Start = half", "line 1: the value of \"Start\" is not from 0 to 1"},
  };
  for (const auto& [text, error] : cases)
  {
    const auto steps = ParseInputScript(text);
    ASSERT_FALSE(steps) << text;
    EXPECT_EQ(steps.error(), error);
  }
}

// Through the profile that the runner writes for a gamepad, as a player would choose the device.
TEST_F(InputScripts, EachPollTakesTheScriptOneStepFurther)
{
  m_user_folder.Write("Config/InputScripts/first.txt", "2 Button S\n1 Trigger R, Shoulder R\n");
  m_user_folder.Write("Config/InputScripts/broken.txt", "2 Button Q\n");
  g_controller_interface.RepopulateDevices(ControllerInterface::RefreshReason::Full);
  // A script with an unknown input yields no device at all, not one that plays the lines that
  // could be read.
  EXPECT_FALSE(
      g_controller_interface.LookUpDevice(ciface::Core::DeviceSelector::Parse("Script/0/broken")));
  const std::string devices[] = {"Script/0/first"};
  ASSERT_TRUE(WriteControllerProfile(m_user_folder.Path(), devices, ControllerLayout::Auto));
  Pad::LoadConfig();

  const GCPadStatus a_held{.buttons = PAD_BUTTON_A, .analogA = 255};
  // Two polls hold the first step and one the second, where Shoulder R gives Z and Trigger R gives
  // the R button with a full 255. After the last step the pad rests and stays connected.
  const GCPadStatus expected[] = {
      a_held, a_held, {.buttons = PAD_BUTTON_Z | PAD_BUTTON_R, .triggerRight = 255}, {}, {}};
  for (const GCPadStatus& status : expected)
  {
    Controllers::PollForSerialInterface();
    EXPECT_EQ(Pad::GetStatus(0), status);
  }
}

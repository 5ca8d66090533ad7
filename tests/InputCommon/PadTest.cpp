/*
 * Feeds bindings from an ini file through a fake device and compares the pad status that comes
 * out, then covers overrides, profiles chosen by a game, saving, and the cost of a serial poll.
 * Most tests call Load, which writes the file and loads it in one step. The last one starts a
 * whole machine and reads the guest's register instead.
 */
#include "Common/ScopeGuard.h"
#include "Core/Config/ConfigManager.h"
#include "Core/HW/SI/SI.h"
#include "InputCommon/InputConfig.h"
#include "InputFixture.h"
#include "Support/AlertCapture.h"
#include "Support/AllocationCount.h"
#include "Support/Machine.h"

namespace
{
class Pads : public InputFixture
{
protected:
  // The bindings follow the device line of the first pad's section. They may name another device,
  // which then takes the place of the first, or open further sections.
  void Load(const std::string& bindings)
  {
    m_user_folder.Write("Config/GCPadNew.ini", "[GCPad1]\nDevice = Test/0/Fake\n" + bindings);
    Pad::LoadConfig();
  }
};
}  // namespace

TEST_F(Pads, ControlsBecomeTheBytesOfTheStatus)
{
  // A button is pressed from 0.5 on, and a trigger's button from 0.9 on, which also fills its
  // analog byte. Half an analog trigger is 127.5, rounded to 128; values outside 0 to 1 are
  // clamped. Stick bytes run from 1 to 255. A result that is not a number, or two infinities
  // pulling against each other, leaves the stick centred. Test/1/Fake does not exist, so that pad
  // is disconnected unless it is set to be always connected.
  const std::pair<const char*, GCPadStatus> cases[] = {
      {"Buttons/A = 0.5\nButtons/B = 0.49", {.buttons = PAD_BUTTON_A, .analogA = 255}},
      {"Triforce/Coin = +1", {.switches = SWITCH_COIN}},
      {"Triggers/L = 0.9\nTriggers/R = 0.89\nTriggers/R-Analog = 0.5",
       {.buttons = PAD_BUTTON_L, .triggerLeft = 255, .triggerRight = 128}},
      {"Triggers/L-Analog = -1\nTriggers/R-Analog = 7", {.triggerRight = 255}},
      {"Main Stick/Right = +1\nMain Stick/Down = +1", {.stickX = 255, .stickY = 1}},
      {"Main Stick/Up = 0 / 0\nC-Stick/Up = pow(9, 999)\nC-Stick/Down = pow(9, 999)", {}},
      {"Device = Test/1/Fake\nButtons/X = +1", {.isConnected = false}},
      {"Device = Test/1/Fake\nButtons/X = +1\nOptions/Always Connected = True",
       {.buttons = PAD_BUTTON_X}},
  };
  for (const auto& [bindings, status] : cases)
  {
    Load(bindings);
    EXPECT_EQ(Pad::GetStatus(0), status) << bindings;
  }
}

TEST_F(Pads, AnOverrideConnectsThePadAndReplacesWhatItChooses)
{
  // The device is absent, so without an override this pad would count as disconnected.
  Load("Device = Test/1/Fake\nButtons/Y = +1\nTriggers/L = +1");
  Pad::GetConfig()->GetController(0)->SetInputOverrideFunction(
      [](std::string_view group, std::string_view control, double) -> std::optional<double> {
        if (group == "C-Stick" && control == "X")
          return -1;
        // An empty result leaves a control as it is bound. For L, 0.4 takes away the button bit,
        // while the binding of +1 still fills the analog byte to 255.
        return control == "L" ? std::optional(0.4) : std::nullopt;
      });
  EXPECT_EQ(Pad::GetStatus(0),
            (GCPadStatus{.buttons = PAD_BUTTON_Y, .substickX = 1, .triggerLeft = 255}));
}

TEST_F(Pads, AGameChoosesItsProfiles)
{
  Load("Buttons/A = +1\n[GCPad3]\nDevice = Test/0/Fake\nButtons/Z = +1");
  const std::string profile = "[Profile]\nDevice = Test/0/Fake\n";
  m_user_folder.Write("Config/Profiles/GCPad/Mine.ini", profile + "Buttons/X = +1");
  m_user_folder.Write("Config/Profiles/GCPad/Set/a.ini", profile + "Buttons/Y = +1");
  m_user_folder.Write("Config/Profiles/GCPad/Set/b.ini", profile + "Buttons/B = +1");
  m_user_folder.Write("GameSettings/GTEST1.ini", "[Controls]\nPadProfile1 = Gone, Mine\n"
                                                 "PadProfile2 = Set\nPadProfile3 = Gone\n");
  // The game is made the running one after its settings are written and before the configuration
  // is loaded again, since it is that load which applies the profiles.
  ConfigManager::GetInstance().SetRunningGameFromID("GTEST1");

  const Support::AlertCapture alerts;
  Pad::LoadConfig();
  // The first pad skips the missing name and takes Mine. The second is given a folder and takes
  // a.ini from it. The third finds nothing, so it keeps its own binding to Z and causes the only
  // alert.
  EXPECT_EQ(Pad::GetStatus(0).buttons, PAD_BUTTON_X);
  EXPECT_EQ(Pad::GetStatus(1).buttons, PAD_BUTTON_Y);
  EXPECT_EQ(Pad::GetStatus(2).buttons, PAD_BUTTON_Z);
  EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"No profiles found for game setting 'Gone'"});
}

TEST_F(Pads, SavingLeavesTheFileAlone)
{
  Load("Buttons/A = B\nButtons/A/Range = 100");
  const std::string before = m_user_folder.Read("Config/GCPadNew.ini");
  const IniDocument saved = Pad::GetConfig()->SaveConfig();
  // Three entries are loaded, with the device, but only two are saved. SaveConfig returns them as
  // a document, and the file on disk must stay byte for byte as it was.
  EXPECT_EQ(saved.GetSection("GCPad1")->GetEntries().size(), 2u);
  EXPECT_EQ(m_user_folder.Read("Config/GCPadNew.ini"), before);
}

TEST_F(Pads, SavingPaintsTheGamesInputTextures)
{
  Load("Buttons/A = `A`");
  // The pack is written after the configuration is loaded, so the painted texture can only come
  // from the save.
  WriteInputTexturePack("GCPad1");
  Pad::GetConfig()->SaveConfig();
  ExpectInputTexturePainted();
}

// What the guest's poll costs: every binding is read, and nothing is parsed or allocated. The
// machine brings settings of its own.
TEST(PadsOfAMachine, ASerialPollAllocatesNothingAndSeesEachChange)
{
  const Support::ScratchUserFolder user_folder;
  // The bindings cover a plain input, a combination, a function that keeps state and an analog
  // value, so that each kind takes part in the count.
  user_folder.Write("Config/GCPadNew.ini",
                    "[GCPad1]\nDevice = Test/0/Fake\nButtons/A = A\nButtons/Z = @(B+C)\n"
                    "Main Stick/Right = toggle(B)\nTriggers/L-Analog = C");
  Support::Machine machine;
  // As in the runner, no thread holds the machine while the controllers start and stop, or while
  // host input gains a device.
  const auto device = std::make_shared<FakeDevice>();
  machine.WithoutGuard([&] {
    Controllers::Initialize({});
    g_controller_interface.AddDevice(device);
  });
  const Common::ScopeGuard shut_down([&] { machine.WithoutGuard(Controllers::Shutdown); });
  SerialInterface::SerialInterfaceManager& serial = machine.GetSystem().GetSerialInterface();
  // One poll comes before the count starts, so that what is set up only once is not charged to the
  // later polls.
  serial.PollDevices();

  const u64 before = Support::CountAllocationsOfThisThread();
  int presses = 0;
  for (int poll = 0; poll < 100; ++poll)
  {
    // The entry already exists and its name is short enough for the string's own buffer, so this
    // line adds no allocation to the count.
    device->states["A"] = poll % 2;
    serial.PollDevices();
    // The shift is done before the mask: the upper half of the register holds the buttons. A is
    // held on odd polls, which makes 50 of 100.
    presses += (machine.ReadRegister<u32>(0x0C00'6404) >> 16 & PAD_BUTTON_A) != 0;
  }
  EXPECT_EQ(Support::CountAllocationsOfThisThread(), before);
  EXPECT_EQ(presses, 50);
}

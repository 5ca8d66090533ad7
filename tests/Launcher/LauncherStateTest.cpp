/*
 * Drives the launcher's state object as its screens would, without a window: a test opens a state
 * on scratch folders, requests a launch, changes a setting or feeds in a dialog's answer, then
 * checks the state, the message shown and the files on disk. Gamepads are virtual SDL joysticks,
 * so SDL must be running before a state is opened. Results that arrive from elsewhere, such as an
 * import or a dialog, take effect only once the state is told to finish or collect them.
 */
#include <cstring>

#include <SDL3/SDL.h>
#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/Text/Path.h"
#include "Support/BuildPaths.h"
#include "Support/ScratchFolder.h"
#include "launcher/Launch.h"

namespace Launcher
{
namespace
{
using testing::ElementsAre;
using testing::HasSubstr;

class LauncherState : public testing::Test
{
protected:
  LauncherState()
  {
    KeepXInputLoaded();
    EXPECT_TRUE(SDL_Init(SDL_INIT_GAMEPAD));
  }
  // Ends SDL along with the virtual joysticks, so that the next test does not find them plugged
  // in.
  ~LauncherState() override { SDL_Quit(); }

  static SDL_JoystickID PlugIn(const char* name, SDL_JoystickType type)
  {
    SDL_VirtualJoystickDesc device;
    // Clears the description and fills in its version, which SDL checks before it accepts the
    // device.
    SDL_INIT_INTERFACE(&device);
    device.type = type;
    device.name = name;
    device.naxes = SDL_GAMEPAD_AXIS_COUNT;
    device.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    return SDL_AttachVirtualJoystick(&device);
  }

  // Creates the settings file if there is none, as a first start would. Saved reads that file
  // again, so it shows what reached the disk and not what a state holds in memory.
  LauncherUiState Open() const { return {m_folders, LoadFrontendSettings(m_folders.user, true)}; }
  FrontendSettings Saved() const { return LoadFrontendSettings(m_folders.user, false); }

  Support::ScratchFolder m_scratch;
  const Folders m_folders{m_scratch.Path("user"), m_scratch.Path("app")};
};
}  // namespace

TEST_F(LauncherState, TheFirstGamepadIsSetUpOnceAndThenLeftAlone)
{
  const SDL_JoystickID first = PlugIn("Twin", SDL_JOYSTICK_TYPE_GAMEPAD);
  PlugIn("Twin", SDL_JOYSTICK_TYPE_GAMEPAD);
  LauncherUiState state = Open();
  const ControllerSelection& selection = state.controller_selection;
  // The two gamepads and the keyboard, which comes last. The pads share a name, so the second
  // one's label gets a number.
  ASSERT_EQ(selection.devices.size(), 3u);
  EXPECT_EQ(selection.devices[1].label, "Twin (2)");
  EXPECT_THAT(Saved().controller, ElementsAre("SDL/0/Twin"));

  // Picks the keyboard without applying it. Unplugging a pad then shifts the list, yet the profile
  // on disk must keep the first pad until the selection is applied.
  state.PickController(2);
  SDL_DetachVirtualJoystick(first);
  state.RefreshControllerDevices();
  EXPECT_THAT(ReadControllerProfileDevices(m_folders.user), ElementsAre("SDL/0/Twin"));

  // selection is a reference into state, so the index is the one that the refresh left, not the 2
  // picked above.
  EXPECT_TRUE(state.ApplyControllerSelection(selection.selected_index));
  EXPECT_THAT(ReadControllerProfileDevices(m_folders.user), ElementsAre(KEYBOARD_DEVICE));
  EXPECT_EQ(Saved().controller_layout, ControllerLayout::Keyboard);
}

TEST_F(LauncherState, AProfileWithoutADeviceRefusesTheLaunch)
{
  // The profile exists, so opening the state does not set up a new one, but it names no device in
  // a section that the launcher reads.
  m_scratch.Write("user/Config/GCPadNew.ini", "[GCPad5]\nDevice = x\n");
  LauncherUiState state = Open();
  state.RequestLaunch(LauncherMode::Solo);
  EXPECT_FALSE(state.leave);
  EXPECT_EQ(state.dialogs.Message(), "GCPadNew.ini has no configured controller device");
}

TEST_F(LauncherState, AChangeThatCannotBeSavedIsTakenBack)
{
  LauncherUiState state = Open();
  std::strcpy(state.netplay.host_text.data(), "two words");
  state.RequestLaunch(LauncherMode::JoinNetplay);
  EXPECT_FALSE(state.leave);
  EXPECT_STREQ(state.netplay.host_text.data(), "two words");
  state.ChangeSetting(&FrontendSettings::msaa, 4);
  EXPECT_EQ(Saved().msaa, 4);

  File::Delete(GetFrontendSettingsPath(m_folders.user));
  // A folder in the place of the settings file makes the next save fail, so the value in memory
  // must go back to the 4 last saved.
  m_scratch.Write("user/config.ini/in the way", "");
  state.ChangeSetting(&FrontendSettings::msaa, 8);
  EXPECT_EQ(state.settings.msaa, 4);
  EXPECT_THAT(state.dialogs.Message(), HasSubstr("can't write "));
}

TEST_F(LauncherState, APlayRequestDuringAnImportPlaysTheImportedGame)
{
  LauncherUiState state = Open();
  state.disc_image = Support::GuestPath("demo.iso");
  state.StartImport();
  // Asked for while the import is still running, so the request has to wait for FinishImport,
  // which then launches with the new game.
  state.RequestLaunch(LauncherMode::HostNetplay);
  state.FinishImport();
  EXPECT_EQ(state.launch_mode, LauncherMode::HostNetplay);
  EXPECT_EQ(state.game_folder, JoinPath(m_folders.launcher, "Game"));
  ASSERT_TRUE(state.game_info);

  // A runner in the current folder is not the one beside the launcher.
  const std::filesystem::path current_folder = std::filesystem::current_path();
  std::filesystem::current_path(StringToPath(m_scratch.Path()));
  m_scratch.Write(FileNameOf(GetRunnerPath(m_folders.launcher)), "");
  EXPECT_THAT(CheckInstallation(state).error(), HasSubstr("The game runner"));
  std::filesystem::current_path(current_folder);
  // Each file that is added moves the check on to the next requirement: first the runner, then the
  // module for the game's ID, then success. Empty files are enough for it.
  File::CreateEmptyFile(GetRunnerPath(m_folders.launcher));
  EXPECT_THAT(CheckInstallation(state).error(), HasSubstr("module (gGQZE4K_recomp."));
  m_scratch.Write("user/StaticRecompModules/" + GetModuleFileName("GQZE4K"), "");
  EXPECT_TRUE(CheckInstallation(state));
}

TEST_F(LauncherState, OnlySoloPlayStartsFromASaveState)
{
  m_scratch.Write("user/StateSaves/one.sav", "");
  LauncherUiState state = Open();
  state.save_state_index = 0;
  const auto arguments_after_the_core = [&](LauncherMode mode) {
    state.RequestLaunch(mode);
    const std::vector<std::string> arguments =
        BuildRunnerCommandLine(state, mode == LauncherMode::Solo);
    // Skips the first seven arguments, which are the same kind of preamble in either mode, and
    // leaves those that depend on the mode.
    return std::vector(arguments.begin() + 7, arguments.end());
  };
  EXPECT_THAT(arguments_after_the_core(LauncherMode::Solo),
              ElementsAre("--load-state", testing::EndsWith("one.sav"), "--wayland"));
  // The save state is still selected here, yet no --load-state may appear.
  EXPECT_THAT(arguments_after_the_core(LauncherMode::JoinNetplay),
              ElementsAre("--netplay-join", "127.0.0.1", "--netplay-port", "2626", "--nickname",
                          "Player", "--buffer", "auto", "--controller", KEYBOARD_DEVICE));

  // Code 15 has a meaning of its own in netplay alone; after solo play the same code is reported
  // as a number.
  EXPECT_EQ(DescribeRunnerFailure(LauncherMode::JoinNetplay, 15), "The netplay server is full.");
  EXPECT_THAT(DescribeRunnerFailure(LauncherMode::JoinNetplay, -9), HasSubstr("Could not reach"));
  EXPECT_EQ(DescribeRunnerFailure(LauncherMode::Solo, 15), "The game process exited with code 15.");
}

TEST_F(LauncherState, AFailureOfTheSaveDialogReachesTheStatusLine)
{
  LauncherUiState state = Open();
  SDL_SetError("no dialogs here");
  // SDL reports a failed dialog by a null list, with the reason in its error text. The callback
  // only stores the result, and CollectResults shows it.
  DialogResults::OnImageDialogClosed(&state.gci_dialog, nullptr, 0);
  state.CollectResults();
  EXPECT_EQ(state.dialogs.Message(), "no dialogs here");
}

// The play screen shows that the folder holds no game; only a failure to record it is news.
TEST_F(LauncherState, AChosenFolderIsRecordedWhateverItHolds)
{
  LauncherUiState state = Open();
  const std::string folder = m_scratch.Path("not a game");
  // SDL passes the chosen paths as a list that ends in a null pointer. folder owns the text and
  // must outlive the call.
  const char* const paths[] = {folder.c_str(), nullptr};
  DialogResults::OnGameFolderChosen(&state.dialogs, paths, 0);
  state.CollectResults();
  EXPECT_EQ(state.game_folder, folder);
  EXPECT_FALSE(state.game_info);
  EXPECT_EQ(state.dialogs.Message(), "");
  EXPECT_THAT(m_scratch.Read("app/default-game.txt"), HasSubstr("not a game"));
}
}  // namespace Launcher

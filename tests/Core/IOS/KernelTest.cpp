/*
 * Checks the kernel from outside and from within a guest: the USB features by IOS version, the Wii
 * root that a run plays on, requests that a program makes itself, and the change to GameCube mode
 * by LoadMIOS. Support::Machine boots the named program, or a GameCube run if none is named, and
 * the tests then ask its Core::System for the outcome. User paths and the running game's ID are
 * kept outside the machine, so they are checked apart from it.
 */
#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SystemTimers.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/MIOS.h"
#include "Core/IOS/STM/STM.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Core/State.h"
#include "DiscIO/Volume.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

using namespace IOS::HLE;

TEST(Kernel, FeaturesFollowTheVersion)
{
  struct Case
  {
    u32 version;
    bool new_usb;
    bool old_usb;
    bool separate_stacks;
  };
  // The features do not simply grow with the version: 57 and 59 have the new USB alone, while 60
  // is back to the old one with separate stacks. 9 has the old one without them.
  const Case cases[] = {
      {9, false, true, false},  {30, false, true, true},  {56, false, true, true},
      {57, true, false, false}, {59, true, false, false}, {60, false, true, true},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(IosHasFeature(c.version, FEATURE_NEW_USB), c.new_usb) << c.version;
    EXPECT_EQ(IosHasFeature(c.version, FEATURE_OLD_USB), c.old_usb) << c.version;
    EXPECT_EQ(IosHasFeature(c.version, FEATURE_SEPARATE_USB_STACKS), c.separate_stacks)
        << c.version;
  }
}

TEST(Kernel, GameCubeRunsHaveNone)
{
  Support::Machine machine;
  EXPECT_FALSE(machine.GetSystem().IsWii());
  EXPECT_EQ(machine.GetSystem().GetIOS(), nullptr);
}

// A run that chose the configured Wii root gives it back, so that a later run in another user
// folder plays on that folder's NAND and not on a folder that may be gone.
TEST(Kernel, ARunPlaysOnTheWiiRootOfTheUserFolderThatItStartsIn)
{
  {
    const Support::ScratchUserFolder earlier;
    // Declared after the folder, the machine ends first and gives the root back while the folder
    // still exists.
    const Support::Machine machine({.program = "wii_idle.dol"});
    EXPECT_EQ(File::GetUserPath(UserPathIndex::SessionWiiRootDir), earlier.Path("Wii/"));
  }
  EXPECT_EQ(File::GetUserPath(UserPathIndex::SessionWiiRootDir), "");

  const Support::Machine machine({.program = "wii_idle.dol"});
  EXPECT_EQ(File::GetUserPath(UserPathIndex::SessionWiiRootDir),
            File::GetUserPath(UserPathIndex::WiiRootDir));
}

// The guest program checks every answer itself; the host only presses the button it waits for.
TEST(Kernel, AGuestOpensClosesAndWaitsForTheResetButtonThroughTheIPCRegisters)
{
  Support::Machine machine({.program = "ios_kernel.dol"});
  Core::System& system = machine.GetSystem();
  ASSERT_TRUE(system.IsWii());
  ASSERT_NE(system.GetIOS(), nullptr);
  // Written through the emulated file system and then looked for on the host, the file shows which
  // folder the NAND is in.
  ASSERT_EQ(FS::WriteWholeFile(*system.GetIOS()->GetFS(), 0, 0, "/shared2/probe", {}),
            FS::ResultCode::Success);
  EXPECT_TRUE(File::IsFile(File::GetUserPath(UserPathIndex::WiiRootDir) + "shared2/probe"))
      << "the run plays on the configured Wii root";
  // The hook exists only once the guest has asked for it, so the machine runs up to the line that
  // says so.
  machine.RunToLine("hook registered");

  // The cast does not check the type; the assertion after it catches only a missing device.
  const auto hook = std::static_pointer_cast<STMEventHookDevice>(
      system.GetIOS()->GetDeviceByName("/dev/stm/eventhook"));
  ASSERT_TRUE(hook);
  EXPECT_TRUE(hook->HasHookInstalled());

  // A state taken while the request waits brings it back, with the descriptor that names it.
  const std::vector<u8> state = State::SaveToBuffer(system);
  // The power button answers the waiting request and so removes the hook. Without this change, the
  // load below would have nothing to bring back.
  hook->PowerButton();
  EXPECT_FALSE(hook->HasHookInstalled());
  ASSERT_TRUE(State::LoadFromBuffer(system, state));
  EXPECT_TRUE(hook->HasHookInstalled());

  // The console's own reset button reaches the hook, and the program, answered, ends.
  system.GetProcessorInterface().TapResetButton();
  // The end of the program makes RunTicks throw. If the button did not reach the guest, the tenth
  // of a second would pass without that and the check would fail.
  EXPECT_ANY_THROW(machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 10));
  EXPECT_FALSE(hook->HasHookInstalled());
  ASSERT_FALSE(machine.GetOutput().empty());
  EXPECT_EQ(machine.GetOutput().back(), "exit 0");
}

TEST(MIOS, LoadingItTurnsTheWiiIntoAGameCubeWithTheLoadersSymbols)
{
  // The map has to be on disk before LoadMIOS runs, since that is when its one symbol,
  // LoaderEntry, is expected to be loaded.
  const std::string map = File::GetUserPath(UserPathIndex::MapsDir) + "mios-ipl.map";
  ASSERT_TRUE(File::CreateFullPath(map));
  ASSERT_TRUE(File::WriteStringToFile(
      map, ".text section layout\n  00000000 000020 80003100 00000020  4 LoaderEntry \tmios.o\n"));
  Support::Machine machine({.program = "wii_idle.dol"});
  Core::System& system = machine.GetSystem();
  ASSERT_TRUE(system.IsWii());
  system.GetDVDInterface().SetDisc(DiscIO::CreateDisc(Support::GuestPath("disc_drive.iso")), {});
  // The inserted disc is not yet the running game. Checking this first makes the same ID after
  // LoadMIOS proof that the call changed it.
  ASSERT_NE(ConfigManager::GetInstance().GetGameID(), "GDDE01");
  // Capturing starts after the boot, so the message found below comes from LoadMIOS.
  Support::LogCapture log;
  EXPECT_TRUE(IOS::HLE::LoadMIOS(machine.GetGuard()));
  EXPECT_EQ(ConfigManager::GetInstance().GetGameID(), "GDDE01") << "the disc is the running game";
  EXPECT_FALSE(system.IsWii());
  EXPECT_TRUE(system.IsMIOS());
  EXPECT_TRUE(log.Contains("Reinitialised hardware."));
  EXPECT_EQ(system.GetPPCSymbolDB().GetSymbolsFromName("LoaderEntry").size(), 1u);
  // The hardware was set up anew, and that must leave a DSP emulator in place.
  EXPECT_NE(system.GetDSP().GetDSPEmulator(), nullptr);
  // The map is in the user folder and not in a scratch one, so it is removed before other runs can
  // pick it up.
  File::Delete(map);
}

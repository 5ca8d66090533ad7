/*
 * Boots a small test channel from a WAD and from the NAND, and checks that a damaged or absent
 * title is refused. The fixture's own kernel installs, removes and looks up titles on the same
 * NAND that the machine under test uses, so either side sees what the other did. A boot counts as
 * good when the title id and IOS version are right and the program has left its mark in r3.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/NandPaths.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/IOS/ES/ES.h"
#include "Core/IOS/ES/TitleInstall.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/IOS.h"
#include "Core/PowerPC/PowerPC.h"
#include "DiscIO/Titles/IOSC.h"
#include "DiscIO/Volume.h"
#include "Support/AlertCapture.h"
#include "Support/BuildPaths.h"
#include "Support/Machine.h"

using namespace IOS::HLE;

namespace
{
constexpr u64 CHANNEL_ID = 0x00010001'57544254;  // WTBT
// What the channel's program leaves in r3.
constexpr u32 PROGRAM_MARK = 0x5754;

std::string ChannelWAD()
{
  return Support::BuildPath("fixtures/wii_titles/channel.wad");
}

// A channel of our own, signed with nothing, under made-up keys.
class TitleBoot : public testing::Test
{
protected:
  TitleBoot()
  {
    // The key must be set before a WAD is installed, since the title key that decrypts the
    // contents is itself encrypted under the common key.
    IOSC::SetCommonKey(IOSC::CommonKey::Standard, AESKey{'s', 't', 'a', 'n', 'd', 'a', 'r', 'd',
                                                         ' ', 'k', 'e', 'y', ' ', '0', '0', '0'});
    // Removes what an earlier run may have left, so that a test starts without the title.
    Uninstall();
  }
  ~TitleBoot() override
  {
    Uninstall();
    // The key is global state and would otherwise carry over into later tests.
    IOSC::SetCommonKey(IOSC::CommonKey::Standard, std::nullopt);
  }

  void Uninstall()
  {
    nand.GetFS()->Delete(0, 0, NandTitlePath(CHANNEL_ID));
    nand.GetFS()->Delete(0, 0, NandTicketFile(CHANNEL_ID));
  }

  bool IsInstalled() { return nand.GetESCore().FindInstalledTMD(CHANNEL_ID).IsValid(); }

  static void ExpectTheProgramRuns(Support::Machine& machine)
  {
    Core::System& system = machine.GetSystem();
    EXPECT_TRUE(system.IsWii());
    EXPECT_EQ(ConfigManager::GetInstance().GetTitleID(), CHANNEL_ID);
    EXPECT_EQ(system.GetIOS()->GetIosVersion(), 56u) << "the IOS that the TMD asks for";
    u64 running = 0;
    EXPECT_EQ(system.GetIOS()->GetESCore().GetCurrentTitleId(&running), 0);
    EXPECT_EQ(running, CHANNEL_ID);
    // The title ids are set by the boot itself; only running the guest for a while shows that its
    // code executes.
    machine.RunTicks(10'000);
    EXPECT_EQ(system.GetPPCState().gpr[3], PROGRAM_MARK);
  }

  const Kernel nand;
};
}  // namespace

TEST_F(TitleBoot, AWADIsInstalledIntoTheNANDAndItsProgramStarts)
{
  Support::Machine machine({.program = ChannelWAD()});
  ExpectTheProgramRuns(machine);
  EXPECT_TRUE(IsInstalled());
  EXPECT_TRUE(
      FS::ReadWholeFile(*nand.GetFS(), 0, 0, NandTitleContentPath(CHANNEL_ID) + "/00000042.app"));
}

TEST_F(TitleBoot, AnInstalledTitleBootsFromTheNAND)
{
  ASSERT_TRUE(InstallWAD(*nand.GetFS(), *DiscIO::CreateWAD(ChannelWAD())));
  Support::Machine machine({.nand_title = CHANNEL_ID});
  ExpectTheProgramRuns(machine);
}

// Flipping one bit is enough: the decrypted content no longer matches the hash in the TMD. The
// failed install must leave neither a TMD nor a ticket behind.
TEST_F(TitleBoot, ADamagedContentInstallsNothing)
{
  std::string wad;
  ASSERT_TRUE(File::ReadFileToString(ChannelWAD(), wad));
  // The first byte of the one content, which comes before the banner's 64 bytes.
  wad[wad.size() - 0x40 - 0x140] ^= 0x01;
  const std::string damaged = File::GetUserPath(UserPathIndex::RootDir) + "damaged.wad";
  ASSERT_TRUE(File::WriteStringToFile(damaged, wad));
  EXPECT_FALSE(InstallWAD(*nand.GetFS(), *DiscIO::CreateWAD(damaged)));
  EXPECT_FALSE(IsInstalled());
  EXPECT_FALSE(FS::ReadWholeFile(*nand.GetFS(), 0, 0, NandTicketFile(CHANNEL_ID)));
  File::Delete(damaged);
}

TEST_F(TitleBoot, ATitleThatIsNotInstalledIsNotBooted)
{
  // Declared before the machine is built, because the alert is raised inside the constructor,
  // which then throws.
  Support::AlertCapture alerts;
  EXPECT_THROW(Support::Machine({.nand_title = CHANNEL_ID}), std::runtime_error);
  EXPECT_EQ(alerts.Texts(), (std::vector<std::string>{"This title cannot be booted."}));
}

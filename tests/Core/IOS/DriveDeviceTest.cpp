/*
 * Checks that the Wii kernel's drive device claims the disc drive's interrupts for its own
 * requests. A request block registered with AwaitDrive waits, GiveTheDrive runs a command with the
 * reply kind IOS, and the completion answers that block. A second test covers the partition state
 * before anything has opened one, both with and without a kernel.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Common/Swap.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/IOS/DI/DI.h"
#include "Core/IOS/IOS.h"
#include "IPCClient.h"
#include "Support/Machine.h"

using namespace IOS::HLE;

namespace
{
constexpr u32 DRIVE_STATUS = 0x0C00'6000;
constexpr u32 DRIVE_COMMAND = 0x0C00'6008;
constexpr u32 DRIVE_CONTROL = 0x0C00'601C;
constexpr u32 GUEST_INTERRUPTS = 0x04 | 0x10 | 0x40;

// A request block in guest memory, as the kernel's own drive requests are.
u32 PlaceRequest(Support::IPCClient& client)
{
  std::vector<u8> block(REQUEST_BLOCK_SIZE);
  Common::WriteBigEndian<u32>(block.data(), IPC_CMD_IOCTL);
  return client.Place(block, REQUEST_BLOCK_SIZE);
}

void GiveTheDrive(Support::Machine& machine, u32 command)
{
  machine.WriteRegister<u32>(DRIVE_STATUS, GUEST_INTERRUPTS);
  machine.WriteRegister<u32>(DRIVE_COMMAND, command);
  machine.GetSystem().GetDVDInterface().ExecuteCommand(DVD::DIReplyKind::IOS);
}
}  // namespace

// The drive's interrupt ends the kernel's command and not the guest's: the request is answered
// with the result of that interrupt, and the drive's own registers show nothing.
TEST(DriveDevice, TheDrivesInterruptAnswersTheKernelsWaitingCommand)
{
  const struct
  {
    const char* name;
    u32 command;
    DIResult result;
  } cases[] = {
      {"stopping the motor", 0xE300'0000, DIResult::Success},
      {"a read with no disc", 0xA800'0000, DIResult::DriveError},
  };

  Support::Machine machine({.program = "wii_idle.dol"});
  Core::System& system = machine.GetSystem();
  Support::IPCClient client(machine);
  const auto drive =
      std::dynamic_pointer_cast<DIDevice>(system.GetIOS()->GetDeviceByName("/dev/di"));
  ASSERT_TRUE(drive);

  for (const auto& c : cases)
  {
    const u32 block = PlaceRequest(client);
    ASSERT_TRUE(drive->AwaitDrive(Request(system, block))) << c.name;
    // Only one request can wait at a time, so the second is refused while the first is pending.
    EXPECT_FALSE(drive->AwaitDrive(Request(system, PlaceRequest(client)))) << c.name;

    GiveTheDrive(machine, c.command);
    EXPECT_EQ(client.WaitFor({block, {}}, 1.0), s32(c.result)) << c.name;
    // The completion frees the waiting place, which lets the next case register its own block.
    EXPECT_FALSE(drive->IsCommandPending()) << c.name;
    EXPECT_EQ(machine.ReadRegister<u32>(DRIVE_STATUS) & GUEST_INTERRUPTS, 0u) << c.name;
    EXPECT_EQ(machine.ReadRegister<u32>(DRIVE_CONTROL) & 1, 0u) << c.name;
  }

  // With nothing waiting, a completion answers nothing.
  const u32 stray = PlaceRequest(client);
  GiveTheDrive(machine, 0xE300'0000);
  EXPECT_FALSE(client.IsAnsweredWithin({stray, {}}, 0.05));
}

TEST(DriveDevice, NoPartitionIsOpenUntilTheKernelOpensOne)
{
  {
    // A default machine has no kernel, and both static functions must cope with that; the
    // interrupt call has no result to check and passes by returning.
    Support::Machine gamecube;
    ASSERT_EQ(gamecube.GetSystem().GetIOS(), nullptr);
    EXPECT_EQ(DIDevice::GetOpenPartition(gamecube.GetSystem()), DiscIO::NO_PARTITION);
    DIDevice::InterruptFromDVDInterface(gamecube.GetSystem(), DVD::DIInterruptKind::Error);
  }
  Support::Machine wii({.program = "wii_idle.dol"});
  ASSERT_NE(wii.GetSystem().GetIOS()->GetDeviceByName("/dev/di"), nullptr);
  EXPECT_EQ(DIDevice::GetOpenPartition(wii.GetSystem()), DiscIO::NO_PARTITION);
}

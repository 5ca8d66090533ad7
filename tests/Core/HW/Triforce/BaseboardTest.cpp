/*
 * Checks the arcade baseboard as a device on the expansion bus: its ID, its interrupt and its
 * backup memory. A command is written after selecting the device, and the answer is read within
 * the same selection. The backup is also checked from outside, through the file that holds it in
 * the scratch user folder.
 */
#include <gtest/gtest.h>

#include "../EXI/Bus.h"
#include "Cabinet.h"
#include "Common/Swap.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/Triforce/Baseboard/EXIBaseboard.h"

namespace
{
using namespace Support::Triforce;
using Support::EXI::Bus;

constexpr u32 BASEBOARD_DEVICE = 2;

class Baseboard : public testing::Test
{
protected:
  // Sends the command's four bytes and reads what the next four positions answer.
  u32 Transfer(u32 command)
  {
    Bus bus(m_cabinet.GetMachine(), 0);
    bus.Select(BASEBOARD_DEVICE);
    bus.Write(command);
    return bus.Read();
  }

  ExpansionInterface::IEXIDevice& Device()
  {
    return m_cabinet.GetMachine().GetSystem().GetExpansionInterface().DeviceInSlot(
        ExpansionInterface::SlotId::SerialPort1);
  }

  // Declared before the cabinet, which writes its firmware into the user folder while it is
  // constructed, and so destroyed after it.
  Support::ScratchUserFolder m_user;
  Cabinet m_cabinet{"triforce_kart.iso"};
};

TEST_F(Baseboard, AnswersItsIDAndItsInterruptStatus)
{
  Bus bus(m_cabinet.GetMachine(), 0);
  bus.Select(BASEBOARD_DEVICE);
  bus.Write(0, 2);
  EXPECT_EQ(bus.Read(), 0x0604'1000u);

  ExpansionInterface::GenerateBaseboardInterrupt(m_cabinet.GetMachine().GetSystem(), 0x14);
  EXPECT_EQ(Transfer(0x8300'0400), 0x0400'0000u);
  EXPECT_EQ(Transfer(0x8200'0000), 0x0404'1004u);
  EXPECT_FALSE(Device().IsInterruptSet());
  EXPECT_EQ(Transfer(0x8600'0000), 0x04FF'8100u);
}

TEST_F(Baseboard, AnUnreadInterruptLowersItselfAfterThirteenLooks)
{
  ExpansionInterface::GenerateBaseboardInterrupt(m_cabinet.GetMachine().GetSystem(), 0x10);
  // The first serial port's line is that of channel 2, whose status has had the first look.
  constexpr u32 DEVICE_INTERRUPT = 1 << 1;
  EXPECT_EQ(Bus(m_cabinet.GetMachine(), 2).Get(Support::EXI::STATUS) & DEVICE_INTERRUPT,
            DEVICE_INTERRUPT);
  // Asking whether the interrupt is set counts as a look, so the loop's condition does the
  // counting. The read of STATUS was the first and twelve more find the line raised, 13 in all.
  // The bound of 100 ends the loop if the line never falls.
  int looks = 1;
  while (Device().IsInterruptSet() && looks < 100)
    ++looks;
  EXPECT_EQ(looks, 13);
}

TEST_F(Baseboard, TheBackupIsWrittenAndReadAtItsOffset)
{
  Bus bus(m_cabinet.GetMachine(), 0);
  for (u8 i = 0; i < 4; ++i)
  {
    bus.Select(BASEBOARD_DEVICE);
    // The offset travels in the two middle bytes: 0x0112'3400 selects 0x1234. It is set anew for
    // each byte written.
    bus.Write(0x0100'0000 | u32(0x12) << 16 | u32(0x34 + i) << 8);
    EXPECT_EQ(bus.Read(1) >> 24, 1u);
    bus.Select(BASEBOARD_DEVICE);
    bus.Write(0x0200'0000 | u32(0xA0 + i) << 16);
    bus.Read(1);
  }

  bus.Select(BASEBOARD_DEVICE);
  bus.Write(0x0112'3400);
  bus.Read(1);
  bus.Set(Support::EXI::DMA_ADDRESS, BUFFER);
  bus.Set(Support::EXI::DMA_LENGTH, 32);
  bus.Set(Support::EXI::CONTROL, 0b0001 | 0b10);
  EXPECT_EQ(m_cabinet.GuestBytes(BUFFER, 4), (std::vector<u8>{0xA0, 0xA1, 0xA2, 0xA3}));
  // The file already holds the bytes while the cabinet is still running.
  EXPECT_EQ(m_user.Read("Triforce/tribackup_GNLJ6E.bin").substr(0x1234, 4), "\xA0\xA1\xA2\xA3");
}

TEST(BaseboardBackup, SomeGamesRecordsAreMendedWhenTheBoardStarts)
{
  const Support::ScratchUserFolder user;
  std::vector<u8> backup(2048, 0x01);
  // The file must be there before the cabinet is constructed, as that is when the records are
  // mended.
  user.Write("Triforce/tribackup_GHJJ6E.bin", backup);
  Cabinet cabinet("triforce_striker.iso");

  const std::string mended = user.Read("Triforce/tribackup_GHJJ6E.bin");
  ASSERT_EQ(mended.size(), 2048u);
  for (const size_t record : {0, 512})
  {
    EXPECT_EQ(mended.substr(record + 18, 2), "\x03\x17");
    const auto* bytes = reinterpret_cast<const u8*>(mended.data() + record);
    EXPECT_EQ(Common::ReadBigEndian<u16>(bytes + 10),
              ExpansionInterface::CEXIBaseboard::BackupByteSum({bytes, 512}));
    // The sum takes in 500 of the record's 512 bytes: 498 are still 1, and the other two are the
    // mended 0x03 and 0x17, which makes 524.
    EXPECT_EQ(ExpansionInterface::CEXIBaseboard::BackupByteSum({bytes, 512}), 498 + 3 + 0x17);
  }
}
}  // namespace

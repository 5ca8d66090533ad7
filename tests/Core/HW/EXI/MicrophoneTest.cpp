/*
 * Tests the emulated microphone in slot A through EXI commands, with ticks of the emulated clock
 * standing in for recording time. Samples are stored directly in the device where their values
 * matter, and the guest's side then reads them back as blocks. The status word ties the tests
 * together: it starts and stops recording, sets the block size, and reports the button and the
 * overflow.
 */
#include "Core/HW/EXI/Devices/Microphone.h"

#include <gtest/gtest.h>

#include "Bus.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/EXI/EXI.h"
#include "InputCommon/InputConfig.h"
#include "Support/Machine.h"

namespace
{
using namespace ExpansionInterface;
using namespace Support::EXI;

constexpr u32 DEVICE_INTERRUPT = 1 << 1;

class Microphone : public testing::Test
{
protected:
  // The device stays selected afterwards, so that the caller can read the answer. Data must be
  // aligned to the top of the word, which is why WriteStatus() shifts by 16.
  void Command(u8 command, u32 data = 0, u32 data_bytes = 0)
  {
    bus.Select(0);
    bus.Write(u32(command) << 24, 1);
    if (data_bytes != 0)
      bus.Write(data, data_bytes);
  }

  void WriteStatus(u16 status) { Command(0x80, u32(status) << 16, 2); }

  u32 ReadStatus(u32 bytes = 2)
  {
    Command(0x40);
    return bus.Read(bytes);
  }

  CEXIMic& Device()
  {
    return static_cast<CEXIMic&>(
        machine.GetSystem().GetExpansionInterface().DeviceInSlot(SlotId::A));
  }

  bool Interrupting() { return bus.Get(STATUS) & DEVICE_INTERRUPT; }
  // The bit is cleared by writing a one; the other bits are written back as read.
  void ClearInterrupt() { bus.Set(STATUS, bus.Get(STATUS) | DEVICE_INTERRUPT); }

  Support::Machine machine{{.settings = {"Main.Core.SlotA=4"}}};
  Bus bus{machine, 0};
};

TEST_F(Microphone, IdentifiesItselfAndAnswersZerosBeyond)
{
  Command(0x00);
  EXPECT_EQ(bus.Read(4), 0x000A'0000u);
  EXPECT_EQ(bus.Read(2), 0u);
  EXPECT_EQ(Device().GetKind(), EXIDeviceKind::Microphone);
}

TEST_F(Microphone, InterruptsOnceABlockIsRecordedAndStopsWhenDeactivated)
{
  // A block is 16 samples at 11025 Hz: 486000000 / 11025 gives 44081 ticks a sample, so 705296 a
  // block.
  const u64 block_ticks = u64(486'000'000 / 11025) * 16;
  WriteStatus(0x8000);
  machine.RunTicks(block_ticks - 20'000);
  EXPECT_FALSE(Interrupting());
  machine.RunTicks(40'000);
  EXPECT_TRUE(Interrupting());

  ClearInterrupt();
  machine.RunTicks(block_ticks);
  EXPECT_TRUE(Interrupting());

  // The interrupt that is already due still comes once.
  ClearInterrupt();
  WriteStatus(0x0000);
  machine.RunTicks(block_ticks);
  EXPECT_TRUE(Interrupting());
  ClearInterrupt();
  machine.RunTicks(3 * block_ticks);
  EXPECT_FALSE(Interrupting());
}

TEST_F(Microphone, BlocksGoOutSampleBySampleHighByteFirst)
{
  // This status selects blocks of 128 samples, 256 bytes.
  WriteStatus(0xF800);
  std::vector<s16> samples(128);
  // The step changes both bytes of a sample, so swapped bytes or samples would show.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = s16(0x1234 + i * 0x0101);
  Device().StoreSamples(samples);

  Command(0x20);
  EXPECT_EQ(bus.Read(4), 0x1234'1335u);
  for (int word = 1; word < 64; ++word)
    bus.Read(4);
  // A block of 256 bytes has gone out; with no second block recorded, the first comes again.
  EXPECT_EQ(bus.Read(2), 0x1234'0000u);
}

TEST_F(Microphone, TheStatusCarriesTheButtonAndTheOverflowUntilRead)
{
  WriteStatus(0x8000 | 0x0042);
  EXPECT_EQ(ReadStatus(), 0x8042'0000u);
  // The status word has two bytes; a longer transfer reads zeros and writes nothing.
  EXPECT_EQ(ReadStatus(4), 0x8042'0000u);
  Command(0x80, 0x8042'FFFF, 4);
  EXPECT_EQ(ReadStatus(), 0x8042'0000u);

  const std::string pad_file = File::GetUserPath(UserPathIndex::GCPadConfigFile);
  ASSERT_TRUE(File::CreateFullPath(pad_file));
  // The constant 1 holds the button down. The file must exist before LoadConfig() reads it.
  ASSERT_TRUE(File::WriteStringToFile(pad_file, "[GCPad1]\nMicrophone/Button = 1\n"));
  Pad::Initialize();
  Pad::LoadConfig();
  EXPECT_EQ(ReadStatus() >> 24 & CEXIMic::STATUS_BUTTON >> 8, 1u);
  Pad::Shutdown();

  // 500 blocks fill the ring; one more sample overflows it.
  Device().StoreSamples(std::vector<s16>(16 * 500 + 1));
  // Reading the status drops the overflow bit, so the second read finds it clear.
  EXPECT_EQ(ReadStatus() >> 16 & CEXIMic::STATUS_OVERFLOW, CEXIMic::STATUS_OVERFLOW);
  EXPECT_EQ(ReadStatus() >> 16 & CEXIMic::STATUS_OVERFLOW, 0u);
}
}  // namespace

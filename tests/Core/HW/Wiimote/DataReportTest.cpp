/*
 * Exercises the objects that place buttons, acceleration, IR and extension data in the payload of
 * each data report mode. A test hands the factory a buffer and reads or writes fields through the
 * object it returns. That object works directly in the buffer, so raw bytes can be checked, and
 * the buffer must stay alive as long as the object is used. The buffers hold 21 bytes, the largest
 * payload in the mode table.
 */
#include <gtest/gtest.h>

#include "Core/HW/WiimoteCommon/DataReport.h"
#include "Support/AlertCapture.h"

using namespace WiimoteCommon;

TEST(DataReport, EveryModeHasItsFields)
{
  struct Mode
  {
    u8 mode;
    bool buttons;
    bool accel;
    u32 ir_size;
    IRFormat ir_format;
    u32 extension_size;
    u32 payload;
  };
  // Buttons take 2 bytes and full acceleration 3, so 0x37 adds up as 2 + 3 + 10 + 6 = 21. The
  // interleaved 0x3E and 0x3F have room for a single acceleration byte: 2 + 1 + 18 = 21.
  const Mode modes[] = {
      {0x30, true, false, 0, IRFormat::None, 0, 2},
      {0x31, true, true, 0, IRFormat::None, 0, 5},
      {0x32, true, false, 0, IRFormat::None, 8, 10},
      {0x33, true, true, 12, IRFormat::Extended, 0, 17},
      {0x34, true, false, 0, IRFormat::None, 19, 21},
      {0x35, true, true, 0, IRFormat::None, 16, 21},
      {0x36, true, false, 10, IRFormat::Basic, 9, 21},
      {0x37, true, true, 10, IRFormat::Basic, 6, 21},
      {0x3D, false, false, 0, IRFormat::None, 21, 21},
      {0x3E, true, true, 18, IRFormat::FullFirstHalf, 0, 21},
      {0x3F, true, true, 18, IRFormat::FullSecondHalf, 0, 21},
  };
  std::array<u8, 21> payload{};
  for (const Mode& mode : modes)
  {
    ASSERT_TRUE(IsValidDataReportMode(mode.mode));
    const auto fields = MakeDataReportManipulator(mode.mode, payload.data());
    ASSERT_TRUE(fields) << int(mode.mode);
    EXPECT_EQ(fields->HasButtons(), mode.buttons) << int(mode.mode);
    EXPECT_EQ(fields->HasAccelerometer(), mode.accel) << int(mode.mode);
    EXPECT_EQ(fields->IRFieldSize(), mode.ir_size) << int(mode.mode);
    EXPECT_EQ(fields->IRFieldFormat(), mode.ir_format) << int(mode.mode);
    EXPECT_EQ(fields->ExtensionFieldSize(), mode.extension_size) << int(mode.mode);
    EXPECT_EQ(fields->PayloadSize(), mode.payload) << int(mode.mode);
    if (fields->HasExtension())
    {
      EXPECT_LE(fields->ExtensionField() + mode.extension_size, payload.data() + mode.payload);
    }
    // The frame counts the report ID byte in front of the payload.
    EXPECT_EQ(InputReportFrame(mode.mode).GetSize(), mode.payload + 1);
  }
  EXPECT_EQ(MakeDataReportManipulator(0x3F, payload.data())->IRCameraOffset(), 18u);
}

TEST(DataReport, ModesThatNoReportHasAreRefused)
{
  std::array<u8, 21> payload{};
  for (const u8 mode : {0x00, 0x2F, 0x38, 0x3C, 0x40})
  {
    // A fresh capture for each mode makes every refusal raise its own alert.
    Support::AlertCapture alerts;
    EXPECT_FALSE(IsValidDataReportMode(mode));
    EXPECT_EQ(MakeDataReportManipulator(mode, payload.data()), nullptr);
    EXPECT_TRUE(alerts.Contains("MakeDataReportManipulator")) << int(mode);
  }
}

TEST(DataReport, AccelerationIsPackedAroundTheButtons)
{
  std::array<u8, 21> payload{};
  const auto fields = MakeDataReportManipulator(0x31, payload.data());
  // Samples have ten bits. The high eight get a byte each: 616 >> 2 is 0x9A. The low bits share
  // the button bytes under mask 0x60, where Z's 1023 sets 0x40 and Y's 616 sets nothing. Writing
  // all buttons on, then off, must leave those bits alone.
  fields->WriteAcceleration({512, 616, 1023});
  fields->WriteButtons(0xFFFF);
  EXPECT_EQ(payload[0] & 0x60, 0);
  EXPECT_EQ(payload[1] & 0x60, 0x40);
  fields->WriteButtons(0);
  EXPECT_EQ((std::array<u8, 5>{payload[0], payload[1], payload[2], payload[3], payload[4]}),
            (std::array<u8, 5>{0x00, 0x40, 0x80, 0x9A, 0xFF}));

  // The report keeps only the high bit of Y's and Z's low pair; reading fills both from it.
  payload[1] = 0x20;
  AccelData read;
  fields->ReadAcceleration(&read);
  EXPECT_EQ(read.y & 3, 3);
  u16 buttons = 0xFFFF;
  fields->ReadButtons(&buttons);
  EXPECT_EQ(buttons, 0);
}

TEST(DataReport, InterleavedReportsCarryZInTwoHalves)
{
  const AccelData sent{0x2AD, 0x1F3, 0x3FC};
  std::array<u8, 21> first{};
  std::array<u8, 21> second{};
  MakeDataReportManipulator(0x3E, first.data())->WriteAcceleration(sent);
  MakeDataReportManipulator(0x3F, second.data())->WriteAcceleration(sent);
  // Neither report holds the whole sample, so the same struct goes through both reads and is
  // complete only after the second.
  AccelData read{};
  MakeDataReportManipulator(0x3E, first.data())->ReadAcceleration(&read);
  MakeDataReportManipulator(0x3F, second.data())->ReadAcceleration(&read);
  // Z's two low bits are never sent, and are filled from the lowest bit that was.
  EXPECT_EQ(read.z, 0x3FF);
  EXPECT_EQ(read.x >> 2, sent.x >> 2);
  EXPECT_EQ(read.y >> 2, sent.y >> 2);
}

TEST(DataReport, TheExtensionOnlyReportHasNoButtons)
{
  std::array<u8, 21> payload{};
  // The fill pattern would show a stray button write, just as 0x1234 below would show a stray
  // read.
  payload.fill(0x5A);
  const auto fields = MakeDataReportManipulator(0x3D, payload.data());
  fields->WriteButtons(0x9F1F);
  u16 buttons = 0x1234;
  fields->ReadButtons(&buttons);
  EXPECT_EQ(buttons, 0x1234);
  EXPECT_EQ(payload[0], 0x5A);
  EXPECT_EQ(fields->ExtensionField(), payload.data());
}

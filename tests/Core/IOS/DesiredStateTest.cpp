/*
 * Packs controller states into their serialized form and back, then checks that damaged data is
 * refused without touching the target.
 */
#include <gtest/gtest.h>

#include "Core/HW/WiimoteEmu/DesiredState.h"

using namespace WiimoteEmu;

TEST(DesiredState, AFullStatePacksIntoThirtyBytesAndBack)
{
  DesiredState state;
  state.buttons = BUTTONS_ALL;
  state.acceleration = {1023, 0, 517};
  state.camera_points[0] = {1023, 767, 15};
  state.camera_points[2] = {12, 34, 5};
  state.has_motion_plus = true;
  state.motion_plus = {0x3FFF, 0, 0x2000, 1, 0, 1};
  state.extension = {{1, 2, 3, 4, 5, 0xFF}, 9};

  const SerializedDesiredState packed = PackDesiredState(state);
  // The first byte holds the length of the data behind it, which the next test falsifies with 29.
  EXPECT_EQ(packed[0], 30);
  DesiredState unpacked;
  ASSERT_TRUE(UnpackDesiredState(packed, &unpacked));
  EXPECT_EQ(unpacked.buttons, state.buttons);
  EXPECT_EQ(unpacked.acceleration, state.acceleration);
  for (size_t i = 0; i < 4; ++i)
  {
    EXPECT_EQ(unpacked.camera_points[i].x, state.camera_points[i].x) << i;
    EXPECT_EQ(unpacked.camera_points[i].y, state.camera_points[i].y) << i;
    EXPECT_EQ(unpacked.camera_points[i].size, state.camera_points[i].size) << i;
  }
  EXPECT_TRUE(unpacked.has_motion_plus);
  EXPECT_EQ(unpacked.motion_plus.x, 0x3FFF);
  EXPECT_EQ(unpacked.motion_plus.y_slow, 0);
  EXPECT_EQ(unpacked.extension.payload, state.extension.payload);
  EXPECT_EQ(unpacked.extension.tag, 9);
}

TEST(DesiredState, MalformedDataIsRefusedAndChangesNothing)
{
  DesiredState state;
  state.extension.tag = 9;
  SerializedDesiredState wrong_length = PackDesiredState(state);
  wrong_length[0] = 29;
  // Bit 189 is the third bit of the number, worth 4, and lies in bit 5 of byte 23 behind the
  // length byte: 9 | 4 = 13.
  SerializedDesiredState extension_thirteen = PackDesiredState(state);
  // The extension number lies in bits 187 to 190: 9 becomes 13.
  extension_thirteen[1 + 189 / 8] |= u8(1 << 189 % 8);
  for (const SerializedDesiredState& packed : {wrong_length, extension_thirteen})
  {
    DesiredState target;
    // A button set beforehand shows whether a refused unpack has written anything to the target.
    target.buttons = BUTTON_A;
    EXPECT_FALSE(UnpackDesiredState(packed, &target));
    EXPECT_EQ(target.buttons, BUTTON_A);
  }
}

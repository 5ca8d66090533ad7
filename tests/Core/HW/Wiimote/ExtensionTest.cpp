/*
 * Drives emulated extensions and the MotionPlus over their register bus, without a remote around
 * them, and checks the bytes that a guest would read. The device tests write registers or apply a
 * desired state and read the result back through ReadRegisters, while IdleData takes the longer
 * path from the control groups through ComputeDesiredState to ApplyDesiredState. Writing 0xAA to
 * register 0xF0 turns encryption on, so plain bytes have to be read before it. Time passes in the
 * MotionPlus by calls to ApplyDesiredState, and its tests count them.
 */
#include <gtest/gtest.h>

#include "Core/HW/WiimoteEmu/Extension/Instruments.h"
#include "Core/HW/WiimoteEmu/Extension/Nunchuk.h"
#include "Core/HW/WiimoteEmu/Extension/Tablets.h"
#include "Core/HW/WiimoteEmu/MotionPlus.h"
#include "InputCommon/ControllerEmu/EmulatedController.h"

using namespace WiimoteEmu;

namespace
{
using Bytes = std::vector<u8>;

// The result is cut to the number of bytes that the device answered, so a silent device gives an
// empty vector and a comparison with expected bytes fails on the length too.
Bytes ReadRegisters(BusDevice& device, u8 offset, int count, u8 address = EXTENSION_BUS_ADDRESS)
{
  Bytes bytes(std::size_t(count), 0);
  bytes.resize(std::size_t(device.Read(address, offset, count, bytes.data())));
  return bytes;
}

void WriteRegisters(BusDevice& device, u8 offset, const Bytes& bytes,
                    u8 address = EXTENSION_BUS_ADDRESS)
{
  ASSERT_EQ(device.Write(address, offset, int(bytes.size()), bytes.data()), int(bytes.size()));
}

// The six data bytes of an extension with no input, as the remote's update leaves them.
Bytes IdleData(Extension& extension)
{
  const auto lock = ControllerEmu::EmulatedController::GetStateLock();
  extension.Reset();
  DesiredExtensionState state;
  extension.ComputeDesiredState(&state);
  extension.ApplyDesiredState(state);
  return ReadRegisters(extension, 0, 6);
}

// The inverse of the extensions' cipher, as the guest applies it to what it reads.
Bytes Decrypt(const ExtensionCipherKey& key, u8 offset, Bytes bytes)
{
  for (std::size_t i = 0; i < bytes.size(); ++i)
  {
    // The key position follows the register address and not the start of the read: a read at 0x23
    // begins with mask[3] and wraps to mask[0] at 0x28.
    const std::size_t at = (offset + i) % 8;
    // The order matters: with mask 0x0F and subtract 0x10, plain 0x0A was sent as (0x0A - 0x10) ^
    // 0x0F = 0xF5, and 0xF5 ^ 0x0F = 0xFA plus 0x10 wraps back to 0x0A.
    bytes[i] = u8((bytes[i] ^ key.mask[at]) + key.subtract[at]);
  }
  return bytes;
}
}  // namespace

TEST(Extension, EncryptedReadsAreRecoveredWithTheKey)
{
  Classic classic;
  classic.Reset();
  const Bytes plain = ReadRegisters(classic, 0x20, 32);
  const std::array<u8, 16> key_data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  WriteRegisters(classic, 0x40, Bytes(key_data.begin(), key_data.end()));
  WriteRegisters(classic, 0xF0, {0xAA});

  const ExtensionCipherKey key = GetKeyGeneratorA().GenerateKey(key_data);
  const Bytes encrypted = ReadRegisters(classic, 0x20, 32);
  EXPECT_NE(encrypted, plain);
  EXPECT_EQ(Decrypt(key, 0x20, encrypted), plain);
  // An odd offset uses the key from its own position on.
  EXPECT_EQ(Decrypt(key, 0x23, ReadRegisters(classic, 0x23, 5)),
            Bytes(plain.begin() + 3, plain.begin() + 8));
}

TEST(Extension, AMatchingAnswerRowChoosesItsTables)
{
  for (const KeyGenerator* generator : {&GetKeyGeneratorA(), &GetKeyGeneratorB()})
  {
    std::array<u8, 10> random = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const std::array<u8, 6> key = generator->Candidate(random, 3);
    std::array<u8, 16> key_data{};
    // Key data holds both parts in reverse: random[0] = 9 lands in key_data[9], which makes the
    // first ten bytes 0 to 9, and key[0] lands in key_data[15].
    for (int i = 0; i < 10; ++i)
      key_data[9 - i] = random[i];
    for (int i = 0; i < 6; ++i)
      key_data[15 - i] = key[i];
    const ExtensionCipherKey matched = generator->GenerateKey(key_data);
    // This flips the low bit of key[0], so the answer no longer equals the one computed for row 3.
    key_data[15] ^= 1;
    const ExtensionCipherKey fallback = generator->GenerateKey(key_data);
    EXPECT_NE(matched.subtract, fallback.subtract);
  }
}

TEST(Extension, TheKeyIsRegeneratedOnlyAfterItsDataChanges)
{
  struct Case
  {
    const char* name;
    u8 offset;
    std::size_t count;
    bool changes_key;
  };
  // The key data lies in 0x40 to 0x4F. The rows write just below it, to its last byte, across its
  // lower edge by one byte, and just past it.
  const Case cases[] = {
      {"0x30-0x3F", 0x30, 16, false},
      {"0x4F", 0x4F, 1, true},
      {"0x3F-0x40", 0x3F, 2, true},
      {"0x50", 0x50, 1, false},
  };
  for (const Case& c : cases)
  {
    Nunchuk nunchuk;
    nunchuk.Reset();
    WriteRegisters(nunchuk, 0x40, Bytes(16, 0x11));
    WriteRegisters(nunchuk, 0xF0, {0xAA});
    // Registers 0x20 to 0x27 are touched by none of the case writes, so a difference between the
    // two reads can come only from a new key.
    const Bytes before = ReadRegisters(nunchuk, 0x20, 8);
    // Writes keep the bytes as given; only reads are encrypted.
    WriteRegisters(nunchuk, c.offset, Bytes(c.count, 0x5E));
    const Bytes after = ReadRegisters(nunchuk, 0x20, 8);
    EXPECT_EQ(before != after, c.changes_key) << c.name;
  }
}

TEST(Extension, CalibrationChecksumsRecompute)
{
  Nunchuk nunchuk;
  Classic classic;
  for (CipherExtension* extension :
       {static_cast<CipherExtension*>(&nunchuk), static_cast<CipherExtension*>(&classic)})
  {
    extension->Reset();
    const Bytes calibration = ReadRegisters(*extension, 0x20, 16);
    // The sum starts at 0x55 and wraps at eight bits, and the second check byte adds 0x55 again.
    // For the Nunchuk, 0xEE + 0x55 = 0x143 is stored as 0x43.
    u8 sum = 0x55;
    for (int i = 0; i < 14; ++i)
      sum = u8(sum + calibration[i]);
    EXPECT_EQ(calibration[14], sum) << extension->GetName();
    EXPECT_EQ(calibration[15], u8(sum + 0x55)) << extension->GetName();
  }
  EXPECT_EQ(ReadRegisters(nunchuk, 0x2E, 2), (Bytes{0xEE, 0x43}));
  EXPECT_EQ(ReadRegisters(classic, 0x2E, 2), (Bytes{0x55, 0xAA}));
}

TEST(Extension, IdleExtensionsReadTheirRestingData)
{
  Nunchuk nunchuk;
  Classic classic;
  Guitar guitar;
  Drums drums;
  Turntable turntable;
  TaTaCon tatacon;
  Drawsome drawsome;
  UDrawTablet udraw;
  Shinkansen shinkansen;
  struct Case
  {
    Extension& extension;
    Bytes data;
  };
  // In the Nunchuk's row, bytes 2 to 4 hold the upper eight bits of the ten-bit counts, so 716
  // becomes 716 >> 2 = 0xB3, and the two set bits in the last byte mean released buttons.
  const Case cases[] = {
      // (512, 512, 716) and both buttons released.
      {nunchuk, {0x80, 0x80, 0x80, 0x80, 0xB3, 0x03}},
      {classic, {0x20 | 0x80, 0x20, 0x10, 0x00, 0xFF, 0xFF}},
      {guitar, {0x20, 0x20, 0x0F, 0x00, 0xFF, 0xFF}},
      {drums, {0xE0, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {turntable, {0x20, 0x20, 0x50, 0x00, 0x36, 0xBC}},
      {tatacon, {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}},
      {drawsome, {0x00, 0x14, 0x80, 0x0B, 0x00, 0x40}},
      {udraw, {0xEB, 0x05, 0x33, 0x00, 0xFF, 0xFB}},
      {shinkansen, {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IdleData(c.extension), c.data) << c.extension.GetName();
}

// A pressure below none, as an expression can give, reads as none rather than wrapping around.
TEST(Extension, ATabletReadsPressureBelowNoneAsNone)
{
  Drawsome drawsome;
  UDrawTablet udraw;
  const std::pair<Extension*, std::size_t> cases[] = {{&drawsome, 4}, {&udraw, 3}};
  for (const auto& [tablet, pressure_byte] : cases)
  {
    for (const auto& group : tablet->GetGroups())
    {
      if (group->GetName() == "Touch")
        group->SetControlExpression(0, "-0.5");
    }
    EXPECT_EQ(IdleData(*tablet)[pressure_byte], 0) << tablet->GetName();
  }
}

TEST(Extension, APayloadOfAnotherExtensionClearsTheData)
{
  Classic classic;
  classic.Reset();
  DesiredExtensionState state{.payload = {1, 2, 3, 4, 5, 6}, .tag = 1};
  // Tag 1 is not the Classic Controller's, so the bytes must not show; the same payload under tag
  // 2 is then stored unchanged.
  classic.ApplyDesiredState(state);
  EXPECT_EQ(ReadRegisters(classic, 0, 6), Bytes(6, 0));
  state.tag = 2;
  classic.ApplyDesiredState(state);
  EXPECT_EQ(ReadRegisters(classic, 0, 6), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(Extension, DrumHitsAreReportedOneAnUpdate)
{
  Drums drums;
  drums.Reset();
  // Red and bass at once, at velocity 63.
  const DesiredExtensionState hit{.payload = {32, 32, 0, 0x40 | 0x04, 63, 0}, .tag = 4};
  // The first update reports bit 0x40 alone and the second adds 0x04, since one new hit is taken
  // per update. A hit clears its bit in byte 5.
  drums.ApplyDesiredState(hit);
  Bytes data = ReadRegisters(drums, 0, 6);
  EXPECT_EQ(data[2] & 0xFE, 0xB2);
  EXPECT_EQ(data[5], u8(~0x40));
  drums.ApplyDesiredState(hit);
  data = ReadRegisters(drums, 0, 6);
  EXPECT_EQ(data[2] & 0xFE, 0xB6);
  EXPECT_EQ(data[5], u8(~0x44));
  // Nine more make eleven updates. By then bit 0x40 is released while 0x04, reported one update
  // later, still shows; the twelfth releases that too.
  for (int i = 0; i < 9; ++i)
    drums.ApplyDesiredState(hit);
  EXPECT_EQ(ReadRegisters(drums, 5, 1), (Bytes{u8(~0x04)}));
  drums.ApplyDesiredState(hit);
  // A held pad is no new hit.
  EXPECT_EQ(ReadRegisters(drums, 2, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(MotionPlus, AngularVelocityIsEncodedInTwoRanges)
{
  // At about 207.79 counts per radian per second in the fast range, 10 gives 0x2000 + 2078 =
  // 0x281E; the slow scale of about 923.5 would pass the 14-bit maximum. The fast scale puts -100
  // far below zero, where it is held at 0.
  const MotionPlusData rest = MotionPlus::EncodeAngularVelocity({0, 10, -100});
  EXPECT_EQ(rest.x, 0x2000);
  EXPECT_EQ(rest.x_slow, 1);
  EXPECT_EQ(rest.y, 0x281E);
  EXPECT_EQ(rest.y_slow, 0);
  EXPECT_EQ(rest.z, 0);
}

TEST(MotionPlus, ActivationTakesFourUpdatesOfSilence)
{
  MotionPlus motion_plus;
  motion_plus.Reset();
  u8 byte = 0;
  EXPECT_EQ(motion_plus.Read(INACTIVE_MOTION_PLUS_BUS_ADDRESS, 0xFA, 1, &byte), 1);
  WriteRegisters(motion_plus, 0xFE, {0x05}, INACTIVE_MOTION_PLUS_BUS_ADDRESS);
  // Silence is checked ahead of each update, so it covers the time from the write to 0xFE up to
  // the fourth update, after which the device answers at the extension address instead.
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_EQ(motion_plus.Read(INACTIVE_MOTION_PLUS_BUS_ADDRESS, 0xFA, 1, &byte), 0);
    EXPECT_EQ(motion_plus.Read(EXTENSION_BUS_ADDRESS, 0xFA, 1, &byte), 0);
    motion_plus.ApplyDesiredState({});
  }
  EXPECT_EQ(motion_plus.GetActivationStatus(), MotionPlus::ActivationStatus::Active);
  EXPECT_EQ(ReadRegisters(motion_plus, 0xFA, 6), (Bytes{0x00, 0x00, 0xA4, 0x20, 0x05, 0x05}));
  EXPECT_EQ(motion_plus.Read(INACTIVE_MOTION_PLUS_BUS_ADDRESS, 0xFA, 1, &byte), 0);

  // The first answer after 100 updates, the second after the option is written.
  const Bytes before = ReadRegisters(motion_plus, 0x50, 64);
  for (int i = 0; i < 100; ++i)
    motion_plus.ApplyDesiredState({});
  // Register 0xF7 reads 0x0E once the first answer stands at 0x50 and 0x1A after the second.
  EXPECT_EQ(ReadRegisters(motion_plus, 0xF7, 1), (Bytes{0x0E}));
  EXPECT_NE(ReadRegisters(motion_plus, 0x50, 64), before);
  WriteRegisters(motion_plus, 0xF1, {0x00});
  for (int i = 0; i < 6; ++i)
    motion_plus.ApplyDesiredState({});
  EXPECT_EQ(ReadRegisters(motion_plus, 0xF7, 1), (Bytes{0x1A}));
}

TEST(MotionPlus, PassThroughAlternatesGyroscopeAndNunchukData)
{
  MotionPlus motion_plus;
  Nunchuk nunchuk;
  motion_plus.Reset();
  nunchuk.Reset();
  motion_plus.GetPassthroughPort().Attach(&nunchuk);
  WriteRegisters(motion_plus, 0xFE, {0x05}, INACTIVE_MOTION_PLUS_BUS_ADDRESS);
  for (int i = 0; i < 5; ++i)
    motion_plus.ApplyDesiredState({});
  std::vector<bool> gyroscope;
  for (int i = 0; i < 4; ++i)
  {
    motion_plus.PrepareData(MotionPlus::NEUTRAL_DATA);
    const Bytes data = ReadRegisters(motion_plus, 0, 6);
    // Bit 1 of byte 5 tells gyroscope data from extension data; bit 0 of byte 4 is expected set in
    // both kinds.
    gyroscope.push_back((data[5] & 2) != 0);
    EXPECT_EQ(data[4] & 1, 1);
  }
  EXPECT_EQ(gyroscope, (std::vector<bool>{true, false, true, false}));
}

TEST(MotionPlus, CalibrationOfARealAttachment)
{
  MotionPlus motion_plus;
  motion_plus.Reset();
  const Bytes blocks = ReadRegisters(motion_plus, 0x20, 32, INACTIVE_MOTION_PLUS_BUS_ADDRESS);
  MotionPlus::CalibrationRecord record;
  std::copy(blocks.begin(), blocks.end(), record.begin());
  MotionPlus::CalibrationRecord recomputed = record;
  MotionPlus::UpdateCalibrationChecksum(recomputed);
  EXPECT_EQ(recomputed, record);

  MotionPlus::CalibrationData calibration{};
  // The first 13 bytes of each 16-byte block are joined end to end; the last three of each are
  // left out.
  std::copy_n(record.begin(), 13, calibration.begin());
  std::copy_n(record.begin() + 16, 13, calibration.begin() + 13);
  // One g of 0x3C00 - 0x8000 counts a 1200 degree range per second in the fast range.
  const Vec3f rate =
      MotionPlus::ConvertToAngularVelocity({0x2000, 0x2000, 0x2000, 0, 0, 0}, calibration);
  EXPECT_NEAR(rate.x, 0, 0.01);
  // A scale equal to its zero gives 0 rather than a division by zero.
  calibration[6] = 0x80;
  calibration[7] = 0x00;
  // The count 0x1000 lies away from the resting 0x2000, so the 0 comes from the equal scale and
  // zero and not from a resting gyroscope.
  EXPECT_EQ(MotionPlus::ConvertToAngularVelocity({0x1000, 0x1000, 0x1000, 0, 0, 0}, calibration).z,
            0.0f);
}

TEST(MotionPlus, PassThroughBitsAreUndone)
{
  std::array<u8, 6> classic = {0x01, 0x02, 0, 0, 0, 0};
  // Byte 0 starts with bit 0 set and byte 1 with bit 1 set but bit 0 clear, so the set bits
  // checked in bytes 4, 5 and 1 were all put there by the call.
  MotionPlus::ApplyPassthroughBits(MotionPlus::PassthroughMode::Classic, classic.data());
  EXPECT_EQ(classic[4] & 1, 1);
  EXPECT_EQ(classic[5] & 3, 1);
  EXPECT_EQ(classic[1] & 1, 1);
}

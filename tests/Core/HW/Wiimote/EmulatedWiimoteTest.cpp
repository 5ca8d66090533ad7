/*
 * Drives an emulated remote the way a console does and checks its answers, its EEPROM, its
 * attachments and its save states. Output reports go in through Send, Step runs one update, and
 * TakeReports hands over what the remote has sent since the last call. Acknowledgements, status
 * replies and the first chunk of a read are there right after Send, while data reports, later
 * chunks and attachment changes need a Step. Many tests count reports exactly, so leftovers have
 * to be taken before the part under test.
 */
#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/PointerWrap.h"
#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/WiimoteEmu/EEPROM.h"
#include "RemoteFixture.h"
#include "Support/AlertCapture.h"

using WiimoteEmu::ExtensionNumber;
using WiimoteEmu::WiimoteGroup;

namespace
{
class EmulatedWiimote : public RemoteFixture
{
protected:
  EmulatedWiimote()
  {
    // Starting settled and without an extension keeps attachment reports out of the counts that
    // the tests make.
    Choose(ExtensionNumber::None);
    Settle();
  }

  // A read request of report 0x17.
  static Report ReadRequest(u8 space, u8 bus_address, u16 address, u16 size)
  {
    // Bit 0 of the second byte is the rumble bit, left clear by the shift, so these requests also
    // switch the motor off. The address and size go high byte first, and bus address 0x52 is sent
    // as 0xA4.
    return {0x17,          u8(space << 2), u8(bus_address << 1), u8(address >> 8), u8(address),
            u8(size >> 8), u8(size)};
  }

  static Report WriteRequest(u8 space, u8 bus_address, u16 address, u8 size, u8 value = 0xAB)
  {
    // The report always has its full 22 bytes, a header of 6 and 16 of data, whatever size says.
    // That lets a test claim a count of 0 or 17.
    Report report(22, 0);
    report[0] = 0x16;
    report[1] = u8(space << 2);
    report[2] = u8(bus_address << 1);
    report[3] = u8(address >> 8);
    report[4] = u8(address);
    report[5] = size;
    std::fill(report.begin() + 6, report.end(), value);
    return report;
  }

  // The error code of the one acknowledgement sent, or -1.
  int AckError(u8 report_id)
  {
    // This empties the queue, so ask once per request. Besides silence, -1 covers extra reports,
    // another report type and an acknowledgement of a different report.
    const std::vector<Report> sent = TakeReports();
    if (sent.size() != 1 || sent[0].size() != 5 || sent[0][0] != 0x22 || sent[0][3] != report_id)
      return -1;
    return sent[0][4];
  }

  bool Rumbling() { return State("Motor") != 0; }
};
}  // namespace

TEST_F(EmulatedWiimote, EEPROMWritesStayWithinTheImage)
{
  // The image ends at 0x1700: two bytes from 0x16FF run past it and are refused, while two from
  // 0x16FE just fit.
  Send(WriteRequest(0, 0, 0x16FF, 2));
  EXPECT_EQ(AckError(0x16), 8);
  Send(WriteRequest(0, 0, 0x16FE, 2, 0x77));
  EXPECT_EQ(AckError(0x16), 0);
  EXPECT_EQ(remote.GetEEPROM()[0x16FF], 0x77);

  // The next reset saves it; a new reset loads it back.
  remote.Reset();
  const std::string path = m_wii_root.Path("Wiimote1.bin");
  ASSERT_TRUE(File::Exists(path));
  EXPECT_EQ(File::GetSize(path), WiimoteEmu::EEPROM_SIZE);
  EXPECT_FALSE(File::Exists(path + ".xxx"));
  remote.Reset();
  EXPECT_EQ(remote.GetEEPROM()[0x16FE], 0x77);
}

TEST_F(EmulatedWiimote, RefusedWritesAreAnsweredWithTheirError)
{
  struct Case
  {
    const char* name;
    Report report;
    int error;
  };
  // Positive codes are refusals that are still acknowledged. Counts of 0 and 17 get no
  // acknowledgement at all, hence -1.
  const Case cases[] = {
      {"the EEPROM through the bus", WriteRequest(1, 0x50, 0, 4), 8},
      {"no device at the address", WriteRequest(1, 0x52, 0xFA, 4), 7},
      {"the camera while it is off", WriteRequest(2, 0x58, 0x30, 1), 7},
      {"address space 3", WriteRequest(3, 0, 0, 1), 6},
      {"a speaker register", WriteRequest(1, 0x51, 0x05, 1), 0},
      {"a count of zero", WriteRequest(0, 0, 0, 0), -1},
      {"a count of 17", WriteRequest(0, 0, 0, 17), -1},
  };
  const WiimoteEmu::EEPROMImage before = remote.GetEEPROM();
  for (const Case& c : cases)
  {
    Send(c.report);
    EXPECT_EQ(AckError(0x16), c.error) << c.name;
  }
  // Neither the refused writes nor the accepted speaker write may touch the image.
  EXPECT_EQ(remote.GetEEPROM(), before);
}

TEST_F(EmulatedWiimote, ReadsArriveInChunksOfSixteen)
{
  Send(ReadRequest(0, 0, 0x0000, 0x20));
  std::vector<Report> sent = TakeReports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 22u);
  // The high nibble is the chunk's size less one and the low nibble the error, so 0xF0 is 16 bytes
  // without error.
  EXPECT_EQ(sent[0][3], 0xF0);
  EXPECT_EQ(sent[0][4] << 8 | sent[0][5], 0x0000);
  EXPECT_TRUE(std::equal(sent[0].begin() + 6, sent[0].end(), remote.GetEEPROM().begin()));

  // The second chunk takes the place of that update's data report.
  Send(ReadRequest(0, 0, 0x0000, 4));
  // One chunk of the first read is still due, so a new read is turned down with error 4 and the
  // running one goes on.
  EXPECT_EQ(AckError(0x17), 4);
  Step();
  sent = TakeReports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 0x21);
  EXPECT_EQ(sent[0][3], 0xF0);
  EXPECT_EQ(sent[0][4] << 8 | sent[0][5], 0x0010);
  Step();
  sent = TakeReports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 0x30);
}

TEST_F(EmulatedWiimote, FailedReadsEndWithOneErrorReply)
{
  struct Case
  {
    const char* name;
    Report request;
    // The size nibble is 0xF on these failures even when fewer bytes were asked for. A read from
    // 0x16F0 of 0x20 bytes would end at 0x1710, past 0x1700, and fails as a whole, although its
    // first 16 bytes exist.
    u8 size_and_error;
  };
  const Case cases[] = {
      {"past the EEPROM's end", ReadRequest(0, 0, 0x16F0, 0x20), 0xF8},
      {"the EEPROM through the bus", ReadRequest(1, 0x50, 0, 4), 0xF8},
      {"no extension", ReadRequest(1, 0x52, 0xFA, 6), 0xF7},
      {"address space 3", ReadRequest(3, 0, 0, 4), 0xF6},
  };
  for (const Case& c : cases)
  {
    Send(c.request);
    const std::vector<Report> sent = TakeReports();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0][3], c.size_and_error) << c.name;
    // A data report on the next update shows that no further chunk or error is pending.
    Step();
    ASSERT_EQ(TakeReports().at(0)[0], 0x30) << c.name;
  }
}

TEST_F(EmulatedWiimote, ReportModesAreChosenAndAcknowledged)
{
  // Bit 0x02 asks for an acknowledgement, but an invalid mode gets none and leaves the old mode in
  // force.
  Send({0x12, 0x02, 0x38});
  EXPECT_TRUE(TakeReports().empty());
  EXPECT_EQ(remote.GetReportMode(), 0x30);
  Send({0x12, 0x02, 0x3D});
  EXPECT_EQ(AckError(0x12), 0);
  EXPECT_EQ(remote.GetReportMode(), 0x3D);

  // With no extension the extension's field reads all ones.
  Step();
  const std::vector<Report> sent = TakeReports();
  ASSERT_EQ(sent.size(), 1u);
  Report expected(22, 0xFF);
  expected[0] = 0x3D;
  EXPECT_EQ(sent[0], expected);
}

TEST_F(EmulatedWiimote, DataReportsFollowTheMode)
{
  Send({0x12, 0x00, 0x31});
  Step();
  // At rest X and Y read the middle value 0x80, and Z reads higher because of gravity.
  EXPECT_EQ(TakeReports().at(0), (Report{0x31, 0x00, 0x00, 0x80, 0x80, 0x9A}));

  // The camera is off, so the IR field reads all ones.
  Send({0x12, 0x00, 0x33});
  Step();
  const Report ir = TakeReports().at(0);
  ASSERT_EQ(ir.size(), 18u);
  EXPECT_TRUE(std::all_of(ir.begin() + 6, ir.end(), [](u8 b) { return b == 0xFF; }));

  // The interleaved pair alternates, and a state taken between them keeps which is next.
  Send({0x12, 0x00, 0x3E});
  Step();
  EXPECT_EQ(TakeReports().at(0)[0], 0x3E);
  // The buffer has to hold the whole state, of which the EEPROM image alone takes 0x1700 bytes.
  std::vector<u8> state(8192);
  PointerWrap writer(state, PointerWrap::Mode::Write);
  remote.DoState(writer);
  Step();
  EXPECT_EQ(TakeReports().at(0)[0], 0x3F);
  // The step after saving sent 0x3F, so 0x3E would be next. Only a restored alternation makes the
  // remote send 0x3F again.
  PointerWrap reader(state, PointerWrap::Mode::Read);
  remote.DoState(reader);
  ASSERT_TRUE(reader.IsReading());
  Step();
  EXPECT_EQ(TakeReports().at(0)[0], 0x3F);
}

TEST_F(EmulatedWiimote, EveryOutputReportSwitchesTheRumble)
{
  Support::AlertCapture alerts;
  remote.GetWiimoteGroup(WiimoteGroup::Rumble)->SetControlExpression(0, "Motor");
  // The new expression has to be resolved against the host's devices before the motor can follow
  // it.
  remote.UpdateReferences(g_controller_interface);
  Send({0x10, 0x01});
  EXPECT_TRUE(Rumbling());
  // Too short for its handler, and still switching the motor.
  Send({0x16, 0x00});
  EXPECT_FALSE(Rumbling());
  Send({0x42, 0x01});
  EXPECT_TRUE(Rumbling());
  EXPECT_TRUE(alerts.Contains("Unknown report ID 0x42"));
  Send({0x13, 0x00});
  EXPECT_FALSE(Rumbling());
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(EmulatedWiimote, SwitchReportsSetTheStatus)
{
  Send({0x11, 0xA2});
  EXPECT_EQ(AckError(0x11), 0);
  // No acknowledgement is asked for here. One would make two reports and turn the next AckError
  // into -1.
  Send({0x13, 0x04});
  Send({0x14, 0x06});
  EXPECT_EQ(AckError(0x14), 0);
  Send({0x15, 0x00});
  const std::vector<Report> sent = TakeReports();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 7u);
  EXPECT_EQ(sent[0][0], 0x20);
  // The high nibble repeats the LEDs set by 0xA2, 0x08 is the camera and 0x04 the speaker.
  EXPECT_EQ(sent[0][3], 0xA0 | 0x08 | 0x04);
  EXPECT_EQ(sent[0][6], 100);
}

TEST_F(EmulatedWiimote, TheBatteryByteFollowsItsSetting)
{
  // The byte is not the percentage itself: 0 still gives 1, and 100 gives 105. Bytes below 0x20
  // also raise the low battery flag, so 12 and 1 do and 100 does not.
  const std::pair<const char*, u8> cases[] = {{"95", 100}, {"10", 12}, {"0", 1}, {"100", 105}};
  for (const auto& [battery, byte] : cases)
  {
    SetSetting(WiimoteGroup::Options, "Battery", battery);
    Send({0x15, 0x00});
    const Report status = TakeReports().at(0);
    EXPECT_EQ(status[6], byte) << battery;
    EXPECT_EQ((status[3] & 1) != 0, byte < 0x20) << battery;
  }
}

TEST_F(EmulatedWiimote, ANewRemoteHasTheDefaultCalibration)
{
  const WiimoteEmu::EEPROMImage& eeprom = remote.GetEEPROM();
  // Each calibration block is stored twice, so its last byte appears again 11 bytes on (0x0A,
  // 0x15) or 10 bytes on (0x1F, 0x29).
  EXPECT_EQ(eeprom[0x0A], 0x0C);
  EXPECT_EQ(eeprom[0x15], 0x0C);
  EXPECT_EQ(eeprom[0x1F], 0xA3);
  EXPECT_EQ(eeprom[0x29], 0xA3);
  EXPECT_EQ(eeprom[0x16D3], 0xFF);
  EXPECT_EQ(eeprom[0x0FCA], 0);
}

TEST_F(EmulatedWiimote, TheFileAndTheMiiAreRead)
{
  // The two copies lie back to back, as 0x0FCA + 0x2F0 is 0x12BA. Each byte holds the low part of
  // its own offset, so a misplaced copy shows.
  std::vector<u8> mii(0x2F0);
  for (std::size_t i = 0; i < mii.size(); ++i)
    mii[i] = u8(i);
  m_wii_root.Write("mii.bin", mii);
  // A short file keeps the defaults beyond its end.
  m_wii_root.Write("Wiimote1.bin", std::vector<u8>(0x10, 0x33));
  // The files are read during a reset, so both must be written before it.
  remote.Reset();
  const WiimoteEmu::EEPROMImage& eeprom = remote.GetEEPROM();
  EXPECT_EQ(eeprom[0x00], 0x33);
  EXPECT_EQ(eeprom[0x15], 0x0C);
  EXPECT_EQ(eeprom[0x1F], 0xA3);
  EXPECT_EQ(eeprom[0x0FCA + 0x25], 0x25);
  EXPECT_EQ(eeprom[0x12BA + 0x25], 0x25);
}

TEST_F(EmulatedWiimote, TheBalanceBoardNeverTakesAnAttachment)
{
  WiimoteEmu::Wiimote& board = *Wiimote::GetEmulatedWiimote(4);
  EXPECT_EQ(board.GetName(), "BalanceBoard");
  EXPECT_EQ(remote.GetName(), "Wiimote1");
  WiimoteEmu::DesiredState state;
  state.extension.tag = u8(ExtensionNumber::Nunchuk);
  state.has_motion_plus = true;
  // Attaching can take more than one update, so a single one would not prove that the board
  // refuses.
  for (int i = 0; i < 4; ++i)
    board.Update(state);
  EXPECT_EQ(board.GetActiveExtension(), 0);
  EXPECT_FALSE(board.IsMotionPlusAttached());
}

TEST_F(EmulatedWiimote, ChangingTheExtensionDetachesItFirst)
{
  Choose(ExtensionNumber::Nunchuk);
  Step();
  TakeReports();
  EXPECT_EQ(remote.GetActiveExtension(), u8(ExtensionNumber::Nunchuk));
  Send({0x12, 0x00, 0x32});

  Choose(ExtensionNumber::Classic);
  Step();
  // A swap takes two updates. The first removes the old extension, reports status with bit 0x02
  // clear and drops the report mode to 0; the second attaches the new one and reports the bit set.
  // After that the remote stays silent until a mode is chosen again.
  std::vector<Report> sent = TakeReports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 0x20);
  EXPECT_EQ(sent[0][3] & 0x02, 0);
  EXPECT_EQ(remote.GetReportMode(), 0);
  Step();
  sent = TakeReports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][3] & 0x02, 0x02);
  EXPECT_EQ(remote.GetActiveExtension(), u8(ExtensionNumber::Classic));
  Step();
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(EmulatedWiimote, MotionPlusAttachesInFrontOfTheExtension)
{
  Choose(ExtensionNumber::Nunchuk);
  Step();
  Choose(ExtensionNumber::Nunchuk, true);
  Step();
  // Even though the Nunchuk stays chosen, adding MotionPlus first detaches it, and both come back
  // on the next update.
  EXPECT_EQ(remote.GetActiveExtension(), 0);
  EXPECT_FALSE(remote.IsMotionPlusAttached());
  Step();
  EXPECT_TRUE(remote.IsMotionPlusAttached());
  EXPECT_EQ(remote.GetActiveExtension(), u8(ExtensionNumber::Nunchuk));
  // MotionPlus is the device attached directly, while GetActiveExtension gives the one behind it.
  EXPECT_EQ(remote.GetAttachedExtension()->GetName(), "MotionPlus");
}

TEST_F(EmulatedWiimote, AStateBringsBackTheAttachmentsWithoutAReport)
{
  Choose(ExtensionNumber::Classic, true);
  for (int i = 0; i < 3; ++i)
    Step();
  Send({0x13, 0x04});
  Send(WriteRequest(0, 0, 0x100, 1, 0x5C));
  TakeReports();
  std::vector<u8> state(8192);
  PointerWrap writer(state, PointerWrap::Mode::Write);
  remote.DoState(writer);

  Choose(ExtensionNumber::None);
  remote.Reset();
  PointerWrap reader(state, PointerWrap::Mode::Read);
  remote.DoState(reader);
  ASSERT_TRUE(reader.IsReading());
  // Loading must not announce the attachments as if they had just been plugged in.
  EXPECT_TRUE(TakeReports().empty());
  EXPECT_TRUE(remote.IsMotionPlusAttached());
  EXPECT_EQ(remote.GetActiveExtension(), u8(ExtensionNumber::Classic));
  EXPECT_EQ(remote.GetEEPROM()[0x100], 0x5C);
  // The camera answers again.
  Send(ReadRequest(1, 0x58, 0x00, 1));
  EXPECT_EQ(TakeReports().at(0)[3], 0x00);
}

TEST_F(EmulatedWiimote, StatesWithImpossibleAttachmentsOrModesAreRefused)
{
  std::vector<u8> state(8192);
  PointerWrap writer(state, PointerWrap::Mode::Write);
  remote.DoState(writer);
  // The report mode is the first byte, and the extension number follows the camera.
  const std::size_t extension_at = 1 + 1 + 1 + 6 + WiimoteEmu::EEPROM_SIZE + 6 + 8 + 256 + 256 + 1;
  // 0x38 is no data report mode, and 10 is one above the highest extension number accepted below.
  for (const auto& [at, value] : {std::pair<std::size_t, u8>{0, 0x38}, {extension_at, 10}})
  {
    std::vector<u8> damaged = state;
    damaged[at] = value;
    PointerWrap reader(damaged, PointerWrap::Mode::Read);
    remote.DoState(reader);
    // A refusal takes the wrapper out of read mode, and the remote must still be left with a valid
    // extension number.
    EXPECT_FALSE(reader.IsReading()) << at;
    EXPECT_LE(remote.GetActiveExtension(), 9);
  }
}

// The running game's pack paints the first remote's A with the host key bound to it.
TEST_F(EmulatedWiimote, TheGamesInputTexturesShowTheRemotesBindings)
{
  m_user_folder.Write("Config/WiimoteNew.ini",
                      "[Wiimote1]\nDevice = Test/0/Fake\nButtons/A = `A`\n");
  ::Wiimote::LoadConfig();
  // The binding and the pack must both be in place before the update that paints from them.
  WriteInputTexturePack("Wiimote1");
  ::Wiimote::UpdateInputTextures();
  ExpectInputTexturePainted();
}

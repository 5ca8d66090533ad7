/*
 * Plays a guest that talks to the emulated Infinity base through "/dev/usb/hid", and checks the
 * replies, the figure and its file. The fixture places a figure, opens the device and learns the
 * base's id, which Record then puts at the head of each transfer. Command sends a report, waits
 * for its echo and fetches the base's reply with a poll. The scrambling test at the end calls the
 * base's static functions and needs no machine.
 */
#include <algorithm>
#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "Common/IOFile.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Emulated/Infinity.h"
#include "IPCClient.h"
#include "Support/AlertCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

using namespace IOS::HLE;

namespace
{
using Bytes = std::vector<u8>;

constexpr u8 FIGURE_ORDER = 1;

// The Infinity base on the newer stack's "/dev/usb/hid", with one figure in its hexagon.
class InfinityOverUSB : public testing::Test
{
protected:
  InfinityOverUSB()
      : machine({.program = "wii_idle.dol",
                 .settings = {"Main.EmulatedUSBDevices.EmulateInfinityBase=True"}}),
        client(machine)
  {
    figure_path = scratch.Write("figure.bin", Bytes(320, 0x22));
    auto figure = std::make_unique<USB::InfinityFigure>();
    figure->file.Open(figure_path, "r+b");
    // Each byte holds its own offset, modulo 256, so a reply shows which part of the figure it
    // came from. The file holds 0x22 throughout, so the two can be told apart.
    for (size_t i = 0; i < figure->data.size(); ++i)
      figure->data[i] = u8(i);
    Base().PlaceFigure(0, FIGURE_ORDER, std::move(figure));

    hid = client.Open("/dev/usb/hid");
    Bytes change;
    // With another result the id stays empty, which is why the tests first assert that it has 4
    // bytes.
    if (client.IOCtl(hid, 1, {}, &change, 0x180) == 1)
      id.assign(change.begin(), change.begin() + 4);
  }

  // The base is reached through the global system instance and is no member of the fixture, so the
  // figure is taken off for the next test.
  ~InfinityOverUSB() override { Base().RemoveFigure(0); }

  USB::InfinityBase& Base() { return Core::System::GetInstance().GetInfinityBase(); }

  Bytes Record(bool out) const
  {
    Bytes record(32);
    std::ranges::copy(id, record.begin());
    // Byte 11 gives the direction: 1 for a command, which starts with 0xFF, and 0 for a poll.
    record[11] = out ? 1 : 0;
    return record;
  }

  Support::IPCClient::Pending Send(const Bytes& report)
  {
    Bytes padded = report;
    padded.resize(32);
    // The record is vector 0 and the report vector 1, hence the index 1 wherever a reply is read.
    // The report must have at least one byte, since its first one sets the direction.
    return client.SendIOCtlV(hid, 19, {Record(report[0] == 0xFF)}, {padded});
  }

  // A command, and the base's answer to the poll that follows it.
  Bytes Command(u8 code, u8 sequence, Bytes arguments = {})
  {
    // The length byte counts the code and the sequence number as well: 2 without arguments, 21 for
    // the 19 bytes of a block write.
    Bytes command = {0xFF, u8(arguments.size() + 2), code, sequence};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Support::IPCClient::Pending echo = Send(command);
    EXPECT_EQ(client.WaitFor(echo), 32);
    const Support::IPCClient::Pending poll = Send({0xAA});
    EXPECT_EQ(client.WaitFor(poll), 32);
    return client.ReadBuffer(poll, 1);
  }

  static u8 Checksum(const Bytes& reply, size_t count)
  {
    // The sum is kept modulo 256: 0xAA + 0x03 + 0x07 + 0x11 + 0x09 gives 0xCE.
    u32 sum = 0;
    for (size_t i = 0; i < count; ++i)
      sum += reply[i];
    return u8(sum);
  }

  Support::ScratchFolder scratch;
  std::string figure_path;
  // The client keeps a reference to the machine, so the machine is declared before it and outlives
  // it.
  Support::Machine machine;
  Support::IPCClient client;
  s32 hid = -1;
  Bytes id;
};
}  // namespace

TEST_F(InfinityOverUSB, AWaitingPollTakesTheNextCommandsReply)
{
  ASSERT_EQ(id.size(), 4u);
  const Support::IPCClient::Pending poll = Send({0xAA});
  EXPECT_FALSE(client.IsAnsweredWithin(poll, 0.01)) << "nothing to say yet";

  const Support::IPCClient::Pending echo = Send({0xFF, 0x03, 0xA1, 0x07});
  EXPECT_EQ(client.WaitFor(echo), 32);
  EXPECT_EQ(client.ReadBuffer(echo, 1)[2], 0xA1) << "the command comes back as it was";
  ASSERT_EQ(client.WaitFor(poll), 32);
  // The third byte is 0x07, the command's sequence number, which ties the reply to that command
  // although the poll was sent before it.
  const Bytes reply = client.ReadBuffer(poll, 1);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes{0xAA, 0x03, 0x07, 0x11, 0x09}))
      << "the figure in the hexagon, by its order number";
  EXPECT_EQ(reply[5], Checksum(reply, 5));

  std::vector<Bytes> short_report = {Bytes(31)};
  EXPECT_EQ(client.IOCtlV(hid, 19, {Record(true)}, short_report), IPC_EINVAL);
}

TEST_F(InfinityOverUSB, BlocksAreWrittenToTheFigureAndItsFileAndReadBack)
{
  ASSERT_EQ(id.size(), 4u);
  Bytes block(16);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = u8(0xE0 + i);
  Bytes write = {FIGURE_ORDER, 0x01, 0x00};
  write.insert(write.end(), block.begin(), block.end());
  const Bytes written = Command(0xA3, 0x21, write);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{0xAA, 0x02, 0x21, 0x00}));

  // Four bytes precede the 16 of the block, so the checksum is at index 20 and covers all that
  // comes before it.
  const Bytes read = Command(0xA2, 0x22, {FIGURE_ORDER, 0x01});
  EXPECT_EQ(Bytes(read.begin() + 4, read.begin() + 20), block) << "block 1 is the figure's 4th";
  EXPECT_EQ(read[20], Checksum(read, 20));

  // The file is read through a second handle while the figure is still in place, so the write must
  // already have left the base's own buffers.
  File::IOFile file(figure_path, "rb");
  Bytes on_disk(320);
  ASSERT_TRUE(file.ReadBytes(on_disk.data(), on_disk.size()));
  // Block 1 is at 4 x 16 = 64, counting the 16-byte pieces from 0.
  EXPECT_EQ(Bytes(on_disk.begin() + 64, on_disk.begin() + 80), block);
  EXPECT_EQ(on_disk[0], 0x00) << "the whole image was written";

  const Bytes first = Command(0xA2, 0x23, {FIGURE_ORDER, 0x00});
  EXPECT_EQ(first[4], 16) << "block 0 is the figure's second";
  const Bytes beyond = Command(0xA2, 0x24, {FIGURE_ORDER, 0x05});
  EXPECT_EQ(Bytes(beyond.begin() + 4, beyond.begin() + 20), Bytes(16, 0));

  // An order number that no figure has reports it, and writes nowhere.
  Support::AlertCapture alerts;
  // The reply to this write is not looked at; the alert and the unchanged block 1 are what count.
  Bytes stray = {0x09, 0x01, 0x00};
  stray.insert(stray.end(), 16, 0x77);
  Command(0xA3, 0x25, stray);
  EXPECT_TRUE(alerts.Contains("Unable to find Disney Figure requested by game"));
  const Bytes unchanged = Command(0xA2, 0x28, {FIGURE_ORDER, 0x01});
  EXPECT_EQ(Bytes(unchanged.begin() + 4, unchanged.begin() + 20), block);
}

TEST_F(InfinityOverUSB, TheSameSeedGivesTheSameChallenges)
{
  ASSERT_EQ(id.size(), 4u);
  const Bytes seed = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  const auto challenges = [&] {
    EXPECT_EQ(Command(0x81, 1, seed)[1], 0x01);
    std::vector<Bytes> values;
    for (u8 i = 0; i < 3; ++i)
    {
      const Bytes reply = Command(0x83, u8(2 + i));
      EXPECT_EQ(reply[11], Checksum(reply, 11));
      // The 8 bytes of the challenge are kept without the header before them and the checksum
      // after them.
      values.emplace_back(reply.begin() + 3, reply.begin() + 11);
    }
    return values;
  };
  const std::vector<Bytes> first = challenges();
  EXPECT_EQ(challenges(), first);
  // A generator that always gave the same value would pass the comparison above, but not this one.
  EXPECT_NE(first[0], first[1]);
}

TEST(InfinityChallenge, ScramblingAndDescramblingUndoEachOther)
{
  for (const u32 value : {0u, 1u, 0x8000'0000u, 0xDEAD'BEEFu, 0xFFFF'FFFFu})
    EXPECT_EQ(USB::InfinityBase::Descramble(USB::InfinityBase::Scramble(value)), value) << value;
}

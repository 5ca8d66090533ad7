/*
 * Pins down the byte layout of the start message and of pad entries, and how reading behaves when
 * bytes are missing or extra. The tests write a message, compare chosen bytes at fixed offsets,
 * then read it back through a new packet.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Core/NetPlay/NetPlayProto.h"

namespace
{
using NetPlay::StartMessage;

std::vector<u8> Encode(const StartMessage& start)
{
  sf::Packet packet;
  NetPlay::WriteStartMessage(packet, start);
  const std::span<const u8> bytes = NetPlay::BytesOf(packet);
  return {bytes.begin(), bytes.end()};
}

sf::Packet PacketOf(std::span<const u8> bytes)
{
  sf::Packet packet;
  packet.append(bytes.data(), bytes.size());
  return packet;
}

// The values differ from one another and from zero where it matters, so that swapped or skipped
// fields show up in the comparison.
StartMessage DistinctStart()
{
  StartMessage start{.token = 0x1234'5678, .initial_rtc = 0x0102'0304'0506'0708};
  start.settings.cpu_core = 5;
  start.settings.oc_factor = 1.0f;
  start.settings.mem2_size = 0x400'0000;
  start.settings.exi_device = {8, 0, 255, 10};
  start.settings.save_data_region = "EUR";
  start.settings.sync_codes = true;
  start.settings.sram[67] = 0x5A;
  return start;
}
}  // namespace

TEST(NetPlayProtocol, StartMessageKeepsItsFieldsInWireOrder)
{
  const std::vector<u8> bytes = Encode(DistinctStart());
  // Token, then the CPU thread flag, then the CPU core.
  EXPECT_EQ((std::vector<u8>(bytes.begin(), bytes.begin() + 9)),
            (std::vector<u8>{0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 5}));
  // The overclock factor travels in the sender's own byte order.
  constexpr size_t OVERCLOCK = 33;
  EXPECT_EQ((std::vector<u8>(bytes.begin() + OVERCLOCK, bytes.begin() + OVERCLOCK + 4)),
            (std::vector<u8>{0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ((std::vector<u8>(bytes.end() - 4, bytes.end())), (std::vector<u8>{'L', 'F', 'S', '6'}));
  // The last SRAM byte, set to 0x5A above, sits directly before the four-byte marker.
  EXPECT_EQ(bytes.end()[-5], 0x5A);

  sf::Packet packet = PacketOf(bytes);
  StartMessage read;
  ASSERT_TRUE(NetPlay::ReadStartMessage(packet, read));
  EXPECT_EQ(read.token, 0x1234'5678u);
  EXPECT_EQ(read.initial_rtc, 0x0102'0304'0506'0708u);
  EXPECT_EQ(read.settings.exi_device, (std::array<u32, 4>{8, 0, 255, 10}));
  EXPECT_EQ(read.settings.save_data_region, "EUR");
  EXPECT_TRUE(read.settings.sync_codes);
  EXPECT_EQ(read.settings.sram, DistinctStart().settings.sram);
}

TEST(NetPlayProtocol, StartMessageThatIsShortOrLongIsRefused)
{
  const std::vector<u8> bytes = Encode(DistinctStart());
  // Tries each proper prefix, from no bytes up to one byte short, so a cut inside the closing
  // marker is covered as well.
  for (size_t length = 0; length < bytes.size(); ++length)
  {
    sf::Packet packet = PacketOf(std::span(bytes).first(length));
    StartMessage read;
    read.token = 77;
    EXPECT_FALSE(NetPlay::ReadStartMessage(packet, read)) << length << " bytes";
    EXPECT_EQ(read.token, 77u) << "a refused message changes nothing";
  }

  // A host with one field more sends its marker four bytes later.
  std::vector<u8> longer = bytes;
  // The reader now finds 00 00 00 01 where it expects the marker, although the right marker is
  // still at the end.
  longer.insert(longer.end() - 4, {0, 0, 0, 1});
  sf::Packet packet = PacketOf(longer);
  StartMessage read;
  EXPECT_FALSE(NetPlay::ReadStartMessage(packet, read));
}

TEST(NetPlayProtocol, PadEntriesOfAGBASlotCarryOnlyTheButtons)
{
  GCPadStatus status;
  status.buttons = 0x0102;
  status.stickX = 3;
  sf::Packet pad;
  NetPlay::WritePadEntry(pad, 1, status, false);
  sf::Packet gba;
  NetPlay::WritePadEntry(gba, 2, status, true);
  EXPECT_EQ(NetPlay::BytesOf(pad).size(), 12u);
  EXPECT_EQ((std::vector<u8>(NetPlay::BytesOf(gba).begin(), NetPlay::BytesOf(gba).end())),
            (std::vector<u8>{2, 0x01, 0x02}));

  // Reading a status does not take the slot index, so the index has to come off the packet first.
  u8 index = 0;
  gba >> index;
  GCPadStatus read;
  NetPlay::ReadPadStatus(gba, read, true);
  EXPECT_EQ(read.buttons, 0x0102);
  // The 3 written to the stick was never sent; the reader fills in the centre instead.
  EXPECT_EQ(read.stickX, GCPadStatus::STICK_CENTER);
  EXPECT_TRUE(read.isConnected);
}

TEST(NetPlayProtocol, AStringLongerThanTheMessageLeavesItsFieldEmpty)
{
  // The length prefix claims nine characters but only three follow.
  const u8 bytes[] = {0, 0, 0, 9, 'a', 'b', 'c'};
  sf::Packet packet = PacketOf(bytes);
  std::string text = "unchanged";
  packet >> text;
  EXPECT_FALSE(packet);
  EXPECT_EQ(text, "");
}

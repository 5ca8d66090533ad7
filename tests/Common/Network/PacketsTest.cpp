#include <gmock/gmock.h>

#include "Common/Network/Packets.h"
#include "Common/Text/Hex.h"

using namespace Common;

namespace
{
constexpr MacAddress TO_MAC{1, 2, 3, 4, 5, 6};
constexpr MacAddress FROM_MAC{7, 8, 9, 10, 11, 12};
constexpr IPv4Endpoint FROM{{10, 0, 1, 1}, 80};
constexpr IPv4Endpoint TO{{192, 168, 200, 9}, 49152};
const std::vector<u8> PAYLOAD{0xFE, 0xDC, 0xBA};

std::vector<u8> TCPFrame()
{
  TCPPacket packet(TO_MAC, FROM_MAC, FROM, TO, 0x1122'3344, 0x5566'7788, 0x018);
  packet.tcp_options = {2, 4, 5, 0xB4};
  packet.payload = PAYLOAD;
  return packet.Build();
}

std::vector<u8> UDPFrame()
{
  return UDPPacket(TO_MAC, FROM_MAC, FROM, TO, PAYLOAD).Build();
}
}  // namespace

// The expected bytes were worked out from the standards with Python's struct module.
TEST(Packets, FramesHaveTheBytesOfTheStandards)
{
  EXPECT_EQ(HexOfBytes(TCPFrame()), "0102030405060708090a0b0c0800"
                                    "4500002f000040004006a7160a000101c0a8c809"
                                    "0050c000112233445566778860187c00fdd60000020405b4fedcba");
  EXPECT_EQ(HexOfBytes(UDPFrame()), "0102030405060708090a0b0c0800"
                                    "4500001f000040004011a71b0a000101c0a8c809"
                                    "0050c000000bf2f6fedcba");
  EXPECT_EQ(HexOfBytes(BytesOf(IPv4Header(11, UDPHeader::PROTOCOL, FROM, TO))),
            "4500001f000040004011a71b0a000101c0a8c809");
  EXPECT_EQ(HexOfBytes(BytesOf(TCPHeader(FROM, TO, 0x1122'3344, PAYLOAD))),
            "0050c00011223344000000005000ffff5e9a0000");

  ARPPacket reply(TO_MAC, FROM_MAC);
  reply.arp = ARPHeader(FROM.address, FROM_MAC, TO.address, TO_MAC);
  EXPECT_EQ(HexOfBytes(FrameView(reply.Build()).ReadARPPacket().value().Build()),
            "0102030405060708090a0b0c0806"
            "00010800060400020708090a0b0c0a000101010203040506c0a8c809");
}

TEST(Packets, OptionsSurviveReadingAndPaddingDoesNot)
{
  TCPPacket packet = FrameView(TCPFrame()).ReadTCPPacket().value();
  packet.ip.version_and_length = 0x46;
  packet.ip_options = {1, 1, 1, 0};
  const std::vector<u8> frame = packet.Build();
  EXPECT_EQ(ComputeNetworkChecksum(std::span(frame).subspan(EthernetHeader::SIZE, 24)), 0);

  std::vector<u8> padded = frame;
  padded.resize(100);
  EXPECT_EQ(FrameView(padded).ReadEtherType(), ETHER_TYPE_IPV4);
  EXPECT_EQ(FrameView(padded).ReadIPProtocol(), TCPHeader::PROTOCOL);
  EXPECT_EQ(FrameView(padded).ReadTCPPacket().value().Build(), frame);

  padded = UDPFrame();
  padded.resize(100);
  EXPECT_EQ(FrameView(padded).ReadUDPPacket().value().payload, PAYLOAD);
}

TEST(Packets, DamagedFramesAreRefused)
{
  const auto readable = [](bool tcp, std::span<const u8> frame) {
    return tcp ? FrameView(frame).ReadTCPPacket().has_value()
               : FrameView(frame).ReadUDPPacket().has_value();
  };
  for (const bool tcp : {true, false})
  {
    const std::vector<u8> frame = tcp ? TCPFrame() : UDPFrame();
    for (size_t size = 0; size < frame.size(); ++size)
      EXPECT_FALSE(readable(tcp, std::vector(frame.begin(), frame.begin() + size))) << size;
  }

  const struct
  {
    const char* name;
    bool tcp;
    size_t offset;
    u8 value;
  } cases[] = {
      {"IPv4 header below its minimum", true, 14, 0x44},
      {"IPv4 header beyond the frame", false, 14, 0x4F},
      {"total length inside the headers", true, 17, 43},
      {"total length beyond the frame", false, 16, 1},
      {"TCP header below its minimum", true, 46, 0x40},
      {"TCP header beyond the frame", true, 46, 0xF0},
      {"UDP length below its header", false, 39, 7},
      {"UDP length beyond the frame", false, 39, 12},
  };
  for (const auto& [name, tcp, offset, value] : cases)
  {
    std::vector<u8> frame = tcp ? TCPFrame() : UDPFrame();
    frame[offset] = value;
    EXPECT_FALSE(readable(tcp, frame)) << name;
  }
}

TEST(Packets, DHCPOptionsAreWrittenAndRead)
{
  DHCPPacket offer;
  offer.header = DHCPMessageHeader(1, TO_MAC, TO.address, FROM.address);
  offer.AppendOption(54, FROM.address);
  offer.AppendOption(12, std::vector<u8>(256));
  std::vector<u8> message = offer.Build();
  EXPECT_EQ(HexOfBytes(std::span(message).first(34)),
            "020106000000000100000000"
            "00000000c0a8c8090a00010100000000010203040506");
  EXPECT_EQ(HexOfBytes(std::span(message).subspan(236)), "6382536336040a000101ff000000");
  EXPECT_EQ(DHCPPacket(message).options, offer.options);

  // Padding, a whole option, and one that runs past the end.
  message.resize(DHCPMessageHeader::SIZE);
  for (const u8 byte : {0, 53, 1, 3, 50, 4, 10, 0})
    message.push_back(byte);
  EXPECT_THAT(DHCPPacket(message).options, testing::ElementsAre(testing::ElementsAre(53, 1, 3)));
  EXPECT_EQ(DHCPPacket(std::span(message).first(239)).Build(), DHCPPacket().Build());
}

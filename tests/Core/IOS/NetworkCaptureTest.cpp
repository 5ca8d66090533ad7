/*
 * Feeds the network capture loggers with traffic and reads back the files they leave. The PCAP
 * tests pass real loopback sockets to a logger inside a block, so that the file is closed at the
 * block's end, and then cut it into frames with ReadCapture, which also checks the file and record
 * headers. Frame picks the Ethernet, IP and TCP fields out by fixed offsets. The last two tests
 * cover how the settings choose a logger and what the raw one writes.
 */
#include <cstring>
#include <optional>
#include <vector>

#include <SFML/Network.hpp>
#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Swap.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/IOS/Network/NetworkCaptureLogger.h"
#include "WiiFilesFixture.h"

using namespace Core;

namespace
{
using Common::ReadBigEndian;

// Copies the bytes in the host's own order. memcpy is used because a field in the file needn't be
// aligned for T.
template <typename T>
T ReadLittleEndian(const u8* bytes)
{
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// SFML keeps the host handle to itself.
template <typename Socket>
struct OpenSocket : Socket
{
  // getHandle is protected in SFML, so a derived type is needed to reach it.
  std::intptr_t Handle() const { return std::intptr_t(Socket::getHandle()); }
};

// The offsets assume an Ethernet header of 14 bytes and an IP header of 20 without options. The IP
// length is then at 14 + 2 = 16, the protocol at 14 + 9 = 23 and the TCP sequence number at 34 + 4
// = 38. Sequence means nothing for a UDP frame.
struct Frame
{
  std::vector<u8> bytes;

  u32 Sequence() const { return ReadBigEndian<u32>(&bytes[38]); }
  u16 IPTotalLength() const { return ReadBigEndian<u16>(&bytes[16]); }
  u8 Protocol() const { return bytes[23]; }
  std::vector<u8> Source() const { return {bytes.begin() + 6, bytes.begin() + 12}; }
  std::vector<u8> Destination() const { return {bytes.begin(), bytes.begin() + 6}; }
};

// Expects a 24-byte file header, then records with 16 bytes of header each. Fewer than 16 bytes
// left at the end stop the loop.
std::vector<Frame> ReadCapture(const std::string& path)
{
  File::IOFile file(path, "rb");
  std::vector<u8> data(file.GetSize());
  file.ReadBytes(data.data(), data.size());
  EXPECT_GE(data.size(), 24u);
  EXPECT_EQ(ReadLittleEndian<u32>(&data[0]), 0xA1B2C3D4u);
  EXPECT_EQ(ReadLittleEndian<u32>(&data[16]), 0xFFFFu) << "snapshot length";
  EXPECT_EQ(ReadLittleEndian<u32>(&data[20]), 1u) << "Ethernet";
  std::vector<Frame> frames;
  for (size_t offset = 24; offset + 16 <= data.size();)
  {
    const u32 length = ReadLittleEndian<u32>(&data[offset + 8]);
    // The stored length and the original length must agree: the logger shortens the frame itself
    // and never marks a record as truncated.
    EXPECT_EQ(ReadLittleEndian<u32>(&data[offset + 12]), length);
    EXPECT_LE(length, 0xFFFFu);
    offset += 16;
    frames.push_back({{data.begin() + offset, data.begin() + offset + length}});
    offset += length;
  }
  return frames;
}

class ConnectedPair
{
public:
  ConnectedPair()
  {
    // The system picks the port. The connect can finish before the accept because the listening
    // socket queues it, so one thread is enough.
    EXPECT_EQ(listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
    EXPECT_EQ(client.connect(sf::IpAddress::LocalHost, listener.getLocalPort()), sf::Socket::Done);
    EXPECT_EQ(listener.accept(server), sf::Socket::Done);
  }

  sf::TcpListener listener;
  OpenSocket<sf::TcpSocket> client;
  OpenSocket<sf::TcpSocket> server;
};

using NetworkCapture = WiiFiles;
}  // namespace

TEST_F(NetworkCapture, StreamSequencesCountEveryByteOfEachDirection)
{
  SetBaseSetting(Config::General::WirelessMac, "00:17:ab:01:02:03");
  Support::ScratchFolder folder;
  const std::string path = folder.Path("capture.pcap");
  ConnectedPair pair;
  {
    // The logger has to be destroyed before ReadCapture opens the file.
    PCAPNetworkCaptureLogger logger(path);
    logger.OnSocketCreated(pair.client.Handle());
    const std::vector<u8> payload(100, 0x5A);
    logger.RecordWrite(payload, pair.client.Handle(), std::nullopt);
    logger.RecordWrite(payload, pair.client.Handle(), std::nullopt);
    logger.RecordRead(payload, pair.client.Handle(), std::nullopt);
    // Too long for one record: it is cut into frames that fit the snapshot length.
    logger.RecordWrite(std::vector<u8>(150'000, 0xA5), pair.client.Handle(), std::nullopt);
    logger.RecordWrite(payload, pair.client.Handle(), std::nullopt);
  }
  const std::vector<Frame> frames = ReadCapture(path);
  ASSERT_EQ(frames.size(), 7u);
  // Writes and reads count separately, so the one read starts at 0 again. A frame holds at most
  // 65535 - 14 - 20 - 20 = 65481 bytes of payload, so 150000 bytes become two full frames and one
  // of 19038. The write after them starts at 200 + 150000.
  const u32 sequences[] = {0, 100, 0, 200, 200 + 65481, 200 + 2 * 65481, 150'200};
  for (size_t i = 0; i < frames.size(); ++i)
  {
    EXPECT_EQ(frames[i].Protocol(), 6) << i;
    EXPECT_EQ(frames[i].Sequence(), sequences[i]) << i;
    EXPECT_EQ(frames[i].IPTotalLength() + 14u, frames[i].bytes.size()) << i;
  }
  // The console's address is the source of what it writes and the destination of what it reads.
  // The other side is given as zeros.
  const std::vector<u8> console = {0x00, 0x17, 0xAB, 0x01, 0x02, 0x03};
  const std::vector<u8> nobody(6, 0);
  EXPECT_EQ(frames[0].Source(), console);
  EXPECT_EQ(frames[0].Destination(), nobody);
  EXPECT_EQ(frames[2].Source(), nobody);
  EXPECT_EQ(frames[2].Destination(), console);
}

TEST_F(NetworkCapture, WhatCannotBeAddressedOrIsSwitchedOffIsNotRecorded)
{
  Support::ScratchFolder folder;
  const std::string path = folder.Path("capture.pcap");
  OpenSocket<sf::TcpSocket> unconnected;
  // SFML makes its socket when it is first needed.
  ASSERT_NE(unconnected.connect(sf::IpAddress::LocalHost, 1, sf::milliseconds(1)),
            sf::Socket::Done);
  OpenSocket<sf::UdpSocket> datagrams;
  // The socket is bound but has no peer, so a write without an endpoint can't be given a
  // destination and is left out.
  ASSERT_EQ(datagrams.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
  ConnectedPair pair;
  {
    PCAPNetworkCaptureLogger logger(path);
    const std::vector<u8> payload(10, 1);
    // The first three calls leave nothing: one has no address, and the settings for the other two
    // are still off.
    logger.RecordWrite(payload, datagrams.Handle(), std::nullopt);
    logger.RecordSslWrite(payload, pair.client.Handle());
    logger.RecordAdapterFrame(std::vector<u8>(60, 2));
    // The logger already exists when the setting changes, so settings must be looked up for each
    // frame and not just when it's built.
    SetBaseSetting(Config::Network::DumpBBA, true);
    logger.RecordAdapterFrame(std::vector<u8>(60, 2));
    SetBaseSetting(Config::Network::SSLDumpWrite, true);
    logger.RecordSslWrite(payload, pair.client.Handle());
    const Common::IPv4Endpoint somewhere{{127, 0, 0, 1}, 9};
    logger.RecordWrite(payload, datagrams.Handle(), somewhere);
    // A datagram too long for one record keeps what fits, and its headers say so.
    logger.RecordWrite(std::vector<u8>(65'507, 3), datagrams.Handle(), somewhere);
  }
  const std::vector<Frame> frames = ReadCapture(path);
  ASSERT_EQ(frames.size(), 4u);
  // 65507 bytes and 42 bytes of headers make 65549, which is 14 too many. The payload is cut to
  // 65493, and the IP length is 65521.
  EXPECT_EQ(frames[3].bytes.size(), 0xFFFFu);
  EXPECT_EQ(frames[3].IPTotalLength() + 14u, frames[3].bytes.size());
  EXPECT_EQ(frames[0].bytes, std::vector<u8>(60, 2)) << "the adapter's frame as it came";
  EXPECT_EQ(frames[1].Protocol(), 6);
  EXPECT_EQ(frames[2].Protocol(), 17);
  // Ethernet, IP and UDP headers, then the payload of ten bytes.
  EXPECT_EQ(frames[2].bytes.size(), 14u + 20 + 8 + 10);
}

TEST_F(NetworkCapture, TheSettingsChooseTheLogger)
{
  EXPECT_EQ(GetWantedNetworkCaptureKind(), NetworkCaptureKind::None);
  SetBaseSetting(Config::Network::SSLDumpRead, true);
  EXPECT_EQ(GetWantedNetworkCaptureKind(), NetworkCaptureKind::Raw);
  // The SSL setting is still on, so asking for PCAP takes precedence over the raw logger.
  SetBaseSetting(Config::Network::DumpAsPCAP, true);
  EXPECT_EQ(GetWantedNetworkCaptureKind(), NetworkCaptureKind::PCAP);
}

TEST_F(NetworkCapture, TheRawLoggerAppendsOnlyTheDirectionsAskedFor)
{
  Support::ScratchFolder folder;
  SetBaseSetting(Config::Network::SSLDumpWrite, true);
  RawSSLCaptureLogger logger(folder.Path("GAME01"));
  const std::vector<u8> sent = {'a', 'b'};
  // The two writes have to follow each other in one file. The read is dropped because its setting
  // is off, and RecordWrite adds nothing, since it carries plain socket traffic.
  logger.RecordSslWrite(sent, 0);
  logger.RecordSslWrite(sent, 0);
  logger.RecordSslRead(sent, 0);
  logger.RecordWrite(sent, 0, std::nullopt);
  // The logger is still open here, so what it wrote must already have reached the file.
  EXPECT_EQ(folder.Read("GAME01_write.bin"), "abab");
  EXPECT_FALSE(File::Exists(folder.Path("GAME01_read.bin")));
}

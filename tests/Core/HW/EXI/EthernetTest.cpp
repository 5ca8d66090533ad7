/*
 * Tests the emulated Ethernet adapter and the modem through a simulated EXI bus, from the guest's
 * side of the registers. The first tests put frames straight into the device's receive buffer to
 * check the ring, the address filter and the interrupt cause. Later ones play the far end
 * themselves, over a loopback TCP listener, a UDP socket or a shared memory channel, so that
 * frames make the whole trip. The far end has to be listening before the guest starts the adapter
 * or dials, since that is when the connection is made. Frames arrive independently of the test
 * thread, so their effects are awaited, mostly with a deadline.
 */
#include "Core/HW/EXI/Devices/Ethernet.h"

#include <array>
#include <chrono>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/TcpListener.hpp>
#include <SFML/Network/TcpSocket.hpp>
#include <SFML/Network/UdpSocket.hpp>
#include <gtest/gtest.h>

#include "BBADriver.h"
#include "Common/Config/Config.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Network/Address.h"
#include "Common/UserPaths.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/HW/EXI/BBA/IPC.h"
#include "Core/HW/EXI/BBA/SharedMemoryChannel.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/PowerPC/PowerPC.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"

namespace
{
using namespace ExpansionInterface;
using namespace Support::EXI;
using MX = CEXIETHERNET;

// The address overwrites the first six bytes, so size must be at least 6. The source address and
// the type field behind it keep the fill value.
std::vector<u8> FrameTo(const Common::MacAddress& destination, std::size_t size, u8 fill = 0x5A)
{
  std::vector<u8> frame(size, fill);
  std::copy(destination.begin(), destination.end(), frame.begin());
  return frame;
}

// The adapter in slot B, whose back end is a tapserver that nobody runs.
class Adapter : public testing::Test
{
protected:
  CEXIETHERNET& Device()
  {
    return static_cast<CEXIETHERNET&>(
        machine.GetSystem().GetExpansionInterface().DeviceInSlot(SlotId::B));
  }

  // Goes around the network back end: the bytes and their length must be in place before
  // ReceiveFrame(), which filters the frame and stores it in the ring as if it had just arrived.
  void Deliver(const std::vector<u8>& frame)
  {
    std::copy(frame.begin(), frame.end(), Device().GetReceiveBuffer().begin());
    Device().SetReceiveLength(u32(frame.size()));
    Device().ReceiveFrame();
  }

  // The driver below is built on this machine and must be declared after it, so that it is also
  // destroyed first. Its channel 1 is slot B.
  Support::Machine machine{
      {.settings = {"Main.Core.SlotB=11", "Main.Core.BBA_MAC=00:09:bf:01:02:03",
                    "Main.Core.BBA_TAPSERVER_DESTINATION=/nowhere"}}};
  BBADriver driver{machine, 1};
};

TEST_F(Adapter, TheRegistersAnswerAsTheHardwareDoes)
{
  EXPECT_EQ(driver.ReadEXI(0, 4), 0x0402'0200u);
  // Register 2 takes the interrupt mask but reads back as zero.
  driver.WriteEXI(2, 0xFF);
  EXPECT_EQ(driver.ReadEXI(2, 1), 0u);
  EXPECT_EQ(driver.ReadEXI(4, 2), 0xD107u);
  // Index 5 has an answer of its own; it is not the second byte, 0x07, of the two-byte answer at
  // index 4.
  EXPECT_EQ(driver.ReadEXI(5, 1), 0x4Eu);
  EXPECT_EQ(driver.ReadMX(MX::PAR, 4), 0x0009'BF01u);
  EXPECT_EQ(driver.ReadMX(MX::NCRB, 1), 0x01u);

  // Writing ones to IR acknowledges causes and must not set them.
  driver.WriteMX(MX::IR, 0xFF, 1);
  EXPECT_EQ(driver.ReadMX(MX::IR, 1), 0u);

  // A write to the FIFO count moves on without storing.
  driver.GetBus().Select(0);
  // One transfer of three bytes: two fall on the count and are dropped, and the third must land at
  // 0x40, the address right after it. Were the address not advanced, 0x77 would be lost too.
  driver.GetBus().Write(0xC000'0000 | u32(MX::TXFIFOCNT) << 8);
  driver.GetBus().Write(0xABCD'0000, 2);
  driver.GetBus().Write(0x7700'0000, 1);
  EXPECT_EQ(driver.ReadMX16(MX::TXFIFOCNT), 0u);
  EXPECT_EQ(driver.ReadMX(0x40, 1), 0x77u);

  driver.GetBus().Select(0);
  // The FIFO's data register does not advance like the others: the 4 bytes and the 2 bytes both go
  // into the FIFO, which then counts 6.
  driver.GetBus().Write(0xC000'0000 | u32(MX::WRTXFIFOD) << 8);
  driver.GetBus().Write(0x1122'3344, 4);
  driver.GetBus().Write(0x5566'0000, 2);
  EXPECT_EQ(driver.ReadMX16(MX::TXFIFOCNT), 6u);
}

TEST_F(Adapter, FramesFillTheRingPageByPage)
{
  // The ring covers pages 1 to 15 of 256 bytes each, the last included. Equal read and write
  // pointers mean that it is empty.
  driver.WriteMX16(MX::BP, 1);
  driver.WriteMX16(MX::RHBP, 15);
  driver.WriteMX16(MX::RWP, 5);
  driver.WriteMX16(MX::RRP, 5);
  driver.WriteMX(MX::IMR, 0x02, 1);

  const Common::MacAddress station = Device().GetStationAddress();
  Deliver(FrameTo(station, 60));
  EXPECT_EQ(driver.ReadMX16(MX::RWP), 6u);
  // The descriptor is little-endian: next page 6, length 64.
  EXPECT_EQ(driver.ReadMX(0x500, 4), 0x0600'0400u);
  // The frame follows the 4 bytes of the descriptor, so its last four bytes are at 0x504 + 56 =
  // 0x53C.
  EXPECT_EQ(driver.ReadMX(0x504, 4), 0x0009'BF01u);
  EXPECT_EQ(driver.ReadMX(0x53C, 4), 0x5A5A'5A5Au);
  EXPECT_EQ(driver.ReadMX(MX::IR, 1) & 0x02, 0x02u);

  // 252 bytes fill a page exactly; the next frame starts on the page after.
  Deliver(FrameTo(station, 252));
  // With the descriptor, 252 + 4 = 256 bytes. The write pointer must move by one page, from 6 to
  // 7, and not by two.
  EXPECT_EQ(driver.ReadMX16(MX::RWP), 7u);

  // The ring end is followed by its start.
  driver.WriteMX16(MX::RWP, 15);
  // The read pointer moves out of the way first. The 300 bytes and the descriptor need 304, hence
  // two pages: 15, then 1 after the wrap, which leaves the write pointer at 2.
  driver.WriteMX16(MX::RRP, 6);
  Deliver(FrameTo(station, 300));
  EXPECT_EQ(driver.ReadMX16(MX::RWP), 2u);
  // The low 12 bits of the descriptor name the next page; the bits above them belong to the
  // length. The link has to wrap just as the write pointer does.
  EXPECT_EQ(driver.ReadMX16(0xF00) & 0xFFF, 2u);
}

TEST_F(Adapter, TheAddressFilterFollowsNetworkControlB)
{
  driver.WriteMX16(MX::BP, 1);
  driver.WriteMX16(MX::RHBP, 15);
  driver.WriteMX16(MX::RWP, 1);
  driver.WriteMX16(MX::RRP, 1);
  const Common::MacAddress station = Device().GetStationAddress();
  const Common::MacAddress other = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const Common::MacAddress broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Common::MacAddress group = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
  // The hash picks one of the 64 filter bits: hash >> 3 is the byte after MAR and hash & 7 the bit
  // in it. A hash of 37, for example, would be bit 5 of byte 4.
  const u32 hash = CEXIETHERNET::MulticastHash(group);

  const struct
  {
    const char* name;
    u8 control_b;
    Common::MacAddress destination;
    bool filter_bit;
    bool accepted;
  } cases[] = {
      {"every frame", 0x01, other, false, true},
      {"another station", 0x00, other, false, false},
      {"this station", 0x00, station, false, true},
      {"broadcast refused", 0x00, broadcast, false, false},
      {"broadcast taken", 0x10, broadcast, false, true},
      {"group not in the filter", 0x00, group, false, false},
      {"group in the filter", 0x00, group, true, true},
      {"every group", 0x04, group, false, true},
  };
  for (const auto& test : cases)
  {
    driver.WriteMX(MX::NCRB, test.control_b, 1);
    // The filter is emptied in each round, or the bit set for one case would let the group through
    // in the next, where control bit 0x04 has to do it alone.
    for (u16 i = 0; i < 8; ++i)
      driver.WriteMX(MX::MAR + i, 0, 1);
    if (test.filter_bit)
      driver.WriteMX(u16(MX::MAR + (hash >> 3)), 1u << (hash & 7), 1);
    // A moved write pointer is the sign of an accepted frame. A frame of 60 bytes takes one page
    // and five cases are accepted, so the pointer goes from 1 to 6 at most and the ring neither
    // fills nor wraps.
    const u16 before = driver.ReadMX16(MX::RWP);
    Deliver(FrameTo(test.destination, 60));
    EXPECT_EQ(driver.ReadMX16(MX::RWP) != before, test.accepted) << test.name;
  }
}

TEST_F(Adapter, ClearingTheCauseRaisesItAgainWhileFramesWait)
{
  driver.WriteMX16(MX::BP, 1);
  driver.WriteMX16(MX::RHBP, 15);
  driver.WriteMX16(MX::RWP, 1);
  driver.WriteMX16(MX::RRP, 1);
  driver.WriteMX(MX::IMR, 0x02, 1);
  // The cause in register 3 needs both masks: IMR for the receive event inside the chip and bit
  // 0x80 here for the chip as a whole.
  driver.WriteEXI(2, 0x80);
  Deliver(FrameTo(Device().GetStationAddress(), 60));
  EXPECT_EQ(driver.ReadEXI(3, 1), 0x80u);
  // Writing the bit back acknowledges it, but the read pointer is still 1 and the write pointer 2,
  // so the waiting frame raises it at once. A guest that acknowledges before it has emptied the
  // ring therefore misses nothing.
  driver.WriteEXI(3, 0x80);
  EXPECT_EQ(driver.ReadEXI(3, 1), 0x80u);
  // Moving the read pointer up to the write pointer tells the adapter that the frame has been
  // taken. Now the acknowledgement holds.
  driver.WriteMX16(MX::RRP, driver.ReadMX16(MX::RWP));
  driver.WriteEXI(3, 0x80);
  EXPECT_EQ(driver.ReadEXI(3, 1), 0u);
}

// A failed transmission leaves no bytes behind, so that the next frame is not appended to it.
TEST_F(Adapter, AFailedTransmitEmptiesTheFIFO)
{
  // Nothing listens at the configured destination, so the 60 bytes cannot go out, yet the count
  // has to return to 0.
  driver.Transmit(std::vector<u8>(60, 0x11));
  EXPECT_EQ(driver.ReadMX16(MX::TXFIFOCNT), 0u);
  EXPECT_EQ(driver.ReadEXI(3, 1), 0u);
}

// A tapserver of the test's own on loopback.
class TapServer : public testing::Test
{
protected:
  void SetUp() override
  {
    // The system picks a free port, so that runs side by side do not collide. The destination can
    // be composed only once the port is known, which is why the tests build their machines after
    // SetUp().
    ASSERT_EQ(listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
    destination = "127.0.0.1:" + std::to_string(listener.getLocalPort()) + "x";
  }

  // The system completes a connection to a listening socket by itself and queues it. The adapter
  // can therefore connect first, on this same thread, and be accepted here afterwards.
  void Accept() { ASSERT_EQ(listener.accept(peer), sf::Socket::Done); }

  // Each frame on the stream follows its size in two bytes, low byte first: 90 bytes are announced
  // as 5A 00. The size starts as zero, so a stream that ends before it gives an empty frame.
  std::vector<u8> TakeFrame()
  {
    std::array<u8, 2> size{};
    ReceiveExactly(size.data(), 2);
    std::vector<u8> frame(size[0] | size[1] << 8);
    ReceiveExactly(frame.data(), frame.size());
    return frame;
  }

  // TCP keeps no message boundaries, so one receive may return fewer bytes than asked for. A
  // failed assertion leaves this helper alone and its caller goes on, with the test already marked
  // as failed.
  void ReceiveExactly(u8* data, std::size_t size)
  {
    std::size_t total = 0;
    while (total < size)
    {
      std::size_t received = 0;
      ASSERT_EQ(peer.receive(data + total, size - total, received), sf::Socket::Done);
      total += received;
    }
  }

  // Byte by byte, so that the size and the frame come in separate segments.
  void SendFrame(const std::vector<u8>& frame)
  {
    // The size has 16 bits, so a frame must stay below 65536 bytes. 3000, which is 0x0BB8, goes
    // out as B8 0B.
    std::vector<u8> bytes = {u8(frame.size()), u8(frame.size() >> 8)};
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    for (const u8 byte : bytes)
      ASSERT_EQ(peer.send(&byte, 1), sf::Socket::Done);
  }

  sf::TcpListener listener;
  sf::TcpSocket peer;
  std::string destination;
};

TEST_F(TapServer, CarriesTheAdaptersFramesBothWays)
{
  Support::Machine machine{
      {.settings = {"Main.Core.SlotB=11", "Main.Core.BBA_TAPSERVER_DESTINATION=" + destination}}};
  BBADriver driver(machine, 1);
  driver.Start();
  Accept();

  std::vector<u8> sent(90);
  // Bytes that count upward reveal a lost, repeated or shifted byte, which a constant fill would
  // hide.
  std::iota(sent.begin(), sent.end(), u8(0));
  driver.Transmit(sent);
  EXPECT_EQ(TakeFrame(), sent);
  EXPECT_EQ(driver.ReadMX(MX::IR, 1) & 0x04, 0x04u);

  const Support::LogCapture log;
  // The oversized frame must be read off the stream as well as refused. If its bytes stayed there,
  // the next size would be taken from them as 0xEEEE and the frame that follows would be lost.
  SendFrame(std::vector<u8>(3000, 0xEE));
  std::vector<u8> arriving = FrameTo({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 70, 0x42);
  SendFrame(arriving);
  // The good frame comes behind the refused one in the stream, so once it is here the message
  // about the other has been logged.
  EXPECT_EQ(driver.Receive(), arriving);
  EXPECT_TRUE(log.Contains("Packet is too large (3000 bytes); dropping it"));
}

// With the adapter's capture on, each frame that went out or came in is one record of the pcap
// file, as it was on the wire.
TEST_F(TapServer, FramesAreCapturedBothWays)
{
  // Captures of earlier tests of this process would count too.
  const std::string folder = File::GetUserPath(UserPathIndex::DumpSSLDir);
  File::DeleteDirRecursively(folder);
  Support::Machine machine{
      {.settings = {"Main.Core.SlotB=11", "Main.Core.BBA_TAPSERVER_DESTINATION=" + destination,
                    "Main.Network.DumpAsPCAP=True", "Main.Network.DumpBBA=True"}}};
  BBADriver driver(machine, 1);
  driver.Start();
  Accept();
  std::vector<u8> sent(75);
  std::iota(sent.begin(), sent.end(), u8(0x30));
  driver.Transmit(sent);
  EXPECT_EQ(TakeFrame(), sent);
  const std::vector<u8> arriving = FrameTo({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 66, 0x42);
  SendFrame(arriving);
  EXPECT_EQ(driver.Receive(), arriving);
  // Dropping the logger closes its file.
  machine.GetSystem().GetPowerPC().GetDebugInterface().Clear(machine.GetGuard());

  const File::DirectoryTreeEntry entries = File::ScanDirectoryTree(folder, false);
  // Both directions go into a single file.
  ASSERT_EQ(entries.children.size(), 1u);
  File::IOFile file(entries.children[0].physical_name, "rb");
  std::vector<u8> capture(file.GetSize());
  ASSERT_TRUE(file.ReadBytes(capture.data(), capture.size()));
  // The file header, then a record a frame: its header holds the captured and the original length.
  ASSERT_EQ(capture.size(), 24u + 16u + sent.size() + 16u + arriving.size());
  // The first record starts at 24, behind the file header. Its length is 8 bytes in, at 32, and
  // its data 16 bytes in, at 40. The second record starts at 40 + 75 = 115, with its length at 123
  // and its data at 131.
  EXPECT_EQ(capture[32] | capture[33] << 8, int(sent.size()));
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), capture.begin() + 40));
  const std::size_t second = 40 + sent.size();
  EXPECT_EQ(capture[second + 8] | capture[second + 9] << 8, int(arriving.size()));
  EXPECT_TRUE(std::equal(arriving.begin(), arriving.end(), capture.begin() + second + 16));
}

// Once the tapserver has closed the stream, the reader says so once and ends; a reader that went
// on would find the stream readable at each poll and say it again.
TEST_F(TapServer, AClosedStreamIsReportedOnce)
{
  Support::Machine machine{
      {.settings = {"Main.Core.SlotB=11", "Main.Core.BBA_TAPSERVER_DESTINATION=" + destination}}};
  BBADriver driver(machine, 1);
  driver.Start();
  Accept();
  // The capture has to begin before the disconnect, as the message may come right after it.
  const Support::LogCapture log;
  peer.disconnect();
  constexpr std::string_view CLOSED = "the connection was closed";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!log.Contains(CLOSED) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(log.Contains(CLOSED));
  // Twenty transmissions on the closed stream give a reader that was still running the time to
  // repeat itself. They must not log the same words either.
  for (int frame = 0; frame < 20; ++frame)
    driver.Transmit(std::vector<u8>(60, u8(frame)));
  EXPECT_EQ(log.Count(CLOSED), 1u);
}

TEST_F(TapServer, TheDefaultDestinationIsRefusedAtOnce)
{
  // The capture begins before the machine exists, so that a message from its construction would be
  // seen as well.
  const Support::LogCapture log;
  Support::Machine machine{{.settings = {"Main.Core.SlotB=11"}}};
  BBADriver driver(machine, 1);
  driver.Start();
  // Windows has no such sockets, and on Linux nobody listens there.
  EXPECT_TRUE(log.Contains("UNIX sockets are not supported on Windows") ||
              log.Contains("Couldn't connect socket"));
  EXPECT_FALSE(static_cast<CEXIETHERNET&>(
                   machine.GetSystem().GetExpansionInterface().DeviceInSlot(SlotId::B))
                   .GetNetworkInterface()
                   .IsActive());
}

// The modem in slot B: AT commands on channel 3, HDLC frames on channel 8.
class Modem : public TapServer
{
protected:
  // The command word holds the channel from bit 24 and the size from bit 8, and the data follow in
  // words, first byte on top. "ATD\r\n" to channel 3 is 0x63000500, then 0x4154440D, then
  // 0x0A000000 with a size of 1. A channel must stay below 0x20, or it would run into the command
  // bits.
  void Write(u8 channel, std::string_view bytes)
  {
    Bus& bus = driver->GetBus();
    bus.Select(0);
    bus.Write(0x6000'0000 | u32(channel) << 24 | u32(bytes.size()) << 8);
    for (std::size_t i = 0; i < bytes.size(); i += 4)
    {
      const std::size_t size = std::min<std::size_t>(4, bytes.size() - i);
      // The cast to u8 comes before the widening: where char is signed, a byte from 0x80 up would
      // otherwise fill the bits above it with ones.
      u32 word = 0;
      for (std::size_t j = 0; j < size; ++j)
        word |= u32(u8(bytes[i + j])) << (24 - 8 * j);
      bus.Write(word, u32(size));
    }
  }

  // Takes exactly size bytes from the channel, the last word being cut to what remains, so that
  // later bytes wait for the next call. Read(3, 2) sends 0x23000200.
  std::string Read(u8 channel, std::size_t size)
  {
    Bus& bus = driver->GetBus();
    bus.Select(0);
    bus.Write(0x2000'0000 | u32(channel) << 24 | u32(size) << 8);
    std::string bytes;
    for (std::size_t i = 0; i < size; i += 4)
    {
      const std::size_t part = std::min<std::size_t>(4, size - i);
      const u32 word = bus.Read(u32(part));
      for (std::size_t j = 0; j < part; ++j)
        bytes += char(word >> (24 - 8 * j));
    }
    return bytes;
  }

  // A command word without the top bits reads a register. The index must stay below 0x20, where
  // the commands for the channels begin, and the answer comes in the top byte.
  u8 ReadRegister(u8 index)
  {
    Bus& bus = driver->GetBus();
    bus.Select(0);
    bus.Write(u32(index) << 24);
    return u8(bus.Read(1) >> 24);
  }

  void WriteRegister(u8 index, u8 value)
  {
    Bus& bus = driver->GetBus();
    bus.Select(0);
    bus.Write(0x4000'0000 | u32(index) << 24);
    bus.Write(u32(value) << 24, 1);
  }

  // Stands apart from SetUp(), since the tests differ in the destination and may close the
  // listener first. No connection is made here; that happens when the guest dials.
  void Boot(const std::string& modem_destination)
  {
    machine.emplace(Support::Machine::Options{
        .settings = {"Main.Core.SlotB=13",
                     "Main.Core.MODEM_TAPSERVER_DESTINATION=" + modem_destination}});
    driver.emplace(*machine, 1);
  }

  std::optional<Support::Machine> machine;
  std::optional<BBADriver> driver;
};

TEST_F(Modem, DialsSendsWholeFramesAndReportsWhatArrives)
{
  Boot(destination);
  Write(3, "ATD\r\n");
  Accept();
  // Register 5 counts the answer bytes that wait: "OK\r" is 3, "CONNECT 115200\r" is 15 and the
  // second "OK\r" is 3, together 21. Bit 0x02 of register 2 stays set until the last of them has
  // been read.
  EXPECT_EQ(ReadRegister(5), 21u);
  EXPECT_EQ(ReadRegister(2) & 0x02, 0x02u);
  EXPECT_EQ(Read(3, 2), "OK");
  EXPECT_EQ(ReadRegister(5), 19u);
  EXPECT_EQ(Read(3, 19), "\rCONNECT 115200\rOK\r");
  EXPECT_EQ(ReadRegister(2) & 0x02, 0u);

  // Frames run from one tilde to the next. The "xx" before the first is dropped, "~abc~" is
  // complete and goes out, and "~d" is held back until the closing tilde comes with the next
  // write.
  Write(8, "xx~abc~~d");
  const std::vector<u8> frame = TakeFrame();
  EXPECT_EQ(std::string(frame.begin(), frame.end()), "~abc~");
  Write(8, "~");
  const std::vector<u8> second = TakeFrame();
  EXPECT_EQ(std::string(second.begin(), second.end()), "~d~");

  // Registers 16 and 17 hold the high and the low byte of the receive threshold, here 10. Nine
  // waiting bytes stay below it, so bit 0x20 of register 2 must remain clear.
  WriteRegister(16, 0);
  WriteRegister(17, 10);
  SendFrame(std::vector<u8>(9, '~'));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The bytes arrive in their own time, so the count is polled. The deadline, shared with the
  // second wait below, turns a lost frame into a failed check instead of a hang.
  while (ReadRegister(12) != 9 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(ReadRegister(12), 9u);
  EXPECT_EQ(ReadRegister(2) & 0x20, 0u);
  SendFrame(std::vector<u8>(600, 'z'));
  while (ReadRegister(11) != 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  // 9 + 600 = 609 bytes were sent, but the count reported in registers 11 and 12 stops at 512,
  // which is 2 << 8.
  EXPECT_EQ(ReadRegister(11) << 8 | ReadRegister(12), 512);
  EXPECT_EQ(ReadRegister(2) & 0x20, 0x20u);
  // The nine tildes come out first: the surplus has not displaced the oldest bytes.
  EXPECT_EQ(Read(8, 9), std::string(9, '~'));

  Write(3, "ATH1\rATZ0\r");
  EXPECT_EQ(Read(3, 6), "OK\rOK\r");
}

TEST_F(Modem, ADialThatFindsNoServerAnswersNoAnswer)
{
  // The destination still holds the port number, but nobody listens on it any more, so the
  // connection is refused.
  listener.close();
  Boot(destination);
  Write(3, "ATD\r");
  EXPECT_EQ(Read(3, 13), "OK\rNO ANSWER\r");
}

TEST_F(Modem, RegistersReadFromTheirIndexOnward)
{
  Boot("/nowhere");
  WriteRegister(30, 0xAB);
  WriteRegister(31, 0xCD);
  Bus& bus = driver->GetBus();
  bus.Select(0);
  bus.Write(30u << 24);
  // One read runs on through the registers: 30, 31, and then zeros past the last.
  EXPECT_EQ(bus.Read(4), 0xABCD'0000u);
  bus.Select(0);
  bus.Write(0);
  EXPECT_EQ(bus.Read(4), 0x0202'0000u);
}
}  // namespace

namespace
{
// The adapter checks the prefix of the address that it uses, which for a setting that holds no
// address is one it generated.
TEST(XLinkKai, OnlyAnAddressWithoutAGameCubePrefixIsReported)
{
  const struct
  {
    const char* setting;
    bool reported;
  } cases[] = {{"", false}, {"00:17:ab:01:02:03", false}, {"02:00:00:01:02:03", true}};
  for (const auto& test : cases)
  {
    // Building the machine is enough to raise the alert, so the capture must come first.
    const Support::AlertCapture alerts;
    const Support::Machine machine{
        {.settings = {"Main.Core.SlotB=10", std::string("Main.Core.BBA_MAC=") + test.setting}}};
    EXPECT_EQ(alerts.Contains("invalid for XLink Kai"), test.reported) << test.setting;
  }
}

// An XLink Kai client of the test's own on its fixed port; a second socket plays a stranger.
TEST(XLinkKai, TheClientsFramesArriveAndAStrangersAreIgnored)
{
  sf::UdpSocket client;
  // The client must be bound before Start(), or the adapter's greeting would find no receiver and
  // be lost.
  ASSERT_EQ(client.bind(34523, sf::IpAddress::LocalHost), sf::Socket::Done);
  Support::Machine machine{
      {.settings = {"Main.Core.SlotB=10", "Main.Core.BBA_MAC=00:09:bf:01:02:03",
                    "Main.Core.BBA_XLINK_IP=127.0.0.1"}}};
  BBADriver driver(machine, 1);
  driver.Start();

  std::array<char, 9100> buffer;
  std::size_t size = 0;
  sf::IpAddress sender;
  unsigned short adapter_port = 0;
  // Besides the greeting, this yields the address and the port that the adapter sends from, which
  // the replies below need.
  ASSERT_EQ(client.receive(buffer.data(), buffer.size(), size, sender, adapter_port),
            sf::Socket::Done);
  EXPECT_EQ(std::string(buffer.data(), size),
            "connect;corvane00:09:bf:01:02:03;corvane;000000000000000000000000000000000000000000");
  ASSERT_EQ(client.send("connected", 9, sender, adapter_port), sf::Socket::Done);

  // Four bytes of prefix precede the frame, whose six bytes of broadcast address and 54 of fill
  // make 60.
  const auto frame_datagram = [](u8 fill) {
    std::string datagram = "e;e;";
    datagram += std::string(6, '\xFF') + std::string(54, char(fill));
    return datagram;
  };
  sf::UdpSocket stranger;
  ASSERT_EQ(stranger.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
  const std::string spoofed = frame_datagram(0x66);
  // Sent ahead of the genuine frame from the same address but another port. Had it been accepted,
  // it would come out of Receive() first and end in 0x66.
  ASSERT_EQ(stranger.send(spoofed.data(), spoofed.size(), sender, adapter_port), sf::Socket::Done);
  const std::string genuine = frame_datagram(0x77);
  ASSERT_EQ(client.send(genuine.data(), genuine.size(), sender, adapter_port), sf::Socket::Done);
  const std::optional<std::vector<u8>> received = driver.Receive();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->size(), 60u);
  EXPECT_EQ(received->back(), 0x77);

  // Once the client has said it is connected, the guest's frames go to it.
  const std::vector<u8> sent(60, 0x12);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Without blocking, a round that finds nothing sends the frame again and looks at the deadline.
  // Datagrams that do not start with "e;e;" are passed over.
  client.setBlocking(false);
  std::string carried;
  while (carried.substr(0, 4) != "e;e;" && std::chrono::steady_clock::now() < deadline)
  {
    driver.Transmit(sent);
    if (client.receive(buffer.data(), buffer.size(), size, sender, adapter_port) ==
        sf::Socket::Done)
    {
      carried.assign(buffer.data(), size);
    }
  }
  ASSERT_EQ(carried.size(), 64u);
  EXPECT_EQ(carried.substr(4), std::string(60, '\x12'));
}
}  // namespace

namespace
{
// Another instance on the adapters' channel, played by the test. Other runs on this host may use
// the channel at the same time, so frames are told apart by their addresses and contents.
TEST(IPCLink, FramesReachTheOtherInstancesAndTheirsArrive)
{
  const auto other = SharedMemoryChannel::Connect(MX::IPCNetworkInterface::CHANNEL_NAME);
  ASSERT_NE(other, nullptr);
  Support::Machine machine{
      {.settings = {"Main.Core.SlotB=14", "Main.Core.BBA_MAC=00:09:bf:01:02:03"}}};
  BBADriver driver(machine, 1);
  // Frames for this station alone.
  driver.Start(0x00);
  auto& adapter = static_cast<CEXIETHERNET&>(
      machine.GetSystem().GetExpansionInterface().DeviceInSlot(SlotId::B));
  const Common::MacAddress station = adapter.GetStationAddress();
  // Instances that share a setting would share an address and could not be told apart on the
  // channel. The generated address stays out of the setting, as the check after this one shows.
  EXPECT_NE(Common::MacAddressToString(station), "00:09:bf:01:02:03")
      << "each instance has an address of its own";
  EXPECT_EQ(GetSetting(Config::Core::BBA_MAC), "00:09:bf:01:02:03");

  std::vector<u8> sent = FrameTo({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 90);
  // Bytes 6 to 11 are the source address. With the generated one there, no frame of another run
  // should match.
  std::copy(station.begin(), station.end(), sent.begin() + 6);
  driver.Transmit(sent);
  EXPECT_EQ(driver.ReadMX(MX::IR, 1) & 0x04, 0x04u) << "transmitted";
  std::vector<u8> message(SharedMemoryChannel::MAX_MESSAGE_SIZE);
  std::size_t size = 0;
  // The size is compared too, because a shorter message could leave the bytes of an earlier one
  // behind it in the buffer. Each message starts a new wait of ten seconds.
  do
  {
    size = other->Receive(message, std::chrono::seconds(10));
    ASSERT_NE(size, 0u) << "the frame never came";
  } while (!std::equal(sent.begin(), sent.end(), message.begin()) || size != sent.size());

  // A second software reset keeps the channel.
  EXPECT_TRUE(adapter.GetNetworkInterface().Activate());
  // Addressed to the station, since the adapter was started without broadcast reception.
  const std::vector<u8> arriving = FrameTo(station, 70, 0x42);
  ASSERT_TRUE(other->Send(arriving, std::chrono::seconds(3)));
  EXPECT_EQ(driver.Receive(), arriving);
}
}  // namespace

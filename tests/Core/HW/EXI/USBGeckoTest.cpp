/*
 * Plays both ends of a USB Gecko: the guest, which sends 32-bit commands over the EXI bus, and the
 * host, a TCP client of the emulated device. The top four bits of a command say what it asks, and
 * the answer comes back in the same transfer. Bytes from the host arrive in their own time, so the
 * guest's side polls before it reads.
 */
#include "Core/HW/EXI/Devices/USBGecko.h"

#include <chrono>
#include <string>
#include <thread>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/SocketSelector.hpp>
#include <SFML/Network/TcpSocket.hpp>
#include <gtest/gtest.h>

#include "Bus.h"
#include "Core/HW/EXI/EXI.h"
#include "Support/Machine.h"

namespace
{
using namespace ExpansionInterface;
using namespace Support::EXI;
using namespace std::chrono_literals;

constexpr u32 IDENTIFY = 0x9000'0000;
constexpr u32 RECEIVE = 0xA000'0000;
constexpr u32 SEND = 0xB000'0000;
constexpr u32 CAN_SEND = 0xC000'0000;
constexpr u32 BYTE_WAITING = 0xD000'0000;
constexpr u32 READY = 0x0400'0000;

// Checks the condition at least once, then again until ten seconds have passed. Callers also store
// a port or make a transfer in it.
template <typename Condition>
bool WaitFor(Condition condition)
{
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}

class Gecko : public testing::Test
{
protected:
  // One 32-bit read-write transfer, as the guest's driver makes it.
  u32 Transfer(u32 word)
  {
    // The word has to be in DATA before the write to CONTROL starts the transfer, whose answer
    // then replaces it there.
    bus.Select(0);
    bus.Set(DATA, word);
    bus.Set(CONTROL, 3 << 4 | 0b1001);
    return bus.Get(DATA);
  }

  void Connect(sf::TcpSocket& host)
  {
    std::optional<u16> port;
    ASSERT_TRUE(WaitFor([&] { return (port = GeckoSockServer::GetListeningPort()).has_value(); }));
    ASSERT_EQ(host.connect(sf::IpAddress::LocalHost, *port), sf::Socket::Done);
  }

  // The first byte from the host that the guest sees, once it has come.
  std::optional<u8> ReceiveByte()
  {
    if (!WaitFor([&] { return Transfer(BYTE_WAITING) == READY; }))
      return std::nullopt;
    // The byte sits in bits 16 to 23, so 'A' arrives as 0x08410000.
    const u32 word = Transfer(RECEIVE);
    EXPECT_EQ(word & 0xFF00'FFFF, 0x0800'0000u);
    return u8(word >> 16);
  }

  // The byte goes into bits 20 to 27: 'A' is sent as 0xB4100000.
  void SendByte(u8 byte) { EXPECT_EQ(Transfer(SEND | u32(byte) << 20), READY); }

  std::string ReceiveOnHost(sf::TcpSocket& host, std::size_t size)
  {
    std::string bytes(size, '\0');
    std::size_t total = 0;
    // One receive may return fewer bytes than asked for. A closed or failed connection ends the
    // loop and leaves the result short.
    while (total < size)
    {
      std::size_t received = 0;
      if (host.receive(bytes.data() + total, size - total, received) != sf::Socket::Done)
        break;
      total += received;
    }
    bytes.resize(total);
    return bytes;
  }

  Support::Machine machine{{.settings = {"Main.Core.SlotB=7"}}};
  Bus bus{machine, 1};
};

TEST_F(Gecko, AnswersTheCommandsWithoutAHost)
{
  EXPECT_EQ(Transfer(IDENTIFY), 0x0470'0000u);
  EXPECT_EQ(Transfer(CAN_SEND), READY);
  EXPECT_EQ(Transfer(BYTE_WAITING), 0u);
  // With no byte waiting, the command comes back unchanged, as an unknown one does.
  EXPECT_EQ(Transfer(RECEIVE), RECEIVE);
  EXPECT_EQ(Transfer(0x1234'5678), 0x1234'5678u);
}

TEST_F(Gecko, BytesTravelBothWays)
{
  sf::TcpSocket host;
  Connect(host);
  ASSERT_EQ(host.send("AB", 2), sf::Socket::Done);
  EXPECT_EQ(ReceiveByte(), u8('A'));
  EXPECT_EQ(ReceiveByte(), u8('B'));
  EXPECT_EQ(Transfer(BYTE_WAITING), 0u);

  SendByte('A');
  EXPECT_EQ(ReceiveOnHost(host, 1), "A");
}

// More than the socket takes at once goes out whole, and a new host is taken after the old one
// has gone.
TEST_F(Gecko, ALargeTransferLosesNothingAndAReconnectedHostIsServed)
{
  sf::TcpSocket host;
  Connect(host);
  ASSERT_EQ(host.send("S", 1), sf::Socket::Done);
  // Once this byte is through, the device has taken the connection, and the transfer below has a
  // host to go to.
  ASSERT_EQ(ReceiveByte(), u8('S'));

  std::string sent(4 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; the second term makes byte 256 a 1 where byte 0 is 0, so
  // a lost stretch of 256 bytes shows.
  for (std::size_t i = 0; i < sent.size(); ++i)
    sent[i] = char(i * 7 + i / 251);
  auto& gecko =
      static_cast<CEXIGecko&>(machine.GetSystem().GetExpansionInterface().DeviceInSlot(SlotId::B));
  for (const char byte : sent)
  {
    u32 word = SEND | u32(u8(byte)) << 20;
    gecko.ImmReadWrite(word, 4);
  }
  EXPECT_TRUE(ReceiveOnHost(host, sent.size()) == sent);

  host.disconnect();
  sf::TcpSocket second;
  Connect(second);
  ASSERT_EQ(second.send("Z", 1), sf::Socket::Done);
  EXPECT_EQ(ReceiveByte(), u8('Z'));
  SendByte('Y');
  EXPECT_EQ(ReceiveOnHost(second, 1), "Y");
}
}  // namespace

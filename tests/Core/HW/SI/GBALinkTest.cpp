#include "Core/HW/SI/Devices/GBALink.h"

#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/SocketSelector.hpp>
#include <SFML/Network/TcpSocket.hpp>
#include <gtest/gtest.h>

#include "Common/Network/Socket.h"
#include "Common/Network/TcpSocket.h"
#include "Common/Swap.h"
#include "Core/HW/SI/SI.h"
#include "Support/Machine.h"

namespace
{
using namespace SerialInterface;

enum : u32
{
  CONTROL = 0x34,
  BUFFER = 0x80,
  START = 1,
  COMMUNICATION_ERROR = 1u << 29,
  TRANSFER_DONE = 1u << 31,
};

constexpr u32 TICKS_PER_SECOND = 486'000'000;

// The GBA emulator at the far end of the cable, played by the test.
class GBALink : public testing::Test
{
protected:
  u32 Get(u32 offset) { return machine.ReadRegister<u32>(0x0C00'6400 + offset); }
  void Set(u32 offset, u32 value) { machine.WriteRegister<u32>(0x0C00'6400 + offset, value); }

  void SetUp() override
  {
    ASSERT_TRUE(WaitUntilFree(GBA_DATA_PORT) && WaitUntilFree(GBA_CLOCK_PORT))
        << "another program keeps the link's ports";
    serial.RequestDevice(SIDeviceType::HandheldLink, 0);
    serial.InstallDevice(CreateSIDevice(system, SIDeviceType::HandheldLink, 0));
    ASSERT_TRUE(ConnectOnceListening(data, GBA_DATA_PORT));
    ASSERT_TRUE(ConnectOnceListening(clock, GBA_CLOCK_PORT));
  }

  // Another run of these tests on the same host may hold the fixed ports; it lets them go when it
  // ends. Connections that the last device closed do not count: the listeners bind past them.
  static bool WaitUntilFree(u16 port)
  {
    const SocketContext sockets;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (true)
    {
      std::optional<Common::TcpSocket> probe = Common::TcpSocket::Create();
      if (probe && probe->AllowRebindWhileClosing() && probe->BindToAnyAddress(port))
        return true;
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The listeners start with the device, on a thread of their own. Knocking before they listen
  // could connect the socket to itself, since the ports lie in the range that clients are given.
  static bool ConnectOnceListening(sf::TcpSocket& socket, u16 port)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!GBAConnectionWaiter_IsListening())
    {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::yield();
    }
    return socket.connect(sf::IpAddress::LocalHost, port) == sf::Socket::Done;
  }

  // Starts a request of `length` bytes; the device sends it at once.
  void Start(u32 first_word, u32 length, u32 second_word = 0)
  {
    Set(BUFFER, first_word);
    Set(BUFFER + 4, second_word);
    Set(CONTROL, TRANSFER_DONE | (length & 0x7F) << 16 | START);
  }

  bool DataArrives(sf::Time timeout)
  {
    sf::SocketSelector selector;
    selector.add(data);
    return selector.wait(timeout);
  }

  std::vector<u8> Take(std::size_t size)
  {
    std::vector<u8> bytes(size);
    std::size_t total = 0;
    while (total < size)
    {
      std::size_t received = 0;
      if (data.receive(bytes.data() + total, size - total, received) != sf::Socket::Done)
        break;
      total += received;
    }
    bytes.resize(total);
    return bytes;
  }

  u32 TakeClock()
  {
    std::array<u8, 4> bytes{};
    std::size_t received = 0;
    EXPECT_EQ(clock.receive(bytes.data(), bytes.size(), received), sf::Socket::Done);
    EXPECT_EQ(received, 4u);
    return Common::ReadBigEndian<u32>(bytes.data());
  }

  // Repeats the request until the waiter has handed the device our connection.
  void StartOnceConnected(u32 first_word, u32 length)
  {
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
      Start(first_word, length);
      if (DataArrives(sf::milliseconds(10)))
        return;
      machine.RunTicks(100'000);
    }
    FAIL() << "the device never took the connection";
  }

  bool ClockArrives(sf::Time timeout)
  {
    sf::SocketSelector selector;
    selector.add(clock);
    return selector.wait(timeout);
  }

  // Status requests until the device has taken the clock connection too, which the waiter may
  // have accepted a little after the data connection.
  void ExchangeUntilTheClockRuns()
  {
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
      Start(0x0000'0000, 1);
      if (DataArrives(sf::milliseconds(10)))
      {
        Take(1);
        data.send("\x00\x04\x00", 3);
        FinishTransfer();
      }
      else
      {
        machine.RunTicks(100'000);
      }
      if (ClockArrives(sf::milliseconds(10)))
        return;
    }
    FAIL() << "the device never took the clock connection";
  }

  u32 FinishTransfer()
  {
    machine.RunTicks(200'000);
    EXPECT_EQ(Get(CONTROL) & START, 0u);
    return Get(CONTROL);
  }

  Support::Machine machine;
  Core::System& system = machine.GetSystem();
  SerialInterfaceManager& serial = system.GetSerialInterface();
  sf::TcpSocket data;
  sf::TcpSocket clock;
};

TEST_F(GBALink, RequestsAndRepliesCrossTheCableByteForByte)
{
  StartOnceConnected(0x0000'0000, 1);
  EXPECT_EQ(Take(1), std::vector<u8>{0x00});
  ASSERT_EQ(data.send("\x00\x04\x00", 3), sf::Socket::Done);
  EXPECT_EQ(FinishTransfer() & COMMUNICATION_ERROR, 0u);
  EXPECT_EQ(Get(BUFFER) >> 8, 0x000400u);

  // A write sends five bytes and takes one back; stale bytes never count as a reply.
  ASSERT_EQ(data.send("\x55\x66", 2), sf::Socket::Done);
  Start(0x1511'2233, 5, 0x4400'0000);
  EXPECT_EQ(Take(5), (std::vector<u8>{0x15, 0x11, 0x22, 0x33, 0x44}));
  ASSERT_EQ(data.send("\x28", 1), sf::Socket::Done);
  EXPECT_EQ(FinishTransfer() & COMMUNICATION_ERROR, 0u);
  EXPECT_EQ(Get(BUFFER) >> 24, 0x28u);

  // A read takes at most five bytes, and the rest is drained before the next request.
  Start(0x1400'0000, 1);
  EXPECT_EQ(Take(1), std::vector<u8>{0x14});
  ASSERT_EQ(data.send("\x01\x02\x03\x04\x05\x06\x07", 7), sf::Socket::Done);
  FinishTransfer();
  EXPECT_EQ(Get(BUFFER), 0x0102'0304u);
  EXPECT_EQ(Get(BUFFER + 4) >> 24, 0x05u);
  Start(0x0000'0000, 1);
  EXPECT_EQ(Take(1), std::vector<u8>{0x00});
}

TEST_F(GBALink, TheClockCarriesTheConsolesTimeInGBACycles)
{
  ExchangeUntilTheClockRuns();
  EXPECT_EQ(TakeClock(), u32(u64(TICKS_PER_SECOND / 60) * 16'777'216 / TICKS_PER_SECOND));

  // Each request that follows carries the time since the one before.
  clock.setBlocking(false);
  std::array<u8, 64> stale;
  std::size_t received = 0;
  while (clock.receive(stale.data(), stale.size(), received) == sf::Socket::Done)
    received = 0;
  clock.setBlocking(true);

  const u64 before = machine.GetTicks();
  Start(0x0000'0000, 1);
  TakeClock();
  Take(1);
  data.send("\x00\x04\x00", 3);
  FinishTransfer();
  machine.RunTicks(TICKS_PER_SECOND / 10);
  const u64 after = machine.GetTicks();
  Start(0x0000'0000, 1);
  EXPECT_EQ(TakeClock(), u32(u64(u32(after) - u32(before)) * 16'777'216 / TICKS_PER_SECOND));
}

TEST_F(GBALink, AGBAThatLeavesLeavesAnEmptyPort)
{
  StartOnceConnected(0x0000'0000, 1);
  Take(1);
  data.send("\x00\x04\x00", 3);
  FinishTransfer();

  data.disconnect();
  clock.disconnect();
  for (int attempt = 0; attempt < 3; ++attempt)
  {
    Start(0x0000'0000, 1);
    FinishTransfer();
  }
  EXPECT_NE(Get(CONTROL) & COMMUNICATION_ERROR, 0u);
}
// When the console hangs up first, its side of the connections lingers on the fixed ports; the
// next waiter listens on them all the same.
TEST_F(GBALink, TheListenersReturnAfterTheConsoleHungUpFirst)
{
  ExchangeUntilTheClockRuns();
  serial.InstallDevice(CreateSIDevice(system, SIDeviceType::None, 0));
  std::array<u8, 16> rest;
  std::size_t received = 0;
  while (data.receive(rest.data(), rest.size(), received) == sf::Socket::Done)
    received = 0;
  data.disconnect();
  clock.disconnect();
  GBAConnectionWaiter_Shutdown();

  serial.InstallDevice(CreateSIDevice(system, SIDeviceType::HandheldLink, 0));
  ASSERT_TRUE(ConnectOnceListening(data, GBA_DATA_PORT));
  StartOnceConnected(0x0000'0000, 1);
  EXPECT_EQ(Take(1), std::vector<u8>{0x00});
}
}  // namespace

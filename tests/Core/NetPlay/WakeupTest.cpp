/*
 * Checks the one-byte datagram that ends a wait in enet_host_service(). The first test calls the
 * intercept callback on a host filled in by hand, which can claim any sender; the second sends
 * real datagrams to a host that has the callback installed.
 */
#include <thread>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "Common/ENet.h"

namespace
{
enet_uint32 Address(u8 a, u8 b, u8 c, u8 d)
{
  return ENET_HOST_TO_NET_32(enet_uint32(a) << 24 | enet_uint32(b) << 16 | c << 8 | d);
}

struct Datagram
{
  const char* name;
  std::vector<u8> bytes;
  enet_uint32 sender;
  bool is_wakeup;
};

Common::ENet::HostPtr CreateHost()
{
  ENetAddress any{.host = ENET_HOST_ANY, .port = 0};
  Common::ENet::HostPtr host(enet_host_create(&any, 1, 1, 0, 0));
  // ENet calls this for each datagram before parsing it, and a result of 1 ends the service call
  // with the event that the callback filled in.
  host->intercept = Common::ENet::WakeupInterceptCallback;
  return host;
}
}  // namespace

TEST(ENetWakeup, OnlyALoopbackZeroByteWakesTheHost)
{
  const Datagram cases[] = {
      {"one zero byte from this machine", {0x00}, Address(127, 0, 0, 1), true},
      {"one byte of another value", {0x01}, Address(127, 0, 0, 1), false},
      {"two zero bytes", {0x00, 0x00}, Address(127, 0, 0, 1), false},
      {"a longer datagram that starts with zero", {0x00, 0x80, 0x01}, Address(127, 0, 0, 1), false},
      {"one zero byte from another machine", {0x00}, Address(192, 0, 2, 7), false},
  };
  for (const Datagram& datagram : cases)
  {
    ENetHost host{};
    std::vector<u8> bytes = datagram.bytes;
    host.receivedData = bytes.data();
    host.receivedDataLength = bytes.size();
    host.receivedAddress.host = datagram.sender;
    ENetEvent event{};
    event.type = ENET_EVENT_TYPE_NONE;

    const int result = Common::ENet::WakeupInterceptCallback(&host, &event);
    EXPECT_EQ(result, datagram.is_wakeup ? 1 : 0) << datagram.name;
    EXPECT_EQ(Common::ENet::EventType(event),
              datagram.is_wakeup ? Common::ENet::WAKEUP_EVENT_TYPE : 0)
        << datagram.name;
  }
}

TEST(ENetWakeup, EndsAServiceWaitForEachDatagram)
{
  Common::ENet::Library library;
  ASSERT_TRUE(library.IsReady());
  const Common::ENet::HostPtr host = CreateHost();
  ASSERT_TRUE(host);

  // A waiter that were not woken would sit out the whole minute.
  int result = 0;
  ENetEvent event{};
  // The datagram may be sent before this thread waits. It then stays in the socket's queue and
  // ends the wait as soon as it begins.
  std::thread waiter([&] { result = enet_host_service(host.get(), &event, 60'000); });
  Common::ENet::SendWakeupDatagram(host.get());
  waiter.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Common::ENet::EventType(event), Common::ENet::WAKEUP_EVENT_TYPE);

  // Both are queued before the host is serviced, and each has to end a call of its own.
  Common::ENet::SendWakeupDatagram(host.get());
  Common::ENet::SendWakeupDatagram(host.get());
  for (int i = 0; i < 2; ++i)
  {
    event = {};
    EXPECT_EQ(enet_host_service(host.get(), &event, 60'000), 1);
    EXPECT_EQ(Common::ENet::EventType(event), Common::ENet::WAKEUP_EVENT_TYPE);
  }
}

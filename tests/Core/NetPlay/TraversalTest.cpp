/*
 * Checks how traversal clients, and the NetPlay client and server on top of them, deal with a
 * traversal server that runs on a thread of the test's process. That thread records the packets it
 * gets and answers them by its mode; the tests read the records back under a mutex and poll until
 * a condition holds, as the packets arrive at no fixed time. Some tests leave the traversal client
 * to a NetPlay object, others own it and have to service it themselves. The stub comes first in
 * each test, because its ports go into the others' configuration and it has to outlive them.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/SocketSelector.hpp>
#include <SFML/Network/UdpSocket.hpp>
#include <enet/enet.h>
#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Common/TraversalClient.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/NetPlay/NetPlayLobbyClient.h"
#include "SessionFixtures.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"

namespace
{
using namespace NetPlayTest;
using Common::TraversalClient;
using Common::TraversalPacketType;
using Packet = std::array<u8, Common::TRAVERSAL_PACKET_SIZE>;

// A packet starts with one type byte and the eight bytes that Reply() copies back, so what is
// particular to a type begins at 1 + 8 = 9.
constexpr size_t PAYLOAD = 9;

// A traversal server of the test's own on loopback. It registers every hello under a host code,
// introduces a client to the host of a code it knows, and answers a port probe through the probe's
// own socket. A silent one only listens.
class TraversalStub
{
public:
  enum class Mode
  {
    Answering,
    Silent,
    // The answer to a port probe comes from another machine.
    StrangerAnswersProbes,
  };

  explicit TraversalStub(Mode mode = Mode::Answering) : m_mode(mode)
  {
    m_main.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost);
    m_alt.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost);
    // Binding may fail on some machines. The result is kept instead of checked here, since one
    // mode alone sends from this socket.
    m_stranger_bound = m_stranger.bind(sf::Socket::AnyPort, StrangerAddress()) == sf::Socket::Done;
    // Started in the body, once the sockets are bound and the members declared after m_thread,
    // such as the mutex, are initialised. Port() is therefore settled when the constructor
    // returns.
    m_thread = std::thread([this] { Serve(); });
  }
  ~TraversalStub()
  {
    m_running = false;
    // Serve() looks at m_running again after at most about 10 ms of silence, so this wait is
    // short. It has to end before the members go, because the thread uses them.
    m_thread.join();
  }

  u16 Port() const { return m_main.getLocalPort(); }
  bool HasStranger() const { return m_stranger_bound; }
  u16 AltPort() const { return m_alt.getLocalPort(); }
  NetPlay::NetTraversalConfig Config() const { return {true, "127.0.0.1", Port(), AltPort()}; }

  // Hellos from then on get this code.
  void SetNextHostCode(std::string code)
  {
    const std::lock_guard lock(m_mutex);
    m_next_code = std::move(code);
  }
  // A code whose host listens at this port on loopback, without a traversal client of its own.
  void AddHost(std::string code, u16 port)
  {
    const std::lock_guard lock(m_mutex);
    // Assigning replaces the address of a code that is already there.
    m_hosts[std::move(code)] = {sf::IpAddress::LocalHost, port};
  }
  std::vector<TraversalPacketType> Received() const
  {
    const std::lock_guard lock(m_mutex);
    // A copy, which the caller can walk through while the thread goes on appending.
    return m_received;
  }
  std::vector<std::string> ConnectRequests() const
  {
    const std::lock_guard lock(m_mutex);
    return m_connect_requests;
  }

private:
  struct Address
  {
    sf::IpAddress ip;
    u16 port = 0;
  };

  // Another machine's address: this one's on its network, or else another loopback address, which
  // not every host lets a program bind.
  static sf::IpAddress StrangerAddress()
  {
    const sf::IpAddress local = sf::IpAddress::getLocalAddress();
    if (local != sf::IpAddress::None && local != sf::IpAddress::LocalHost)
      return local;
    return sf::IpAddress(127, 0, 0, 2);
  }

  // Bytes 1 to 8 of the request come back unchanged, which ties the reply to it. The payload is
  // left zero for the caller to fill.
  static Packet Reply(TraversalPacketType type, const Packet& request)
  {
    Packet reply{};
    reply[0] = u8(type);
    std::copy_n(request.begin() + 1, 8, reply.begin() + 1);
    return reply;
  }

  static void WriteAddress(u8* at, const Address& address)
  {
    at[0] = 0;
    const u32 ip = address.ip.toInteger();
    for (int i = 0; i < 4; ++i)
      at[1 + i] = u8(ip >> (24 - 8 * i));
    at[17] = u8(address.port >> 8);
    at[18] = u8(address.port);
  }

  void Send(const Packet& packet, const Address& to)
  {
    m_main.send(packet.data(), packet.size(), to.ip, to.port);
  }

  void Serve()
  {
    sf::SocketSelector selector;
    selector.add(m_main);
    selector.add(m_alt);
    while (m_running)
    {
      // The timeout is what lets the loop notice a cleared m_running when nothing arrives.
      if (!selector.wait(sf::milliseconds(10)))
        continue;
      // Zeroed anew in each round, so that a short datagram is followed by zeros and not by bytes
      // of the one before.
      Packet packet{};
      std::size_t size = 0;
      Address from;
      if (selector.isReady(m_alt))
      {
        m_alt.receive(packet.data(), packet.size(), size, from.ip, from.port);
        // The probe's keep-alive shows where the probe socket is.
        m_probe = from;
        // If the main socket is ready as well, its datagram stays queued and the next wait returns
        // at once.
        continue;
      }
      if (m_main.receive(packet.data(), packet.size(), size, from.ip, from.port) !=
          sf::Socket::Done)
        continue;
      const TraversalPacketType type{packet[0]};
      {
        // Recorded before the mode is looked at, so a silent stub can still tell how often a
        // client has sent. The lock ends with this block because Answer() takes the same mutex,
        // which is not recursive.
        const std::lock_guard lock(m_mutex);
        m_received.push_back(type);
      }
      if (m_mode == Mode::Silent || type == TraversalPacketType::Ack)
        continue;
      Answer(type, packet, from);
    }
  }

  void Answer(TraversalPacketType type, const Packet& packet, const Address& from)
  {
    // Made up front for the cases below that send it. A hello is the exception: its ServerHello is
    // the whole answer.
    Packet ack = Reply(TraversalPacketType::Ack, packet);
    ack[PAYLOAD] = 1;
    switch (type)
    {
    case TraversalPacketType::ClientHello:
    {
      Packet hello = Reply(TraversalPacketType::ServerHello, packet);
      hello[PAYLOAD] = 1;
      const std::lock_guard lock(m_mutex);
      // The code has bytes 10 to 17 and the address starts at 18, so a longer code is cut to eight
      // letters and a shorter one leaves zeros.
      std::ranges::copy(m_next_code.substr(0, 8), hello.begin() + PAYLOAD + 1);
      WriteAddress(&hello[PAYLOAD + 9], from);
      // A later probe comes from a different socket, so this is how the client's own one is found
      // again. The latest hello counts.
      m_registered = from;
      Send(hello, from);
      return;
    }
    case TraversalPacketType::PortProbe:
      // The probe comes from the probe socket; its answer goes there, the acknowledgement to the
      // client's own socket.
      if (m_mode == Mode::StrangerAnswersProbes)
        m_stranger.send(ack.data(), ack.size(), from.ip, from.port);
      else
        Send(ack, from);
      // Sent in either mode. When the stranger answers, the client thus still gets its
      // acknowledgement and misses nothing but the server's answer at the probe socket.
      Send(ack, m_registered);
      return;
    case TraversalPacketType::ConnectRequest:
    {
      // A code of eight letters such as ROOM1234 fills its field and has no terminator, hence the
      // bound. NOBODY ends at the zero after its sixth letter.
      const std::string code(reinterpret_cast<const char*>(&packet[PAYLOAD]),
                             strnlen(reinterpret_cast<const char*>(&packet[PAYLOAD]), 8));
      Send(ack, from);
      const std::lock_guard lock(m_mutex);
      m_connect_requests.push_back(code);
      const auto host = m_hosts.find(code);
      Packet answer = Reply(host == m_hosts.end() ? TraversalPacketType::ConnectFailed
                                                  : TraversalPacketType::ConnectReady,
                            packet);
      // The payload opens with the request's eight bytes once more, at 9 to 16. From 17 on follows
      // either the reason or the host's address.
      std::copy_n(packet.begin() + 1, 8, answer.begin() + PAYLOAD);
      if (host == m_hosts.end())
        answer[PAYLOAD + 8] = 2;
      else
        WriteAddress(&answer[PAYLOAD + 8], host->second);
      Send(answer, from);
      return;
    }
    default:
      Send(ack, from);
      return;
    }
  }

  const Mode m_mode;
  sf::UdpSocket m_main;
  sf::UdpSocket m_alt;
  sf::UdpSocket m_stranger;
  bool m_stranger_bound = false;
  // Atomic because the destructor clears it while the thread reads it.
  std::atomic<bool> m_running = true;
  std::thread m_thread;
  // Guards the next code, the hosts and the two records, which the test's thread and Serve()
  // share. Mutable so that the const getters can lock it.
  mutable std::mutex m_mutex;
  std::string m_next_code = "HOSTCODE";
  std::map<std::string, Address> m_hosts;
  std::vector<TraversalPacketType> m_received;
  std::vector<std::string> m_connect_requests;
  Address m_registered;
  Address m_probe;
};

// The process's traversal client, serviced by the test.
struct OwnTraversalClient
{
  // The client is one per process, so two of these must not live at the same time.
  explicit OwnTraversalClient(const TraversalStub& stub)
  {
    EXPECT_TRUE(Common::EnsureTraversalClient("127.0.0.1", stub.Port(), stub.AltPort()));
    client = Common::GetTraversalClient();
    host = client->GetHost();
  }
  ~OwnTraversalClient() { Common::ReleaseTraversalClient(); }

  // Services the host and lets the client resend until the condition holds, for at most ten
  // seconds.
  bool RunUntil(const std::function<bool()>& condition)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
      // Looked at only after the condition has failed, so a condition that already holds succeeds
      // without servicing anything.
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      client->HandleResends();
      ENetEvent event;
      // Waits 10 ms at most, so that resends and the condition get their turn even when nothing
      // arrives.
      if (enet_host_service(host, &event, 10) > 0 &&
          Common::ENet::EventType(event) == ENET_EVENT_TYPE_RECEIVE)
      {
        // A receive event hands its packet over to the caller, who has to free it.
        enet_packet_destroy(event.packet);
      }
    }
    return true;
  }

  // A member, so that ENet is set up before the constructor's body creates the client and is shut
  // down after the destructor's body has released it.
  Common::ENet::Library library;
  TraversalClient* client = nullptr;
  ENetHost* host = nullptr;
};

struct RecordingCallbacks : NetPlay::TraversalCallbacks
{
  void OnTraversalStateChanged() override { ++state_changes; }
  void OnConnectReady(const ENetAddress& address) override { ready_port = address.port; }
  void OnConnectFailed(u8 reason) override { failed_reason = reason; }
  void OnTtlDetermined(u8 found) override { ttl = found; }

  int state_changes = 0;
  u16 ready_port = 0;
  // Lies outside the range of a u8, so that each reason, even 0, differs from no call at all.
  int failed_reason = -1;
  int ttl = 0;
};
}  // namespace

// The client's constructor returns only after the host has answered, so it runs on a thread of its
// own while the test's thread plays the host.
TEST(NetPlayTraversal, AClientReachesItsHostByTheHostCode)
{
  TraversalStub stub;
  RawHost host;
  stub.AddHost("ROOM1234", host.Port());
  stub.SetNextHostCode("GUEST001");
  NetPlay::SetCompatibilityText(std::string(COMPATIBILITY));

  RecordingUI ui;
  std::unique_ptr<NetPlay::NetPlayClient> client;
  std::thread connecting([&] {
    client = std::make_unique<NetPlay::NetPlayClient>("ROOM1234", 0, ui, "Ann", stub.Config(), 1);
  });
  ASSERT_TRUE(host.Receive()) << "the hello comes through the introduced connection";
  // Answers the hello, which lets the constructor finish and the join return.
  host.Send({0, 2});
  connecting.join();
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(stub.ConnectRequests(), std::vector<std::string>{"ROOM1234"});
  EXPECT_TRUE(ui.Saw("TraversalState 1"));

  std::atomic<bool> left = false;
  // Leaving needs a host that is still serviced, so the roles are split again: this thread
  // destroys the client and the flag then ends the servicing.
  std::thread leaving([&] {
    client.reset();
    left = true;
  });
  host.ServiceUntil(left);
  leaving.join();
}

TEST(NetPlayTraversal, AHostCodeThatIsUnknownOrTooLongReachesNobody)
{
  TraversalStub stub;
  OwnTraversalClient own(stub);
  RecordingCallbacks callbacks;
  own.client->SetCallbacks(&callbacks);
  ASSERT_TRUE(
      own.RunUntil([&] { return own.client->GetState() == TraversalClient::State::Connected; }));
  // The length is given because the eight characters have no terminator to rely on.
  EXPECT_EQ(std::string(own.client->GetHostId().data(), 8), "HOSTCODE");

  {
    Support::AlertCapture alerts;
    // Nine letters, one more than the field holds. No request goes out for it, which is why the
    // stub's record at the end lists NOBODY alone.
    own.client->ConnectToClient("ROOM12345");
    EXPECT_TRUE(alerts.Contains("Host too long"));
  }
  own.client->ConnectToClient("NOBODY");
  ASSERT_TRUE(own.RunUntil([&] { return callbacks.failed_reason != -1; }));
  EXPECT_EQ(callbacks.failed_reason, 2) << "invalid host";
  EXPECT_EQ(stub.ConnectRequests(), std::vector<std::string>{"NOBODY"});
}

TEST(NetPlayTraversal, AnUnansweredRequestIsGivenUpAfterFiveSends)
{
  TraversalStub silent(TraversalStub::Mode::Silent);
  OwnTraversalClient own(silent);
  RecordingCallbacks callbacks;
  own.client->SetCallbacks(&callbacks);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      own.RunUntil([&] { return own.client->GetState() == TraversalClient::State::Failed; }));
  // A lower bound on the time before giving up; the upper one is the ten seconds of RunUntil().
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  EXPECT_EQ(own.client->GetFailureReason(), TraversalClient::FailureReason::NoAnswer);
  EXPECT_EQ(callbacks.state_changes, 1);
  // Compares the whole record, so a sixth hello or a packet of another type would fail it too.
  EXPECT_EQ(silent.Received(),
            std::vector<TraversalPacketType>(5, TraversalPacketType::ClientHello));
}

// Hands datagrams straight to TestPacket(), whose result tells whether the client took them for
// its own.
TEST(NetPlayTraversal, OnlyTheServersWholeDatagramsAreTaken)
{
  TraversalStub silent(TraversalStub::Mode::Silent);
  OwnTraversalClient own(silent);
  Support::LogCapture log;
  ENetAddress server{};
  enet_address_set_host(&server, "127.0.0.1");
  server.port = silent.Port();
  ENetAddress stranger = server;
  // Same port as the server, so the IP address alone makes the difference.
  enet_address_set_host(&stranger, "127.0.0.2");

  Packet unknown{};
  unknown[0] = 0x7F;
  EXPECT_FALSE(own.client->TestPacket(unknown.data(), unknown.size() - 1, server));
  EXPECT_TRUE(log.Contains("Received too-short traversal packet."));
  EXPECT_FALSE(own.client->TestPacket(unknown.data(), unknown.size(), stranger));
  // An unknown type from the server still counts as taken; it is just logged, with 0x7F shown as
  // 127.
  EXPECT_TRUE(own.client->TestPacket(unknown.data(), unknown.size(), server));
  EXPECT_TRUE(log.Contains("Received unknown packet with type 127"));
}

TEST(NetPlayTraversal, AHostIsListedUnderItsHostCodeAndFindsItsTtl)
{
  TraversalStub stub;
  IndexStub index(
      [](const std::string&) { return std::string(R"({"status": "OK", "secret": "s"})"); });
  SetVolatileSetting(Config::NetPlay::UseIndex, true);
  SetVolatileSetting(Config::NetPlay::IndexName, std::string("Room"));
  SetVolatileSetting(Config::NetPlay::IndexRegion, std::string("EU"));
  SetVolatileSetting(Config::NetPlay::IndexPassword, std::string("pw"));
  RecordingUI ui(true);
  {
    // The inner block ends the server's life before the last check, which looks for what its
    // destructor has released.
    NetPlay::NetPlayServer server(0, false, ui, stub.Config());
    ASSERT_TRUE(server.is_connected);
    EXPECT_TRUE(ui.WaitFor([&] { return ui.Saw("TraversalState 1"); }));
    ASSERT_TRUE(index.WaitForRequests(1));
    const std::string add = index.Requests().front();
    EXPECT_NE(add.find("&method=traversal&"), std::string::npos) << add;
    // "HOSTCODE" and its checksum, scrambled: 18 letters.
    NetPlay::NetPlaySession expected{.server_id = "HOSTCODE"};
    // Changes server_id in place. The password has to be the one set as IndexPassword above, or
    // the two ids would differ.
    expected.EncryptID("pw");
    EXPECT_NE(add.find("&server_id=" + expected.server_id + "&"), std::string::npos) << add;
    // The probe's answer comes back at the first TTL tried.
    EXPECT_TRUE(ui.WaitFor([&] { return ui.Saw("Ttl 2"); }));

    // A peer that the server let punch through connects to the traversal host's own port.
    RawPeer peer(server.GetPort());
    EXPECT_TRUE(peer.IsConnected());
  }
  EXPECT_FALSE(Common::GetTraversalClient()) << "the server releases the process's client";
}

TEST(NetPlayTraversal, OnlyTheServerAnswersAProbeAndTheProbeEndsAtTtl31)
{
  TraversalStub stub(TraversalStub::Mode::StrangerAnswersProbes);
  // Without that second address there would be no stranger to send the answers, and the test would
  // prove nothing.
  ASSERT_TRUE(stub.HasStranger());
  OwnTraversalClient own(stub);
  RecordingCallbacks callbacks;
  own.client->SetCallbacks(&callbacks);
  const auto probes = [&] {
    return std::ranges::count(stub.Received(), TraversalPacketType::PortProbe);
  };
  // One probe for each TTL from 2 to 31 makes 31 - 2 + 1 = 30.
  ASSERT_TRUE(own.RunUntil([&] { return probes() == 30; }))
      << "TTL 2 to 31, not " << probes() << ", TTL " << callbacks.ttl;
  // Two keep-alives later, the last probe has long had its answer; a probe at TTL 32 would be in.
  const auto keep_alives = [&] {
    return std::ranges::count(stub.Received(), TraversalPacketType::KeepAlive);
  };
  // Counted after the last probe, so that the two keep-alives waited for are new ones.
  const auto seen = keep_alives();
  ASSERT_TRUE(own.RunUntil([&] { return keep_alives() >= seen + 2; }));
  EXPECT_EQ(probes(), 30);
  EXPECT_EQ(callbacks.ttl, 0) << "a stranger's datagram is not the server's answer";
}

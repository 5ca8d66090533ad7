// The built-in network as a guest reaches it: every frame goes through the adapter's registers and
// its ring, and the test checks each answer's checksums with its own arithmetic.

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/SocketSelector.hpp>
#include <SFML/Network/TcpListener.hpp>
#include <SFML/Network/TcpSocket.hpp>
#include <SFML/Network/UdpSocket.hpp>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "BBADriver.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Network/Packets.h"
#include "Common/UserPaths.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/PowerPC.h"
#include "Support/Machine.h"

namespace
{
using namespace Support::EXI;

// Has to agree with the BBA_MAC setting of the machine, as GUEST_ADDRESS has to agree with
// BBA_BUILTIN_IP.
constexpr Common::MacAddress GUEST_MAC = {0x00, 0x09, 0xBF, 0x01, 0x02, 0x03};
constexpr Common::MacAddress BROADCAST_MAC = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Guest and router both have loopback addresses, so the servers of a test can listen on the host
// itself.
constexpr Common::IPv4Address GUEST_ADDRESS = {127, 0, 0, 2};
constexpr Common::IPv4Address ROUTER_ADDRESS = {127, 0, 0, 1};

// Network byte order, high byte first. The offset is not checked, so a caller makes sure of the
// frame's size first.
u16 Get16(const std::vector<u8>& frame, std::size_t offset)
{
  return u16(frame[offset] << 8 | frame[offset + 1]);
}

u32 Get32(const std::vector<u8>& frame, std::size_t offset)
{
  return u32(Get16(frame, offset)) << 16 | Get16(frame, offset + 2);
}

// The ones' complement sum of RFC 1071, folded.
u32 Sum(const u8* bytes, std::size_t size, u32 sum = 0)
{
  for (std::size_t i = 0; i + 1 < size; i += 2)
    sum += u32(bytes[i] << 8 | bytes[i + 1]);
  // An odd last byte counts as the high half of a word: 01 02 03 sums to 0x0102 + 0x0300 = 0x0402.
  if (size & 1)
    sum += u32(bytes[size - 1] << 8);
  // Carries are added back in at the bottom, so 0x1FFFE folds to 0xFFFF.
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

// Whether the IPv4 header and the TCP or UDP segment of an Ethernet frame sum to all ones.
::testing::AssertionResult ChecksumsHold(const std::vector<u8>& frame)
{
  // 14 bytes of Ethernet header and at least 20 of IPv4 have to be there before the fields below
  // are read.
  if (frame.size() < 34 || Get16(frame, 12) != 0x0800)
    return ::testing::AssertionFailure() << "not an IPv4 frame";
  const std::size_t header = (frame[14] & 0xF) * 4;
  // The sum includes the checksum field itself, so a correct header gives all ones instead of a
  // value to compare.
  if (Sum(&frame[14], header) != 0xFFFF)
    return ::testing::AssertionFailure() << "IPv4 header checksum";
  // The length comes from the IPv4 header and not from the frame, because short frames carry
  // padding at their end.
  const std::size_t total = Get16(frame, 16);
  const std::size_t segment = total - header;
  // The transport checksum also covers a pseudo header: both addresses, which are the 8 bytes from
  // offset 26, the protocol number and the length of the segment. Its sum seeds that of the
  // segment.
  u32 pseudo = Sum(&frame[26], 8);
  pseudo += frame[23];
  pseudo += u32(segment);
  if (Sum(&frame[14 + header], segment, pseudo) != 0xFFFF)
    return ::testing::AssertionFailure() << "transport checksum of protocol " << int(frame[23]);
  return ::testing::AssertionSuccess();
}

class BuiltInNetwork : public testing::Test
{
protected:
  // The adapter takes no frames before its ring is set up.
  void SetUp() override { driver.Start(); }

  std::vector<u8> UdpFrame(const Common::MacAddress& destination, const Common::IPv4Endpoint& from,
                           const Common::IPv4Endpoint& to, std::span<const u8> payload)
  {
    return Common::UDPPacket(destination, GUEST_MAC, from, to, payload).Build();
  }

  std::vector<u8> Dhcp(u8 message_type)
  {
    Common::DHCPPacket request;
    request.header.operation = 1;
    request.header.hardware_type = 1;
    request.header.hardware_size = 6;
    request.header.transaction_id = 0x1234'5678;
    request.AppendOption(53, std::array{message_type});
    return UdpFrame(BROADCAST_MAC, {{}, 68}, {{255, 255, 255, 255}, 67}, request.Build());
  }

  std::vector<u8> Arp(const Common::IPv4Address& sender, const Common::IPv4Address& target)
  {
    Common::ARPPacket request(BROADCAST_MAC, GUEST_MAC);
    request.arp = Common::ARPHeader(sender, GUEST_MAC, target, {});
    // Opcode 1 makes it a request; a reply carries 2.
    request.arp.opcode = 1;
    return request.Build();
  }

  std::vector<u8> Tcp(u16 guest_port, const Common::IPv4Endpoint& to, u32 sequence,
                      u32 acknowledgement, u16 flags, std::span<const u8> payload = {})
  {
    Common::TCPPacket segment(router_mac, GUEST_MAC, {GUEST_ADDRESS, guest_port}, to, sequence,
                              acknowledgement, flags);
    // The guest offers to take 8192 bytes at a time.
    segment.tcp.window = 0x2000;
    segment.payload.assign(payload.begin(), payload.end());
    return segment.Build();
  }

  // A connection that the guest opened to a host server and that is ready for data.
  struct Connection
  {
    u16 guest_port;
    Common::IPv4Endpoint server;
    // The number of the next byte that the guest will send; expected is that of the next byte it
    // waits for from the server.
    u32 guest_sequence;
    u32 expected;
  };

  // Performs the three-way handshake from the guest's side. A host server has to be listening at
  // the endpoint already. With 1000 as the guest's first number, the answer has to acknowledge
  // 1001, because a SYN counts as one byte.
  Connection Open(u16 guest_port, const Common::IPv4Endpoint& server)
  {
    Connection connection{guest_port, server, 1000, 0};
    driver.Transmit(Tcp(guest_port, server, connection.guest_sequence, 0, SYN));
    const std::vector<u8> syn_ack = ReceiveChecked();
    EXPECT_TRUE(ChecksumsHold(syn_ack));
    // With 20 bytes of IPv4 header the TCP header starts at 34, so its sequence number is at 38,
    // the acknowledgement at 42 and the flags in the low six bits at 46.
    EXPECT_EQ(Get16(syn_ack, 46) & 0x3F, SYN | ACK);
    EXPECT_EQ(Get32(syn_ack, 42), connection.guest_sequence + 1);
    ++connection.guest_sequence;
    // The server's SYN takes up a number too, so its data starts one later.
    connection.expected = Get32(syn_ack, 38) + 1;
    driver.Transmit(Tcp(guest_port, server, connection.guest_sequence, connection.expected, ACK));
    return connection;
  }

  static constexpr u16 FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10;

  // Turns a timeout into a test failure and an empty frame, which callers can assert on. Checksums
  // are left to the caller.
  std::vector<u8> ReceiveChecked()
  {
    std::optional<std::vector<u8>> frame = driver.Receive();
    if (!frame)
    {
      ADD_FAILURE() << "no frame came";
      return {};
    }
    return *frame;
  }

  Support::Machine machine{
      {.settings = {"Main.Core.SlotB=12", "Main.Core.BBA_MAC=00:09:bf:01:02:03",
                    "Main.Core.BBA_BUILTIN_IP=127.0.0.2"}}};
  // The channel has to match the setting above, which puts the adapter in slot B. The driver keeps
  // using the machine, so it is declared after it.
  BBADriver driver{machine, 1};
  Common::MacAddress router_mac{};
};

TEST_F(BuiltInNetwork, DHCPOffersAndAcknowledgesTheHostsAddress)
{
  // A discover (1) is answered with an offer (2), and a request (3) with an acknowledgement (5).
  for (const auto& [request, reply] : {std::pair<u8, u8>{1, 2}, {3, 5}})
  {
    driver.Transmit(Dhcp(request));
    const std::vector<u8> frame = ReceiveChecked();
    // Ethernet, IPv4 and UDP headers take 14 + 20 + 8 = 42 bytes, and the fixed part of DHCP with
    // its magic cookie another 240.
    ASSERT_GE(frame.size(), 42u + 240u);
    EXPECT_TRUE(ChecksumsHold(frame));
    EXPECT_TRUE(std::equal(GUEST_MAC.begin(), GUEST_MAC.end(), frame.begin()));
    EXPECT_EQ(Get16(frame, 34), 67u);
    EXPECT_EQ(Get16(frame, 36), 68u);
    const std::size_t dhcp = 42;
    EXPECT_EQ(frame[dhcp], 2u);
    // The reply repeats the transaction number of the request, by which a client knows its own
    // answer.
    EXPECT_EQ(Get32(frame, dhcp + 4), 0x1234'5678u);
    // The address offered to the guest, followed by that of the server.
    EXPECT_EQ(Get32(frame, dhcp + 16), 0x7F00'0002u);
    EXPECT_EQ(Get32(frame, dhcp + 20), 0x7F00'0001u);
    EXPECT_EQ(Get32(frame, dhcp + 236), 0x6382'5363u);
    // The options start after the cookie. Each has a code, a length and its data, so the message
    // type is two bytes after the code.
    EXPECT_EQ(frame[dhcp + 240], 53u);
    EXPECT_EQ(frame[dhcp + 242], reply);
  }
}

TEST_F(BuiltInNetwork, EveryAddressButTheGuestsOwnProbeIsAnswered)
{
  // The probe goes unanswered, so the first reply is that to the request after it.
  driver.Transmit(Arp({}, GUEST_ADDRESS));
  // Asks for an address that no machine here has. The built-in network answers for it, so the
  // guest will send such traffic to it.
  driver.Transmit(Arp(GUEST_ADDRESS, {10, 1, 2, 3}));
  const std::vector<u8> first = ReceiveChecked();
  ASSERT_EQ(first.size(), 64u);
  EXPECT_EQ(Get16(first, 12), 0x0806u);
  EXPECT_EQ(Get16(first, 20), 2u);
  // The reply names the asked address as its sender; the hardware address before it starts with
  // the same three bytes as the guest's own.
  EXPECT_EQ(Get32(first, 28), 0x0A01'0203u);
  EXPECT_EQ(first[22], 0x00u);
  EXPECT_EQ(first[23], 0x09u);
  EXPECT_EQ(first[24], 0xBFu);

  driver.Transmit(Arp(GUEST_ADDRESS, {10, 1, 2, 3}));
  const std::vector<u8> again = ReceiveChecked();
  // Asking again gives the same hardware address, so what the guest has cached stays valid.
  EXPECT_TRUE(std::equal(first.begin() + 22, first.begin() + 28, again.begin() + 22));
}

namespace
{
// A UDP server on the host's loopback that answers a datagram where it came from.
class DatagramServer
{
public:
  // Any free port will do, so tests do not depend on a fixed one; the guest is told the number
  // from Port.
  DatagramServer()
  {
    EXPECT_EQ(m_socket.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
  }

  u16 Port() const { return m_socket.getLocalPort(); }

  // The text of a datagram, and the port that it came from.
  using Datagram = std::pair<std::string, u16>;

  // Blocks until a datagram comes and remembers its sender, so it has to be called before Answer.
  // Text beyond 64 bytes does not fit the buffer.
  Datagram Receive()
  {
    std::array<char, 64> received{};
    std::size_t size = 0;
    m_sender_port = 0;
    EXPECT_EQ(m_socket.receive(received.data(), received.size(), size, m_sender, m_sender_port),
              sf::Socket::Done);
    return {std::string(received.data(), size), m_sender_port};
  }

  // To the sender of the last datagram received.
  bool Answer(std::string_view text)
  {
    return m_socket.send(text.data(), text.size(), m_sender, m_sender_port) == sf::Socket::Done;
  }

private:
  sf::UdpSocket m_socket;
  sf::IpAddress m_sender;
  unsigned short m_sender_port = 0;
};
}  // namespace

TEST_F(BuiltInNetwork, ADatagramReachesAHostServerAndItsAnswerComesBack)
{
  DatagramServer server;
  const u16 server_port = server.Port();
  const std::string text = "eighteen bytes!!!!";
  driver.Transmit(UdpFrame(router_mac, {GUEST_ADDRESS, 5000}, {ROUTER_ADDRESS, server_port},
                           {reinterpret_cast<const u8*>(text.data()), text.size()}));

  // The datagram leaves the host from the guest's own port number, 5000, so a server sees the port
  // that the guest chose.
  EXPECT_EQ(server.Receive(), DatagramServer::Datagram(text, 5000));
  ASSERT_TRUE(server.Answer("answer with 18 b.."));

  const std::vector<u8> frame = ReceiveChecked();
  // 60 bytes of frame, padded to 64 with zeros.
  ASSERT_EQ(frame.size(), 64u);
  EXPECT_TRUE(ChecksumsHold(frame));
  // The answer appears to come from the router address and the server's port, the endpoint that
  // the guest wrote to.
  EXPECT_EQ(Get32(frame, 26), 0x7F00'0001u);
  EXPECT_EQ(Get16(frame, 34), server_port);
  EXPECT_EQ(Get16(frame, 36), 5000u);
  EXPECT_EQ(std::string(frame.begin() + 42, frame.begin() + 60), "answer with 18 b..");
  EXPECT_EQ(Get32(frame, 60), 0u);
}

// A host server echoes a long stream; the guest acknowledges what it receives, in order.
TEST_F(BuiltInNetwork, ALongTCPEchoArrivesWholeAndInOrder)
{
  sf::TcpListener listener;
  ASSERT_EQ(listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
  const u16 server_port = listener.getLocalPort();
  // Accepts one connection and echoes until the other side closes it. Its locals are captured by
  // reference, so the thread is joined before the test ends.
  std::thread echo([&] {
    sf::TcpSocket client;
    if (listener.accept(client) != sf::Socket::Done)
      return;
    std::array<char, 4096> buffer;
    std::size_t received = 0;
    while (client.receive(buffer.data(), buffer.size(), received) == sf::Socket::Done)
    {
      if (client.send(buffer.data(), received) != sf::Socket::Done)
        break;
    }
  });

  const Common::IPv4Endpoint server{ROUTER_ADDRESS, server_port};
  constexpr u16 GUEST_PORT = 40000;
  const Connection connection = Open(GUEST_PORT, server);
  u32 guest_sequence = connection.guest_sequence;
  u32 expected = connection.expected;

  std::string sent;
  std::string echoed;
  constexpr std::size_t SEGMENT = 1000;
  for (int segment = 0; segment < 48; ++segment)
  {
    // The bytes depend on their place in the stream and on the segment, so a lost, repeated or
    // swapped segment shows up in the comparison.
    std::string payload(SEGMENT, '\0');
    for (std::size_t i = 0; i < SEGMENT; ++i)
      payload[i] = char((sent.size() + i) * 31 + segment);
    driver.Transmit(Tcp(GUEST_PORT, server, guest_sequence, expected, PSH | ACK,
                        {reinterpret_cast<const u8*>(payload.data()), payload.size()}));
    guest_sequence += u32(SEGMENT);
    sent += payload;

    // Waits for the full echo before the next segment goes out, so at most 1000 bytes are on their
    // way at once. The echo may come back in pieces of another size.
    while (echoed.size() < sent.size())
    {
      const std::vector<u8> frame = ReceiveChecked();
      ASSERT_FALSE(frame.empty());
      ASSERT_TRUE(ChecksumsHold(frame));
      const std::size_t header = (frame[14] & 0xF) * 4;
      const std::size_t tcp = 14 + header;
      // The upper four bits give the length of the TCP header in words of four bytes, so options
      // are skipped as well.
      const std::size_t tcp_header = (frame[tcp + 12] >> 4) * 4;
      const std::size_t payload_size = Get16(frame, 16) - header - tcp_header;
      // Bare acknowledgements carry no data and need no answer.
      if (payload_size == 0)
        continue;
      // A segment that is not next in order is dropped, and the acknowledgement below then repeats
      // the old number.
      if (Get32(frame, tcp + 4) == expected)
      {
        echoed.append(frame.begin() + tcp + tcp_header,
                      frame.begin() + tcp + tcp_header + payload_size);
        expected += u32(payload_size);
      }
      driver.Transmit(Tcp(GUEST_PORT, server, guest_sequence, expected, ACK));
    }
  }
  // Compared as a plain truth value, so a mismatch does not print both streams of 48000 bytes.
  EXPECT_TRUE(echoed == sent);

  driver.Transmit(Tcp(GUEST_PORT, server, guest_sequence, expected, FIN | ACK));
  std::vector<u8> closing;
  // Frames still under way may come first, so this skips them until the one that ends the
  // connection.
  do
  {
    closing = ReceiveChecked();
    ASSERT_FALSE(closing.empty());
  } while ((Get16(closing, 46) & 0x3F) != (FIN | RST | ACK));
  // The guest's FIN counts as one byte, just as its SYN did.
  EXPECT_EQ(Get32(closing, 42), guest_sequence + 1);
  echo.join();
}

// A host server that keeps what reaches it until the connection ends.
class StreamSink
{
public:
  StreamSink()
  {
    EXPECT_EQ(m_listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
    // The socket listens before the thread starts, so Port is valid at once and a client can
    // connect before Serve gets to accept it.
    m_thread = std::thread([this] { Serve(); });
  }

  // A test that failed early leaves a connection that never ends.
  ~StreamSink()
  {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
  }

  u16 Port() const { return m_listener.getLocalPort(); }

  // Everything that arrived, once the connection has ended.
  std::string Stream()
  {
    // The thread ends when the guest closes the connection, so a test sends its FIN first. After
    // the join nobody writes to the stream, and it needs no lock. A thread can be joined once, so
    // this is called once.
    m_thread.join();
    return m_stream;
  }

private:
  void Serve()
  {
    sf::SocketSelector selector;
    selector.add(m_listener);
    sf::TcpSocket client;
    while (!m_stop)
    {
      // The short wait makes the loop look at the stop flag about every 20 ms, so the destructor
      // is not held up by a silent connection.
      if (!selector.wait(sf::milliseconds(20)))
        continue;
      if (selector.isReady(m_listener))
      {
        if (m_listener.accept(client) == sf::Socket::Done)
        {
          // One client is served; from here on the selector watches its connection instead of the
          // listener.
          selector.remove(m_listener);
          selector.add(client);
        }
        continue;
      }
      std::array<char, 4096> buffer;
      std::size_t received = 0;
      // The end of the connection and an error both finish the stream.
      if (client.receive(buffer.data(), buffer.size(), received) != sf::Socket::Done)
        return;
      m_stream.append(buffer.data(), received);
    }
  }

  sf::TcpListener m_listener;
  std::string m_stream;
  // Set by the test's thread and read by the server's, hence atomic.
  std::atomic<bool> m_stop = false;
  std::thread m_thread;
};

// A view without a copy, so the text has to outlive the span.
std::span<const u8> Bytes(std::string_view text)
{
  return {reinterpret_cast<const u8*>(text.data()), text.size()};
}

// Payload is passed on only at exactly the number expected next: a segment ahead of it or behind
// it is acknowledged with the old number and goes nowhere.
TEST_F(BuiltInNetwork, OnlyTheExpectedSegmentReachesTheHost)
{
  StreamSink sink;
  const Common::IPv4Endpoint server{ROUTER_ADDRESS, sink.Port()};
  const Connection connection = Open(40001, server);
  const u32 next = connection.guest_sequence;

  // With the number 1001 expected next, these start at 1101, 998 and 1001. The first two are
  // answered with 1001 and the last, eight bytes long, with 1009.
  const std::pair<u32, std::string_view> segments[] = {
      {next + 100, "ahead"}, {next - 3, "behind"}, {next, "in order"}};
  u32 acknowledged = next;
  for (const auto& [sequence, text] : segments)
  {
    driver.Transmit(
        Tcp(connection.guest_port, server, sequence, connection.expected, PSH | ACK, Bytes(text)));
    // Just the segment in order moves the acknowledgement on.
    if (sequence == next)
      acknowledged += u32(text.size());
    const std::vector<u8> answer = ReceiveChecked();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(Get16(answer, 46) & 0x3F, ACK) << text;
    EXPECT_EQ(Get32(answer, 42), acknowledged) << text;
  }

  // The FIN carries the number after the accepted bytes. It ends the sink's connection, without
  // which Stream would wait on.
  driver.Transmit(Tcp(connection.guest_port, server, acknowledged, connection.expected, FIN | ACK));
  EXPECT_EQ(sink.Stream(), "in order");
}

// A datagram from a guest port that a TCP connection also uses gets a UDP socket of its own on that
// port, and its answer comes back.
TEST_F(BuiltInNetwork, ADatagramFromAPortOfATCPConnectionTakesItsOwnSlot)
{
  StreamSink sink;
  constexpr u16 GUEST_PORT = 40002;
  const Connection connection = Open(GUEST_PORT, {ROUTER_ADDRESS, sink.Port()});

  DatagramServer server;
  driver.Transmit(UdpFrame(router_mac, {GUEST_ADDRESS, GUEST_PORT}, {ROUTER_ADDRESS, server.Port()},
                           Bytes("by datagram")));
  // The server sees the same port number that the TCP connection uses, since the two protocols
  // number their ports separately.
  EXPECT_EQ(server.Receive(), DatagramServer::Datagram("by datagram", GUEST_PORT));
  ASSERT_TRUE(server.Answer("answer"));

  const std::vector<u8> frame = ReceiveChecked();
  ASSERT_GE(frame.size(), 48u);
  // Protocol 17 is UDP, so the answer did not come back as part of the TCP connection.
  EXPECT_EQ(frame[23], 17u);
  EXPECT_EQ(Get16(frame, 36), GUEST_PORT);
  EXPECT_EQ(std::string(frame.begin() + 42, frame.begin() + 48), "answer");

  // Closes the TCP connection, so that the sink's thread ends and Stream can return.
  driver.Transmit(Tcp(GUEST_PORT, connection.server, connection.guest_sequence, connection.expected,
                      FIN | ACK));
  EXPECT_EQ(sink.Stream(), "");
}

// A client of the host's UPnP port is offered to the guest as a connection from outside; once the
// guest has taken it, what the client sends reaches the guest.
TEST_F(BuiltInNetwork, AUPnPClientReachesTheGuest)
{
  sf::TcpSocket client;
  // The network itself listens at the guest's address on the host. The host accepts the connection
  // before the guest has seen anything of it.
  ASSERT_EQ(client.connect(sf::IpAddress(127, 0, 0, 2), 1900), sf::Socket::Done);
  const std::vector<u8> syn = ReceiveChecked();
  ASSERT_TRUE(ChecksumsHold(syn));
  ASSERT_EQ(Get16(syn, 46) & 0x3F, SYN);
  // The guest sees the client's real port, which it needs to address its answers.
  EXPECT_EQ(Get16(syn, 34), client.getLocalPort());
  EXPECT_EQ(Get16(syn, 36), 1900u);

  const Common::IPv4Endpoint peer{{127, 0, 0, 1}, client.getLocalPort()};
  const u32 guest_sequence = 5000;
  const u32 expected = Get32(syn, 38) + 1;
  // Here the guest is the side that accepts, so it answers the SYN with its own number, 5000, and
  // gets 5001 acknowledged.
  driver.Transmit(Tcp(1900, peer, guest_sequence, expected, SYN | ACK));
  const std::vector<u8> ack = ReceiveChecked();
  ASSERT_FALSE(ack.empty());
  EXPECT_EQ(Get16(ack, 46) & 0x3F, ACK);
  EXPECT_EQ(Get32(ack, 42), guest_sequence + 1);

  ASSERT_EQ(client.send("M-SEARCH", 8), sf::Socket::Done);
  const std::vector<u8> data = ReceiveChecked();
  ASSERT_TRUE(ChecksumsHold(data));
  ASSERT_EQ(Get16(data, 46) & 0x3F, PSH | ACK);
  // The data starts right after the client's SYN, at the number that the guest acknowledged.
  EXPECT_EQ(Get32(data, 38), expected);
  // Ethernet, IPv4 and TCP headers without options take 14 + 20 + 20 = 54 bytes.
  EXPECT_EQ(std::string(data.begin() + 54, data.begin() + 62), "M-SEARCH");
}

// The frames of a capture file, each as it went out or came in.
std::vector<std::vector<u8>> ReadCapturedFrames()
{
  const File::DirectoryTreeEntry entries =
      File::ScanDirectoryTree(File::GetUserPath(UserPathIndex::DumpSSLDir), false);
  // With several captures it would be unclear which one belongs to the test, so just a single file
  // is read.
  if (entries.children.size() != 1)
    return {};
  File::IOFile file(entries.children[0].physical_name, "rb");
  std::vector<u8> data(file.GetSize());
  file.ReadBytes(data.data(), data.size());
  std::vector<std::vector<u8>> frames;
  // Reads the numbers of the capture as little-endian, unlike those inside the frames.
  const auto little32 = [&](std::size_t at) {
    return u32(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | u32(data[at + 3]) << 24);
  };
  // The file header takes 24 bytes. Each record then has a header of 16, with the captured length
  // at its offset 8, followed by the frame.
  for (std::size_t at = 24; at + 16 <= data.size();)
  {
    const u32 length = little32(at + 8);
    at += 16;
    // A record that was cut off ends the list.
    if (at + length > data.size())
      break;
    frames.emplace_back(data.begin() + at, data.begin() + at + length);
    at += length;
  }
  return frames;
}

// The byte that the guest program sends at this offset of its stream. At 1000 it is 31000 + 1 =
// 31001, whose low byte is 0x19.
u8 EchoPattern(u32 offset)
{
  return u8(offset * 31 + offset / 1000);
}

// Our own guest program drives the adapter through its registers and ring alone: DHCP, ARP, a UDP
// datagram and a long TCP echo against servers of the test. Every frame that it sent or took is
// checked from the capture with the test's own arithmetic.
TEST(BuiltInNetworkProgram, GetsAnAddressAndEchoesOverUDPAndTCP)
{
  // Captures of earlier tests of this process would count too.
  File::DeleteDirRecursively(File::GetUserPath(UserPathIndex::DumpSSLDir));
  sf::UdpSocket udp_server;
  ASSERT_EQ(udp_server.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
  std::string datagram;
  // Answers a single datagram and keeps its text for the comparison at the end.
  std::thread udp_echo([&] {
    std::array<char, 2048> buffer;
    std::size_t received = 0;
    sf::IpAddress sender;
    unsigned short port = 0;
    if (udp_server.receive(buffer.data(), buffer.size(), received, sender, port) !=
        sf::Socket::Done)
      return;
    datagram.assign(buffer.data(), received);
    udp_server.send(buffer.data(), received, sender, port);
  });

  sf::TcpListener listener;
  ASSERT_EQ(listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
  std::string stream;
  std::thread tcp_echo([&] {
    sf::TcpSocket client;
    if (listener.accept(client) != sf::Socket::Done)
      return;
    std::array<char, 4096> buffer;
    std::size_t received = 0;
    while (client.receive(buffer.data(), buffer.size(), received) == sf::Socket::Done)
    {
      stream.append(buffer.data(), received);
      if (client.send(buffer.data(), received) != sf::Socket::Done)
        break;
    }
  });

  int exit_code = -1;
  std::vector<std::string> output;
  {
    // The block ends the machine before the capture is read below, while its output and exit code
    // are kept outside.
    Support::Machine machine{
        {.program = "bba_network.dol",
         .settings = {"Main.Core.SlotB=12", "Main.Core.BBA_MAC=00:09:bf:01:02:03",
                      "Main.Core.BBA_BUILTIN_IP=127.0.0.2", "Main.Network.DumpAsPCAP=True",
                      "Main.Network.DumpBBA=True"}}};
    Memory::MemoryManager& memory = machine.GetSystem().GetMemory();
    memory.WriteU32(0x4E45'5431, 0x2F00);
    // The guest program learns the ports from its memory: UDP in the upper half of the word and
    // TCP in the lower.
    memory.WriteU32(u32(udp_server.getLocalPort()) << 16 | listener.getLocalPort(), 0x2F04);
    exit_code = machine.RunToExit();
    output = machine.GetOutput();
    machine.GetSystem().GetPowerPC().GetDebugInterface().Clear(machine.GetGuard());
  }
  udp_server.unbind();
  listener.close();
  // Joined before the first assertion, which could leave the test early. From here on the text and
  // the stream are no longer written by the threads.
  udp_echo.join();
  tcp_echo.join();

  ASSERT_EQ(exit_code, 0) << testing::PrintToString(output);
  u32 echo_sum = 0;
  std::string sent;
  for (u32 offset = 0; offset < 48000; ++offset)
  {
    sent += char(EchoPattern(offset));
    // A running sum, times 33 plus the next byte, with overflow wrapping at 32 bits. The guest
    // prints its own for the echoed bytes, so the order of the bytes matters too.
    echo_sum = echo_sum * 33 + EchoPattern(offset);
  }
  const std::vector<std::string> expected = {
      "dhcp address 127.0.0.2",
      "udp echoed 23 bytes",
      fmt::format("tcp echoed 48000 bytes, sum {:08x}", echo_sum),
      "bad checksums 0",
  };
  // Each line has to be somewhere in the output, whatever its place.
  for (const std::string& line : expected)
    EXPECT_NE(std::find(output.begin(), output.end(), line), output.end()) << line;
  EXPECT_TRUE(std::ranges::any_of(
      output, [](const std::string& line) { return line.starts_with("arp router "); }));
  EXPECT_EQ(datagram, "datagram from the guest");
  EXPECT_TRUE(stream == sent) << stream.size() << " bytes reached the server";

  std::size_t udp_frames = 0;
  std::size_t tcp_frames = 0;
  for (const std::vector<u8>& frame : ReadCapturedFrames())
  {
    // Frames such as those of ARP have no IPv4 checksums to verify.
    if (frame.size() < 34 || Get16(frame, 12) != 0x0800)
      continue;
    EXPECT_TRUE(ChecksumsHold(frame));
    // Byte 23 is the protocol of the IPv4 header: 17 for UDP and 6 for TCP.
    udp_frames += frame[23] == 17;
    tcp_frames += frame[23] == 6;
  }
  EXPECT_EQ(udp_frames, 6u) << "two for DHCP and the datagram, each way";
  // 48000 bytes in segments of 1000 make 48 frames, and the handshake adds three. This is a lower
  // bound, since the number of acknowledgements and the sizes of the echoed pieces can vary.
  EXPECT_GE(tcp_frames, 48u + 3u);
}
}  // namespace

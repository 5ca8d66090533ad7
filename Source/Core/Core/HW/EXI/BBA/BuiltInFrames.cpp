/*
 * Takes the frames that the guest sends and either answers them itself or passes their payload to
 * a host socket. SendFrame is the way in; it holds the mutex and sorts by EtherType, protocol and
 * port. Replies are not handed to the guest directly but queued for the reader thread. TCP ends
 * here: the guest's segments are acknowledged with the slot's own numbers, while the host socket
 * runs a separate connection. AcceptUPnPClient and FlushUnsent are also called from the reader,
 * and OpenLanPort when receiving is enabled.
 */
#include <algorithm>
#include <chrono>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/Network/PacketHeaders.h"
#include "Core/HW/EXI/BBA/BuiltIn.h"

namespace ExpansionInterface
{
namespace
{
constexpr u16 DHCP_SERVER_PORT = 67;
constexpr u16 DNS_PORT = 53;
constexpr u8 IP_PROTOCOL_IGMP = 2;
constexpr std::size_t SSDP_REFLECT_LENGTH = 150;
constexpr u16 UPNP_GUEST_WINDOW = 8192;
// Both kinds of connection start at this number, so their first data byte is 0x01000001.
constexpr u32 INITIAL_SEQUENCE = 0x0100'0000;

enum DHCPOption : u8
{
  SUBNET_MASK = 1,
  ROUTER = 3,
  DNS_SERVER = 6,
  DOMAIN_NAME = 15,
  BROADCAST_ADDRESS = 28,
  LEASE_TIME = 51,
  MESSAGE_TYPE = 53,
  SERVER_IDENTIFIER = 54,
  RENEWAL_TIME = 58,
  REBINDING_TIME = 59,
  END = 255,
};
constexpr u8 DHCP_OFFER = 2;
constexpr u8 DHCP_ACK = 5;
constexpr u8 DHCP_DISCOVER = 1;
constexpr u32 LEASE_SECONDS = 86400;

u64 NowMilliseconds()
{
  return u64(std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

std::array<u8, 4> BigEndianBytes(u32 value)
{
  // The lease of 86400 seconds, 0x00015180, becomes the bytes 00 01 51 80.
  return {u8(value >> 24), u8(value >> 16), u8(value >> 8), u8(value)};
}
}  // namespace

bool CEXIETHERNET::BuiltInNetworkInterface::SendFrame(const u8* frame, u32 size)
{
  // The reader uses the same slots and queue, so the lock covers the whole handling of the frame.
  const std::lock_guard lock(m_queue_mutex);
  const Common::FrameView view({frame, size});
  const std::optional<u16> ether_type = view.ReadEtherType();
  if (!ether_type)
  {
    LOG_ERROR(SP1, "Unable to send frame with invalid ethernet header");
    return false;
  }

  if (*ether_type == Common::ETHER_TYPE_ARP)
    return AnswerArp(view);
  if (*ether_type != Common::ETHER_TYPE_IPV4)
  {
    LOG_ERROR(SP1, "Unsupported EtherType {:#06x}", *ether_type);
    return false;
  }

  const std::optional<u8> protocol = view.ReadIPProtocol();
  if (!protocol)
  {
    LOG_ERROR(SP1, "Unable to send frame with invalid IP header");
    return false;
  }
  switch (*protocol)
  {
  case IP_PROTOCOL_IGMP:
    // Group membership messages are not sent to the host network; the guest gets its own frame
    // back.
    QueueForGuest({frame, frame + size});
    break;
  case Common::TCPHeader::PROTOCOL:
  {
    const std::optional<Common::TCPPacket> segment = view.ReadTCPPacket();
    if (!segment)
    {
      LOG_ERROR(SP1, "Unable to send frame with invalid TCP header");
      return false;
    }
    ForwardGuestTcp(*segment);
    break;
  }
  case Common::UDPHeader::PROTOCOL:
  {
    const std::optional<Common::UDPPacket> datagram = view.ReadUDPPacket();
    if (!datagram)
    {
      LOG_ERROR(SP1, "Unable to send frame with invalid UDP header");
      return false;
    }
    if (datagram->udp.destination_port == DHCP_SERVER_PORT)
      AnswerDhcp(*datagram);
    else
      ForwardGuestUdp(*datagram);
    break;
  }
  default:
    LOG_ERROR(SP1, "Unsupported IP protocol {}", *protocol);
    break;
  }
  // An IPv4 frame that was dropped for lack of a slot or an unsupported protocol still completes,
  // so the guest does not wait for it. The malformed frames rejected above return without
  // completing.
  m_adapter->CompleteTransmit();
  return true;
}

// Every address that the guest asks for exists, each with a MAC of its own; only the guest's
// probe for its own address goes unanswered.
bool CEXIETHERNET::BuiltInNetworkInterface::AnswerArp(const Common::FrameView& view)
{
  const std::optional<Common::ARPPacket> request = view.ReadARPPacket();
  if (!request)
  {
    LOG_ERROR(SP1, "Unable to send frame with invalid ARP header");
    return false;
  }
  const Common::ARPHeader& arp = request->arp;
  // A host probes with an empty sender address to learn whether its address is taken. An answer
  // would tell the guest that it is, and it could not use the address.
  const bool is_probe = arp.sender_mac == m_guest_mac &&
                        arp.sender_address == Common::IPv4Address{} &&
                        arp.target_address == m_current_address;
  if (!is_probe)
  {
    Common::ARPPacket reply(m_guest_mac, m_router_mac);
    // The reply speaks for the address asked about, with the MAC address that LookupMac keeps for
    // it.
    reply.arp = Common::ARPHeader(arp.target_address, LookupMac(arp.target_address),
                                  m_current_address, m_guest_mac);
    QueueForGuest(reply.Build());
  }
  m_adapter->CompleteTransmit();
  return true;
}

bool CEXIETHERNET::BuiltInNetworkInterface::AnswerDhcp(const Common::UDPPacket& request)
{
  const Common::DHCPPacket message(request.payload);
  // Only the first option counts, whatever its code.
  const bool is_discover = message.options.empty() || message.options.front().size() < 3 ||
                           message.options.front()[2] == DHCP_DISCOVER;

  Common::DHCPPacket reply;
  // The guest is always given m_current_address, the address that ARP and the slots work with.
  reply.header = Common::DHCPMessageHeader(message.header.transaction_id, m_guest_mac,
                                           m_current_address, m_router_address);
  Common::IPv4Address broadcast = m_router_address;
  broadcast[3] = 255;
  constexpr Common::IPv4Address SUBNET = {255, 255, 255, 0};
  constexpr std::string_view DOMAIN = "lan";
  const std::array<u8, 1> type = {is_discover ? DHCP_OFFER : DHCP_ACK};
  reply.AppendOption(MESSAGE_TYPE, type);
  reply.AppendOption(SERVER_IDENTIFIER, m_router_address);
  reply.AppendOption(LEASE_TIME, BigEndianBytes(LEASE_SECONDS));
  reply.AppendOption(RENEWAL_TIME, BigEndianBytes(LEASE_SECONDS));
  reply.AppendOption(REBINDING_TIME, BigEndianBytes(LEASE_SECONDS));
  reply.AppendOption(SUBNET_MASK, SUBNET);
  reply.AppendOption(BROADCAST_ADDRESS, broadcast);
  // Naming the router as DNS server works because ForwardGuestUdp redirects everything for port 53
  // to the configured server.
  reply.AppendOption(DNS_SERVER, m_router_address);
  reply.AppendOption(DOMAIN_NAME, std::span(reinterpret_cast<const u8*>(DOMAIN.data()), 3));
  reply.AppendOption(ROUTER, m_router_address);
  // The end marker has to come last, since a client stops reading options there.
  reply.AppendOption(END, {});

  const Common::IPv4Endpoint from{m_router_address, DHCP_SERVER_PORT};
  const Common::IPv4Endpoint to{m_current_address, request.udp.source_port};
  QueueForGuest(Common::UDPPacket(m_guest_mac, m_router_mac, from, to, reply.Build()).Build());
  m_adapter->CompleteTransmit();
  return true;
}

bool CEXIETHERNET::BuiltInNetworkInterface::OpenUdpSlot(ConnectionSlot& slot, u16 port)
{
  // Set before binding, so that CloseSlot picks the UDP socket even if the bind fails.
  slot.protocol = Common::UDPHeader::PROTOCOL;
  slot.udp.setBlocking(false);
  // The host port is the guest's own, so that other machines on the LAN can reach the guest at the
  // number it uses.
  return slot.udp.Bind(port, LocalAddress()) == sf::Socket::Done;
}

// Datagrams from one guest port keep their slot and host socket, whatever their destination.
bool CEXIETHERNET::BuiltInNetworkInterface::ForwardGuestUdp(const Common::UDPPacket& datagram)
{
  Common::IPv4Address destination = datagram.ip.destination;
  // An all-zero remote address would make the slot look free.
  if (destination == Common::IPv4Address{})
    destination = m_router_address;
  const u16 source_port = datagram.udp.source_port;
  const u16 destination_port = datagram.udp.destination_port;

  ConnectionSlot* const slot = FindSlotByGuestPort(source_port);
  // With all slots taken the datagram is dropped, as UDP allows, and the result is still true.
  if (!slot)
    return true;
  if (!slot->IsUsed())
  {
    slot->remote_address = destination;
    slot->guest_port = source_port;
    slot->remote_port = destination_port;
    slot->destination_mac = m_guest_mac;
    slot->source_mac = m_router_mac;
    slot->remote = {destination, destination_port};
    slot->guest = {datagram.ip.source, source_port};
    if (!OpenUdpSlot(*slot, source_port))
    {
      ALERT_WARNING("Port {0} is already in use. This might stop the game's LAN mode from "
                    "working properly.",
                    source_port);
      // Any free port still lets the guest send and get replies, though not at the port number
      // that others expect.
      if (slot->udp.bind(sf::Socket::AnyPort, LocalAddress()) != sf::Socket::Done)
      {
        LOG_ERROR(SP1, "Couldn't open UDP socket");
        CloseSlot(*slot);
        return true;
      }
      if (destination_port == GuestUdpSocket::SSDP_PORT &&
          datagram.udp.length > SSDP_REFLECT_LENGTH)
      {
        // With the port taken, a longer SSDP datagram is also given back to the guest. Addresses
        // are turned around so that it seems to come from the destination.
        Common::UDPPacket reflected = datagram;
        std::swap(reflected.ethernet.destination, reflected.ethernet.source);
        reflected.ip.source = destination;
        reflected.ip.destination = datagram.ip.source;
        QueueForGuest(reflected.Build());
      }
    }
  }

  // DNS queries go to the configured server whatever address the guest wrote to.
  const sf::IpAddress target =
      destination_port == DNS_PORT ? m_dns_address : ToSfml(datagram.ip.destination);
  slot->udp.send(datagram.payload.data(), datagram.payload.size(), target, destination_port);
  return true;
}

// Bytes that the host socket refused go out first; until they have, no new payload is taken.
bool CEXIETHERNET::BuiltInNetworkInterface::FlushUnsent(ConnectionSlot& slot)
{
  if (slot.unsent.empty())
    return true;
  std::size_t sent = 0;
  slot.tcp.send(slot.unsent.data(), slot.unsent.size(), sent);
  // Only what the socket took is removed; if it took nothing, all bytes stay in order for the next
  // attempt.
  slot.unsent.erase(slot.unsent.begin(), slot.unsent.begin() + sent);
  return slot.unsent.empty();
}

bool CEXIETHERNET::BuiltInNetworkInterface::SendPayloadToHost(ConnectionSlot& slot,
                                                              std::span<const u8> payload)
{
  // False means that nothing of the payload was taken. The caller then leaves its acknowledgement
  // unchanged and the guest sends the segment again.
  if (!FlushUnsent(slot))
    return false;
  std::size_t sent = 0;
  const sf::Socket::Status status = slot.tcp.send(payload.data(), payload.size(), sent);
  // The unsent buffer is empty at this point, so assigning loses nothing. If the socket takes 300
  // of 1000 bytes, the other 700 are kept, and the whole payload counts as taken.
  if (status == sf::Socket::Done || status == sf::Socket::Partial || status == sf::Socket::NotReady)
    slot.unsent.assign(payload.begin() + sent, payload.end());
  return true;
}

bool CEXIETHERNET::BuiltInNetworkInterface::ForwardGuestTcp(const Common::TCPPacket& segment)
{
  // The top four bits of the field hold the header length and are masked off.
  const u16 flags = segment.tcp.properties & 0xFFF;
  const u16 guest_port = segment.tcp.source_port;
  const u16 remote_port = segment.tcp.destination_port;
  ConnectionSlot* slot = FindTcpSlot(guest_port, remote_port, segment.ip.destination);

  if (flags & (TCP_FIN | TCP_RST))
  {
    if (!slot)
      return true;
    // The closing flag takes up one sequence number after the payload: with 100 bytes the
    // acknowledgement grows by 101.
    slot->acknowledgement += u32(segment.payload.size()) + 1;
    QueueForGuest(BuildTcpFrame(*slot, TCP_FIN | TCP_RST | TCP_ACK));
    if (!segment.payload.empty())
      SendPayloadToHost(*slot, segment.payload);
    CloseSlot(*slot);
    return true;
  }

  // This is the guest's answer to the SYN from AcceptUPnPClient. It has to be tested before the
  // plain SYN, whose test would match it too.
  if (flags == (TCP_SYN | TCP_ACK))
  {
    if (!slot)
      return true;
    // Our own SYN is counted only now, so the first data byte gets the next number.
    slot->sequence += 1;
    slot->acknowledgement = segment.tcp.sequence_number + 1;
    slot->ready = true;
    QueueForGuest(BuildTcpFrame(*slot, TCP_ACK));
    return true;
  }

  if (flags & TCP_SYN)
  {
    // A repeated SYN for a known connection is ignored, as its answer is already held or on the
    // way. With no free slot the SYN is dropped too.
    if (slot || !(slot = FirstFreeSlot()))
      return true;
    slot->created = NowMilliseconds();
    slot->guest_port = guest_port;
    slot->remote_port = remote_port;
    // The guest's SYN counts as one: if it starts at 5000, its first data byte is expected at
    // 5001.
    slot->acknowledgement = segment.tcp.sequence_number + 1;
    slot->sequence = INITIAL_SEQUENCE;
    slot->guest_window = segment.tcp.window;
    slot->protocol = Common::TCPHeader::PROTOCOL;
    for (RetransmitEntry& entry : slot->retransmit)
      entry.used = false;
    slot->remote = {segment.ip.destination, remote_port};
    slot->guest = {segment.ip.source, guest_port};
    slot->destination_mac = m_guest_mac;
    slot->source_mac = LookupMac(segment.ip.destination);
    // Set before connecting, so that the call below returns at once. The reader later sees the
    // outcome through PollConnectState and only then answers the guest.
    slot->tcp.setBlocking(false);
    slot->ready = false;
    // Zero lets the first pull through without the 100 ms wait.
    slot->last_pull = 0;
    slot->remote_address = segment.ip.destination;
    slot->tcp.ConnectFromLocal(LocalAddress(), ToSfml(segment.ip.destination), remote_port);
    return true;
  }

  if (!slot)
    return true;

  // Payload is taken only at exactly the sequence number that is expected next.
  if (!segment.payload.empty())
  {
    // With 5001 expected, 100 bytes at 5001 move the acknowledgement to 5101; the same segment
    // again is not forwarded a second time.
    if (segment.tcp.sequence_number == slot->acknowledgement &&
        SendPayloadToHost(*slot, segment.payload))
    {
      slot->acknowledgement += u32(segment.payload.size());
    }
    // Sent whether or not the payload was taken. An unchanged number tells the guest which byte to
    // send again.
    QueueForGuest(BuildTcpFrame(*slot, TCP_ACK));
  }
  slot->guest_window = segment.tcp.window;
  if (flags & TCP_ACK)
    AcknowledgeHeldFrames(*slot, segment.tcp.acknowledgement_number);
  return true;
}

// A held frame that is acknowledged in part keeps the rest of its payload.
void CEXIETHERNET::BuiltInNetworkInterface::AcknowledgeHeldFrames(ConnectionSlot& slot,
                                                                  u32 acknowledgement)
{
  for (RetransmitEntry& entry : slot.retransmit)
  {
    if (!entry.used || entry.sequence >= acknowledgement)
      continue;
    std::optional<Common::TCPPacket> packet = Common::FrameView(entry.frame).ReadTCPPacket();
    // The held SYN has no payload, so the acknowledgement one past its number releases it.
    if (!packet || entry.sequence + packet->payload.size() <= acknowledgement)
    {
      entry.used = false;
      // Entry 0 holds the answer to the guest's SYN until it is acknowledged. Once it is free the
      // handshake is complete and PullFromSocket may read data.
      if (!slot.ready && !slot.retransmit[0].used)
        slot.ready = true;
      continue;
    }
    const u32 acknowledged = (acknowledgement - entry.sequence) % 65536;
    // If a frame at 1000 holds 440 bytes and 1100 is acknowledged, the first 100 bytes go, and the
    // frame is rebuilt with 340 bytes at 1100. Its last sending time stays, so the resend is not
    // delayed.
    packet->payload.erase(packet->payload.begin(),
                          packet->payload.begin() +
                              std::min<std::size_t>(acknowledged, packet->payload.size()));
    entry.sequence += acknowledged;
    packet->tcp.sequence_number = entry.sequence;
    entry.frame = packet->Build();
  }
}

// A client of the host on port 1900 is passed on to the guest as a connection from outside.
void CEXIETHERNET::BuiltInNetworkInterface::AcceptUPnPClient()
{
  ConnectionSlot* const slot = FirstFreeSlot();
  // The connection is accepted right into the free slot's socket. The slot counts as free until
  // its remote address is set, so the early exits below only need to disconnect. Without a free
  // slot nothing is accepted.
  if (!slot || m_upnp_listener.accept(slot->tcp) != sf::Socket::Done)
    return;

  const sf::IpAddress peer = slot->tcp.getRemoteAddress();
  const u16 peer_port = slot->tcp.getRemotePort();
  const u16 own_port = slot->tcp.getLocalPort();
  if (peer == sf::IpAddress::None || own_port == 0)
  {
    LOG_ERROR(SP1, "Failed to accept new UPnP client: {}", "the connection has no address");
    slot->tcp.disconnect();
    return;
  }
  // The guest shares the host's address, so such a client would look to the guest like itself.
  if (FromSfml(peer) == m_current_address)
  {
    slot->tcp.disconnect();
    LOG_WARNING(SP1, "Ignoring UPnP request to itself");
    return;
  }

  slot->created = NowMilliseconds();
  slot->remote_address = FromSfml(peer);
  slot->remote = {FromSfml(peer), peer_port};
  slot->guest = {m_current_address, own_port};
  slot->guest_port = own_port;
  slot->remote_port = peer_port;
  // Nothing of the guest's numbering is known yet; its answer to the SYN supplies the value.
  slot->acknowledgement = 0;
  slot->sequence = INITIAL_SEQUENCE;
  slot->guest_window = UPNP_GUEST_WINDOW;
  slot->protocol = Common::TCPHeader::PROTOCOL;
  for (RetransmitEntry& entry : slot->retransmit)
    entry.used = false;
  slot->destination_mac = m_guest_mac;
  slot->source_mac = LookupMac(slot->remote_address);
  slot->tcp.setBlocking(false);
  // The socket is already connected. Setting the state directly means that PullFromSocket sees no
  // change from connecting to connected, and so does not answer a SYN that the guest never sent.
  slot->tcp.SetConnectState(GuestTcpSocket::ConnectState::Connected);
  // Data from the client waits in the host socket until the guest has answered the SYN.
  slot->ready = false;
  slot->last_pull = 0;

  // Maximum segment size 1460, window scale 8 and selective acknowledgement.
  constexpr std::array<u8, 12> OPTIONS = {0x02, 0x04, 0x05, 0xB4, 0x01, 0x03,
                                          0x03, 0x08, 0x01, 0x01, 0x04, 0x02};
  QueueForGuest(BuildTcpFrame(*slot, TCP_SYN, OPTIONS));
}

void CEXIETHERNET::BuiltInNetworkInterface::OpenLanPort(u16 port)
{
  ConnectionSlot* const slot = FindSlotByGuestPort(port);
  // A used slot means that the port is already open.
  if (!slot || slot->IsUsed())
    return;
  // The router's address only marks the slot as used. The remote endpoint starts without an
  // address and takes that of the sender when PullFromSocket receives a datagram.
  slot->remote_address = m_router_address;
  slot->guest_port = port;
  slot->remote_port = port;
  slot->destination_mac = m_guest_mac;
  slot->source_mac = m_router_mac;
  slot->remote = {{}, port};
  slot->guest = {m_current_address, port};
  if (!OpenUdpSlot(*slot, port))
  {
    LOG_ERROR(SP1, "Couldn't open UDP socket");
    ALERT_WARNING("Couldn't open port {0}. This might stop the game's LAN mode from working "
                  "properly.",
                  port);
  }
}
}  // namespace ExpansionInterface

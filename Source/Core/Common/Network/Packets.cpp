#include "Common/Network/Packets.h"

#include <cstring>
#include <initializer_list>

namespace Common
{
namespace
{
using Bytes = std::span<const u8>;

constexpr u8 DHCP_OPTION_PAD = 0;
constexpr u8 DHCP_OPTION_END = 255;
constexpr size_t DHCP_OPTION_HEADER_SIZE = 2;
constexpr u16 TCP_WINDOW = 0x7C00;

std::vector<u8> Join(std::initializer_list<Bytes> parts)
{
  std::vector<u8> joined;
  for (const Bytes part : parts)
    joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Moves bytes from the front of `rest` into a header or a vector.
template <typename Header>
bool Take(Bytes& rest, Header* header)
{
  if (rest.size() < sizeof(Header))
    return false;
  std::memcpy(header, rest.data(), sizeof(Header));
  rest = rest.subspan(sizeof(Header));
  return true;
}

bool Take(Bytes& rest, size_t count, std::vector<u8>* bytes)
{
  if (rest.size() < count)
    return false;
  bytes->assign(rest.begin(), rest.begin() + count);
  rest = rest.subspan(count);
  return true;
}

template <typename Header>
bool TakeWithOptions(Bytes& rest, Header* header, std::vector<u8>* options)
{
  return Take(rest, header) && header->StatedSize() >= Header::SIZE &&
         Take(rest, header->StatedSize() - Header::SIZE, options);
}

// Leaves `rest` at the transport header.
template <typename Packet>
bool TakeIPv4Headers(Bytes& rest, Packet* packet)
{
  if (!Take(rest, &packet->ethernet))
    return false;
  const size_t available = rest.size();
  return TakeWithOptions(rest, &packet->ip, &packet->ip_options) &&
         packet->ip.total_length <= available;
}

template <typename Packet, typename Header>
std::vector<u8> BuildIPv4Frame(const Packet& packet, Header header, Bytes options)
{
  IPv4Header ip = packet.ip;
  header.checksum = 0;
  header.checksum = ComputeTransportChecksum(ip.source, ip.destination, Header::PROTOCOL,
                                             Join({BytesOf(header), options, packet.payload}));
  const std::vector<u8> segment = Join({BytesOf(header), options, packet.payload});

  ip.total_length = u16(IPv4Header::SIZE + packet.ip_options.size() + segment.size());
  ip.checksum = 0;
  ip.checksum = ComputeNetworkChecksum(Join({BytesOf(ip), packet.ip_options}));
  return Join({BytesOf(packet.ethernet), BytesOf(ip), packet.ip_options, segment});
}
}  // namespace

ARPPacket::ARPPacket(const MacAddress& destination, const MacAddress& source)
    : ethernet(destination, source, ETHER_TYPE_ARP)
{
}

std::vector<u8> ARPPacket::Build() const
{
  return Join({BytesOf(ethernet), BytesOf(arp)});
}

DHCPPacket::DHCPPacket(Bytes message)
{
  if (!Take(message, &header))
    return;
  while (message.size() >= DHCP_OPTION_HEADER_SIZE && message[0] != DHCP_OPTION_END)
  {
    std::vector<u8> option;
    if (message[0] == DHCP_OPTION_PAD)
      message = message.subspan(1);
    else if (Take(message, DHCP_OPTION_HEADER_SIZE + message[1], &option))
      options.push_back(std::move(option));
    else
      break;
  }
}

void DHCPPacket::AppendOption(u8 code, Bytes data)
{
  if (data.size() <= 0xFF)
    options.push_back(Join({std::array{code, u8(data.size())}, data}));
}

std::vector<u8> DHCPPacket::Build() const
{
  std::vector<u8> message = Join({BytesOf(header)});
  for (const std::vector<u8>& option : options)
    message.insert(message.end(), option.begin(), option.end());
  return Join(
      {message, std::array{DHCP_OPTION_END, DHCP_OPTION_PAD, DHCP_OPTION_PAD, DHCP_OPTION_PAD}});
}

TCPPacket::TCPPacket(const MacAddress& destination, const MacAddress& source,
                     const IPv4Endpoint& from, const IPv4Endpoint& to, u32 sequence,
                     u32 acknowledgement, u16 properties)
    : ethernet(destination, source, ETHER_TYPE_IPV4),
      ip(TCPHeader::SIZE, TCPHeader::PROTOCOL, from, to)
{
  tcp.source_port = from.port;
  tcp.destination_port = to.port;
  tcp.sequence_number = sequence;
  tcp.acknowledgement_number = acknowledgement;
  tcp.properties = properties;
  tcp.window = TCP_WINDOW;
}

std::vector<u8> TCPPacket::Build() const
{
  TCPHeader header = tcp;
  header.SetStatedSize(TCPHeader::SIZE + tcp_options.size());
  return BuildIPv4Frame(*this, header, tcp_options);
}

UDPPacket::UDPPacket(const MacAddress& destination, const MacAddress& source,
                     const IPv4Endpoint& from, const IPv4Endpoint& to, Bytes data)
    : ethernet(destination, source, ETHER_TYPE_IPV4),
      ip(u16(UDPHeader::SIZE + data.size()), UDPHeader::PROTOCOL, from, to),
      udp(from, to, u16(data.size())), payload(data.begin(), data.end())
{
}

std::vector<u8> UDPPacket::Build() const
{
  UDPHeader header = udp;
  header.length = u16(UDPHeader::SIZE + payload.size());
  return BuildIPv4Frame(*this, header, {});
}

std::optional<u16> FrameView::ReadEtherType() const
{
  Bytes rest = m_frame;
  EthernetHeader ethernet;
  if (!Take(rest, &ethernet))
    return std::nullopt;
  return ethernet.ether_type;
}

std::optional<u8> FrameView::ReadIPProtocol() const
{
  Bytes rest = m_frame;
  EthernetHeader ethernet;
  IPv4Header ip;
  if (!Take(rest, &ethernet) || !Take(rest, &ip))
    return std::nullopt;
  return ip.protocol;
}

std::optional<ARPPacket> FrameView::ReadARPPacket() const
{
  Bytes rest = m_frame;
  ARPPacket packet;
  if (!Take(rest, &packet))
    return std::nullopt;
  return packet;
}

std::optional<TCPPacket> FrameView::ReadTCPPacket() const
{
  Bytes rest = m_frame;
  TCPPacket packet;
  if (!TakeIPv4Headers(rest, &packet) || !TakeWithOptions(rest, &packet.tcp, &packet.tcp_options))
    return std::nullopt;

  // Short frames are padded, so the payload ends where the IPv4 header says.
  const size_t headers_size = packet.ip.StatedSize() + packet.tcp.StatedSize();
  if (packet.ip.total_length < headers_size ||
      !Take(rest, packet.ip.total_length - headers_size, &packet.payload))
    return std::nullopt;
  return packet;
}

std::optional<UDPPacket> FrameView::ReadUDPPacket() const
{
  Bytes rest = m_frame;
  UDPPacket packet;
  if (!TakeIPv4Headers(rest, &packet) || !Take(rest, &packet.udp) ||
      packet.udp.length < UDPHeader::SIZE ||
      !Take(rest, packet.udp.length - UDPHeader::SIZE, &packet.payload))
  {
    return std::nullopt;
  }
  return packet;
}
}  // namespace Common

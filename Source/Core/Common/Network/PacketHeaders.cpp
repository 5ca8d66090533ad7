#include "Common/Network/PacketHeaders.h"

#include <algorithm>

namespace Common
{
namespace
{
constexpr u8 VERSION_4_WITHOUT_OPTIONS = 0x45;
constexpr u16 DONT_FRAGMENT = 0x4000;
constexpr u8 DEFAULT_TIME_TO_LIVE = 64;
constexpr u8 HARDWARE_ETHERNET = 1;
constexpr u8 OPERATION_REPLY = 2;

// An odd last byte is the high half of a word.
u16 SumWords(std::span<const u8> bytes, u64 sum)
{
  for (size_t i = 0; i < bytes.size(); ++i)
    sum += i % 2 == 0 ? bytes[i] << 8 : bytes[i];
  while (sum > 0xFFFF)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return u16(sum);
}

u16 SumPseudoHeader(const IPv4Address& source, const IPv4Address& destination, u8 protocol,
                    size_t length)
{
  return SumWords(destination, SumWords(source, protocol + length));
}
}  // namespace

u16 ComputeNetworkChecksum(std::span<const u8> bytes, u32 initial_sum)
{
  return u16(~SumWords(bytes, initial_sum));
}

u16 ComputeTransportChecksum(const IPv4Address& source, const IPv4Address& destination, u8 protocol,
                             std::span<const u8> segment)
{
  return ComputeNetworkChecksum(segment,
                                SumPseudoHeader(source, destination, protocol, segment.size()));
}

IPv4Header::IPv4Header(u16 payload_size, u8 payload_protocol, const IPv4Endpoint& from,
                       const IPv4Endpoint& to)
    : version_and_length(VERSION_4_WITHOUT_OPTIONS), total_length(u16(SIZE + payload_size)),
      flags_and_fragment_offset(DONT_FRAGMENT), time_to_live(DEFAULT_TIME_TO_LIVE),
      protocol(payload_protocol), source(from.address), destination(to.address)
{
  checksum = ComputeNetworkChecksum(BytesOf(*this));
}

TCPHeader::TCPHeader(const IPv4Endpoint& from, const IPv4Endpoint& to, u32 sequence,
                     std::span<const u8> payload)
    : source_port(from.port), destination_port(to.port), sequence_number(sequence), window(0xFFFF)
{
  SetStatedSize(SIZE);
  const u16 pseudo_header =
      SumPseudoHeader(from.address, to.address, PROTOCOL, SIZE + payload.size());
  checksum = ComputeNetworkChecksum(payload, SumWords(BytesOf(*this), pseudo_header));
}

UDPHeader::UDPHeader(const IPv4Endpoint& from, const IPv4Endpoint& to, u16 payload_size)
    : source_port(from.port), destination_port(to.port), length(u16(SIZE + payload_size))
{
}

ARPHeader::ARPHeader(const IPv4Address& from, const MacAddress& from_mac, const IPv4Address& to,
                     const MacAddress& to_mac)
    : hardware_type(HARDWARE_ETHERNET), protocol_type(ETHER_TYPE_IPV4),
      hardware_size(sizeof(MacAddress)), protocol_size(sizeof(IPv4Address)),
      opcode(OPERATION_REPLY), sender_mac(from_mac), sender_address(from), target_mac(to_mac),
      target_address(to)
{
}

DHCPMessageHeader::DHCPMessageHeader(BigEndian<u32> transaction, const MacAddress& client,
                                     const IPv4Address& offered, const IPv4Address& server)
    : operation(OPERATION_REPLY), hardware_type(HARDWARE_ETHERNET),
      hardware_size(sizeof(MacAddress)), transaction_id(transaction), your_address(offered),
      server_address(server)
{
  std::ranges::copy(client, client_hardware_address.begin());
}
}  // namespace Common

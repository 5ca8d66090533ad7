// The headers of Ethernet, IPv4, TCP, UDP, ARP and DHCP as they are on the wire, with the values
// that the emulated network hardware puts into them.

#pragma once

#include <array>
#include <span>

#include "Common/CommonTypes.h"
#include "Common/Network/Address.h"
#include "Common/Swap.h"

namespace Common
{
constexpr u16 ETHER_TYPE_IPV4 = 0x0800;
constexpr u16 ETHER_TYPE_ARP = 0x0806;

// The Internet checksum, continuing from a sum of 16-bit words.
u16 ComputeNetworkChecksum(std::span<const u8> bytes, u32 initial_sum = 0);
// The checksum of a whole TCP or UDP segment, whose own checksum field must be zero.
u16 ComputeTransportChecksum(const IPv4Address& source, const IPv4Address& destination, u8 protocol,
                             std::span<const u8> segment);

template <typename Header>
std::span<const u8, sizeof(Header)> BytesOf(const Header& header)
{
  static_assert(alignof(Header) == 1);
  return std::span<const u8, sizeof(Header)>(reinterpret_cast<const u8*>(&header), sizeof(Header));
}

struct EthernetHeader
{
  static constexpr size_t SIZE = 14;

  EthernetHeader() = default;
  explicit EthernetHeader(u16 type) : ether_type(type) {}
  EthernetHeader(const MacAddress& to, const MacAddress& from, u16 type)
      : destination(to), source(from), ether_type(type)
  {
  }

  MacAddress destination{};
  MacAddress source{};
  BigEndian<u16> ether_type;
};
static_assert(sizeof(EthernetHeader) == EthernetHeader::SIZE);

struct IPv4Header
{
  static constexpr size_t SIZE = 20;

  IPv4Header() = default;
  IPv4Header(u16 payload_size, u8 payload_protocol, const IPv4Endpoint& from,
             const IPv4Endpoint& to);

  // With the options.
  size_t StatedSize() const { return (version_and_length & 0xF) * 4; }

  u8 version_and_length = 0;
  u8 service_class = 0;
  BigEndian<u16> total_length;
  BigEndian<u16> identification;
  BigEndian<u16> flags_and_fragment_offset;
  u8 time_to_live = 0;
  u8 protocol = 0;
  BigEndian<u16> checksum;
  IPv4Address source{};
  IPv4Address destination{};
};
static_assert(sizeof(IPv4Header) == IPv4Header::SIZE);

struct TCPHeader
{
  static constexpr size_t SIZE = 20;
  static constexpr u8 PROTOCOL = 6;

  TCPHeader() = default;
  TCPHeader(const IPv4Endpoint& from, const IPv4Endpoint& to, u32 sequence,
            std::span<const u8> payload);

  // With the options.
  size_t StatedSize() const { return (properties >> 12) * 4; }
  void SetStatedSize(size_t size) { properties = u16(size / 4 << 12 | (properties & 0xFFF)); }

  BigEndian<u16> source_port;
  BigEndian<u16> destination_port;
  BigEndian<u32> sequence_number;
  BigEndian<u32> acknowledgement_number;
  // The header's size in the top four bits, the flags below.
  BigEndian<u16> properties;
  BigEndian<u16> window;
  BigEndian<u16> checksum;
  BigEndian<u16> urgent_pointer;
};
static_assert(sizeof(TCPHeader) == TCPHeader::SIZE);

struct UDPHeader
{
  static constexpr size_t SIZE = 8;
  static constexpr u8 PROTOCOL = 17;

  UDPHeader() = default;
  UDPHeader(const IPv4Endpoint& from, const IPv4Endpoint& to, u16 payload_size);

  BigEndian<u16> source_port;
  BigEndian<u16> destination_port;
  BigEndian<u16> length;
  BigEndian<u16> checksum;
};
static_assert(sizeof(UDPHeader) == UDPHeader::SIZE);

struct ARPHeader
{
  static constexpr size_t SIZE = 28;

  ARPHeader() = default;
  // A reply.
  ARPHeader(const IPv4Address& from, const MacAddress& from_mac, const IPv4Address& to,
            const MacAddress& to_mac);

  BigEndian<u16> hardware_type;
  BigEndian<u16> protocol_type;
  u8 hardware_size = 0;
  u8 protocol_size = 0;
  BigEndian<u16> opcode;
  MacAddress sender_mac{};
  IPv4Address sender_address{};
  MacAddress target_mac{};
  IPv4Address target_address{};
};
static_assert(sizeof(ARPHeader) == ARPHeader::SIZE);

struct DHCPMessageHeader
{
  static constexpr size_t SIZE = 240;

  DHCPMessageHeader() = default;
  // A reply.
  DHCPMessageHeader(BigEndian<u32> transaction, const MacAddress& client,
                    const IPv4Address& offered, const IPv4Address& server);

  u8 operation = 0;
  u8 hardware_type = 0;
  u8 hardware_size = 0;
  u8 hops = 0;
  BigEndian<u32> transaction_id;
  BigEndian<u16> seconds;
  BigEndian<u16> flags;
  IPv4Address client_address{};
  IPv4Address your_address{};
  IPv4Address server_address{};
  IPv4Address relay_address{};
  std::array<u8, 16> client_hardware_address{};
  std::array<u8, 64> server_name{};
  std::array<u8, 128> boot_file{};
  BigEndian<u32> magic_cookie = 0x6382'5363;
};
static_assert(sizeof(DHCPMessageHeader) == DHCPMessageHeader::SIZE);
}  // namespace Common

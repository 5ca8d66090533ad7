// Whole frames for and from emulated network hardware: building them, and taking them apart.

#pragma once

#include <optional>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Network/PacketHeaders.h"

namespace Common
{
struct ARPPacket
{
  ARPPacket() = default;
  ARPPacket(const MacAddress& destination, const MacAddress& source);

  std::vector<u8> Build() const;

  EthernetHeader ethernet;
  ARPHeader arp;
};
static_assert(sizeof(ARPPacket) == EthernetHeader::SIZE + ARPHeader::SIZE);

// The payload of a UDP packet.
struct DHCPPacket
{
  DHCPPacket() = default;
  // Too short a message gives the default packet, and an option that is cut off ends the list.
  explicit DHCPPacket(std::span<const u8> message);

  // Data of more than 255 bytes is dropped.
  void AppendOption(u8 code, std::span<const u8> data);
  std::vector<u8> Build() const;

  DHCPMessageHeader header;
  // Each with its code and its length.
  std::vector<std::vector<u8>> options;
};

struct TCPPacket
{
  TCPPacket() = default;
  TCPPacket(const MacAddress& destination, const MacAddress& source, const IPv4Endpoint& from,
            const IPv4Endpoint& to, u32 sequence, u32 acknowledgement, u16 properties);

  // The frame has the lengths and checksums that fit the contents.
  std::vector<u8> Build() const;

  EthernetHeader ethernet;
  IPv4Header ip;
  TCPHeader tcp;
  std::vector<u8> ip_options;
  std::vector<u8> tcp_options;
  std::vector<u8> payload;
};

struct UDPPacket
{
  UDPPacket() = default;
  UDPPacket(const MacAddress& destination, const MacAddress& source, const IPv4Endpoint& from,
            const IPv4Endpoint& to, std::span<const u8> data);

  // The frame has the lengths and checksums that fit the contents.
  std::vector<u8> Build() const;

  EthernetHeader ethernet;
  IPv4Header ip;
  UDPHeader udp;
  std::vector<u8> ip_options;
  std::vector<u8> payload;
};

// A received frame. Every read gives nothing when the frame is too short or contradicts itself.
class FrameView
{
public:
  explicit FrameView(std::span<const u8> frame) : m_frame(frame) {}

  std::optional<u16> ReadEtherType() const;
  std::optional<u8> ReadIPProtocol() const;
  std::optional<ARPPacket> ReadARPPacket() const;
  std::optional<TCPPacket> ReadTCPPacket() const;
  std::optional<UDPPacket> ReadUDPPacket() const;

private:
  std::span<const u8> m_frame;
};
}  // namespace Common

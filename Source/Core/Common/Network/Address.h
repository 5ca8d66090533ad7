// MAC and IPv4 addresses, endpoints and ranges of them, and their texts.

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"

struct sockaddr_in;

namespace Common
{
using MacAddress = std::array<u8, 6>;
// In network order, so that comparing two of them compares their values.
using IPv4Address = std::array<u8, 4>;

enum class MacConsumer
{
  BroadbandAdapter,
  WiiNetwork,
};

// The consumer's vendor prefix and three random bytes.
MacAddress GenerateMacAddress(MacConsumer consumer);
std::string MacAddressToString(const MacAddress& mac);
// Takes the first twelve hexadecimal digits, whatever stands between them.
std::optional<MacAddress> StringToMacAddress(std::string_view text);

std::string IPAddressToString(const IPv4Address& address);

struct IPv4Endpoint
{
  static IPv4Endpoint FromSocketAddress(const sockaddr_in& socket_address);

  u32 GetAddressValue() const { return ReadBigEndian<u32>(address.data()); }
  u16 GetPortValue() const { return port; }

  IPv4Address address{};
  BigEndian<u16> port;
};
static_assert(sizeof(IPv4Endpoint) == 6);

// A range of addresses, each with the same range of ports. Both ends belong to it.
struct IPv4EndpointRange
{
  bool Contains(const IPv4Endpoint& endpoint) const;

  IPv4Endpoint start;
  IPv4Endpoint end;
};

// An address, optionally "-" and the last bytes of an end address or "/" and a prefix length, and
// optionally ":" and a port or "first-last" ports. Address bytes take C prefixes.
std::optional<IPv4EndpointRange> StringToIPv4EndpointRange(std::string_view text);
}  // namespace Common

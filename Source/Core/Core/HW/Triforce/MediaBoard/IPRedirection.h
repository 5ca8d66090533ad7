// The rules by which the addresses of an arcade's network, which a game has built in, become
// addresses of the host's, so that several cabinets, or a cabinet and its servers, meet on one
// host. A rule maps a range of addresses and ports onto another.

#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Network/Address.h"
#include "Core/HW/Triforce/MediaBoard/HostSocket.h"

namespace Triforce
{
struct IPRedirection
{
  // Endpoints that the source range holds go into the destination range, wrapping around when it
  // is the smaller of the two.
  SocketEndpoint Redirect(const SocketEndpoint& endpoint) const;
  // The other way, for endpoints that the destination range holds.
  SocketEndpoint Reverse(const SocketEndpoint& endpoint) const;

  Common::IPv4EndpointRange source;
  Common::IPv4EndpointRange destination;
  std::string description;
};

struct ParsedRedirection
{
  std::string source;
  std::string destination;
  std::string description;
};

bool RangeHolds(const Common::IPv4EndpointRange& range, const SocketEndpoint& endpoint);
std::optional<ParsedRedirection> ParseIPRedirection(std::string_view rule);
// The rules of the setting, in its order.
std::vector<IPRedirection> GetIPRedirections();

struct Redirected
{
  SocketEndpoint endpoint;
  bool found = false;
};

// By the first rule whose source holds the endpoint; the setting is read anew each time.
Redirected RedirectIPv4Port(const SocketEndpoint& endpoint);
// An address of 0.0.0.0 stands for the board's own, as the game has set it.
SocketEndpoint GetAdjustedBindIPv4Port(const SocketEndpoint& endpoint, u32 game_modified_ip);
// Binds to a port drawn from the range, trying as often as given.
bool BindEphemeralPort(HostSocket socket, u32 address, u16 first_port, u16 last_port, u32 attempts);

std::string AddressToString(u32 address);
inline u16 PortValue(u16 network_port)
{
  return u16(network_port >> 8 | network_port << 8);
}
}  // namespace Triforce

/*
 * Rewrites endpoints by the rules of the setting, which is split at commas into rules and each
 * rule into a source range, a destination range and a description. An endpoint is tried against
 * the sources in order, and the first match moves it by its offset into the destination. Endpoints
 * come and go in network byte order, while the offsets are computed on swapped, ordinary numbers.
 * Binding goes through the same rules, with a separate helper for ports drawn at random.
 */
#include "Core/HW/Triforce/MediaBoard/IPRedirection.h"

#include <bit>
#include <chrono>

#include "Common/Logging/Log.h"
#include "Common/Network/Socket.h"
#include "Common/Swap.h"
#include "Common/Text/StringUtil.h"
#include "Core/Config/NetworkSettings.h"

namespace Triforce
{
namespace
{
u32 AddressValue(const Common::IPv4Endpoint& endpoint)
{
  return endpoint.GetAddressValue();
}

// The offset of a value from the start of one range, folded into the other.
u64 Fold(u64 value, u64 from_first, u64 to_first, u64 to_last)
{
  // With a target of 20 to 24, a value 7 past the first of its own range gives 20 + 7 % 5 = 22.
  // The value must not lie below from_first, or the unsigned difference wraps. 64 bits leave room
  // for the size of a range over all addresses, 2^32.
  return to_first + (value - from_first) % (to_last - to_first + 1);
}

SocketEndpoint Map(const SocketEndpoint& endpoint, const Common::IPv4EndpointRange& from,
                   const Common::IPv4EndpointRange& to)
{
  const u64 address = Fold(Common::ByteSwap(endpoint.address), AddressValue(from.start),
                           AddressValue(to.start), AddressValue(to.end));
  // The port is folded apart from the address, by its own offset. The size is computed in 32 bits,
  // so that ports 0 to 65535 count as 65536 and not as 0.
  const u16 port =
      u16(to.start.GetPortValue() + u16(PortValue(endpoint.port) - from.start.GetPortValue()) %
                                        (u32(to.end.GetPortValue()) - to.start.GetPortValue() + 1));
  // PortValue swaps the two bytes and is its own inverse, so it serves for both directions.
  return {Common::ByteSwap(u32(address)), PortValue(port)};
}
}  // namespace

std::string AddressToString(u32 address)
{
  return Common::IPAddressToString(std::bit_cast<Common::IPv4Address>(address));
}

bool RangeHolds(const Common::IPv4EndpointRange& range, const SocketEndpoint& endpoint)
{
  Common::IPv4Endpoint candidate;
  // The address keeps its network order and is only reinterpreted as bytes, but the port is set as
  // a number and has to be swapped.
  candidate.address = std::bit_cast<Common::IPv4Address>(endpoint.address);
  candidate.port = PortValue(endpoint.port);
  return range.Contains(candidate);
}

SocketEndpoint IPRedirection::Redirect(const SocketEndpoint& endpoint) const
{
  return Map(endpoint, source, destination);
}

// Undoes Redirect exactly as long as the destination is no smaller than the source. With 10 source
// ports on 5 destination ports, offsets 2 and 7 both become 2, and the way back gives 2.
SocketEndpoint IPRedirection::Reverse(const SocketEndpoint& endpoint) const
{
  return Map(endpoint, destination, source);
}

// Splits "A=B some text" at the first space, so the description may hold spaces and equals signs.
// A space before the ranges leaves them empty and the rule is refused. The ranges are not checked
// here.
std::optional<ParsedRedirection> ParseIPRedirection(std::string_view rule)
{
  const size_t space = rule.find(' ');
  const std::string_view ranges = rule.substr(0, space);
  const std::vector<std::string> parts = SplitString(ranges, '=');
  if (parts.size() != 2)
    return std::nullopt;
  return ParsedRedirection{parts[0], parts[1],
                           space == std::string_view::npos ? ""
                                                           : std::string(rule.substr(space + 1))};
}

std::vector<IPRedirection> GetIPRedirections()
{
  std::vector<IPRedirection> redirections;
  // The commas are cut first, so a description cannot contain one.
  for (const std::string& rule : SplitString(Config::Core::TriforceIPRedirections.Get(), ','))
  {
    const std::optional<ParsedRedirection> parsed = ParseIPRedirection(rule);
    // Dropped without a message, unlike a rule whose ranges cannot be read.
    if (!parsed)
      continue;
    const auto source = Common::StringToIPv4EndpointRange(parsed->source);
    const auto destination = Common::StringToIPv4EndpointRange(parsed->destination);
    if (!source || !destination)
    {
      LOG_ERROR(AMMB, "Bad IP redirection string: {}", rule);
      continue;
    }
    redirections.push_back({*source, *destination, parsed->description});
  }
  return redirections;
}

Redirected RedirectIPv4Port(const SocketEndpoint& endpoint)
{
  for (const IPRedirection& redirection : GetIPRedirections())
  {
    if (RangeHolds(redirection.source, endpoint))
      return {redirection.Redirect(endpoint), true};
  }
  return {endpoint, false};
}

// The rules are searched with the board's own address in place of 0, but without a match the
// endpoint comes back as it was given, with address 0 still in it.
SocketEndpoint GetAdjustedBindIPv4Port(const SocketEndpoint& endpoint, u32 game_modified_ip)
{
  SocketEndpoint lookup = endpoint;
  if (lookup.address == 0)
  {
    lookup.address = game_modified_ip;
    LOG_INFO(AMMB, "GetAdjustedBindIPv4Port: Considering game modified IP: {}",
             AddressToString(game_modified_ip));
  }
  const Redirected redirected = RedirectIPv4Port(lookup);
  if (!redirected.found)
    return endpoint;
  LOG_INFO(AMMB, "GetAdjustedBindIPv4Port: Redirecting to: {}:{}",
           AddressToString(redirected.endpoint.address), PortValue(redirected.endpoint.port));
  return redirected.endpoint;
}

// Both ends of the range can be drawn, and first_port must not exceed last_port. A port may come
// up more than once, so even as many attempts as ports do not try each of them. With 0 attempts
// nothing is bound and the result is false.
bool BindEphemeralPort(HostSocket socket, u32 address, u16 first_port, u16 last_port, u32 attempts)
{
  std::mt19937 generator(u32(std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<u32> ports(first_port, last_port);
  for (u32 attempt = 0; attempt < attempts; ++attempt)
  {
    const u16 port = u16(ports(generator));
    const s32 result = BindSocket(socket, {address, PortValue(port)});
    LOG_INFO(AMMB, "BindEphemeralPort: bind ({}:{}) = {} ({})", AddressToString(address), port,
             result, result == 0 ? "" : Common::StrNetworkError());
    if (result == 0)
      return true;
  }
  return false;
}
}  // namespace Triforce

#include "Common/Network/Address.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Common/Crypto/Random.h"
#include "Common/Text/Parse.h"

namespace Common
{
namespace
{
std::array<u8, 3> VendorPrefix(MacConsumer consumer)
{
  switch (consumer)
  {
  case MacConsumer::BroadbandAdapter:
    return {0x00, 0x09, 0xBF};
  case MacConsumer::WiiNetwork:
    return {0x00, 0x17, 0xAB};
  }
  return {};
}

template <typename T>
std::optional<T> ParseDigits(std::string_view text, int base = 10)
{
  T value;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// The text before the separator, and the text after it if there is one.
std::pair<std::string_view, std::optional<std::string_view>> Cut(std::string_view text,
                                                                 char separator)
{
  const size_t position = text.find(separator);
  if (position == text.npos)
    return {text, std::nullopt};
  return {text.substr(0, position), text.substr(position + 1)};
}

// Overwrites the last bytes of `address` with the text's, of which there must be enough.
bool ParseAddressBytes(std::string_view text, size_t fewest, IPv4Address* address)
{
  std::vector<u8> bytes;
  for (std::optional rest = text; rest;)
  {
    const auto [part, after] = Cut(*rest, '.');
    if (part.empty() || !TryParseUInt8(part, &bytes.emplace_back()))
      return false;
    rest = after;
  }
  if (bytes.size() < fewest || bytes.size() > address->size())
    return false;
  std::ranges::copy_backward(bytes, address->end());
  return true;
}

bool ApplyPrefixLength(std::string_view text, IPv4EndpointRange* range)
{
  const std::optional<u32> length = ParseDigits<u32>(text);
  if (!length || *length > 32)
    return false;
  const u32 host_bits = u32(u64{0xFFFF'FFFF} >> *length);
  const u32 address = range->start.GetAddressValue();
  WriteBigEndian<u32>(range->start.address.data(), address & ~host_bits);
  WriteBigEndian<u32>(range->end.address.data(), address | host_bits);
  return true;
}

bool ParseAddresses(std::string_view text, IPv4EndpointRange* range)
{
  const size_t separator = text.find_first_of("-/");
  if (!ParseAddressBytes(text.substr(0, separator), sizeof(IPv4Address), &range->start.address))
    return false;
  range->end.address = range->start.address;
  if (separator == text.npos)
    return true;

  const std::string_view rest = text.substr(separator + 1);
  if (text[separator] == '/')
    return ApplyPrefixLength(rest, range);
  return ParseAddressBytes(rest, 1, &range->end.address) &&
         range->end.address >= range->start.address;
}

bool ParsePorts(std::string_view text, IPv4EndpointRange* range)
{
  const auto [first_text, last_text] = Cut(text, '-');
  const std::optional<u16> first = ParseDigits<u16>(first_text);
  const std::optional<u16> last = ParseDigits<u16>(last_text.value_or(first_text));
  if (!first || !last || *last < *first)
    return false;
  range->start.port = *first;
  range->end.port = *last;
  return true;
}
}  // namespace

MacAddress GenerateMacAddress(MacConsumer consumer)
{
  MacAddress mac;
  Random::Generate(mac.data(), mac.size());
  std::ranges::copy(VendorPrefix(consumer), mac.begin());
  return mac;
}

std::string MacAddressToString(const MacAddress& mac)
{
  return fmt::format("{:02x}", fmt::join(mac, ":"));
}

std::optional<MacAddress> StringToMacAddress(std::string_view text)
{
  MacAddress mac{};
  size_t digits = 0;
  for (const char& character : text)
  {
    const std::optional<u8> digit = ParseDigits<u8>({&character, 1}, 16);
    if (!digit)
      continue;
    u8& byte = mac[digits / 2];
    byte = u8(byte << 4 | *digit);
    if (++digits == 2 * mac.size())
      return mac;
  }
  return std::nullopt;
}

std::string IPAddressToString(const IPv4Address& address)
{
  return fmt::format("{}", fmt::join(address, "."));
}

bool IPv4EndpointRange::Contains(const IPv4Endpoint& endpoint) const
{
  return endpoint.address >= start.address && endpoint.address <= end.address &&
         endpoint.port >= start.port && endpoint.port <= end.port;
}

std::optional<IPv4EndpointRange> StringToIPv4EndpointRange(std::string_view text)
{
  const auto [addresses, ports] = Cut(text, ':');
  IPv4EndpointRange range;
  if (!ParseAddresses(addresses, &range) || !ParsePorts(ports.value_or("0-65535"), &range))
    return std::nullopt;
  return range;
}
}  // namespace Common

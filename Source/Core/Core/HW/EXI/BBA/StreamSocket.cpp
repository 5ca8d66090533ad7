#include "Core/HW/EXI/BBA/StreamSocket.h"

#include <charconv>

#include "Common/Logging/Log.h"

namespace ExpansionInterface
{
namespace
{
// Four dotted decimal numbers, each below 256.
bool IsDottedAddress(std::string_view text)
{
  for (int part = 0; part < 4; ++part)
  {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || value > 255 || end == text.data())
      return false;
    text.remove_prefix(std::size_t(end - text.data()));
    if (part < 3)
    {
      if (text.empty() || text.front() != '.')
        return false;
      text.remove_prefix(1);
    }
  }
  return text.empty();
}
}  // namespace

// The checks come in the order that the messages of a failed connection state.
std::optional<StreamSocket> StreamSocket::Connect(const std::string& destination)
{
  if (destination.empty())
  {
    LOG_ERROR(SP1, "Cannot connect: destination is empty\n");
    return std::nullopt;
  }
  if (destination.front() == '/')
    return ConnectLocal(destination);

  const std::size_t colon = destination.find(':');
  if (colon == std::string::npos)
  {
    LOG_ERROR(SP1, "Destination IP address does not include port\n");
    return std::nullopt;
  }
  const std::string address = destination.substr(0, colon);
  if (!IsDottedAddress(address))
  {
    LOG_ERROR(SP1, "Destination IP address is not valid\n");
    return std::nullopt;
  }
  // The port is the digits that follow the colon; anything after them is ignored.
  const char* const port_text = destination.data() + colon + 1;
  int port = 0;
  const auto [end, error] =
      std::from_chars(port_text, destination.data() + destination.size(), port);
  if (error != std::errc{} || port < 1 || port > 65535)
  {
    LOG_ERROR(SP1, "Destination port is not valid\n");
    return std::nullopt;
  }
  return ConnectTCP(address, u16(port));
}
}  // namespace ExpansionInterface

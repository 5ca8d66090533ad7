/*
 * Hands the SSDP port to BindSSDP for its multicast setup, other ports to SFML's bind.
 */
#include "Core/HW/EXI/BBA/GuestSockets.h"

namespace ExpansionInterface
{
sf::Socket::Status GuestUdpSocket::Bind(u16 port, const sf::IpAddress& local)
{
  if (port != SSDP_PORT)
    return bind(port, local);
  return BindSSDP(local) ? sf::Socket::Done : sf::Socket::Error;
}
}  // namespace ExpansionInterface

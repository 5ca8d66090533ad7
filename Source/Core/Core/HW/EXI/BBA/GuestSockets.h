// Host sockets that stand in for the guest's own connections in the built-in network: a TCP
// socket that connects without blocking and is asked how far it has got, and a UDP socket that
// joins the SSDP multicast group when it is bound to that port.

#pragma once

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/TcpSocket.hpp>
#include <SFML/Network/UdpSocket.hpp>

#include "Common/CommonTypes.h"
#include "Common/Network/Address.h"

namespace ExpansionInterface
{
inline sf::IpAddress ToSfml(const Common::IPv4Address& address)
{
  return sf::IpAddress(address[0], address[1], address[2], address[3]);
}

inline Common::IPv4Address FromSfml(const sf::IpAddress& address)
{
  const u32 value = address.toInteger();
  return {u8(value >> 24), u8(value >> 16), u8(value >> 8), u8(value)};
}

class GuestTcpSocket : public sf::TcpSocket
{
public:
  enum class ConnectState
  {
    None,
    Connecting,
    Connected,
    Error,
  };

  // Starts the connection from the local address and any port.
  void ConnectFromLocal(const sf::IpAddress& local, const sf::IpAddress& remote, u16 port);
  ConnectState PollConnectState();

  ConnectState GetConnectState() const { return m_state; }
  void SetConnectState(ConnectState state) { m_state = state; }

private:
  ConnectState m_state = ConnectState::None;
};

class GuestUdpSocket : public sf::UdpSocket
{
public:
  static constexpr u16 SSDP_PORT = 1900;

  sf::Socket::Status Bind(u16 port, const sf::IpAddress& local);

private:
  bool BindSSDP(const sf::IpAddress& local);
};
}  // namespace ExpansionInterface

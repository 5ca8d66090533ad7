// The broadband adapter's frames tunnelled over UDP to an XLink Kai client, which also sends
// text messages of its own: its link state, keep-alive probes and chat.

#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/UdpSocket.hpp>

#include "Core/HW/EXI/Devices/Ethernet.h"

namespace ExpansionInterface
{
class CEXIETHERNET::XLinkNetworkInterface final : public CEXIETHERNET::NetworkInterface
{
public:
  XLinkNetworkInterface(CEXIETHERNET* adapter, std::string destination, u16 port,
                        std::string identifier, bool chat_osd);
  ~XLinkNetworkInterface() override;

  bool Activate() override;
  void Deactivate() override;
  bool IsActive() override;
  bool SendFrame(const u8* frame, u32 size) override;
  bool StartReadThread() override;
  void EnableReceive() override { m_read_enabled = true; }
  void DisableReceive() override { m_read_enabled = false; }

  static constexpr std::size_t BUFFER_SIZE = 9004;

private:
  void ReadThreadHandler();
  // False when the thread is to end.
  bool HandleControlText(std::string_view text, std::size_t size);
  bool Send(const void* data, std::size_t size);
  void StopReadThread();

  std::string m_destination_text;
  u16 m_destination_port;
  std::string m_identifier;
  bool m_chat_osd;
  std::atomic<bool> m_link_up = false;
  bool m_not_connected_shown = false;

  // Guards the socket against being unbound while the other thread uses it.
  std::mutex m_socket_mutex;
  sf::UdpSocket m_socket;
  bool m_bound = false;
  sf::IpAddress m_destination = sf::IpAddress::Any;
  std::array<u8, BUFFER_SIZE> m_receive_buffer{};
  std::array<u8, BUFFER_SIZE> m_send_buffer{};

  std::thread m_read_thread;
  std::atomic<bool> m_read_enabled = false;
  std::atomic<bool> m_read_shutdown = false;
};
}  // namespace ExpansionInterface

#include "Core/HW/EXI/Devices/USBGecko.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include <SFML/Network/TcpListener.hpp>
#include <SFML/Network/TcpSocket.hpp>

#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Core/Core.h"

namespace ExpansionInterface
{
namespace
{
constexpr u16 FIRST_PORT = 0xD6EC;
constexpr int PORT_ATTEMPTS = 11;
constexpr std::size_t RECEIVE_CHUNK = 128;
// The most that one pass offers the socket.
constexpr std::size_t SEND_CHUNK = 64 * 1024;

enum class Command : u32
{
  LEDOff = 0x7,
  LEDOn = 0x8,
  Identify = 0x9,
  ReceiveByte = 0xA,
  SendByte = 0xB,
  CheckSend = 0xC,
  CheckReceive = 0xD,
};

constexpr u32 IDENTITY = 0x0470'0000;
constexpr u32 BYTE_RECEIVED = 0x0800'0000;
constexpr u32 READY = 0x0400'0000;

// What all Gecko devices share: the listener's thread, and the connections that it has accepted.
std::mutex s_connection_mutex;
std::deque<std::unique_ptr<sf::TcpSocket>> s_waiting_sockets;
std::thread s_waiter;
// Set by the device that stops the waiter, and never lowered by the waiter itself.
std::atomic<bool> s_waiter_stop = false;
std::atomic<bool> s_server_running = false;
std::atomic<u16> s_server_port = FIRST_PORT;
int s_client_count = 0;

void GeckoConnectionWaiter()
{
  SetCurrentThreadName("Gecko Connection Waiter");

  sf::TcpListener listener;
  u16 port = FIRST_PORT;
  bool bound = false;
  for (int attempt = 0; attempt < PORT_ATTEMPTS && !bound && !s_waiter_stop; ++attempt, ++port)
    bound = listener.listen(port) == sf::Socket::Done;
  if (!bound)
    return;
  --port;
  s_server_port = port;
  s_server_running = true;

  Core::DisplayMessage(fmt::format("USBGecko: Listening on TCP port {}", port), 5000);
  listener.setBlocking(false);
  auto fresh = std::make_unique<sf::TcpSocket>();
  while (!s_waiter_stop)
  {
    if (listener.accept(*fresh) == sf::Socket::Done)
    {
      const std::lock_guard lock(s_connection_mutex);
      s_waiting_sockets.push_back(std::move(fresh));
      fresh = std::make_unique<sf::TcpSocket>();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s_server_running = false;
}

void StartWaiterIfNeeded()
{
  if (s_waiter.joinable())
    return;
  s_waiter_stop = false;
  s_waiter = std::thread(GeckoConnectionWaiter);
}

void StopWaiter()
{
  if (!s_waiter.joinable())
    return;
  s_waiter_stop = true;
  s_waiter.join();
  const std::lock_guard lock(s_connection_mutex);
  s_waiting_sockets.clear();
}
}  // namespace

GeckoSockServer::GeckoSockServer()
{
  StartWaiterIfNeeded();
}

GeckoSockServer::~GeckoSockServer()
{
  StopClient();
  bool last = false;
  {
    const std::lock_guard lock(s_connection_mutex);
    if (m_counted)
      --s_client_count;
    last = s_client_count <= 0;
  }
  if (last)
    StopWaiter();
}

std::optional<u16> GeckoSockServer::GetListeningPort()
{
  if (!s_server_running)
    return std::nullopt;
  return s_server_port.load();
}

void GeckoSockServer::StopClient()
{
  m_client_running = false;
  if (m_client_thread.joinable())
    m_client_thread.join();
}

void GeckoSockServer::EnsureConnected()
{
  if (!m_client || !m_client_running)
    GetAvailableSock();
}

// The old client's thread is joined before its socket goes.
bool GeckoSockServer::GetAvailableSock()
{
  const std::lock_guard lock(s_connection_mutex);
  if (s_waiting_sockets.empty())
    return false;

  StopClient();
  {
    const std::lock_guard transfer_lock(m_transfer_mutex);
    m_send_fifo.clear();
    m_recv_fifo.clear();
  }
  m_client = std::move(s_waiting_sockets.front());
  s_waiting_sockets.pop_front();
  m_client->setBlocking(false);

  if (!m_counted)
  {
    m_counted = true;
    ++s_client_count;
  }
  m_client_running = true;
  m_client_thread = std::thread(&GeckoSockServer::ClientThread, this);
  return true;
}

void GeckoSockServer::ClientThread()
{
  SetCurrentThreadName("Gecko Client");
  while (m_client_running)
  {
    if (!TransferOnce())
      std::this_thread::yield();
  }
  m_client->disconnect();
}

// True when a byte moved either way. Bytes that the socket did not take stay at the front of the
// queue for the next pass.
bool GeckoSockServer::TransferOnce()
{
  const std::lock_guard lock(m_transfer_mutex);

  std::array<u8, RECEIVE_CHUNK> buffer;
  std::size_t received = 0;
  if (m_client->receive(buffer.data(), buffer.size(), received) == sf::Socket::Disconnected)
    m_client_running = false;
  m_recv_fifo.insert(m_recv_fifo.end(), buffer.begin(), buffer.begin() + received);

  std::size_t sent = 0;
  if (!m_send_fifo.empty())
  {
    const auto end = m_send_fifo.begin() + std::min(m_send_fifo.size(), SEND_CHUNK);
    const std::vector<u8> bytes(m_send_fifo.begin(), end);
    const sf::Socket::Status status = m_client->send(bytes.data(), bytes.size(), sent);
    if (status == sf::Socket::Disconnected)
      m_client_running = false;
    m_send_fifo.erase(m_send_fifo.begin(), m_send_fifo.begin() + sent);
  }
  return received != 0 || sent != 0;
}

void CEXIGecko::ImmReadWrite(u32& data, u32)
{
  EnsureConnected();

  switch (Command(data >> 28))
  {
  case Command::LEDOff:
    Core::DisplayMessage("USBGecko: No LEDs for you!", 3000);
    break;
  case Command::LEDOn:
    Core::DisplayMessage("USBGecko: A piercing blue light is now shining in your general direction",
                         3000);
    break;
  case Command::Identify:
    data = IDENTITY;
    break;
  case Command::ReceiveByte:
  {
    const std::lock_guard lock(m_transfer_mutex);
    if (!m_recv_fifo.empty())
    {
      data = BYTE_RECEIVED | u32{m_recv_fifo.front()} << 16;
      m_recv_fifo.pop_front();
    }
    break;
  }
  case Command::SendByte:
  {
    const std::lock_guard lock(m_transfer_mutex);
    m_send_fifo.push_back(u8(data >> 20));
    data = READY;
    break;
  }
  case Command::CheckSend:
    data = READY;
    break;
  case Command::CheckReceive:
  {
    const std::lock_guard lock(m_transfer_mutex);
    data = m_recv_fifo.empty() ? 0 : READY;
    break;
  }
  default:
    LOG_ERROR(EXI, "Unknown USBGecko command {:x}", data);
    break;
  }
}
}  // namespace ExpansionInterface

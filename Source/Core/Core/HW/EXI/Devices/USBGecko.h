// The USB Gecko: a debugging adapter in a memory-card slot that is a byte pipe to a host computer.
// Here the host end is a TCP connection, taken from a listener on port 55020 or one of the next
// ten, and the guest moves one byte at a time with 32-bit immediate transfers.

#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Core/HW/EXI/EXIDevice.h"

namespace sf
{
class TcpSocket;
}

namespace ExpansionInterface
{
// One device's connection and the bytes that wait on either side of it.
class GeckoSockServer
{
public:
  GeckoSockServer();
  ~GeckoSockServer();
  GeckoSockServer(const GeckoSockServer&) = delete;
  GeckoSockServer& operator=(const GeckoSockServer&) = delete;

  // Takes the oldest waiting connection, when the current one is gone.
  void EnsureConnected();

  // The port that the listener is bound to, once it is.
  static std::optional<u16> GetListeningPort();

protected:
  std::mutex m_transfer_mutex;
  std::deque<u8> m_send_fifo;
  std::deque<u8> m_recv_fifo;

private:
  bool GetAvailableSock();
  void StopClient();
  void ClientThread();
  bool TransferOnce();

  std::unique_ptr<sf::TcpSocket> m_client;
  std::thread m_client_thread;
  // Raised by whoever starts the client thread; the thread only ever lowers it.
  std::atomic<bool> m_client_running = false;
  bool m_counted = false;
};

class CEXIGecko final : public IEXIDevice, private GeckoSockServer
{
public:
  explicit CEXIGecko(Core::System& system) : IEXIDevice(system) {}

  bool IsPresent() const override { return true; }
  void ImmReadWrite(u32& data, u32 size) override;
};
}  // namespace ExpansionInterface

/*
 * Connects a controller port to a GBA emulator over TCP. A background thread accepts connections
 * on two ports and places them in locked queues, from which a device takes one of each kind and
 * then owns it. RunBuffer() is a state machine that is called repeatedly for one command: it sends
 * the bytes, reports that it is not ready until the emulated transfer time has passed, and then
 * collects the reply. The first device starts the thread; GBAConnectionWaiter_Shutdown() ends it
 * and drops the connections left over.
 */
#include "Core/HW/SI/Devices/GBALink.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <SFML/Network/SocketSelector.hpp>
#include <SFML/Network/TcpListener.hpp>
#include <SFML/Network/TcpSocket.hpp>

#include "Common/Logging/Log.h"
#include "Common/Network/TcpSocket.h"
#include "Common/Swap.h"
#include "Common/Threading/Thread.h"
#include "Core/CoreTiming.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"

namespace SerialInterface
{
namespace
{
// GBA clock cycles in one second.
constexpr u64 GBA_CLOCK_RATE = 16'777'216;
constexpr std::size_t MAX_REPLY_BYTES = 5;

// Connections that the waiter has accepted and no device has taken yet.
class ConnectionQueue
{
public:
  void Push(std::unique_ptr<sf::TcpSocket> socket)
  {
    const std::lock_guard lock(m_mutex);
    m_sockets.push_back(std::move(socket));
  }

  void Clear()
  {
    const std::lock_guard lock(m_mutex);
    m_sockets.clear();
  }

  // Passes the oldest connection and its ownership to the caller. It does not wait for one to
  // arrive: an empty queue gives null.
  std::unique_ptr<sf::TcpSocket> Pop()
  {
    const std::lock_guard lock(m_mutex);
    if (m_sockets.empty())
      return nullptr;
    std::unique_ptr<sf::TcpSocket> socket = std::move(m_sockets.front());
    m_sockets.pop_front();
    return socket;
  }

private:
  std::mutex m_mutex;
  std::deque<std::unique_ptr<sf::TcpSocket>> m_sockets;
};

ConnectionQueue s_waiting_data;
ConnectionQueue s_waiting_clock;
std::thread s_waiter;
std::atomic<bool> s_waiter_running = false;
std::atomic<bool> s_listening = false;

// An SFML listener that can take its fixed port again at once after an earlier one, whose closed
// connections may still hold the port for a while.
class FixedPortListener : public sf::TcpListener
{
public:
  static constexpr int PENDING_CONNECTIONS = 16;

  // Prepares the socket by hand, because rebinding has to be allowed before the bind. SFML then
  // takes over the released handle. Its create() ignores a new handle while it still holds a
  // socket, which is why close() comes first. On failure the listener is left as it was.
  bool Listen(u16 port)
  {
    std::optional<Common::TcpSocket> socket = Common::TcpSocket::Create();
    if (!socket || !socket->AllowRebindWhileClosing() || !socket->BindToAnyAddress(port) ||
        !socket->Listen(PENDING_CONNECTIONS))
    {
      return false;
    }
    close();
    create(sf::SocketHandle(std::move(*socket).Release()));
    return true;
  }
};

// Accepts into `fresh`, and queues it when somebody came.
void TryAccept(sf::TcpListener& listener, std::unique_ptr<sf::TcpSocket>& fresh,
               ConnectionQueue& queue)
{
  if (listener.accept(*fresh) != sf::Socket::Done)
    return;
  // The move leaves `fresh` null, and the next accept dereferences it, so it must be refilled
  // here.
  queue.Push(std::move(fresh));
  fresh = std::make_unique<sf::TcpSocket>();
}

void GBAConnectionWaiter()
{
  SetCurrentThreadName("GBA Connection Waiter");

  FixedPortListener data_listener;
  FixedPortListener clock_listener;
  // If either port cannot be had, the thread ends with s_listening still false.
  if (!data_listener.Listen(GBA_DATA_PORT) || !clock_listener.Listen(GBA_CLOCK_PORT))
    return;
  // One loop serves both listeners. A blocking accept on one would hold up the other and keep the
  // thread from noticing that s_waiter_running has dropped.
  data_listener.setBlocking(false);
  clock_listener.setBlocking(false);
  s_listening = true;

  auto fresh_data = std::make_unique<sf::TcpSocket>();
  auto fresh_clock = std::make_unique<sf::TcpSocket>();
  while (s_waiter_running)
  {
    TryAccept(data_listener, fresh_data, s_waiting_data);
    TryAccept(clock_listener, fresh_clock, s_waiting_clock);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s_listening = false;
}

// The flag is raised before the thread starts, so that a shutdown that follows at once is seen.
void StartWaiterIfNeeded()
{
  // A thread that has returned by itself still counts as joinable, so a new one can start only
  // after the shutdown has joined it.
  if (s_waiter.joinable())
    return;
  s_waiter_running = true;
  s_waiter = std::thread(GBAConnectionWaiter);
}

// This is the most that Receive() may write into the caller's array, so no case may exceed
// MAX_REPLY_BYTES.
int ExpectedReplyBytes(u8 command)
{
  switch (Request(command))
  {
  case Request::Identify:
  case Request::Reset:
    return 3;
  case Request::HandheldRead:
    return 5;
  default:
    return 1;
  }
}
}  // namespace

void GBAConnectionWaiter_Shutdown()
{
  // The order matters: the flag lets the loop end, and only after the join can the thread no
  // longer push into the queues that are cleared below.
  s_waiter_running = false;
  if (s_waiter.joinable())
    s_waiter.join();
  // Connections that no device took belonged to the machine that has stopped.
  s_waiting_data.Clear();
  s_waiting_clock.Clear();
}

bool GBAConnectionWaiter_IsListening()
{
  return s_listening;
}

GBASockServer::GBASockServer(Core::System& system) : m_system(system) {}

// Defined here because deleting the sockets needs the full sf::TcpSocket, which the header only
// declares.
GBASockServer::~GBASockServer()
{
  Disconnect();
}

u64 GBASockServer::Now() const
{
  return m_system.GetCoreTiming().GetTicks();
}

bool GBASockServer::Connect()
{
  // An existing connection is kept. A new one is made non-blocking, so that sends, reads and
  // DrainData() return at once instead of stalling the emulation.
  if (!m_data)
  {
    m_data = s_waiting_data.Pop();
    if (m_data)
      m_data->setBlocking(false);
  }
  return m_data != nullptr;
}

void GBASockServer::ClockSync()
{
  if (!m_clock)
  {
    m_clock = s_waiting_clock.Pop();
    if (!m_clock)
      return;
  }

  const u32 ticks_per_second = m_system.GetSystemTimers().GetTicksPerSecond();
  const u64 now = Now();
  u32 time_slice;
  // Zero marks the first message since Disconnect(). With no earlier time to measure from, it
  // reports a sixtieth of a second, about 279,620 GBA cycles.
  if (m_last_time_slice == 0)
  {
    time_slice = ticks_per_second / 60;
    m_last_time_slice = now;
  }
  else
  {
    // Unsigned subtraction wraps, so the difference is right even when the low word has
    // overflowed, as long as fewer than 2^32 ticks have passed.
    time_slice = u32(now) - u32(m_last_time_slice);
  }
  // The product needs 64 bits: even a sixtieth of a second in ticks, times the GBA's clock rate,
  // is far beyond 32.
  const u32 cycles = u32(u64(time_slice) * GBA_CLOCK_RATE / ticks_per_second);
  m_last_time_slice = now;

  u8 message[4];
  Common::WriteBigEndian<u32>(message, cycles);
  std::size_t sent = 0;
  if (m_clock->send(message, sizeof(message), sent) == sf::Socket::Disconnected)
  {
    // Only the clock connection is given up. The data connection stays, and the next call looks
    // for a new clock in the queue.
    m_clock->disconnect();
    m_clock.reset();
  }
}

void GBASockServer::Disconnect()
{
  if (m_data)
  {
    m_data->disconnect();
    m_data.reset();
  }
  if (m_clock)
  {
    m_clock->disconnect();
    m_clock.reset();
  }
  // The next peer begins afresh, with the fixed first time slice and without the long wait in
  // Receive().
  m_last_time_slice = 0;
  m_booted = false;
}

// Whatever is left of an earlier reply must not be taken for the next one.
void GBASockServer::DrainData()
{
  u8 byte;
  std::size_t received = 0;
  while (m_data && m_data->receive(&byte, 1, received) == sf::Socket::Done && received == 1)
    received = 0;
}

void GBASockServer::Send(const u8* request, std::size_t size)
{
  std::size_t sent = 0;
  if (m_data && m_data->send(request, size, sent) == sf::Socket::Disconnected)
    Disconnect();
}

int GBASockServer::Receive(u8* reply, std::size_t expected)
{
  if (!m_data)
    return -1;

  // Once the GBA has answered, it gets a second to answer again.
  if (m_booted)
  {
    // The wait ends as soon as something arrives, but it may hold the emulation for a full second
    // of real time. Silence then clears m_booted below, so a peer that stops answering costs this
    // only once.
    sf::SocketSelector selector;
    selector.add(*m_data);
    selector.wait(sf::microseconds(1'000'000));
  }

  std::size_t received = 0;
  const sf::Socket::Status status = m_data->receive(reply, expected, received);
  if (status == sf::Socket::Disconnected)
  {
    Disconnect();
    return -1;
  }
  if (status == sf::Socket::NotReady || received == 0)
  {
    m_booted = false;
    return -1;
  }
  m_booted = true;
  // TCP may deliver only part of a reply. The count says how much came, and DrainData() discards
  // late bytes before the next command.
  return int(std::min(received, MAX_REPLY_BYTES));
}

CSIDevice_GBA::CSIDevice_GBA(Core::System& system, SIDeviceType type, int channel)
    : ISIDevice(system, type, channel), m_sock_server(system)
{
  StartWaiterIfNeeded();
}

int CSIDevice_GBA::RunBuffer(TransferBuffer& buffer, int)
{
  switch (m_next_action)
  {
  case NextAction::SendCommand:
  {
    // The clock comes first so that a GBA is told of the passing time even while no data
    // connection exists.
    m_sock_server.ClockSync();
    if (!m_sock_server.Connect())
      return NO_REPLY;
    m_sock_server.DrainData();

    const u8 command = buffer[0];
    // A write carries its command byte and four bytes of data; the other commands are a single
    // byte. If the peer turns out to be gone, Send() drops the connection, and the later Receive()
    // reports that as -1.
    m_sock_server.Send(buffer.data(), Request(command) == Request::HandheldWrite ? 5 : 1);
    m_last_command = command;
    m_time_sent = m_system.GetCoreTiming().GetTicks();
    m_next_action = NextAction::WaitTransferTime;
    return REPLY_NOT_READY;
  }
  case NextAction::WaitTransferTime:
  {
    const s32 elapsed = s32(u32(m_system.GetCoreTiming().GetTicks()) - u32(m_time_sent));
    // The reply is held back until the real link would have finished the transfer, even if it has
    // already arrived.
    if (TransferInterval() > elapsed)
      return REPLY_NOT_READY;
    m_next_action = NextAction::ReceiveResponse;
    return ReceiveResponse(buffer);
  }
  case NextAction::ReceiveResponse:
    return ReceiveResponse(buffer);
  }
  LOG_ERROR(SI, "Unknown state {}\n", u32(m_next_action));
  return REPLY_NOT_READY;
}

int CSIDevice_GBA::ReceiveResponse(TransferBuffer& buffer)
{
  // Set before the outcome is known, so that a failed receive also lets the next call start a new
  // command.
  m_next_action = NextAction::SendCommand;
  u8 reply[MAX_REPLY_BYTES] = {};
  const int received = m_sock_server.Receive(reply, ExpectedReplyBytes(m_last_command));
  if (received < 0)
    return NO_REPLY;
  // All five bytes are copied, with zeros after a short reply, but only the received count is
  // reported.
  std::memcpy(buffer.data(), reply, sizeof(reply));
  return received;
}

int CSIDevice_GBA::TransferInterval()
{
  return GetGBATransferTime(m_system.GetSystemTimers().GetTicksPerSecond(),
                            Request(m_last_command));
}
}  // namespace SerialInterface

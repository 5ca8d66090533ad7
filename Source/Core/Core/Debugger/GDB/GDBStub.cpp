#include "Core/Debugger/GDB/GDBStub.h"

#include <array>
#include <atomic>
#include <optional>
#include <utility>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/Network/Socket.h"
#include "Common/Network/TcpSocket.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/Debugger/GDB/Commands.h"
#include "Core/Debugger/GDB/Packets.h"
#include "Core/HW/CPU.h"
#include "Core/System.h"

namespace GDBStub
{
namespace
{
using Common::TcpSocket;
using namespace std::chrono_literals;

constexpr s64 TICKS_BETWEEN_POLLS = 100'000;

class Connection
{
public:
  Connection(Core::System& system, TcpSocket socket);

  void TakeControl() { m_has_control = m_owes_stop_reply = true; }
  bool HasControl() const { return m_has_control; }
  bool IsClosed() const { return m_closed; }

  void SchedulePoll();
  void ReportStop();
  void ProcessCommands();

private:
  std::optional<char> ReadByte();
  // These three answer false when the CPU has to act before the next packet is looked at.
  bool OnByte(char byte);
  bool OnPacket(std::string_view packet);
  bool OnInterrupt();
  void Continue();
  void Step();
  void Acknowledge(bool intact);
  void SendReply(std::string_view payload);

  Core::System& m_system;
  SocketContext m_socket_context;
  TcpSocket m_socket;
  CoreTiming::EventType* m_poll_event;

  std::array<char, 4096> m_input;
  std::string_view m_unread;
  PacketReader m_reader;

  bool m_has_control = true;
  bool m_owes_stop_reply = false;
  bool m_closed = false;
};

std::optional<Connection> s_connection;
std::atomic<bool> s_active = false;

void ProcessCommands()
{
  ASSERT(Core::IsCPUThread());
  s_connection->ProcessCommands();
  if (s_connection->IsClosed())
    Deinit();
}

void OnPollEvent(Core::System& system, u64, s64)
{
  if (s_connection && system.GetCPU().GetState() == CPU::State::PowerDown)
  {
    Deinit();
    LOG_INFO(GDB_STUB, "killed by power down");
  }
  // A CPU that is stepping, or on its way to a halt, is about to be served by its run loop.
  if (s_connection && !system.GetCPU().IsPaused())
    ProcessCommands();
  if (s_connection)
    s_connection->SchedulePoll();
}

Connection::Connection(Core::System& system, TcpSocket socket)
    : m_system(system), m_socket(std::move(socket)),
      m_poll_event(system.GetCoreTiming().RegisterEvent("GDBStubUpdate", OnPollEvent))
{
  m_socket.DisableDelay();
  SchedulePoll();
}

void Connection::SchedulePoll()
{
  m_system.GetCoreTiming().RemoveEvent(m_poll_event);
  m_system.GetCoreTiming().ScheduleEvent(TICKS_BETWEEN_POLLS, m_poll_event);
}

void Connection::ReportStop()
{
  if (std::exchange(m_owes_stop_reply, false))
    SendReply(StopReply(m_system, Signal::Trap));
}

void Connection::ProcessCommands()
{
  while (const std::optional<char> byte = ReadByte())
  {
    if (!OnByte(*byte))
      return;
  }
}

std::optional<char> Connection::ReadByte()
{
  if (m_closed)
    return std::nullopt;

  if (m_unread.empty())
  {
    const std::optional<bool> readable = m_socket.WaitUntilReadable(0ms);
    if (!readable)
      LOG_ERROR(GDB_STUB, "select failed");
    if (readable != true)
      return std::nullopt;

    const int count = m_socket.Receive(m_input);
    if (count <= 0)
    {
      LOG_ERROR(GDB_STUB, "recv failed : {}", count);
      m_closed = true;
      return std::nullopt;
    }
    m_unread = {m_input.data(), size_t(count)};
  }

  const char byte = m_unread.front();
  m_unread.remove_prefix(1);
  return byte;
}

bool Connection::OnByte(char byte)
{
  switch (m_reader.Feed(byte))
  {
  case PacketReader::Event::Interrupt:
    return OnInterrupt();
  case PacketReader::Event::Packet:
    Acknowledge(true);
    return m_reader.GetPacket().empty() || OnPacket(m_reader.GetPacket());
  case PacketReader::Event::DamagedPacket:
    Acknowledge(false);
    return true;
  default:
    return true;
  }
}

bool Connection::OnInterrupt()
{
  m_system.GetCPU().Break();
  TakeControl();
  LOG_INFO(GDB_STUB, "gdb: CPU::Break due to break command");
  return false;
}

bool Connection::OnPacket(std::string_view packet)
{
  switch (packet.front())
  {
  case 'c':
  case 'C':
    Continue();
    return false;
  case 's':
    Step();
    return false;
  case 'k':
    m_closed = true;
    LOG_INFO(GDB_STUB, "killed by gdb");
    return false;
  default:
    SendReply(Answer(Core::CPUThreadGuard(m_system), packet));
    return true;
  }
}

void Connection::Continue()
{
  // A state that was loaded meanwhile has brought its own events.
  SchedulePoll();
  m_has_control = false;
  m_system.GetCPU().Continue();
}

void Connection::Step()
{
  m_system.GetCPU().SetStepping(true);
  Core::CallOnStateChangedCallbacks(Core::State::Paused);
  m_system.GetCPU().StepOpcode();
  TakeControl();
}

void Connection::Acknowledge(bool intact)
{
  if (!m_socket.SendAll(intact ? "+" : "-"))
    LOG_ERROR(GDB_STUB, "send failed");
}

void Connection::SendReply(std::string_view payload)
{
  if (payload.size() > MAX_REPLY_LENGTH)
  {
    LOG_ERROR(GDB_STUB, "cmd_bfr overflow in gdb_reply");
  }
  else if (!m_socket.SendAll(FramePacket(payload)))
  {
    LOG_ERROR(GDB_STUB, "gdb: send failed");
    m_closed = true;
  }
}

std::optional<TcpSocket> Fail(std::string_view message)
{
  LOG_ERROR(GDB_STUB, "{}", message);
  return std::nullopt;
}

std::optional<TcpSocket> WaitForClient(Core::System& system, s32 port)
{
  std::optional<TcpSocket> listener = TcpSocket::Create();
  if (!listener)
    return Fail("Failed to create gdb socket");
  if (!listener->AllowAddressReuse())
    LOG_ERROR(GDB_STUB, "Failed to setsockopt");
  if (!std::in_range<u16>(port) || !listener->BindToAnyAddress(u16(port)))
    return Fail("Failed to bind gdb socket");
  if (!listener->Listen(1))
    return Fail("Failed to listen to gdb socket");

  LOG_INFO(GDB_STUB, "Waiting for gdb to connect...");
  while (listener->WaitUntilReadable(50ms) == false)
  {
    if (!Core::IsRunningOrStarting(system))
      return std::nullopt;
  }
  if (std::optional<TcpSocket> client = listener->Accept())
    return client;
  return Fail("Failed to accept gdb client");
}
}  // namespace

void Init(Core::System& system, s32 port)
{
  Deinit();
  const SocketContext socket_context;
  if (std::optional<TcpSocket> client = WaitForClient(system, port))
  {
    LOG_INFO(GDB_STUB, "Client connected.");
    s_connection.emplace(system, std::move(*client));
    s_active = true;
  }
}

void Deinit()
{
  s_active = false;
  s_connection.reset();
}

bool IsActive()
{
  return s_active;
}

bool HasControl()
{
  return s_connection && s_connection->HasControl();
}

void TakeControl()
{
  if (s_connection)
    s_connection->TakeControl();
}

void ServeHaltedCPU()
{
  s_connection->ReportStop();
  ProcessCommands();
}
}  // namespace GDBStub

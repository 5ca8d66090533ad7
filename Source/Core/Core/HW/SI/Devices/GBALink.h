// A GBA emulator in another program, linked to a controller port over TCP. The console's link
// commands travel byte for byte on a data connection, and a second connection tells the GBA how
// many of its clock cycles the console's time has advanced, so that both stay in step.

#pragma once

#include <memory>

#include "Core/HW/SI/SIDevice.h"

namespace sf
{
class TcpSocket;
}

namespace SerialInterface
{
// The pair of connections that one device holds.
class GBASockServer
{
public:
  explicit GBASockServer(Core::System& system);
  ~GBASockServer();
  GBASockServer(const GBASockServer&) = delete;
  GBASockServer& operator=(const GBASockServer&) = delete;

  bool Connect();
  void ClockSync();
  void Disconnect();
  void DrainData();
  void Send(const u8* request, std::size_t size);
  // Up to the five reply bytes, or -1 when the peer gave none.
  int Receive(u8* reply, std::size_t expected);

private:
  u64 Now() const;

  Core::System& m_system;
  std::unique_ptr<sf::TcpSocket> m_data;
  std::unique_ptr<sf::TcpSocket> m_clock;
  u64 m_last_time_slice = 0;
  bool m_booted = false;
};

class CSIDevice_GBA final : public ISIDevice
{
public:
  CSIDevice_GBA(Core::System& system, SIDeviceType type, int channel);

  int RunBuffer(TransferBuffer& buffer, int request_length) override;
  int TransferInterval() override;
  PollResult GetData(u32&, u32&) override { return PollResult::Error; }
  void SendCommand(DirectCommand, bool) override {}

private:
  enum class NextAction : u32
  {
    SendCommand,
    WaitTransferTime,
    ReceiveResponse,
  };

  int ReceiveResponse(TransferBuffer& buffer);

  GBASockServer m_sock_server;
  NextAction m_next_action = NextAction::SendCommand;
  u8 m_last_command = 0;
  u64 m_time_sent = 0;
};

// The listeners on the two fixed ports: 54970 for data, 49420 for the clock.
constexpr u16 GBA_DATA_PORT = 0xD6BA;
constexpr u16 GBA_CLOCK_PORT = 0xC10C;

// Called once the serial interface has shut down its devices.
void GBAConnectionWaiter_Shutdown();
// Whether both listeners have been bound, so that a peer's connection will be taken.
bool GBAConnectionWaiter_IsListening();
}  // namespace SerialInterface

// The modem adapter. The guest reaches it through 32 byte-wide registers and two byte streams:
// AT commands and their replies, and the HDLC frames of the PPP link. A dial connects its back end
// to a tapserver, which takes the complete frames and sends back what the network answers.

#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "Core/HW/EXI/BBA/TAPServerConnection.h"
#include "Core/HW/EXI/EXIDevice.h"

namespace ExpansionInterface
{
class CEXIModem final : public IEXIDevice
{
public:
  class NetworkInterface
  {
  public:
    explicit NetworkInterface(CEXIModem* modem) : m_modem(modem) {}
    NetworkInterface(const NetworkInterface&) = delete;
    NetworkInterface& operator=(const NetworkInterface&) = delete;

    virtual bool Activate() = 0;
    virtual void Deactivate() = 0;
    virtual bool IsActive() = 0;
    virtual bool SendFrames(std::string& buffer) = 0;
    virtual bool StartReadThread() = 0;
    virtual void EnableReceive() = 0;
    virtual void DisableReceive() = 0;
    virtual ~NetworkInterface() = default;

  protected:
    CEXIModem* m_modem;
  };

  class TAPServerNetworkInterface final : public NetworkInterface
  {
  public:
    TAPServerNetworkInterface(CEXIModem* modem, const std::string& destination);

    bool Activate() override { return m_connection.Connect(); }
    void Deactivate() override { m_connection.Close(); }
    bool IsActive() override { return m_connection.IsOpen(); }
    bool SendFrames(std::string& buffer) override;
    bool StartReadThread() override { return m_connection.StartReadThread(); }
    void EnableReceive() override { m_connection.EnableReceive(); }
    void DisableReceive() override { m_connection.DisableReceive(); }

  private:
    TAPServerConnection m_connection;
  };

  enum Register : u8
  {
    REG_DEVICE_ID = 0,
    REG_INTERRUPT_MASK = 1,
    REG_INTERRUPT_CAUSE = 2,
    REG_AT_COMMAND_SIZE = 4,
    REG_AT_REPLY_SIZE = 5,
    REG_RECEIVE_SIZE_HIGH = 11,
    REG_RECEIVE_SIZE_LOW = 12,
    REG_THRESHOLD_HIGH = 16,
    REG_THRESHOLD_LOW = 17,
  };

  enum InterruptCause : u8
  {
    CAUSE_AT_REPLY = 1 << 1,
    CAUSE_SENT = 1 << 4,
    CAUSE_RECEIVED = 1 << 5,
  };

  explicit CEXIModem(Core::System& system);
  ~CEXIModem() override;

  void ImmWrite(u32 data, u32 size) override;
  u32 ImmRead(u32 size) override;
  void DMAWrite(u32 address, u32 size) override;
  void DMARead(u32 address, u32 size) override;
  bool IsPresent() const override { return true; }
  void SetCS(int chip_select) override;
  bool IsInterruptSet() override;

  // For the back end: the first on its reader thread, the second on the CPU thread.
  void AddToReceiveBuffer(std::string&& bytes);
  void OnFramesSent();

  u8 GetRegister(u8 index) const { return m_registers[index]; }

private:
  static constexpr u32 NO_TRANSFER = 0xFFFF'FFFF;

  bool IsWrite() const { return m_transfer & 0x4000'0000; }
  bool IsDataTransfer() const { return m_transfer & 0x2000'0000; }
  u8 RegisterIndex() const { return (m_transfer >> 24) & 0x1F; }
  u8 Channel() const { return (m_transfer >> 24) & 0x0F; }
  u32 BytesLeft() const { return (m_transfer >> 8) & 0xFFFF; }

  void ReadFromTransfer(std::span<u8> destination);
  void WriteToTransfer(std::span<const u8> source);
  void ConsumeTransfer(u32 bytes);
  void RunATCommands();
  void HangUp();
  void UpdateATReplyRegisters();
  void UpdateReceiveRegisters(bool from_cpu_thread);
  void SetInterruptCause(u8 bits, bool set);
  void ScheduleInterruptUpdate(bool from_cpu_thread);

  std::unique_ptr<NetworkInterface> m_network_interface;
  u32 m_transfer = NO_TRANSFER;
  std::string m_at_command_buffer;
  std::string m_at_reply_buffer;
  std::string m_send_buffer;
  std::mutex m_receive_mutex;
  std::string m_receive_buffer;
  // Register 2 is changed by the reader thread too, so every change is one atomic operation.
  std::array<std::atomic<u8>, 32> m_registers{};
};
}  // namespace ExpansionInterface

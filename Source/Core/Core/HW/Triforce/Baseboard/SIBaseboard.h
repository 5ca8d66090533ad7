// The arcade baseboard on a controller port, in place of a pad. It answers the port's identify
// request and its own command, which carries a list of sub-commands: the baseboard's switches,
// serial number, versions and region, and byte streams to the I/O board and to the peripherals of
// its two serial ports. Each reply is delivered with the request after the one that asked for it.

#pragma once

#include <array>
#include <memory>

#include "Core/HW/SI/SIDevice.h"
#include "Core/HW/Triforce/Baseboard/IOPorts.h"
#include "Core/HW/Triforce/Baseboard/JVSIO.h"
#include "Core/HW/Triforce/Peripherals/MagneticCardReader.h"
#include "Core/HW/Triforce/Peripherals/SerialPeripheral.h"

namespace SerialInterface
{
class CSIDevice_AMBaseboard final : public ISIDevice
{
public:
  CSIDevice_AMBaseboard(Core::System& system, SIDeviceType type, int channel);
  ~CSIDevice_AMBaseboard() override;

  int RunBuffer(TransferBuffer& buffer, int request_length) override;
  int TransferInterval() override { return 0; }
  PollResult GetData(u32& high, u32& low) override;
  void SendCommand(DirectCommand command, bool polled) override;
  void DoState(PointerWrap& p) override;

  IOPorts& GetIOPorts() { return m_io_ports; }

private:
  class Command;

  void ConnectPeripherals();
  int RunCommand(TransferBuffer& buffer, int request_length);
  void RunSubCommands(Command& command);
  void AppendPortAnswer(Command& command, SerialPeripheral& peripheral, u8 code);
  void AppendJVSAnswer(Command& command, u8 code);

  std::array<TransferBuffer, 2> m_replies{};
  u8 m_buffer_index = 0;
  IOPorts m_io_ports;
  std::unique_ptr<JVSIO> m_jvs;
  CardFileSettings m_card_settings;
  std::unique_ptr<SerialPeripheral> m_port_a;
  std::unique_ptr<SerialPeripheral> m_port_b;
};
}  // namespace SerialInterface

#include "Core/HW/EXI/Devices/Modem.h"

#include <algorithm>
#include <cstring>

#include "Common/Config/Config.h"
#include "Common/Logging/Log.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/CoreTiming.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"

namespace ExpansionInterface
{
namespace
{
constexpr u32 RESET_COMMAND = 0x0000'8000;
constexpr u32 DEVICE_ID = 0x0202'0000;
constexpr u8 CHANNEL_AT = 3;
constexpr u8 CHANNEL_DATA = 8;
constexpr std::size_t MAX_RECEIVE_REPORTED = 512;
constexpr u64 MAX_FRAME_SIZE = 2048;
}  // namespace

CEXIModem::TAPServerNetworkInterface::TAPServerNetworkInterface(CEXIModem* modem,
                                                                const std::string& destination)
    : NetworkInterface(modem),
      m_connection(
          destination,
          [modem](std::string&& bytes) { modem->AddToReceiveBuffer(std::move(bytes)); },
          MAX_FRAME_SIZE)
{
}

bool CEXIModem::TAPServerNetworkInterface::SendFrames(std::string& buffer)
{
  const std::size_t before = buffer.size();
  if (m_connection.SendAndRemoveAllHDLCFrames(buffer) && buffer.size() < before)
    m_modem->OnFramesSent();
  return true;
}

CEXIModem::CEXIModem(Core::System& system) : IEXIDevice(system)
{
  m_registers[REG_DEVICE_ID] = 0x02;
  m_registers[REG_INTERRUPT_MASK] = 0x02;
  m_network_interface = std::make_unique<TAPServerNetworkInterface>(
      this, GetSetting(Config::Core::MODEM_TAPSERVER_DESTINATION));
  LOG_INFO(SP1, "Created tapserver physical network interface.");
}

CEXIModem::~CEXIModem()
{
  HangUp();
}

void CEXIModem::HangUp()
{
  m_network_interface->DisableReceive();
  m_network_interface->Deactivate();
}

void CEXIModem::SetCS(int)
{
  m_transfer = NO_TRANSFER;
}

bool CEXIModem::IsInterruptSet()
{
  return (m_registers[REG_INTERRUPT_CAUSE] & m_registers[REG_INTERRUPT_MASK]) != 0;
}

void CEXIModem::ScheduleInterruptUpdate(bool from_cpu_thread)
{
  m_system.GetExpansionInterface().ScheduleUpdateInterrupts(
      from_cpu_thread ? CoreTiming::FromThread::CPU : CoreTiming::FromThread::NonCPU, 0);
}

void CEXIModem::SetInterruptCause(u8 bits, bool set)
{
  if (set)
    m_registers[REG_INTERRUPT_CAUSE].fetch_or(bits);
  else
    m_registers[REG_INTERRUPT_CAUSE].fetch_and(u8(~bits));
}

void CEXIModem::ImmWrite(u32 data, u32 size)
{
  if (m_transfer == NO_TRANSFER)
  {
    m_transfer = data;
    if (data == RESET_COMMAND)
    {
      HangUp();
      m_transfer = NO_TRANSFER;
    }
    return;
  }

  if (!IsWrite())
  {
    LOG_ERROR(SP1, "Received EXI IMM write {:x} ({} bytes) after read command {:x}", data, size,
              m_transfer);
    m_transfer = NO_TRANSFER;
    return;
  }

  std::array<u8, 4> bytes;
  for (u32 i = 0; i < 4; ++i)
    bytes[i] = u8(data >> (24 - 8 * i));
  size = std::min<u32>(size, 4);

  if (IsDataTransfer())
  {
    WriteToTransfer(std::span(bytes).first(size));
    return;
  }

  bool interrupts_changed = false;
  for (u32 i = 0, index = RegisterIndex(); i < size && index <= 31; ++i, ++index)
  {
    m_registers[index] = bytes[i];
    interrupts_changed |= index == REG_INTERRUPT_MASK || index == REG_INTERRUPT_CAUSE;
  }
  if (interrupts_changed)
    ScheduleInterruptUpdate(true);
  m_transfer = NO_TRANSFER;
}

u32 CEXIModem::ImmRead(u32 size)
{
  if (m_transfer == NO_TRANSFER)
  {
    LOG_ERROR(SP1, "Received EXI IMM read ({} bytes) with no pending transfer", size);
    return 0;
  }
  if (IsWrite())
  {
    LOG_ERROR(SP1, "Received EXI IMM read ({} bytes) after write command {:x}", size, m_transfer);
    m_transfer = NO_TRANSFER;
    return 0;
  }

  if (IsDataTransfer())
  {
    std::array<u8, 4> bytes{};
    ReadFromTransfer(std::span(bytes).first(std::min<u32>(size, 4)));
    return u32(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  }

  // The ID is answered for as long as the guest asks.
  const u8 first = RegisterIndex();
  if (first == REG_DEVICE_ID)
    return DEVICE_ID;

  u32 value = 0;
  for (u32 k = 0; k < size && first + k <= 31; ++k)
    value |= u32(m_registers[first + k]) << (24 - 8 * k);
  m_transfer = NO_TRANSFER;
  return value;
}

void CEXIModem::DMAWrite(u32 address, u32 size)
{
  if (m_transfer == NO_TRANSFER)
  {
    LOG_ERROR(SP1, "Received EXI DMA write {:x} ({} bytes) with no pending transfer", address,
              size);
    return;
  }
  if (!IsWrite())
  {
    LOG_ERROR(SP1, "Received EXI DMA write {:x} ({} bytes) after read command {:x}", address, size,
              m_transfer);
    m_transfer = NO_TRANSFER;
    return;
  }
  if (!IsDataTransfer())
  {
    LOG_ERROR(SP1, "Received EXI DMA write {:x} ({} bytes) to registers {:x}", address, size,
              m_transfer);
    m_transfer = NO_TRANSFER;
    return;
  }
  const u8* const source = m_system.GetMemory().GetPointerForRange(address, size);
  if (source)
    WriteToTransfer({source, size});
  else
    ConsumeTransfer(std::min(size, BytesLeft()));
}

void CEXIModem::DMARead(u32 address, u32 size)
{
  if (m_transfer == NO_TRANSFER)
  {
    LOG_ERROR(SP1, "Received EXI DMA read {:x} ({} bytes) with no pending transfer", address, size);
    return;
  }
  if (IsWrite())
  {
    LOG_ERROR(SP1, "Received EXI DMA read {:x} ({} bytes) after write command {:x}", address, size,
              m_transfer);
    m_transfer = NO_TRANSFER;
    return;
  }
  if (!IsDataTransfer())
  {
    LOG_ERROR(SP1, "Received EXI DMA read {:x} ({} bytes) to registers {:x}", address, size,
              m_transfer);
    m_transfer = NO_TRANSFER;
    return;
  }
  u8* const destination = m_system.GetMemory().GetPointerForRange(address, size);
  if (destination)
    ReadFromTransfer({destination, size});
  else
    ConsumeTransfer(std::min(size, BytesLeft()));
}

// The transfer ends when its count is used up; otherwise it goes on with what is left.
void CEXIModem::ConsumeTransfer(u32 bytes)
{
  const u32 left = BytesLeft();
  if (left == bytes)
    m_transfer = NO_TRANSFER;
  else
    m_transfer = (m_transfer & 0xFF00'0000) | (left - bytes) << 8;
}

void CEXIModem::ReadFromTransfer(std::span<u8> destination)
{
  u32 n = u32(destination.size());
  if (BytesLeft() < n)
  {
    LOG_ERROR(SP1, "More bytes requested ({}) than originally requested for transfer {:x}", n,
              m_transfer);
    n = BytesLeft();
  }

  switch (Channel())
  {
  case CHANNEL_AT:
  {
    const std::size_t moved = std::min<std::size_t>(m_at_reply_buffer.size(), n);
    std::memcpy(destination.data(), m_at_reply_buffer.data(), moved);
    m_at_reply_buffer.erase(0, moved);
    UpdateATReplyRegisters();
    break;
  }
  case CHANNEL_DATA:
  {
    const std::lock_guard lock(m_receive_mutex);
    const std::size_t moved = std::min<std::size_t>(m_receive_buffer.size(), n);
    std::memcpy(destination.data(), m_receive_buffer.data(), moved);
    m_receive_buffer.erase(0, moved);
    UpdateReceiveRegisters(true);
    break;
  }
  default:
    LOG_ERROR(SP1, "Invalid modem read transfer type {:x}", Channel());
    break;
  }
  ConsumeTransfer(n);
}

void CEXIModem::WriteToTransfer(std::span<const u8> source)
{
  const u32 n = u32(source.size());
  if (BytesLeft() < n)
  {
    LOG_ERROR(SP1, "More bytes received ({}) than expected for transfer {:x}", n, m_transfer);
    return;
  }

  switch (Channel())
  {
  case CHANNEL_AT:
    m_at_command_buffer.append(reinterpret_cast<const char*>(source.data()), source.size());
    RunATCommands();
    m_registers[REG_AT_COMMAND_SIZE] = u8(m_at_command_buffer.size());
    break;
  case CHANNEL_DATA:
    m_send_buffer.append(reinterpret_cast<const char*>(source.data()), source.size());
    SetInterruptCause(CAUSE_SENT, true);
    ScheduleInterruptUpdate(true);
    m_network_interface->SendFrames(m_send_buffer);
    break;
  default:
    LOG_ERROR(SP1, "Invalid modem write transfer type {:x}", Channel());
    break;
  }
  ConsumeTransfer(n);
}

void CEXIModem::UpdateATReplyRegisters()
{
  m_registers[REG_AT_REPLY_SIZE] = u8(m_at_reply_buffer.size());
  SetInterruptCause(CAUSE_AT_REPLY, !m_at_reply_buffer.empty());
  ScheduleInterruptUpdate(true);
}

void CEXIModem::RunATCommands()
{
  while (true)
  {
    const std::size_t end = m_at_command_buffer.find_first_of("\r\n");
    if (end == std::string::npos)
      return;
    const std::string command = m_at_command_buffer.substr(0, end);
    m_at_command_buffer.erase(0, end + 1);
    LOG_INFO(SP1, "Received AT command: {}", command);

    if (command.starts_with("ATZ") || command == "ATH0")
    {
      HangUp();
      m_at_reply_buffer += "OK\r";
    }
    else if (command.starts_with("ATD"))
    {
      if (m_network_interface->Activate())
      {
        m_network_interface->EnableReceive();
        m_at_reply_buffer += "OK\rCONNECT 115200\r";
      }
      else
      {
        m_at_reply_buffer += "OK\rNO ANSWER\r";
      }
    }
    else
    {
      m_at_reply_buffer += "OK\r";
    }
    UpdateATReplyRegisters();
  }
}

// Called with the receive mutex held.
void CEXIModem::UpdateReceiveRegisters(bool from_cpu_thread)
{
  const std::size_t waiting = m_receive_buffer.size();
  const std::size_t reported = std::min(waiting, MAX_RECEIVE_REPORTED);
  m_registers[REG_RECEIVE_SIZE_HIGH] = u8(reported >> 8);
  m_registers[REG_RECEIVE_SIZE_LOW] = u8(reported);
  const std::size_t threshold =
      std::size_t(m_registers[REG_THRESHOLD_HIGH]) << 8 | m_registers[REG_THRESHOLD_LOW];
  SetInterruptCause(CAUSE_RECEIVED, waiting >= threshold);
  ScheduleInterruptUpdate(from_cpu_thread);
}

void CEXIModem::AddToReceiveBuffer(std::string&& bytes)
{
  const std::lock_guard lock(m_receive_mutex);
  m_receive_buffer += bytes;
  UpdateReceiveRegisters(false);
}

void CEXIModem::OnFramesSent()
{
  SetInterruptCause(CAUSE_SENT, true);
  ScheduleInterruptUpdate(true);
}
}  // namespace ExpansionInterface

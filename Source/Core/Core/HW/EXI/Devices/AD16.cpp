/*
 * Serves a serial protocol one byte at a time: after chip select the first byte is the command,
 * and m_position then decides which byte of m_register, kept between selections, each later
 * transfer reads or writes.
 */
#include "Core/HW/EXI/Devices/AD16.h"

#include <bit>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"

namespace ExpansionInterface
{
namespace
{
constexpr u32 COMMAND_IDENTIFY = 0x00;
constexpr u32 COMMAND_WRITE = 0xA0;
constexpr u32 COMMAND_READ = 0xA2;

constexpr std::array<u8, 4> DEVICE_ID = {0x04, 0x12, 0x00, 0x00};
}  // namespace

void CEXIAD16::SetCS(int chip_select)
{
  if (chip_select)
    m_position = 0;
}

void CEXIAD16::TransferByte(u8& byte)
{
  const u32 position = m_position++;
  const u32 data_index = position - 1;

  if (position == 0)
  {
    m_command = byte;
  }
  else if (m_command == COMMAND_IDENTIFY)
  {
    // This command is two bytes long.
    m_register = DEVICE_ID;
    // At position 1 the subtraction wraps to a huge unsigned index, which fails the test and
    // leaves the byte alone. Positions 2 to 5 return the four ID bytes.
    if (const u32 id_index = position - 2; id_index < m_register.size())
      byte = m_register[id_index];
  }
  else if (m_command == COMMAND_WRITE && data_index < m_register.size())
  {
    m_register[data_index] = byte;
    if (position == m_register.size())
      LOG_INFO(EXI, "AD16 received: 0x{:08X}", std::bit_cast<u32>(m_register));
  }
  else if (m_command == COMMAND_READ && data_index < m_register.size())
  {
    byte = m_register[data_index];
  }
}

void CEXIAD16::DoState(PointerWrap& p)
{
  p.Do(m_position);
  p.Do(m_command);
  p.Do(m_register);
}
}  // namespace ExpansionInterface

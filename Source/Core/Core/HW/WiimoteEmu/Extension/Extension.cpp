/*
 * Serves bus reads and writes for encrypting extensions from one 256-byte register block. A write
 * that touches the key data marks the key stale; a read encrypts its copy, never the registers,
 * while the encryption register holds 0xAA, and first rebuilds a stale key. Derived extensions
 * fill the block through the payload and calibration helpers.
 */
#include "Core/HW/WiimoteEmu/Extension/Extension.h"

#include <algorithm>
#include <numeric>

#include "Common/PointerWrap.h"

namespace WiimoteEmu
{
namespace
{
constexpr u8 KEY_DATA_BEGIN = 0x40;
constexpr u8 KEY_DATA_END = 0x50;
}  // namespace

void None::ComputeDesiredState(DesiredExtensionState* state)
{
  state->tag = u8(ExtensionNumber::None);
}

void CipherExtension::Reset()
{
  m_registers = {};
  m_key = {};
  m_key_dirty = true;
}

void CipherExtension::DoState(PointerWrap& p)
{
  p.Do(m_registers);
  // The key itself is not saved, so the next encrypted read derives it from the loaded registers.
  if (p.IsReading())
    m_key_dirty = true;
}

int CipherExtension::Read(u8 bus_address, u8 offset, int count, u8* out)
{
  if (bus_address != EXTENSION_BUS_ADDRESS)
    return 0;
  const int moved = ReadRegisters(m_registers, offset, count, out);
  if (m_registers.encryption == ExtensionRegisters::ENCRYPTION_ON)
  {
    if (m_key_dirty)
    {
      UpdateEncryptionKey();
      m_key_dirty = false;
    }
    m_key.Encrypt(out, offset, moved);
  }
  return moved;
}

int CipherExtension::Write(u8 bus_address, u8 offset, int count, const u8* in)
{
  if (bus_address != EXTENSION_BUS_ADDRESS)
    return 0;
  const int moved = WriteRegisters(m_registers, offset, count, in);
  // A partial overlap counts too: 4 bytes written at 0x3E end at 0x42.
  if (offset < KEY_DATA_END && offset + count > KEY_DATA_BEGIN)
    m_key_dirty = true;
  return moved;
}

void CipherExtension::UpdateEncryptionKey()
{
  m_key = m_generator.GenerateKey(m_registers.key_data);
}

void CipherExtension::ApplyPayload(const DesiredExtensionState& state, ExtensionNumber own)
{
  if (state.tag == u8(own))
    std::ranges::copy(state.payload, m_registers.controller_data.begin());
  else
    std::fill_n(m_registers.controller_data.begin(), state.payload.size(), u8{0});
}

void CipherExtension::SetCalibrationWithChecksum(const std::array<u8, 14>& calibration)
{
  std::ranges::copy(calibration, m_registers.calibration.begin());
  // The sum is cut to a byte only at the end: the Nunchuk's calibration gives 1689 + 85 = 1774,
  // stored as 0xEE, and the second byte is 0x43.
  const u8 sum = u8(std::accumulate(calibration.begin(), calibration.end(), 0x55));
  m_registers.calibration[14] = sum;
  m_registers.calibration[15] = u8(sum + 0x55);
}
}  // namespace WiimoteEmu

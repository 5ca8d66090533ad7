// A reader of GBA cartridges in a memory-card slot. It serves a ROM image and its save from files,
// and keeps a running CRC-8 of each command for the guest to check.

#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "Core/HW/EXI/EXIDevice.h"

namespace ExpansionInterface
{
class CEXIAgp final : public IEXIDevice
{
public:
  CEXIAgp(Core::System& system, SlotId slot);
  // Writes the save.
  ~CEXIAgp() override;

  void ImmWrite(u32 data, u32 size) override;
  u32 ImmRead(u32 size) override;
  bool IsPresent() const override { return true; }
  void DoState(PointerWrap& p) override;

private:
  // An EEPROM of 512 bytes or 8 KiB is spoken to bit by bit. All zero for any other save.
  struct SerialLayout
  {
    // The number of bits in a command with its address.
    u32 address_end = 0;
    u32 address_mask = 0;
    u32 read_bit = 0;
    // The ROM addresses at which the EEPROM answers.
    u32 status_mask = 0;
  };

  void LoadRom();
  SerialLayout GetSerialLayout() const;
  // Null where there is no such EEPROM.
  u8* AddressedEEPROMWord();
  u8* AddressedEEPROMByte();

  void CRC8(std::initializer_list<u32> bytes);
  void StartCommand(u32 command);
  void SeekEEPROM(u32 data);
  void WriteEEPROMBit(bool bit);
  u32 NextROMHalfword();
  u32 ReadROMHalfword();
  u32 ReadROMWord();
  u32 ReadEEPROMByte();
  u32 ReadEEPROMBit();

  const SlotId m_slot;
  std::string m_save_path;
  u32 m_command = 0;
  u8 m_hash = 0;
  bool m_answered_init = false;

  std::vector<u8> m_rom;
  u32 m_rom_mask = 0;
  u32 m_rom_offset = 0;

  // As in the save file.
  std::vector<u8> m_eeprom;
  // A byte index for the byte commands, a count of bits for the bit commands.
  u16 m_eeprom_position = 0;
  // What the bit writes have shifted in.
  u32 m_eeprom_command = 0;
  u64 m_eeprom_data = 0;
  bool m_eeprom_write_done = false;
};
}  // namespace ExpansionInterface

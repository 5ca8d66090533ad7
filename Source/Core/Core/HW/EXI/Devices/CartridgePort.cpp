/*
 * Emulates a cartridge adapter in a memory card slot, with a ROM and a save loaded from files. The
 * guest sends a command through ImmWrite; if it takes an operand, the next ImmWrite is decoded
 * according to m_command, and ImmRead then fetches the answer. m_hash runs over the command, its
 * operand and the answer, so the order of the CRC8 calls affects what the guest receives. Changes
 * to the save stay in m_eeprom until the destructor writes them to disk.
 */
#include "Core/HW/EXI/Devices/CartridgePort.h"

#include <algorithm>
#include <utility>

#include "Common/Assert.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Common/Text/StringUtil.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/HW/EXI/EXINames.h"

namespace ExpansionInterface
{
namespace
{
enum Command : u32
{
  NO_COMMAND = 0,
  IDENTIFY = 0xAE00'0000,
  INITIALIZE = 0xAE01'0000,
  READ_ROM_HALFWORD = 0xAE02'0000,
  READ_ROM_WORDS = 0xAE03'0000,
  READ_EEPROM_BYTE = 0xAE04'0000,
  WRITE_EEPROM_BYTE = 0xAE07'0000,
  START_EEPROM_TRANSFER = 0xAE09'0000,
  END_EEPROM_TRANSFER = 0xAE0A'0000,
  READ_EEPROM_BIT = 0xAE0B'0000,
  WRITE_EEPROM_BIT = 0xAE0C'0000,
};

constexpr u32 DEVICE_ID = 0x5AAA'5517;
constexpr u32 FIRST_INIT_REPLY = 0x0102'0304;
constexpr u32 SECOND_INIT_REPLY = 0xF002'0304;

constexpr size_t EMPTY_ROM_SIZE = 0x2000;
constexpr size_t LARGEST_ROM_SIZE = 0x200'0000;
constexpr size_t SMALL_EEPROM_SIZE = 512;
constexpr size_t LARGE_EEPROM_SIZE = 8192;
constexpr u32 WORD_BITS = 64;
constexpr u32 WORD_BYTES = 8;

// A file that is missing, empty or not fully readable gives an empty vector, which LoadRom takes
// as no file.
std::vector<u8> ReadWholeFile(const std::string& path)
{
  File::IOFile file(path, "rb");
  std::vector<u8> bytes(file.GetSize());
  if (!file || !file.ReadBytes(bytes.data(), bytes.size()))
    return {};
  return bytes;
}

template <typename Word>
void SetBit(Word& word, u32 index, bool value)
{
  word = (word & ~(Word{1} << index)) | Word{value} << index;
}
}  // namespace

CEXIAgp::CEXIAgp(Core::System& system, SlotId slot)
    : IEXIDevice(system), m_slot(slot), m_rom(EMPTY_ROM_SIZE)
{
  ASSERT(IsMemcardSlot(slot));
  if (IsMemcardSlot(slot))
    LoadRom();
}

CEXIAgp::~CEXIAgp()
{
  // An empty m_eeprom means that no save was loaded, so none is created on disk either.
  if (!m_save_path.empty() && !m_eeprom.empty() &&
      !File::WriteFileAtomically(m_save_path, m_eeprom))
    LOG_ERROR(EXI, "Could not write the cartridge's save to {}", m_save_path);
}

void CEXIAgp::LoadRom()
{
  const std::string path = GetInfoForAGPCartPath(m_slot).Get();
  std::string folder, name;
  SplitPath(path, &folder, &name, nullptr);
  const std::string base = folder + name;

  if (std::vector<u8> rom = ReadWholeFile(path); !rom.empty())
  {
    m_rom = std::move(rom);
    // An AND with size minus one cannot give an index past the end, whatever the offset. For a
    // power of two it also wraps: with 0x2000 bytes, offset 0x2001 reads byte 1.
    m_rom_mask = u32(m_rom.size() - 1);
  }
  LOG_INFO(EXI, "Loaded GBA rom: {} card: {:n}", base, m_slot);

  if (!base.empty())
  {
    m_save_path = base + ".sav";
    m_eeprom = ReadWholeFile(m_save_path);
  }
  LOG_INFO(EXI, "Loaded GBA sav: {} card: {:n}", base, m_slot);
}

CEXIAgp::SerialLayout CEXIAgp::GetSerialLayout() const
{
  // The EEPROM answers in the upper half of the address space, unless the ROM needs that too.
  const u32 status_mask = m_rom.size() == LARGEST_ROM_SIZE ? 0x1FF'FF00 : 0x100'0000;
  // 512 bytes are 64 words of 8, so 6 address bits follow the 2 command bits, 8 in all. 8192 bytes
  // are 1024 words; there 14 address bits are sent and the mask keeps the low 10.
  if (m_eeprom.size() == SMALL_EEPROM_SIZE)
    return {.address_end = 8, .address_mask = 0x3F, .read_bit = 0x80, .status_mask = status_mask};
  if (m_eeprom.size() == LARGE_EEPROM_SIZE)
    return {
        .address_end = 16, .address_mask = 0x3FF, .read_bit = 0x8000, .status_mask = status_mask};
  return {};
}

u8* CEXIAgp::AddressedEEPROMWord()
{
  const u32 address_mask = GetSerialLayout().address_mask;
  // Bit 0 of the command holds the stop bit, so the word number starts at bit 1. A zero mask
  // stands for a save that is not a serial EEPROM and gives null.
  return address_mask ? &m_eeprom[((m_eeprom_command >> 1) & address_mask) * WORD_BYTES] : nullptr;
}

// The byte commands see a serial EEPROM's words least significant byte first.
u8* CEXIAgp::AddressedEEPROMByte()
{
  // XOR with 7 reverses the bytes inside each word: position 0 becomes 7, and 9 becomes 14.
  const size_t index = m_eeprom_position ^ (GetSerialLayout().address_mask ? WORD_BYTES - 1 : 0);
  return index < m_eeprom.size() ? &m_eeprom[index] : nullptr;
}

// CRC-8/MAXIM, over the low byte of each value.
void CEXIAgp::CRC8(std::initializer_list<u32> bytes)
{
  constexpr u8 REFLECTED_POLYNOMIAL = 0x8C;
  for (const u32 byte : bytes)
  {
    m_hash ^= u8(byte);
    for (int bit = 0; bit < 8; ++bit)
      m_hash = (m_hash >> 1) ^ (m_hash & 1 ? REFLECTED_POLYNOMIAL : 0);
  }
}

void CEXIAgp::ImmWrite(u32 data, u32 size)
{
  if (size == 1 && data >> 24 == 0)
    return;

  switch (m_command)
  {
  case READ_ROM_HALFWORD:
  case READ_ROM_WORDS:
    // The upper 24 bits count halfwords: 0x00010000 gives 0x100, which is byte offset 0x200.
    m_rom_offset = (data >> 8) * 2;
    CRC8({data >> 24, data >> 16, data >> 8});
    break;
  case READ_EEPROM_BYTE:
    SeekEEPROM(data);
    break;
  case WRITE_EEPROM_BYTE:
    SeekEEPROM(data);
    if (u8* const byte = AddressedEEPROMByte())
      *byte = u8(data >> 8);
    CRC8({data >> 8});
    break;
  case READ_EEPROM_BIT:
    m_eeprom_write_done = false;
    break;
  case WRITE_EEPROM_BIT:
    WriteEEPROMBit((data >> 16) & 1);
    CRC8({data >> 24, data >> 16});
    break;
  default:
    StartCommand(data);
  }
}

// A command without data has its effect when the next one begins.
void CEXIAgp::StartCommand(u32 command)
{
  const bool starts_transfer =
      m_command == IDENTIFY || m_command == INITIALIZE || m_command == START_EEPROM_TRANSFER;
  if (starts_transfer)
    m_eeprom_write_done = false;
  if (starts_transfer || m_command == END_EEPROM_TRANSFER)
    m_eeprom_position = 0;

  m_command = command;
  m_answered_init = false;
  m_hash = 0xFF;
  CRC8({command >> 16});
}

void CEXIAgp::SeekEEPROM(u32 data)
{
  m_eeprom_position = m_eeprom.empty() ? 0 : u16((data >> 16) & (m_eeprom.size() - 1));
  CRC8({data >> 24, data >> 16});
}

// The command and the address come first, then for a write 64 bits of data, then a stop bit.
void CEXIAgp::WriteEEPROMBit(bool bit)
{
  const SerialLayout layout = GetSerialLayout();
  const u32 end = layout.address_end;
  const u32 position = m_eeprom_position++;
  // A read stops right after the address, a write 64 bits later. The read flag arrives at position
  // 1, so it belongs to the current command by the time position reaches end.
  const u32 stop_position = m_eeprom_command & layout.read_bit ? end : end + WORD_BITS;

  if (position >= end && position != stop_position)
  {
    // Unsigned wraparound puts the highest bit first: with end 8, position 8 sets bit 63 and
    // position 71 sets bit 0.
    SetBit(m_eeprom_data, (end - position - 1) % WORD_BITS, bit);
    return;
  }

  // With end 8, positions 0 to 7 fill bits 8 down to 1, and the stop bit, at position 8 or 72,
  // goes to bit 0.
  SetBit(m_eeprom_command, end - std::min(end, position), bit);
  if (position == end + WORD_BITS)
  {
    if (u8* const word = AddressedEEPROMWord())
      Common::WriteBigEndian<u64>(word, m_eeprom_data);
    m_eeprom_write_done = true;
  }
}

u32 CEXIAgp::ImmRead(u32 size)
{
  // Reading consumes the command. INITIALIZE puts itself back once for its second reply, and
  // READ_ROM_WORDS does so until a one-byte read ends it.
  switch (std::exchange(m_command, NO_COMMAND))
  {
  case IDENTIFY:
    return DEVICE_ID;
  case INITIALIZE:
    if (std::exchange(m_answered_init, true))
      return SECOND_INIT_REPLY;
    m_command = INITIALIZE;
    return FIRST_INIT_REPLY;
  case READ_ROM_HALFWORD:
    return ReadROMHalfword();
  case READ_ROM_WORDS:
    if (size == 1)
      return 0xFF00'0000;
    m_command = READ_ROM_WORDS;
    return ReadROMWord();
  case READ_EEPROM_BYTE:
    return ReadEEPROMByte();
  case READ_EEPROM_BIT:
    return ReadEEPROMBit();
  case WRITE_EEPROM_BYTE:
  case WRITE_EEPROM_BIT:
    return u32{m_hash} << 24;
  default:
    return 0;
  }
}

u32 CEXIAgp::NextROMHalfword()
{
  const u32 low = m_rom[m_rom_offset++ & m_rom_mask];
  const u32 high = m_rom[m_rom_offset++ & m_rom_mask];
  return high << 8 | low;
}

u32 CEXIAgp::ReadROMHalfword()
{
  constexpr u32 EEPROM_READY = 1;
  const u32 status_mask = GetSerialLayout().status_mask;
  const bool asks_eeprom = status_mask != 0 && (m_rom_offset & status_mask) == status_mask;

  // After a finished EEPROM write, a read in the EEPROM's range returns the ready value instead of
  // ROM data and leaves m_rom_offset where it was.
  const u32 value = m_eeprom_write_done && asks_eeprom ? EEPROM_READY : NextROMHalfword();
  CRC8({value >> 8, value});
  return value << 16 | u32{m_hash} << 8;
}

u32 CEXIAgp::ReadROMWord()
{
  const u32 first = NextROMHalfword();
  const u32 second = NextROMHalfword();
  CRC8({first >> 8, first, second >> 8, second});
  return first << 16 | second;
}

u32 CEXIAgp::ReadEEPROMByte()
{
  const u8* const byte = AddressedEEPROMByte();
  const u32 value = byte ? *byte : 0xFF;
  CRC8({value});
  return value << 24 | u32{m_hash} << 16;
}

u32 CEXIAgp::ReadEEPROMBit()
{
  constexpr u32 IDLE_LINES = 0x0A;
  constexpr u32 LEADING_BITS = 4;

  u32 value = IDLE_LINES;
  const u32 position = m_eeprom_position++;
  // The first four reads carry no data. Position 4 then gives bit 63 of the word and position 67
  // gives bit 0.
  if (const u8* const word = AddressedEEPROMWord(); word && position >= LEADING_BITS)
    value |= (Common::ReadBigEndian<u64>(word) >> (LEADING_BITS - position - 1) % WORD_BITS) & 1;
  CRC8({0, value});
  return value << 16 | u32{m_hash} << 8;
}

void CEXIAgp::DoState(PointerWrap& p)
{
  p.Do(m_command, m_eeprom, m_eeprom_command, m_eeprom_data, m_eeprom_position);
  p.Do(m_eeprom_write_done, m_hash, m_answered_init);
  // The ROM goes before its mask, because the mask's upper limit comes from the ROM's size. An
  // empty ROM would make size minus one wrap.
  p.DoChecked(m_rom, [](const std::vector<u8>& rom) { return !rom.empty(); });
  p.DoInRange(m_rom_mask, 0, u32(m_rom.size() - 1));
  p.Do(m_rom_offset);
}
}  // namespace ExpansionInterface

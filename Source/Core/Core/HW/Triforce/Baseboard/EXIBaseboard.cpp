/*
 * Answers the guest byte by byte on the expansion bus. Once the board is selected, four bytes are
 * gathered as a command, the fifth runs it and carries the acknowledgement, and later ones carry
 * data. The backup is a file reached either through single-byte commands, which follow the file's
 * own position, or by DMA, which seeks to the offset the guest set last. The interrupt's state
 * lives in the media board, where GenerateBaseboardInterrupt and the commands here share it.
 */
#include "Core/HW/Triforce/Baseboard/EXIBaseboard.h"

#include <cstdlib>
#include <ctime>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Core/System.h"

namespace ExpansionInterface
{
namespace
{
// The first of the four command bytes; the other three are its arguments.
enum Command : u8
{
  BACKUP_OFFSET = 0x01,
  BACKUP_WRITE = 0x02,
  BACKUP_READ = 0x03,
  DMA_OFFSET_LENGTH_SET = 0x05,
  READ_ISR = 0x82,
  WRITE_ISR = 0x83,
  READ_IMR = 0x86,
  WRITE_IMR = 0x87,
  WRITE_LANCNT = 0xFF,
};

constexpr std::array<u8, 4> DEVICE_ID = {0x06, 0x04, 0x10, 0x00};
constexpr u32 COMMAND_BYTES = 4;
constexpr u32 LAN_COUNTER_INTERRUPT = 2;
// After this many looks at a raised interrupt, the board lowers it by itself.
constexpr u32 INTERRUPT_POLLS = 12;

// A record holds its sum in bytes 10 and 11, high byte first. The fixed bytes at 18 and 19 lie in
// the summed range, so they have to be in place before the sum is taken.
constexpr size_t BACKUP_RECORD_SIZE = 512;
constexpr size_t SUM_OFFSET = 10;
constexpr size_t SUMMED_START = 12;
constexpr size_t FIXED_BYTES_OFFSET = 18;
constexpr std::array<u8, 2> FIXED_BYTES = {0x03, 0x17};

}  // namespace

void GenerateBaseboardInterrupt(Core::System& system, u32 cause)
{
  // Replaces the whole state: a cause not yet read is lost, and the count of looks starts again at
  // zero.
  system.GetMediaBoard().GetBaseboardInterrupt() = {true, 0, cause};
  system.GetExpansionInterface().UpdateInterrupts();
}

BaseboardInterrupt& CEXIBaseboard::Interrupt() const
{
  return m_system.GetMediaBoard().GetBaseboardInterrupt();
}

u16 CEXIBaseboard::BackupByteSum(std::span<const u8> record)
{
  // The record must have at least 512 bytes. The 500 summed ones can reach 127,500, of which the
  // low 16 bits are kept: 61,964.
  return u16(
      std::accumulate(record.begin() + SUMMED_START, record.begin() + BACKUP_RECORD_SIZE, 0u));
}

CEXIBaseboard::CEXIBaseboard(Core::System& system) : IEXIDevice(system)
{
  OpenBackup();
  FixUpBackupRecords();
}

CEXIBaseboard::~CEXIBaseboard() = default;

void CEXIBaseboard::OpenBackup()
{
  const std::string folder = File::GetUserPath(UserPathIndex::TriforceUserDir);
  const std::string game_id = ConfigManager::GetInstance().GetGameID();
  const std::string path = fmt::format("{}tribackup_{}.bin", folder, game_id);
  File::CreateFullPath(folder);
  // Opening for update keeps an existing backup, while creating one empties it, so creation comes
  // second.
  if (!m_backup.Open(path, "rb+"))
    m_backup.Open(path, "wb+");
  if (m_backup.IsOpen())
    return;

  ALERT_WARNING("Failed to open {}\nFile might be in use.", path);
  std::srand(unsigned(std::time(nullptr)));
  m_backup.Open(fmt::format("{}tribackup_tmp_{}{}.bin", folder, std::rand(), game_id), "wb+");
}

void CEXIBaseboard::FixUpBackupRecords()
{
  using enum AMMediaboard::GameType;
  const AMMediaboard::GameType type = AMMediaboard::GetGameType();
  // A file too short for two records, such as one just created, is left as it is.
  if ((type != VirtuaStriker3 && type != GekitouProYakyuu) ||
      m_backup.GetSize() < 2 * BACKUP_RECORD_SIZE)
  {
    return;
  }

  std::vector<u8> contents(m_backup.GetSize());
  m_backup.Seek(0);
  if (!m_backup.ReadBytes(contents.data(), contents.size()))
  {
    m_backup.ClearError();
    return;
  }
  for (size_t record = 0; record < 2 * BACKUP_RECORD_SIZE; record += BACKUP_RECORD_SIZE)
  {
    const std::span<u8> bytes = std::span(contents).subspan(record, BACKUP_RECORD_SIZE);
    std::ranges::copy(FIXED_BYTES, bytes.begin() + FIXED_BYTES_OFFSET);
    const u16 sum = BackupByteSum(bytes);
    bytes[SUM_OFFSET] = u8(sum >> 8);
    bytes[SUM_OFFSET + 1] = u8(sum);
  }
  m_backup.Seek(0);
  m_backup.WriteBytes(contents.data(), contents.size());
  m_backup.Flush();
}

void CEXIBaseboard::SetCS(int chip_select)
{
  if (chip_select)
    m_position = 0;
}

bool CEXIBaseboard::IsInterruptSet()
{
  if (!Interrupt().pending)
    return false;
  // Looking changes the state: the 13th look lowers the interrupt but still reports it, and the
  // 14th finds it gone. The status keeps its cause.
  if (++Interrupt().polls > INTERRUPT_POLLS)
    Interrupt().pending = false;
  return true;
}

void CEXIBaseboard::TransferByte(u8& byte)
{
  const u32 position = m_position++;
  if (position < COMMAND_BYTES)
  {
    m_command[position] = byte;
    byte = 0xFF;
  }
  // A command starting with two zero bytes asks for the ID, which is sent from the third byte on
  // and repeats every four. Before position 2 the first two bytes may still be the last command's.
  if (position >= 2 && m_command[0] == 0 && m_command[1] == 0)
    byte = DEVICE_ID[(position - 2) % DEVICE_ID.size()];
  else if (position == 4)
    RunCommand(byte);
  else if (position > 4)
    RunDataPhase(byte, position);
}

void CEXIBaseboard::RunCommand(u8& byte)
{
  const auto [code, b1, b2, b3] = m_command;
  switch (code)
  {
  case BACKUP_OFFSET:
    // Arguments 0x12 and 0x34 give 0x1234. The offset is kept for DMA, and the seek serves the
    // single-byte commands.
    m_backup_offset = u16(b1 << 8 | b2);
    m_backup.ClearError();
    m_backup.Seek(m_backup_offset);
    byte = 1;
    break;
  case BACKUP_WRITE:
    m_backup.ClearError();
    // The write moves the file's position on, so repeated commands fill successive bytes without a
    // new offset.
    m_backup.WriteBytes(&b1, 1);
    m_backup.Flush();
    byte = 1;
    break;
  case BACKUP_READ:
    byte = 1;
    break;
  case DMA_OFFSET_LENGTH_SET:
    m_dma_offset = u32(b1 << 8 | b2);
    m_dma_length = b3;
    LOG_NOTICE(SP1, "AM-BB: COMMAND: DMAOffsetLengthSet :{:04x} {:02x}", m_dma_offset, b3);
    byte = 1;
    break;
  case READ_ISR:
    LOG_NOTICE(SP1, "AM-BB: COMMAND: ReadISR  :{:02x} {:02x}:{:02x} {:02x}", b1, b2, 4,
               Interrupt().status);
    byte = 4;
    break;
  case WRITE_ISR:
    LOG_NOTICE(SP1, "AM-BB: COMMAND: WriteISR :{:02x} {:02x}", b1, b2);
    // Clears the bits that are set in the argument: a status of 3 written with 2 becomes 1.
    Interrupt().status &= ~u32(b2);
    byte = 4;
    break;
  case READ_IMR:
    LOG_NOTICE(SP1, "AM-BB: COMMAND: ReadIMR  :{:02x} {:02x}", b1, b2);
    byte = 4;
    break;
  case WRITE_IMR:
    LOG_NOTICE(SP1, "AM-BB: COMMAND: WriteIMR :{:02x} {:02x}", b1, b2);
    byte = 4;
    break;
  case WRITE_LANCNT:
    LOG_NOTICE(SP1, "AM-BB: COMMAND: WriteLANCNT :{:02x} {:02x}", b1, b2);
    if (b1 == 0 && b2 == 0)
      Interrupt() = {true, 0, LAN_COUNTER_INTERRUPT};
    else if (b1 == 2 && b2 == 1)
      Interrupt().status = 0;
    byte = 8;
    break;
  default:
    LOG_ERROR(SP1, "AM-BB: COMMAND: {:02x} {:02x} {:02x}", code, b1, b2);
    byte = 4;
  }
}

void CEXIBaseboard::RunDataPhase(u8& byte, u32 position)
{
  switch (m_command[0])
  {
  case BACKUP_READ:
    m_backup.ClearError();
    m_backup.ReadBytes(&byte, 1);
    break;
  case DMA_OFFSET_LENGTH_SET:
    byte = 1;
    break;
  case READ_ISR:
    // The status comes in the second data byte, and reading it lowers the interrupt. The cause
    // stays until a command clears it or another replaces it.
    if (position == 6)
    {
      byte = u8(Interrupt().status);
      Interrupt().pending = false;
    }
    else
      byte = 4;
    break;
  case READ_IMR:
    if (position == 5)
      byte = 0xFF;
    else if (position == 6)
      byte = 0x81;
    break;
  default:
    LOG_ERROR(SP1, "Unknown AM-BB command: {:02x}", m_command[0]);
  }
}

void CEXIBaseboard::DMAWrite(u32 address, u32 size)
{
  Memory::MemoryManager& memory = m_system.GetMemory();
  const std::span<u8> span = memory.GetSpanForAddress(address);
  // A transfer that would run past the end of its memory region is dropped whole, not cut short.
  if (span.size() < size)
  {
    LOG_ERROR(SP1, "AM-BB: Backup DMA Write overflow: address=0x{:08x}, length={}, span={}",
              address, size, span.size());
    return;
  }
  LOG_NOTICE(SP1, "AM-BB: COMMAND: Backup DMA Write: {:08x} {:x}", address, size);
  m_backup.ClearError();
  m_backup.Seek(m_backup_offset);
  m_backup.WriteBytes(span.data(), size);
  m_backup.Flush();
}

void CEXIBaseboard::DMARead(u32 address, u32 size)
{
  Memory::MemoryManager& memory = m_system.GetMemory();
  const std::span<u8> span = memory.GetSpanForAddress(address);
  if (span.size() < size)
  {
    LOG_ERROR(SP1, "AM-BB: Backup DMA Read overflow: address=0x{:08x}, length={}, span={}", address,
              size, span.size());
    return;
  }
  LOG_NOTICE(SP1, "AM-BB: COMMAND: Backup DMA Read: {:08x} {:x}", address, size);
  m_backup.ClearError();
  // DMA leaves the stored offset alone, so another transfer without a new BACKUP_OFFSET starts at
  // the same place.
  m_backup.Seek(m_backup_offset);
  m_backup.ReadBytes(span.data(), size);
}

void CEXIBaseboard::DoState(PointerWrap& p)
{
  p.Do(m_position, Interrupt().pending, m_command);
}
}  // namespace ExpansionInterface

// The board's half of the drive's protocol: reads and writes of its address space, and the three
// request and reply protocols through which a game asks the board for its services.

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/CoreTiming.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/Triforce/Baseboard/EXIBaseboard.h"
#include "Core/HW/Triforce/MediaBoard/IPRedirection.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Core/System.h"
#include "DiscIO/BlobReader.h"

namespace
{
// Values of the command word's low byte, which ExecuteCommand switches on after descrambling. The
// bytes above it play no part in choosing the case.
enum Command : u8
{
  INQUIRY = 0x12,
  READ = 0xA8,
  WRITE = 0xAA,
  EXECUTE = 0xAB,
};

// Byte addresses, as they stand after ExecuteCommand has shifted the command's word address left
// by two: 0x0700'0000 plus 0x00C0'0000 in the command, that is 0x07C0'0000, becomes DIMM_START.
// Names ending in END are exclusive bounds, so FIRMWARE_UPLOAD_END and FIRMWARE_SWITCH_A can share
// a number without overlapping.
enum BoardAddress : u32
{
  NETWORK_CONFIG = 0,
  FIRMWARE_UPLOAD = 0x40'0000,
  FIRMWARE_UPLOAD_END = 0x60'0000,
  FIRMWARE_SWITCH_A = 0x60'0000,
  FIRMWARE_SWITCH_B = 0x70'0000,
  BACKUP_START = 0x6A0,
  BACKUP_END = 0x80'0000,
  // This window and the one at SECOND_DIMM_START lead to the same file, m_dimm, with the window's
  // start subtracted: 0x1F00'0010 and 0xFF00'0010 both reach file offset 0x10.
  DIMM_START = 0x1F00'0000,
  DIMM_END = 0x1F80'0000,
  EXTRA = 0x1FFE'FFE0,
  DISC_END = 0x5705'8000,
  STATUS_LOCATIONS = 0x8000'0000,
  MEDIA_REPLY = 0x8400'0000,
  MEDIA_REQUEST = 0x8400'0040,
  // Writes between here and FIRMWARE_WRITE_END are logged and their data is dropped. Firmware that
  // is kept goes through FIRMWARE_UPLOAD instead.
  FIRMWARE_WRITE = 0x8480'0000,
  FIRMWARE_WRITE_END = 0x8481'8000,
  NETWORK_EXECUTE = 0x8800'0000,
  NETWORK_REPLY = 0x8900'0000,
  ALLNET = 0x8901'0000,
  ALLNET_END = 0x8901'1000,
  SECOND_DIMM_START = 0xFF00'0000,
  SECOND_DIMM_END = 0xFF80'0000,
  NETWORK_CONTROL = 0xFFFF'0000,
};

// Drops bits 28 to 30 and the low half before comparing, so 0x8000'0120 belongs to the status
// group while 0x8400'0000 does not. An address such as 0x9000'0120 also passes, but ReadStatus
// compares the full address and turns it down.
constexpr u32 STATUS_GROUP_MASK = 0x8FFF'0000;

// One numbering serves all three request protocols, but the same code may get a different answer
// in each: GET_BOARD_ID yields 0x2000'0000 through the first two and 1 through the network. The
// 0x04xx codes are left to RunNetworkCommand.
enum ExecuteCode : u16
{
  CHECK_BOARD = 0x0000,
  GET_BOARD_ID = 0x0001,
  GET_DIMM_STATUS = 0x0100,
  GET_DIMM_SIZE = 0x0101,
  GET_SECURITY_STATUS = 0x0102,
  GET_SERIAL = 0x0103,
  GET_NETWORK_STATUS = 0x0104,
  UNKNOWN_0204 = 0x0204,
  TEST_HARDWARE = 0x0301,
  INIT_LINK = 0x0601,
  UNKNOWN_0605 = 0x0605,
  SETUP_LINK = 0x0606,
  SEARCH_DEVICES = 0x0607,
  UNKNOWN_0608 = 0x0608,
  UNKNOWN_0614 = 0x0614,
  ALLNET_INIT = 0x0700,
};

// A code with this bit set draws no error from the media board and network protocols when nothing
// handles it. It is the same bit that the replies set in the code they return, so 0x0101 comes
// back as 0x8101.
constexpr u16 IGNORED_CODES = 0x8000;

// Request and reply blocks in the media buffer.
constexpr u32 REQUEST_BLOCK = 0x20;
constexpr u32 BLOCK_SIZE = 0x20;
// The code is the upper half of the request's first word: the block starts at byte 0x20, which is
// word 8, and the code lies at bytes 0x22 and 0x23, low byte first.
constexpr u32 REQUEST_CODE = 0x22;
// The network protocol has its own request block, which ExecuteNetworkRequest moves to the start
// of the buffer before running it. Its parameters are therefore read from low word numbers: word 2
// there was byte 0x208 here.
constexpr u32 NETWORK_REQUEST_BLOCK = 0x200;
constexpr u32 NETWORK_REQUEST_CODE = 0x202;
constexpr u32 NETWORK_REQUEST_STARTED = 0x204;

// These bits go into the interrupt's cause, and they tell the game which of the two reply blocks
// to fetch.
constexpr u32 MEDIA_INTERRUPT = 0x04;
constexpr u32 NETWORK_INTERRUPT = 0x10;

constexpr char BOARD_SERIAL[] = "A85E-01A62204904";
// Sixteen characters and the terminator. DescribeBoard copies exactly 16 bytes, so a shorter
// serial would need that count changed as well.
static_assert(sizeof(BOARD_SERIAL) == 17);

// The arcade network's server is not one that exists: a reserved name under ".test".
constexpr char ALLNET_RESPONSE[] =
    "uri=http://ant.test&host=ant.test&nickname=sega&name=sega&year=2025&month=08&day=16"
    "&hour=21&minute=10&second=12&place_id=1234&setting=0x123&region0=jap&region_name0=japan"
    "&region_name1=usa&region_name2=asia&region_name3=export&end";
// The size includes the terminating null, which Read hands to the game along with the 229
// characters before it.
static_assert(sizeof(ALLNET_RESPONSE) == 230);

// The answer is held as bytes rather than as a word, so the game sees them in the order written
// here whatever the host's byte order.
struct StatusLocation
{
  u32 address;
  std::array<u8, 4> bytes;
};

constexpr StatusLocation STATUS_WORDS[] = {
    {0x8000'0100, {0x1F, 0x1F, 0x1F, 0x00}}, {0x8000'0120, {0xFA, 0x01, 0x00, 0x00}},
    {0x8000'0140, {0x01, 0x00, 0x00, 0x00}}, {0x8000'0160, {0x00, 0x00, 0x1E, 0x00}},
    {0x8000'0180, {0x00, 0x00, 0x00, 0x00}}, {0x8000'01A0, {0xFF, 0xFF, 0xFF, 0xFF}},
};

bool ReportsNewFirmware(AMMediaboard::GameType type)
{
  using enum AMMediaboard::GameType;
  return type == MarioKartGP || type == MarioKartGP2 || type == VirtuaStriker4 ||
         type == KeyOfAvalon || type == FirmwareUpdate;
}

// Which protocol a command of the table below came through.
enum class Protocol
{
  Execute,
  MediaBoard,
  Network,
};
}  // namespace

// The index counts 32-bit words, whereas MediaHalf takes a byte offset: word 12 starts at byte
// 0x30. The copy keeps the host's byte order and needs no alignment. Nothing checks the range, so
// the buffer must be allocated and the caller must stay inside it.
u32 AMMediaboard::MediaWord(u32 index) const
{
  u32 word;
  std::memcpy(&word, m_media_buffer.data() + index * 4, sizeof(word));
  return word;
}

void AMMediaboard::SetMediaWord(u32 index, u32 value)
{
  std::memcpy(m_media_buffer.data() + index * 4, &value, sizeof(value));
}

u16 AMMediaboard::MediaHalf(u32 offset) const
{
  return u16(m_media_buffer[offset] | m_media_buffer[offset + 1] << 8);
}

u32 AMMediaboard::ExecuteCommand(std::array<u32, 3>& command, u32& immediate, u32 address,
                                 u32 length)
{
  // The command must be descrambled before anything is read from it, the address included. This
  // happens in the caller's own array, so a command handed on to the drive goes there in whatever
  // form this call left it.
  DescrambleCommand(command);
  const u32 board_address = command[1] << 2;
  CheckFirmwareBoot(board_address);

  switch (u8(command[0]))
  {
  case INQUIRY:
    return Inquire(immediate);
  case READ:
    return Read(board_address, address, length);
  case WRITE:
    Write(board_address, address, length);
    return 0;
  case EXECUTE:
    ExecuteRequest(board_address, length);
    return 0;
  default:
    // An unknown command still returns 0, so it is reported here and never reaches the drive.
    LOG_ERROR(AMMB, "Unhandled Media Board Command:{0:02x}", u32(u8(command[0])) << 24);
    ALERT_WARNING("Unhandled Media Board Command:{0:02x}", u32(u8(command[0])) << 24);
    return 0;
  }
}

u32 AMMediaboard::Inquire(u32& immediate)
{
  // An inquiry ends firmware mode, after which reads below DISC_END go to the game's disc again
  // and no longer to the firmware buffer.
  m_firmware_mode = false;
  immediate = ReportsNewFirmware(GetGameType()) ? 0x2948'4100 : 0x2148'4100;
  return 0;
}

// Returns false for a status address it doesn't know, leaving guest memory untouched. Some answers
// have a fixed size whatever length was asked for: two bytes at 0x8000'0000 and four for the
// entries of STATUS_WORDS.
bool AMMediaboard::ReadStatus(u32 board_address, u32 address, u32 length)
{
  Memory::MemoryManager& memory = m_system.GetMemory();
  switch (board_address)
  {
  case 0x8000'0000:
    memory.WriteU16(0x0001, address);
    return true;
  case 0x8000'0020:
    memory.Memset(address, 0, length);
    return true;
  case 0x8000'0040:
  {
    constexpr u8 BOARD_TAG[] = {0x00, 0x00, 0x00, 0x20, 'G', 'C', 'A', 'M'};
    // The fill comes first because the tag then overwrites its first eight bytes. A 32-byte read
    // gets the tag followed by 24 bytes of 0xFF.
    memory.Memset(address, 0xFF, length);
    memory.CopyToEmu(address, BOARD_TAG, sizeof(BOARD_TAG));
    return true;
  }
  default:
    for (const StatusLocation& location : STATUS_WORDS)
    {
      if (location.address == board_address)
      {
        memory.CopyToEmu(address, location.bytes.data(), location.bytes.size());
        return true;
      }
    }
    return false;
  }
}

u32 AMMediaboard::Read(u32 board_address, u32 address, u32 length)
{
  // Reports the read but yields 0, so an address the board doesn't know counts as handled and
  // isn't passed to the drive.
  const auto unhandled = [&] {
    LOG_ERROR(AMMB, "GC-AM: Unhandled read: address={:08x}, length={}", board_address, length);
    ALERT_WARNING("GC-AM: Unhandled read: address={:08x}, length={}", board_address, length);
    return 0u;
  };

  if ((board_address & STATUS_GROUP_MASK) == STATUS_LOCATIONS)
  {
    if (!ReadStatus(board_address, address, length))
      unhandled();
    return 0;
  }
  // The order of these tests decides who answers, since the ranges overlap. Exact addresses and
  // lengths come first, then the board's windows, and whatever is left below DISC_END is an offset
  // into the firmware or the disc. A 128-byte read at 0 thus gets the network configuration, while
  // other lengths at 0 fall through to the later tests.
  if (board_address == NETWORK_CONFIG && length == 128)
    ReadFileToGuest(m_netcfg, 0, address, length);
  else if (board_address == EXTRA && length == 32)
    ReadFileToGuest(m_extra, 0, address, length);
  else if (board_address >= DIMM_START && board_address < DIMM_END)
    ReadFileToGuest(m_dimm, board_address - DIMM_START, address, length);
  else if (board_address >= SECOND_DIMM_START && board_address < SECOND_DIMM_END)
    ReadFileToGuest(m_dimm, board_address - SECOND_DIMM_START, address, length);
  else if (board_address == NETWORK_CONTROL && length == 32)
    ReadFileToGuest(m_netctrl, 0, address, length);
  else if (board_address >= ALLNET && board_address < ALLNET_END)
  {
    LOG_INFO(AMMB, "GC-AM: Read All.Net Buffer ({:08x},{})", board_address, length);
    CopyBufferToGuest(address,
                      {reinterpret_cast<const u8*>(ALLNET_RESPONSE), sizeof(ALLNET_RESPONSE)},
                      board_address - ALLNET, sizeof(ALLNET_RESPONSE));
  }
  else if (m_network_config_pending && length == 128 && !LookupRange(board_address).empty())
  {
    // The network protocol's GET_NETWORK_STATUS sets this flag, and the next 128-byte read from
    // any window not claimed by an earlier test receives the configuration file in place of the
    // window's contents. Clearing the flag makes it happen once per request.
    m_network_config_pending = false;
    std::array<u8, 128> config{};
    // An earlier failed access could leave the file in an error state, so that is cleared before
    // seeking. The array starts zeroed, so with an empty file the game gets zeros with a first
    // byte of 2.
    m_netcfg.ClearError();
    m_netcfg.Seek(0);
    m_netcfg.ReadBytes(config.data(), config.size());
    if (config[0] == 0)
      config[0] = 2;
    m_system.GetMemory().CopyToEmu(address, config.data(), config.size());
  }
  else if (board_address == MEDIA_REPLY && length == 32)
    m_system.GetMemory().CopyToEmu(address, m_media_reply.data(), m_media_reply.size());
  else if (board_address == NETWORK_REPLY && length == 32)
    m_system.GetMemory().CopyToEmu(address, m_network_reply.data(), m_network_reply.size());
  else if (const std::span<u8> window = LookupRange(board_address); !window.empty())
    CopyBufferToGuest(address, window, 0, length);
  else if (board_address == NETWORK_EXECUTE)
    ExecuteNetworkRequest(address, length);
  else if (board_address >= DISC_END)
    unhandled();
  else if (m_firmware_mode)
  {
    // In firmware mode the address itself is the offset into the firmware. Write subtracts
    // FIRMWARE_UPLOAD, so a byte uploaded to 0x40'0100 is read back at 0x100.
    if (!CopyBufferToGuest(address, m_firmware, board_address, length))
    {
      LOG_ERROR(AMMB, "GC-AM: Invalid firmware buffer range: offset={}, length={}", board_address,
                length);
    }
  }
  else
    return ReadDIMMDisc(board_address, address, length);
  return 0;
}

// The only path that can return something other than 0. With no DIMM disc set, or when the read
// fails, the 1 passes the command on to the drive.
u32 AMMediaboard::ReadDIMMDisc(u32 board_address, u32 address, u32 length)
{
  // The blob reader writes straight into host memory, so the span has to be checked against the
  // length first; otherwise a read near the end of guest memory would run past it.
  const std::span<u8> span = m_system.GetMemory().GetSpanForAddress(address);
  if (span.size() < length)
  {
    LOG_ERROR(AMMB, "GC-AM: Invalid DIMM Disc read from: offset={}, length={}", board_address,
              length);
    return 1;
  }
  if (!m_dimm_disc || !m_dimm_disc->Read(board_address, length, span.data()))
    return 1;
  return 0;
}

void AMMediaboard::Write(u32 board_address, u32 address, u32 length)
{
  Memory::MemoryManager& memory = m_system.GetMemory();
  const auto unhandled = [&] {
    LOG_ERROR(AMMB, "GC-AM: Unhandled write: address={:08x}, length={}", board_address, length);
    ALERT_WARNING("GC-AM: Unhandled write: address={:08x}, length={}", board_address, length);
  };

  // Both switch addresses and the whole upload range also lie inside the backup range, so they
  // must be tested before it. A write to 0x40'0000 fills the firmware in firmware mode and goes to
  // the backup file outside it.
  if ((board_address == FIRMWARE_SWITCH_A || board_address == FIRMWARE_SWITCH_B) && length == 32)
    m_firmware_mode = true;
  else if (m_firmware_mode && board_address >= FIRMWARE_UPLOAD &&
           board_address < FIRMWARE_UPLOAD_END)
  {
    if (!CopyGuestToBuffer(m_firmware, address, board_address - FIRMWARE_UPLOAD, length))
    {
      LOG_ERROR(AMMB, "GC-AM: Invalid firmware write: offset={}, length={}",
                board_address - FIRMWARE_UPLOAD, length);
    }
  }
  else if (board_address == NETWORK_CONFIG && length == 128)
    WriteFileFromGuest(m_netcfg, 0, address, length);
  else if (board_address == EXTRA && length == 32)
    WriteFileFromGuest(m_extra, 0, address, length);
  else if (board_address >= BACKUP_START && board_address < BACKUP_END)
    WriteFileFromGuest(m_backup, 0, address, length);
  else if (board_address >= DIMM_START && board_address < DIMM_END)
    WriteFileFromGuest(m_dimm, board_address - DIMM_START, address, length);
  else if (board_address >= FIRMWARE_WRITE && board_address < FIRMWARE_WRITE_END)
    LOG_INFO(AMMB, "GC-AM: Write Firmware ({:08x})", board_address);
  else if (board_address >= SECOND_DIMM_START && board_address < SECOND_DIMM_END)
    WriteFileFromGuest(m_dimm, board_address - SECOND_DIMM_START, address, length);
  else if (board_address == NETWORK_CONTROL && length == 32)
    WriteFileFromGuest(m_netctrl, 0, address, length);
  else if (board_address == MEDIA_REQUEST && length == 32 && memory.ReadU8(address) == 1)
  {
    // The 32 bytes being written only serve as a trigger, and their first byte must be 1. The
    // request itself is taken from the media buffer, where earlier writes have put it. Without
    // that first byte the write goes on to the window test below.
    ExecuteMediaBoardRequest();
  }
  else if (const std::span<u8> window = LookupRange(board_address); !window.empty())
  {
    // Counterpart of the pending configuration in Read: a 128-byte write to a window whose first
    // byte isn't zero is also saved as the network configuration. The window still receives the
    // data afterwards.
    if (length == 128 && memory.ReadU8(address) != 0 && m_netcfg.IsOpen())
      WriteFileFromGuest(m_netcfg, 0, address, length);
    CopyGuestToBuffer(window, address, 0, length);
  }
  else if (board_address >= DISC_END)
    unhandled();
}

// Runs the request at byte 0x20 of the media buffer and leaves the reply both at byte 0 and in
// m_media_reply. Code 0 means that no request is waiting, and then nothing changes. Unlike the
// other two protocols, this method raises no baseboard interrupt itself.
void AMMediaboard::ExecuteRequest(u32 board_address, u32 length)
{
  const u16 code = MediaHalf(REQUEST_CODE);
  if (code == 0)
    return;
  if (board_address != 0 || length != 0)
  {
    LOG_ERROR(AMMB, "Unhandled Media Board Execute:{0:04x}", code);
    ALERT_WARNING("Unhandled Media Board Execute:{0:04x}", code);
    return;
  }

  std::fill_n(m_media_buffer.begin(), BLOCK_SIZE, 0);
  // The reply starts with the request's first word, its top bit set to mark it as answered. The
  // block must be zeroed before this, not after, and unused reply words then read as 0.
  SetMediaWord(0, MediaWord(8) | 0x8000'0000);
  switch (code)
  {
  case GET_BOARD_ID:
    SetMediaWord(1, 0x2000'0000);
    break;
  case GET_DIMM_STATUS:
    SetMediaWord(1, m_status);
    SetMediaWord(2, m_progress);
    // Progress moves by one per query, after the current values have been reported. From the
    // starting values of 80 and 4, twenty queries report 80 to 99, the next reports 100 still with
    // status 4, and the one after that reports status 5.
    if (m_progress < 100)
      ++m_progress;
    else
      m_status = 5;
    break;
  case GET_DIMM_SIZE:
  case GET_SECURITY_STATUS:
  case GET_SERIAL:
  case GET_NETWORK_STATUS:
    DescribeBoard(code, 0x11);
    break;
  case UNKNOWN_0204:
    break;
  case TEST_HARDWARE:
    TestHardware(9, 12, false);
    break;
  case INIT_LINK:
    LOG_NOTICE(AMMB_NET, "GC-AM: InitLink");
    break;
  case UNKNOWN_0605:
    LOG_NOTICE(AMMB_NET, "GC-AM: 0x605");
    break;
  case SETUP_LINK:
    SetupLink();
    SetMediaWord(1, 0);
    break;
  case SEARCH_DEVICES:
    SearchDevices();
    break;
  case UNKNOWN_0608:
    LOG_NOTICE(AMMB_NET, "GC-AM: 0x608( {} {} {} )", MediaWord(10), MediaWord(11), MediaWord(12));
    break;
  case UNKNOWN_0614:
    LOG_NOTICE(AMMB_NET, "GC-AM: 0x614");
    break;
  case 0x0403:
  case 0x0404:
  case 0x0409:
  case 0x040A:
  case 0x040B:
  case 0x040C:
  case 0x040E:
  case 0x0415:
    // Word 10 is byte 0x28, eight bytes into the request block. The network protocol passes word
    // 2, which is the same distance into its block, so the handlers find their parameters alike.
    RunNetworkCommand(code, 10);
    break;
  default:
    LOG_ERROR(AMMB, "GC-AM: Execute buffer UNKNOWN:{0:04x}", code);
  }

  // The request is cleared only after the switch, because the handlers read their parameters from
  // it. The zeroed code also makes a repeated execute return early instead of running the request
  // twice.
  std::fill_n(m_media_buffer.begin() + REQUEST_BLOCK, BLOCK_SIZE, 0);
  std::copy_n(m_media_buffer.begin(), BLOCK_SIZE, m_media_reply.begin());
}

// The answers that the two media-board protocols share; they differ in one byte of the DIMM's size.
void AMMediaboard::DescribeBoard(u16 code, u8 dimm_size)
{
  switch (code)
  {
  case GET_DIMM_SIZE:
    m_media_buffer[4] = 0x03;
    m_media_buffer[5] = dimm_size;
    m_media_buffer[6] = 0x01;
    SetMediaWord(2, 1);
    SetMediaWord(4, 0xFF);
    break;
  case GET_SECURITY_STATUS:
    m_media_buffer[4] = m_media_buffer[5] = m_media_buffer[6] = 1;
    m_media_buffer[8] = 0;
    break;
  case GET_SERIAL:
    // Fills bytes 4 to 19 without a terminator. Both callers have zeroed the reply block, so byte
    // 20 ends the string.
    std::memcpy(m_media_buffer.data() + 4, BOARD_SERIAL, 16);
    break;
  default:
    // Reached for GET_NETWORK_STATUS, the one remaining code that the callers pass.
    m_media_buffer[4] = 1;
  }
}

// Works on the same blocks as ExecuteRequest but ends with an interrupt. Code 0 is a real request
// here, CHECK_BOARD, and GET_DIMM_STATUS reports 5 and 100 at once without touching the progress
// that ExecuteRequest counts.
void AMMediaboard::ExecuteMediaBoardRequest()
{
  const u16 code = MediaHalf(REQUEST_CODE);
  std::fill_n(m_media_buffer.begin(), BLOCK_SIZE, 0);
  SetMediaWord(0, MediaWord(8) | 0x8000'0000);
  switch (code)
  {
  case CHECK_BOARD:
    SetMediaWord(1, 1);
    break;
  case GET_BOARD_ID:
    SetMediaWord(1, 0x2000'0000);
    break;
  case GET_DIMM_STATUS:
    SetMediaWord(1, 5);
    SetMediaWord(2, 100);
    break;
  case GET_DIMM_SIZE:
  case GET_SECURITY_STATUS:
  case GET_SERIAL:
  case GET_NETWORK_STATUS:
    DescribeBoard(code, 0x09);
    break;
  case TEST_HARDWARE:
    TestHardware(9, 10, true);
    ScheduleTestHardwarePhase2(0);
    break;
  default:
    if (!(code & IGNORED_CODES))
    {
      LOG_ERROR(AMMB, "Unhandled Media Board Command:{0:04x}", code);
      ALERT_WARNING("Unhandled Media Board Command:{0:04x}", code);
    }
  }

  std::fill_n(m_media_buffer.begin() + REQUEST_BLOCK, BLOCK_SIZE, 0);
  std::copy_n(m_media_buffer.begin(), BLOCK_SIZE, m_media_reply.begin());
  ExpansionInterface::GenerateBaseboardInterrupt(m_system, MEDIA_INTERRUPT);
}

void AMMediaboard::ExecuteNetworkRequest(u32 address, u32 length)
{
  // The code must be read before the block is moved and zeroed.
  const u16 code = MediaHalf(NETWORK_REQUEST_CODE);
  std::copy_n(m_media_buffer.begin() + NETWORK_REQUEST_BLOCK, BLOCK_SIZE, m_media_buffer.begin());
  std::fill_n(m_media_buffer.begin() + NETWORK_REQUEST_BLOCK, BLOCK_SIZE, 0);
  // This byte lies inside the block just cleared, so it has to be set after the fill.
  m_media_buffer[NETWORK_REQUEST_STARTED] = 1;

  switch (code)
  {
  case GET_BOARD_ID:
    SetMediaWord(1, 1);
    break;
  case GET_DIMM_SIZE:
    SetMediaWord(1, 0x1305);
    // Set after the word, which would otherwise overwrite it with 0. On a little-endian host the
    // reply bytes become 05 13 01 00.
    m_media_buffer[6] = 1;
    break;
  case GET_SECURITY_STATUS:
    m_media_buffer[4] = 1;
    m_media_buffer[6] = 2;
    m_media_buffer[7] = 1;
    break;
  case GET_SERIAL:
  case UNKNOWN_0204:
    break;
  case GET_NETWORK_STATUS:
    m_media_buffer[4] = 1;
    m_network_config_pending = true;
    break;
  case TEST_HARDWARE:
    TestHardware(1, 2, true);
    ScheduleTestHardwarePhase2(1);
    break;
  case INIT_LINK:
    LOG_NOTICE(AMMB_NET, "GC-AM: InitLink");
    break;
  case ALLNET_INIT:
    LOG_NOTICE(AMMB_NET, "GC-AM: AllNetInit");
    break;
  default:
    if (!RunNetworkCommand(code, 2) && !(code & IGNORED_CODES))
    {
      LOG_ERROR(AMMB, "GC-AM: Command:{0:04x}", code);
      LOG_ERROR(AMMB, "GC-AM: Command Unhandled!");
    }
  }

  // The request was copied to the start of the buffer, so the reply keeps every word a handler
  // didn't change. Byte 3 is the high byte of the code: 0x0103 returns as 0x8103 with its other
  // words as they were sent.
  m_media_buffer[3] |= 0x80;
  std::copy_n(m_media_buffer.begin(), BLOCK_SIZE, m_network_reply.begin());
  // The read that started the request gets only zeros. The game fetches the reply separately from
  // NETWORK_REPLY, once the interrupt has announced it.
  m_system.GetMemory().Memset(address, 0, length);
  ExpansionInterface::GenerateBaseboardInterrupt(m_system, NETWORK_INTERRUPT);
}

// The first phase answers at once; the second, a moment later, reports the test passed.
void AMMediaboard::TestHardware(u32 value_word, u32 address_word, bool skip_null)
{
  const u32 value = MediaWord(value_word);
  const u32 address = MediaWord(address_word);
  if (address != 0 || !skip_null)
  {
    Memory::MemoryManager& memory = m_system.GetMemory();
    memory.WriteU32(0x5453'4554, address);
    memory.WriteU32(0x004B'4F20, address + 4);
  }
  SetMediaWord(1, value);
}

void AMMediaboard::ScheduleTestHardwarePhase2(u64 selector)
{
  CoreTiming::CoreTimingManager& timing = m_system.GetCoreTiming();
  // At most one second phase is pending. A new test replaces one still waiting, even if that
  // belonged to the other protocol. The delay is a tenth of a millisecond, which is 48,600 ticks
  // at 486 million per second.
  timing.RemoveEvent(m_test_hardware_event);
  timing.ScheduleEvent(m_system.GetSystemTimers().GetTicksPerSecond() / 10'000,
                       m_test_hardware_event, selector);
}

void AMMediaboard::OnTestHardwarePhase2(Core::System& system, u64 selector, s64)
{
  AMMediaboard& board = system.GetMediaBoard();
  // Only the saved reply is replaced, not the media buffer, so the result is seen by 32-byte reads
  // of MEDIA_REPLY or NETWORK_REPLY. The selector picks both the reply and the interrupt, and the
  // two have to match.
  std::array<u8, 32>& reply = selector == 0 ? board.m_media_reply : board.m_network_reply;
  reply.fill(0);
  constexpr u32 WORDS[] = {0x0302'0000, 2, 100};
  std::memcpy(reply.data(), WORDS, sizeof(WORDS));
  ExpansionInterface::GenerateBaseboardInterrupt(system, selector == 0 ? MEDIA_INTERRUPT
                                                                       : NETWORK_INTERRUPT);
}

// Only logs the link's parameters, which lie in the request block from byte 0x24 on. It must
// therefore run before ExecuteRequest clears that block. The swapped values print their bytes in
// the order they have in the buffer.
void AMMediaboard::SetupLink()
{
  LOG_NOTICE(AMMB_NET, "GC-AM: SetupLink:");
  LOG_NOTICE(AMMB_NET, "GC-AM:  Size: ({}) ", MediaHalf(0x24));
  LOG_NOTICE(AMMB_NET, "GC-AM:  Port: ({})", MediaHalf(0x26));
  LOG_NOTICE(AMMB_NET, "GC-AM:LinkNum:({:02x})", m_media_buffer[0x28]);
  LOG_NOTICE(AMMB_NET, "GC-AM:        ({:02x})", m_media_buffer[0x2A]);
  LOG_NOTICE(AMMB_NET, "GC-AM:        ({:04x})", Common::ByteSwap(MediaHalf(0x2C)));
  LOG_NOTICE(AMMB_NET, "GC-AM:   IP:  ({})", Triforce::AddressToString(MediaWord(12)));
  LOG_NOTICE(AMMB_NET, "GC-AM:   IP:  ({})", Triforce::AddressToString(MediaWord(13)));
  LOG_NOTICE(AMMB_NET, "GC-AM:        ({:08x})", Common::ByteSwap(MediaWord(14)));
  LOG_NOTICE(AMMB_NET, "GC-AM:        ({:08x})", Common::ByteSwap(MediaWord(15)));
}

void AMMediaboard::SearchDevices()
{
  const u32 offset = MediaHalf(0x26);
  LOG_NOTICE(AMMB_NET, "GC-AM: SearchDevices: ({})", Common::ByteSwap(MediaHalf(0x24)));
  LOG_NOTICE(AMMB_NET, "GC-AM:        Offset: ({:04x})", offset);
  LOG_NOTICE(AMMB_NET, "GC-AM:                ({:08x})", MediaWord(10));

  const u32 board_address = MediaWord(10) + offset;
  const std::span<const u8> data = LookupRange(board_address);
  // LookupRange gives the bytes up to the end of the buffer, or none for an unknown address, so
  // this one test covers both. On the early return word 1 is still 0, because ExecuteRequest has
  // zeroed the reply block.
  if (data.size() < 32)
  {
    LOG_ERROR(AMMB_NET, "SearchDevices: Bad data offset: {:08x}", board_address);
    return;
  }
  u32 words[8];
  std::memcpy(words, data.data(), sizeof(words));
  LOG_NOTICE(AMMB_NET, "GC-AM: {:08x} {:08x} {:08x} {:08x}", words[0], words[1], words[2],
             words[3]);
  LOG_NOTICE(AMMB_NET, "GC-AM: {:08x} {:08x} {:08x} {:08x}", words[4], words[5], words[6],
             words[7]);
  SetMediaWord(1, 0);
}

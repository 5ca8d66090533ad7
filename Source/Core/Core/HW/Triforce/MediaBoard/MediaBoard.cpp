// The board's memories, its files, the game it serves, and its life cycle.

#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/CoreTiming.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "DiscIO/BlobReader.h"
#include "DiscIO/Images/CachedBlob.h"
#include "DiscIO/Volume.h"

using Triforce::HostSocket;
using Triforce::INVALID_HOST_SOCKET;

namespace
{
// Sizes in bytes. GetRanges clips windows to them, and DoState stores the buffers at these sizes,
// so a change here also changes the layout of saved states.
constexpr u32 MEDIA_BUFFER_SIZE = 0x300;
constexpr u32 NETWORK_BUFFER_SIZE = 0x4F'FE00;
constexpr u32 BOARD_RAM_SIZE = 0x8'0000;
constexpr u32 ALLNET_BUFFER_SIZE = 0x1000;
constexpr u32 SCRATCH_BUFFER_SIZE = 0x8500;
constexpr u32 FIRMWARE_SIZE = 0x20'0000;

// Where the firmware prints. Its own reports are worth seeing in the log.
constexpr u32 FIRMWARE_REPORT_ADDRESSES[] = {0x8130'48B8, 0x8130'095C};

// The guest's words that the firmware's boot leaves behind: a flag, and the first word of the
// game's own code, which tells the two apart.
constexpr u32 FIRMWARE_BOOT_ADDRESS = 0x2440;
// This and the next constant are addresses whose words CheckFirmwareBoot reads; the marker after
// them is the value to compare with.
constexpr u32 FIRMWARE_BOOT_FLAG = 0x811F'FF00;
constexpr u32 GAME_CODE_WORD = 0x8006'BF70;
constexpr u32 GAME_CODE_MARKER = 0x0A53'6567;

// A piece of the board's address space and the buffer behind it.
struct Window
{
  u32 start;
  u32 size;
  // Both an index into BUFFER_SIZES and a value cast to Buffer, so the order of the two must
  // agree.
  u8 buffer;
};

// Every window begins at the first byte of its buffer, so windows onto one buffer alias.
constexpr Window WINDOWS[] = {
    {0x1F90'0000, 0x40, 0},     {0x8400'0000, 0x60, 0},     {0x8900'0000, 0x220, 0},
    {0x1F80'0200, 0x1040, 1},   {0x8904'0200, 0x4'0000, 1}, {0x1FA0'0000, 0x1'0000, 2},
    {0x1FD0'0000, 0x1'0000, 2}, {0x8910'0000, 0x5'0000, 2}, {0x8918'0000, 0xC'0000, 2},
    {0x1FB0'0000, 0x1'0000, 2}, {0x1EFF'8000, 0x8000, 4},   {0x8901'0000, 0x1000, 3},
};

constexpr u32 BUFFER_SIZES[] = {MEDIA_BUFFER_SIZE, NETWORK_BUFFER_SIZE, BOARD_RAM_SIZE,
                                ALLNET_BUFFER_SIZE, SCRATCH_BUFFER_SIZE};

// The key is made of the second and third characters of the game ID, the second in the high byte:
// an ID of "XABX01" would give 0x4142.
struct GameKey
{
  u16 key;
  AMMediaboard::GameType type;
};

using enum AMMediaboard::GameType;
constexpr GameKey GAME_KEYS[] = {
    {0x4747, FZeroAX},        {0x4841, FZeroAXMonster},   {0x4B50, MarioKartGP},
    {0x4B5A, MarioKartGP},    {0x4E4A, MarioKartGP2},     {0x4E4C, MarioKartGP2},
    {0x454A, GenericGame},    {0x4559, GenericGame},      {0x5342, GenericGame},
    {0x3132, GenericGame},    {0x454C, GenericGame},      {0x484A, VirtuaStriker3},
    {0x484E, VirtuaStriker3}, {0x485A, VirtuaStriker3},   {0x4A41, VirtuaStriker3},
    {0x4A4A, VirtuaStriker3}, {0x4C4A, VirtuaStriker4},   {0x4C4B, VirtuaStriker4},
    {0x4C4C, VirtuaStriker4}, {0x4758, GekitouProYakyuu}, {0x4658, KeyOfAvalon},
    {0x4A4E, KeyOfAvalon},    {0x3030, FirmwareUpdate},
};

// Built from the table on the first call and shared from then on. emplace keeps the first entry if
// a key were listed twice.
const std::unordered_map<u16, AMMediaboard::GameType>& GameTypes()
{
  static const std::unordered_map<u16, AMMediaboard::GameType> types = [] {
    std::unordered_map<u16, AMMediaboard::GameType> map;
    for (const GameKey& entry : GAME_KEYS)
      map.emplace(entry.key, entry.type);
    return map;
  }();
  return types;
}

File::IOFile OpenOrCreate(const std::string& path)
{
  // "wb+" would empty an existing file, so it is used just for one that is not there yet. The
  // result may be a file that failed to open; the caller checks.
  File::IOFile file(path, File::Exists(path) ? "rb+" : "wb+");
  return file;
}
}  // namespace

AMMediaboard::AMMediaboard(Core::System& system) : m_system(system)
{
  // Slots must hold the invalid value before CloseSockets first runs, because it closes whatever
  // differs from it, and 0 can be a real descriptor.
  m_sockets.fill(INVALID_HOST_SOCKET);
}

AMMediaboard::~AMMediaboard()
{
  // Members are destroyed after this body, so the socket context is still there while the sockets
  // close.
  CloseSockets();
}

// The table is shared by all boards and therefore names buffers instead of pointing into them. A
// window larger than its buffer is cut: the one at 0x8918'0000 asks for 0xC'0000 bytes, gets
// 0x8'0000 and ends at 0x8920'0000. The clipping keeps the offsets of LookupRange inside the
// buffer.
const std::vector<AMMediaboard::Range>& AMMediaboard::GetRanges()
{
  static const std::vector<Range> ranges = [] {
    std::vector<Range> table;
    for (const Window& window : WINDOWS)
    {
      const u32 buffer_size = BUFFER_SIZES[window.buffer];
      u32 size = window.size;
      if (size > buffer_size)
      {
        LOG_WARNING(AMMB,
                    "Invalid MediaBoardRange: start=0x{:08x}, size=0x{:06x}, buffer_size=0x{:06x}",
                    window.start, size, buffer_size);
        size = buffer_size;
      }
      table.push_back({window.start, window.start + size, Buffer(window.buffer)});
    }
    return table;
  }();
  return ranges;
}

// Values without a case of their own get the scratch buffer. The spans are empty until
// AllocateBuffers has run.
std::span<u8> AMMediaboard::GetBuffer(Buffer buffer)
{
  switch (buffer)
  {
  case Buffer::Media:
    return m_media_buffer;
  case Buffer::Network:
    return m_network_buffer;
  case Buffer::BoardRAM:
    return m_board_ram;
  case Buffer::AllNet:
    return m_allnet_buffer;
  default:
    return m_scratch_buffer;
  }
}

// Gives the bytes from the address to the end of the buffer, not of the window: 0x8400'0010 yields
// 0x300 - 0x10 = 0x2F0 bytes, though its window is 0x60 long. An address outside the windows
// yields an empty span, so callers have to check the size. The buffers must be allocated before
// this is called.
std::span<u8> AMMediaboard::LookupRange(u32 board_address)
{
  for (const Range& range : GetRanges())
  {
    if (board_address >= range.start && board_address < range.end)
      return GetBuffer(range.buffer).subspan(board_address - range.start);
  }
  return {};
}

// Ends at the first zero byte, or at the limit when there is none, so an unterminated string
// cannot run past the buffer. The view points into the buffer and changes with it; an unmapped
// address gives an empty one.
std::string_view AMMediaboard::GetRangeString(u32 board_address, size_t max_characters)
{
  const std::span<const u8> span = LookupRange(board_address);
  const size_t limit = std::min(span.size(), max_characters);
  const auto* const text = reinterpret_cast<const char*>(span.data());
  return {text, size_t(std::find(text, text + limit, '\0') - text)};
}

AMMediaboard::GameType AMMediaboard::GetGameType()
{
  constexpr u16 DEFAULT_KEY = 0x454A;
  const std::string id = ConfigManager::GetInstance().GetGameID();
  // The casts to u8 keep characters above 0x7F from being sign-extended into the high byte. IDs
  // that are not 6 characters long take the default key, which is in the table and so raises no
  // alert.
  const u16 key = id.size() == 6 ? u16(u8(id[1]) << 8 | u8(id[2])) : DEFAULT_KEY;
  const auto found = GameTypes().find(key);
  if (found != GameTypes().end())
    return found->second;
  ALERT_WARNING("Unknown game ID:{0:08x}, using default controls.", key);
  return GameType::GenericGame;
}

// Undoes the XOR on the three command words and moves the keys on for the next command, so it must
// run exactly once per command and in order. While the keys are 0, as after Init, a command passes
// through unchanged.
void AMMediaboard::DescrambleCommand(std::array<u32, 3>& command)
{
  for (size_t i = 0; i < command.size(); ++i)
    command[i] ^= m_keys[i];

  // The multiplier comes from the descrambled word, so this has to follow the XOR. If that word is
  // 0x0002'0000, each key doubles, modulo 2^32.
  const u32 multiplier = command[0] >> 16;
  for (u32& key : m_keys)
    key *= multiplier;

  Memory::MemoryManager& memory = m_system.GetMemory();
  // Keys that have become 0 would stay 0, whatever they are multiplied by, so new ones are taken
  // from the first 12 bytes of guest memory. A first word of 0 could not serve as a key, and the
  // attempt is repeated with the next command.
  if (m_keys[0] == 0 && memory.ReadU32(0) != 0)
  {
    for (const u32 address : FIRMWARE_REPORT_ADDRESSES)
      HLE::Patch(m_system, address, "OSReport");
    m_keys = {memory.ReadU32(0), memory.ReadU32(4), memory.ReadU32(8)};
  }
}

// Sets the firmware mode when this address is accessed with the flag at 1 and the game's marker
// absent. It does not clear the mode otherwise; Init does.
void AMMediaboard::CheckFirmwareBoot(u32 board_address)
{
  Memory::MemoryManager& memory = m_system.GetMemory();
  if (board_address == FIRMWARE_BOOT_ADDRESS && memory.ReadU32(FIRMWARE_BOOT_FLAG) == 1 &&
      memory.ReadU32(GAME_CODE_WORD) != GAME_CODE_MARKER)
  {
    m_firmware_mode = true;
  }
}

void AMMediaboard::SetDIMMDisc(const DiscIO::Volume& volume)
{
  // The board reads through its own copy of the volume's reader, held until Shutdown or the next
  // call.
  m_dimm_disc = DiscIO::CachedBlobReader::Wrap(volume.GetBlobReader().CopyReader(),
                                               DiscIO::CachedBlobReader::Scrub::No);
}

std::string AMMediaboard::BoardFilePath(std::string_view name) const
{
  // The name is appended without a separator, so the folder's path has to end in one.
  return File::GetUserPath(UserPathIndex::TriforceUserDir) + std::string(name);
}

// assign overwrites the contents as well as setting the size, so a second Init does not see the
// bytes of the previous run.
void AMMediaboard::AllocateBuffers()
{
  const auto zeroed = [](std::vector<u8>& buffer, u32 size) { buffer.assign(size, 0); };
  zeroed(m_media_buffer, MEDIA_BUFFER_SIZE);
  zeroed(m_network_buffer, NETWORK_BUFFER_SIZE);
  zeroed(m_board_ram, BOARD_RAM_SIZE);
  zeroed(m_allnet_buffer, ALLNET_BUFFER_SIZE);
  zeroed(m_scratch_buffer, SCRATCH_BUFFER_SIZE);
  // Filled with 0xFF, so that the part which a shorter image does not cover, or all of it without
  // an image, reads as 0xFF.
  m_firmware.assign(FIRMWARE_SIZE, 0xFF);
  m_media_reply.fill(0);
  m_network_reply.fill(0);
}

// Brings the board to its starting state. The socket context comes before anything that touches
// sockets, and the buffers before LoadBootImage, which reads into the firmware buffer.
void AMMediaboard::Init()
{
  m_socket_context.emplace();
  AllocateBuffers();
  CloseSockets();
  m_game_modified_ip = 0;
  m_network_config_pending = false;

  m_test_hardware_event =
      m_system.GetCoreTiming().RegisterEvent("AMMediaboardTestHwPhase2", OnTestHardwarePhase2);

  m_status = 4;
  m_progress = 80;
  m_firmware_mode = false;
  m_boot_image_loaded = false;
  m_last_error = 70;
  // Slot 0 is left out by the loops over the socket table, so the cursor starts at 1.
  m_socket_cursor = 1;
  // Zero keys make DescrambleCommand take its first real ones from guest memory.
  m_keys = {};

  OpenBoardFiles();
  LoadBootImage();
}

void AMMediaboard::OpenBoardFiles()
{
  const std::string folder = File::GetUserPath(UserPathIndex::TriforceUserDir);
  // The folder has to exist first, since opening a file for writing does not create it.
  File::CreateFullPath(folder);
  const std::string game_id = ConfigManager::GetInstance().GetGameID();

  // The first three files are shared by all games; the last two carry the game ID in their names,
  // so each game has its own.
  const std::pair<File::IOFile*, std::string> files[] = {
      {&m_netcfg, BoardFilePath("trinetcfg.bin")},
      {&m_netctrl, BoardFilePath("trinetctrl.bin")},
      {&m_extra, BoardFilePath("triextra.bin")},
      {&m_dimm, BoardFilePath("tridimm_" + game_id + ".bin")},
      {&m_backup, BoardFilePath("backup_" + game_id + ".bin")},
  };
  for (const auto& [file, path] : files)
    *file = OpenOrCreate(path);
  // A second pass, so that all files have been tried before the first alert appears. A file that
  // failed stays closed and the board goes on without it.
  for (const auto& [file, path] : files)
  {
    if (!file->IsOpen())
      ALERT_WARNING("Failed to open/create: {}", path);
  }
}

// A missing or unreadable image is not fatal: an alert is shown, m_boot_image_loaded stays false
// and the firmware buffer keeps its 0xFF bytes.
void AMMediaboard::LoadBootImage()
{
  const std::string path = BoardFilePath("segaboot.gcm");
  if (!File::Exists(path))
  {
    ALERT_WARNING("Failed to open segaboot.gcm({}), which is required for test menus.", path);
    return;
  }
  File::IOFile image(path, "rb+");
  if (!image.IsOpen())
  {
    ALERT_WARNING("Failed to read: {}", path);
    return;
  }
  // A longer image is cut to the 2 MiB of the buffer.
  image.ReadBytes(m_firmware.data(), std::min<u64>(image.GetSize(), FIRMWARE_SIZE));
  m_boot_image_loaded = true;
}

// Releases files, disc and sockets but leaves the memories as they are; Init clears them on the
// next start.
void AMMediaboard::Shutdown()
{
  for (File::IOFile* file : {&m_netcfg, &m_netctrl, &m_extra, &m_dimm, &m_backup})
    file->Close();
  m_dimm_disc.reset();
  CloseSockets();
}

void AMMediaboard::CloseSockets()
{
  for (u32 slot = 1; slot < GUEST_SOCKETS; ++slot)
  {
    // The slot is marked invalid as its socket is taken out, so calling this again, as Init,
    // Shutdown and the destructor do, closes nothing twice.
    if (m_sockets[slot] != INVALID_HOST_SOCKET)
      Triforce::CloseSocket(std::exchange(m_sockets[slot], INVALID_HOST_SOCKET));
  }
}

// Gives the invalid value for a number outside the table, with a warning, and for a slot that is
// not open, without one. The number comes from the guest, so callers should go through here
// instead of indexing the table.
Triforce::HostSocket AMMediaboard::GetHostSocket(u32 guest_socket) const
{
  if (guest_socket >= GUEST_SOCKETS)
  {
    LOG_WARNING(AMMB, "GC-AM: Bad GuestSocket value: {}", guest_socket);
    return INVALID_HOST_SOCKET;
  }
  return m_sockets[guest_socket];
}

// Serves both saving and loading, so the order of the calls is the format. DoArray gets each
// buffer's present size, so the buffers must be allocated before a state is loaded. The contents
// of the board's files are not part of it.
void AMMediaboard::DoState(PointerWrap& p)
{
  p.Do(m_firmware_mode, m_boot_image_loaded, m_connect_wait, m_send_timeout, m_receive_timeout);
  p.Do(m_last_error, m_keys);
  p.DoArray(m_firmware.data(), m_firmware.size());
  p.DoArray(m_media_buffer.data(), m_media_buffer.size());
  p.Do(m_media_reply, m_network_reply);
  p.DoArray(m_network_buffer.data(), m_network_buffer.size());
  p.DoArray(m_board_ram.data(), m_board_ram.size());
  p.DoArray(m_allnet_buffer.data(), m_allnet_buffer.size());
  p.DoArray(m_scratch_buffer.data(), m_scratch_buffer.size());
  // A cursor from elsewhere must still index the table.
  p.Do(m_socket_cursor);
  m_socket_cursor %= GUEST_SOCKETS;
  p.Do(m_game_modified_ip, m_network_config_pending, m_status, m_progress);
  DoSocketState(p);
}

// The sockets themselves cannot be kept; the slots that were open come back open, unconnected.
void AMMediaboard::DoSocketState(PointerWrap& p)
{
  // One bit per slot, enough for 256: slot 10 is bit 2 of byte 1.
  constexpr size_t SET_BYTES = 32;
  std::array<u8, SET_BYTES> open{};
  for (u32 slot = 1; slot < GUEST_SOCKETS; ++slot)
  {
    if (m_sockets[slot] != INVALID_HOST_SOCKET)
      open[slot / 8] |= u8(1 << slot % 8);
  }
  p.Do(open);
  // Only loading goes further; saving must leave the running sockets alone.
  if (!p.IsReading())
    return;

  // Sockets of the session being replaced are closed before their slots are overwritten, or their
  // handles would leak.
  CloseSockets();
  for (u32 slot = 1; slot < GUEST_SOCKETS; ++slot)
  {
    if (open[slot / 8] & (1 << slot % 8))
      m_sockets[slot] = Triforce::OpenSocket(Triforce::SocketKind::Stream);
  }
}

// Checks that the whole length fits in guest memory before anything is read. A file that ends
// early gives false, but the bytes before its end may already be in guest memory.
bool AMMediaboard::ReadFileToGuest(File::IOFile& file, u64 offset, u32 address, u32 length)
{
  const std::span<u8> span = m_system.GetMemory().GetSpanForAddress(address);
  if (span.size() < length)
  {
    LOG_ERROR(AMMB, "GC-AM: Read overflow: address=0x{:08x}, length={}, span={}", address, length,
              span.size());
    return false;
  }
  // A short read of a new file must not stop the writes that follow it.
  file.ClearError();
  // Positions the file for every transfer, which C also demands between a write and a read on one
  // stream.
  file.Seek(s64(offset));
  return file.ReadBytes(span.data(), length);
}

bool AMMediaboard::WriteFileFromGuest(File::IOFile& file, u64 offset, u32 address, u32 length)
{
  const std::span<u8> span = m_system.GetMemory().GetSpanForAddress(address);
  if (span.size() < length)
  {
    LOG_ERROR(AMMB, "GC-AM: Write overflow: address=0x{:08x}, length={}, span={}", address, length,
              span.size());
    return false;
  }
  file.ClearError();
  file.Seek(s64(offset));
  file.WriteBytes(span.data(), length);
  // Flushed at once, so the data does not wait in the stream's buffer until Shutdown closes the
  // file.
  return file.Flush();
}

bool AMMediaboard::CopyBufferToGuest(u32 address, std::span<const u8> buffer, u32 offset,
                                     u32 length)
{
  // Written as a subtraction because the sum could wrap in 32 bits: offset 0x10 and length
  // 0xFFFF'FFF8 add up to 8. The first test keeps the subtraction itself from wrapping.
  if (offset > buffer.size() || buffer.size() - offset < length)
  {
    LOG_ERROR(AMMB, "GC-AM: Read overflow: offset=0x{:08x}, length={}, source_size={}", offset,
              length, buffer.size());
    return false;
  }
  const std::span<u8> span = m_system.GetMemory().GetSpanForAddress(address);
  // Both sides are checked before the copy, so a refused request leaves guest memory untouched.
  if (span.size() < length)
  {
    LOG_ERROR(AMMB, "GC-AM: Memory buffer too small: address=0x{:08x}, length={}, span={}", address,
              length, span.size());
    return false;
  }
  m_system.GetMemory().CopyToEmu(address, buffer.data() + offset, length);
  return true;
}

// The counterpart of CopyBufferToGuest, with the same wrap-proof bounds test, here on the
// destination. On failure the buffer is unchanged.
bool AMMediaboard::CopyGuestToBuffer(std::span<u8> buffer, u32 address, u32 offset, u32 length)
{
  if (offset > buffer.size() || buffer.size() - offset < length)
  {
    LOG_ERROR(AMMB, "GC-AM: Write overflow: offset=0x{:08x}, length={}, destination_size={}",
              offset, length, buffer.size());
    return false;
  }
  const std::span<u8> span = m_system.GetMemory().GetSpanForAddress(address);
  if (span.size() < length)
  {
    LOG_ERROR(AMMB, "GC-AM: Memory buffer too small: address=0x{:08x}, length={}, span={}", address,
              length, span.size());
    return false;
  }
  m_system.GetMemory().CopyFromEmu(buffer.data() + offset, address, length);
  return true;
}

// The arcade's media board, which stands where a console has its disc drive. It holds the game in
// its own memory (the DIMM), keeps a network interface and a small firmware, and answers the
// drive's command registers with commands of its own. Its memory is a handful of buffers behind
// windows of an address space of the board's; files of the player's Triforce folder keep what
// must outlive a run.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/IOFile.h"
#include "Common/Network/Socket.h"
#include "Core/HW/Triforce/MediaBoard/HostSocket.h"

class PointerWrap;

namespace Core
{
class System;
}
namespace CoreTiming
{
struct EventType;
}
namespace DiscIO
{
class BlobReader;
class Volume;
}  // namespace DiscIO

// The baseboard's interrupt line, which the media board raises. It belongs to neither device, and
// outlives the baseboard when a slot changes.
struct BaseboardInterrupt
{
  bool pending = false;
  // How often the line has been looked at since it was raised.
  u32 polls = 0;
  // The cause: 4 a media board request, 0x10 a network request, 2 the LAN counter.
  u32 status = 0;
};

class AMMediaboard
{
public:
  // Which board and cabinet a game expects, by two letters of its game ID.
  enum class GameType : u8
  {
    FZeroAX = 1,
    FZeroAXMonster = 2,
    MarioKartGP = 3,
    MarioKartGP2 = 4,
    GenericGame = 5,
    VirtuaStriker3 = 6,
    VirtuaStriker4 = 7,
    GekitouProYakyuu = 8,
    KeyOfAvalon = 9,
    FirmwareUpdate = 10,
  };

  static constexpr u32 GUEST_SOCKETS = 64;

  explicit AMMediaboard(Core::System& system);
  ~AMMediaboard();
  AMMediaboard(const AMMediaboard&) = delete;
  AMMediaboard& operator=(const AMMediaboard&) = delete;

  void Init();
  void Shutdown();
  void DoState(PointerWrap& p);

  // Returns 0 when the board has handled the command, and anything else to hand it to the drive.
  u32 ExecuteCommand(std::array<u32, 3>& command, u32& immediate, u32 address, u32 length);

  static GameType GetGameType();
  void SetFirmwareMode(bool enabled) { m_firmware_mode = enabled; }
  void SetCommandKeys(u32 key0, u32 key1, u32 key2) { m_keys = {key0, key1, key2}; }
  void SetDIMMDisc(const DiscIO::Volume& volume);
  bool IsBootImageLoaded() const { return m_boot_image_loaded; }

  void DescrambleCommand(std::array<u32, 3>& command);
  void CheckFirmwareBoot(u32 board_address);

  // From the address to the end of its buffer, which may lie beyond the end of its window.
  std::span<u8> LookupRange(u32 board_address);
  std::string_view GetRangeString(u32 board_address, size_t max_characters);

  bool ReadFileToGuest(File::IOFile& file, u64 offset, u32 address, u32 length);
  bool WriteFileFromGuest(File::IOFile& file, u64 offset, u32 address, u32 length);
  bool CopyBufferToGuest(u32 address, std::span<const u8> buffer, u32 offset, u32 length);
  bool CopyGuestToBuffer(std::span<u8> buffer, u32 address, u32 offset, u32 length);

  BaseboardInterrupt& GetBaseboardInterrupt() { return m_baseboard_interrupt; }

  // For the network layer's tests and the save state.
  Triforce::HostSocket GetHostSocket(u32 guest_socket) const;
  u32 GetGameModifiedIP() const { return m_game_modified_ip; }

  // Runs one of the network layer's commands, whose parameters begin at the media buffer's word
  // `first_word`. False when the code is none of them.
  bool RunNetworkCommand(u16 code, u32 first_word);

private:
  enum class Buffer : u8
  {
    Media,
    Network,
    BoardRAM,
    AllNet,
    Scratch,
  };

  struct Range
  {
    u32 start;
    u32 end;
    Buffer buffer;
  };

  static const std::vector<Range>& GetRanges();
  std::span<u8> GetBuffer(Buffer buffer);

  void AllocateBuffers();
  void OpenBoardFiles();
  void LoadBootImage();
  void CloseSockets();
  void DoSocketState(PointerWrap& p);
  std::string BoardFilePath(std::string_view name) const;

  // MediaBoardCommands.cpp
  static void OnTestHardwarePhase2(Core::System& system, u64 selector, s64);
  u32 Inquire(u32& immediate);
  u32 Read(u32 board_address, u32 address, u32 length);
  bool ReadStatus(u32 board_address, u32 address, u32 length);
  u32 ReadDIMMDisc(u32 board_address, u32 address, u32 length);
  void Write(u32 board_address, u32 address, u32 length);
  void ExecuteRequest(u32 board_address, u32 length);
  void ExecuteMediaBoardRequest();
  void DescribeBoard(u16 code, u8 dimm_size);
  void ExecuteNetworkRequest(u32 address, u32 length);
  void ScheduleTestHardwarePhase2(u64 selector);
  void TestHardware(u32 value_word, u32 address_word, bool skip_null);
  void SetupLink();
  void SearchDevices();

  // MediaBoardNetwork.cpp
  struct SocketAddress;
  std::optional<u32> AllocateSocket();
  void Accept(u32 first_word);
  void Bind(u32 first_word);
  void CloseSocket(u32 first_word);
  void Connect(u32 first_word);
  void InetAddr();
  void Listen(u32 first_word);
  void Receive(u32 first_word);
  void Send(u32 first_word);
  void CreateSocket(u32 first_word);
  void Select(u32 first_word);
  void SetSockOpt(u32 first_word);
  void SetTimeOuts(u32 first_word);
  void GetLastError(u32 first_word);
  void ModifyMyIPAddress(u32 first_word);
  s32 NetDIMMBind(u32 guest_socket, const SocketAddress& address);
  s32 NetDIMMConnect(u32 guest_socket, const SocketAddress& address);
  s32 NetDIMMAccept(u32 guest_socket, std::span<u8> address, std::span<u8> length_cell);
  void EchoReplyByte();
  bool StopRequested() const;
  s32 PollInSlices(std::span<Triforce::PollEntry> entries, s64 timeout_ms) const;
  bool WaitForTransfer(Triforce::HostSocket socket, u16 event, u32 timeout_ms) const;

  u32 MediaWord(u32 index) const;
  void SetMediaWord(u32 index, u32 value);
  u16 MediaHalf(u32 offset) const;

  Core::System& m_system;

  std::vector<u8> m_media_buffer;
  std::vector<u8> m_network_buffer;
  std::vector<u8> m_board_ram;
  std::vector<u8> m_allnet_buffer;
  std::vector<u8> m_scratch_buffer;
  std::vector<u8> m_firmware;
  std::array<u8, 32> m_media_reply{};
  std::array<u8, 32> m_network_reply{};

  File::IOFile m_netcfg;
  File::IOFile m_netctrl;
  File::IOFile m_extra;
  File::IOFile m_dimm;
  File::IOFile m_backup;

  bool m_firmware_mode = false;
  bool m_boot_image_loaded = false;
  bool m_network_config_pending = false;
  std::array<u32, 3> m_keys{};
  // In network byte order.
  u32 m_game_modified_ip = 0;
  u32 m_socket_cursor = 1;
  s32 m_last_error = 70;
  u32 m_connect_wait = 20000;
  u32 m_send_timeout = 20000;
  u32 m_receive_timeout = 20000;
  u32 m_status = 4;
  u32 m_progress = 80;
  std::array<Triforce::HostSocket, GUEST_SOCKETS> m_sockets;
  std::unique_ptr<DiscIO::BlobReader> m_dimm_disc;
  CoreTiming::EventType* m_test_hardware_event = nullptr;
  BaseboardInterrupt m_baseboard_interrupt;
  std::optional<SocketContext> m_socket_context;
};

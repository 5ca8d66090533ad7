// What crosses the wire between a netplay host and its clients: the message identifiers, the
// handshake's reply codes, and the records that messages carry. A message is one SFML packet
// whose first byte is its identifier; one reliable ENet packet carries one message.

#pragma once

#include <array>
#include <span>
#include <string>

#include <SFML/Network/Packet.hpp>

#include "Common/CommonTypes.h"
#include "InputCommon/GCPadStatus.h"

namespace NetPlay
{
enum class MessageID : u8
{
  PlayerJoin = 0x10,
  PlayerLeave = 0x11,

  ChatMessage = 0x30,

  ChunkedDataStart = 0x40,
  ChunkedDataEnd = 0x41,
  ChunkedDataPayload = 0x42,
  ChunkedDataProgress = 0x43,
  ChunkedDataComplete = 0x44,
  ChunkedDataAbort = 0x45,

  PadData = 0x60,
  PadMapping = 0x61,
  PadBuffer = 0x62,
  PadHostData = 0x63,
  GBAConfig = 0x64,
  PadBufferRequest = 0x65,

  WiimoteData = 0x70,
  WiimoteMapping = 0x71,
  PadCountRequest = 0x72,
  PlayerPadCount = 0x73,

  GolfRequest = 0x90,
  GolfSwitch = 0x91,
  GolfAcquire = 0x92,
  GolfRelease = 0x93,
  GolfPrepare = 0x94,

  StartGame = 0xA0,
  ChangeGame = 0xA1,
  StopGame = 0xA2,
  DisableGame = 0xA3,
  GameStatus = 0xA4,
  ClientFeatures = 0xA5,
  HostInputAuthority = 0xA6,
  PeerStop = 0xA7,

  TimeBase = 0xB0,
  DesyncDetected = 0xB1,

  ComputeGameDigest = 0xC0,
  GameDigestProgress = 0xC1,
  GameDigestResult = 0xC2,
  GameDigestAbort = 0xC3,
  GameDigestError = 0xC4,

  Ready = 0xD0,
  NotReady = 0xD1,

  Ping = 0xE0,
  Pong = 0xE1,
  PlayerPingData = 0xE2,

  SyncSaveData = 0xF1,
  SyncCodes = 0xF2,
};

// The byte after the identifier of a save-data synchronisation message.
enum class SaveSyncStep : u8
{
  Announce = 0,
  Done = 1,
  Failed = 2,
  RawMemcard = 3,
  GCIFolder = 4,
  WiiSaves = 5,
  GBASave = 6,
};

// The byte after the identifier of a cheat-code synchronisation message.
enum class CodeSyncStep : u8
{
  Announce = 0,
  GeckoCount = 1,
  ARCount = 2,
  GeckoLines = 3,
  ARLines = 4,
  Done = 5,
  Failed = 6,
};

// The first byte of the host's answer to a hello.
enum class ConnectionCode : u8
{
  Accepted = 0,
  ServerFull = 1,
  GameRunning = 2,
  VersionMismatch = 3,
  NameTooLong = 4,
  CompatibilityMismatch = 5,
  NoControllerSlot = 6,
};

enum Channel : u8
{
  CHANNEL_CONTROL = 0,
  CHANNEL_CHUNKED_DATA = 1,
  CHANNEL_INPUT = 2,
  CHANNEL_COUNT = 3,
};

using PlayerId = u8;
// One owner a pad or Wii Remote slot, 0 for none.
using PadMapping = std::array<PlayerId, 4>;

inline constexpr size_t MAX_NAME_LENGTH = 30;
inline constexpr size_t MAX_PLAYERS = 255;
inline constexpr u32 MAX_PAD_BUFFER = 20;
inline constexpr u32 PEER_TIMEOUT_MS = 30'000;
inline constexpr u32 HANDSHAKE_TIMEOUT_MS = 5'000;
inline constexpr size_t WIIMOTE_REPORT_MAX = 30;
// The value every player has before it reports its game file.
inline constexpr u8 GAME_STATUS_UNKNOWN = 6;
inline constexpr u8 GAME_STATUS_SAME_GAME = 0;
inline constexpr u8 GAME_STATUS_MISSING_GBA_ROM = 5;

// The version that peers compare, and the build text that they only show.
const std::string& GetProtocolVersion();
const std::string& GetNetplayBuildText();

// Describes the game, the runtime and the module; host and client must have the same. Set before
// either is created.
void SetCompatibilityText(std::string text);
const std::string& GetCompatibilityText();

struct PlayerInfo
{
  PlayerId pid = 0;
  std::string name;
  std::string revision;
  u32 ping = 0;
  u8 game_status = GAME_STATUS_UNKNOWN;
  u8 pad_count = 0;
  bool ready = false;
};

struct SyncIdentifier
{
  bool operator==(const SyncIdentifier&) const = default;

  u64 dol_elf_size = 0;
  std::string game_id;
  u16 revision = 0;
  u8 disc_number = 0;
  bool is_datel = false;
  std::array<u8, 20> sync_hash{};
};

struct GBASlotConfig
{
  bool enabled = false;
  bool has_rom = false;
  std::string title;
  std::array<u8, 20> hash{};
};

// The settings that every machine of a netplay game uses, in the start message's order.
struct GameSettings
{
  bool cpu_thread = false;
  u32 cpu_core = 0;
  bool enable_cheats = false;
  bool reserved_false = false;
  u32 selected_language = 0;
  bool override_region_settings = false;
  bool dsp_enable_jit = false;
  bool dsp_hle = true;
  bool ram_override_enable = false;
  u32 mem1_size = 0;
  u32 mem2_size = 0;
  u32 fallback_region = 0;
  bool allow_sd_writes = false;
  bool oc_enable = false;
  float oc_factor = 1.0f;
  bool vi_oc_enable = false;
  float vi_oc_factor = 1.0f;
  std::array<u32, 4> exi_device{};
  u32 memcard_size = 0;
  std::array<u32, 11> sysconf{};
  bool efb_access_enable = false;
  bool bbox_enable = false;
  bool force_progressive = false;
  bool efb_to_texture_enable = false;
  bool xfb_to_texture_enable = false;
  bool disable_copy_to_vram = false;
  bool immediate_xfb_enable = false;
  bool efb_emulate_format_changes = false;
  u32 safe_texture_cache_color_samples = 0;
  bool perf_queries_enable = false;
  bool float_exceptions = false;
  bool divide_by_zero_exceptions = false;
  bool fprf = false;
  bool accurate_nans = false;
  bool accurate_fmadds = false;
  bool disable_icache = false;
  bool sync_on_skip_idle = false;
  bool sync_gpu = false;
  u32 sync_gpu_max_distance = 0;
  u32 sync_gpu_min_distance = 0;
  float sync_gpu_overclock = 1.0f;
  bool jit_follow_branch = false;
  bool fast_disc_speed = false;
  bool mmu = false;
  bool fastmem = false;
  bool skip_ipl = true;
  bool load_ipl_dump = false;
  bool vertex_rounding = false;
  u32 internal_resolution = 1;
  bool efb_scaled_copy = false;
  bool fast_depth_calc = false;
  bool enable_pixel_lighting = false;
  bool widescreen_hack = false;
  u32 force_texture_filtering = 0;
  u32 max_anisotropy = 0;
  bool force_true_color = false;
  bool disable_copy_filter = false;
  bool disable_fog = false;
  bool arbitrary_mipmap_detection = false;
  float arbitrary_mipmap_detection_threshold = 0.0f;
  bool enable_gpu_texture_decoding = false;
  bool defer_efb_copies = false;
  u32 efb_access_tile_size = 0;
  bool efb_access_defer_invalidation = false;
  bool sync_saves = false;
  bool save_data_writable = false;
  bool sync_all_wii_saves = false;
  bool strict_settings_sync = false;
  std::string save_data_region;
  bool sync_codes = false;
  bool golf_mode = false;
  bool use_fma = false;
  bool hide_remote_gbas = false;
  std::array<u8, 68> sram{};

  // Not sent: set by the receiving client when its player id is 1.
  bool is_hosting = false;
  std::array<std::string, 4> gba_rom_paths;
};

// The start message after its identifier, with the two values that the client keeps apart.
struct StartMessage
{
  u32 token = 0;
  GameSettings settings;
  u64 initial_rtc = 0;
};

void WriteStartMessage(sf::Packet& packet, const StartMessage& start);
// False when the message is short or lacks its end marker.
bool ReadStartMessage(sf::Packet& packet, StartMessage& start);

void WriteSyncIdentifier(sf::Packet& packet, const SyncIdentifier& identifier);
void ReadSyncIdentifier(sf::Packet& packet, SyncIdentifier& identifier);

void WriteGBASlotConfig(sf::Packet& packet, const GBASlotConfig& config);
void ReadGBASlotConfig(sf::Packet& packet, GBASlotConfig& config);

void WritePadMapping(sf::Packet& packet, const PadMapping& mapping);
void ReadPadMapping(sf::Packet& packet, PadMapping& mapping);

// A GBA slot's entry carries only the pad index and the buttons.
void WritePadEntry(sf::Packet& packet, u8 pad, const GCPadStatus& status, bool is_gba);
// Reads the status that follows the pad index; unread values stay neutral.
void ReadPadStatus(sf::Packet& packet, GCPadStatus& status, bool is_gba);

// One Wii Remote slot's input report: a length byte, up to 30 data bytes and one spare.
struct WiimoteEntry
{
  bool operator==(const WiimoteEntry&) const = default;

  u8 length = 0;
  std::array<u8, WIIMOTE_REPORT_MAX + 1> data{};
};

sf::Packet MakeMessage(MessageID id);
// The message's bytes, for the ENet send layer.
std::span<const u8> BytesOf(const sf::Packet& packet);
}  // namespace NetPlay

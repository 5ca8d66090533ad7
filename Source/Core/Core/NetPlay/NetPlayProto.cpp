/*
 * Turns the records of netplay messages into SFML packets and back. Each reader takes fields in
 * exactly the order its writer put them, as the wire carries neither names nor types; the start
 * message enforces this by running both directions through VisitStartFields. Apart from
 * ReadStartMessage, the readers report nothing, so a caller checks the packet's own state
 * afterwards. The compatibility text is process-wide state that has to be set before a host or
 * client exists.
 */
#include "Core/NetPlay/NetPlayProto.h"

#include <algorithm>
#include <span>

#include "Common/Version.h"

namespace NetPlay
{
namespace
{
// The last field of a start message: the characters "LFS6" as one network-order word.
constexpr u32 START_END_MARKER = u32('L') << 24 | u32('F') << 16 | u32('S') << 8 | u32('6');

// The one list of the start message's fields, in wire order, for the writer and the reader alike.
template <typename Settings, typename Field>
void VisitStartFields(Settings& s, auto& initial_rtc, Field&& field)
{
  // `s` is const for the writer and mutable for the reader. Adding, removing or moving a line
  // changes the wire format, so peers with different lists cannot understand each other's start
  // message.
  field(s.cpu_thread);
  field(s.cpu_core);
  field(s.enable_cheats);
  field(s.reserved_false);
  field(s.selected_language);
  field(s.override_region_settings);
  field(s.dsp_enable_jit);
  field(s.dsp_hle);
  field(s.ram_override_enable);
  field(s.mem1_size);
  field(s.mem2_size);
  field(s.fallback_region);
  field(s.allow_sd_writes);
  field(s.oc_enable);
  field(s.oc_factor);
  field(s.vi_oc_enable);
  field(s.vi_oc_factor);
  for (auto& device : s.exi_device)
    field(device);
  field(s.memcard_size);
  for (auto& value : s.sysconf)
    field(value);
  field(s.efb_access_enable);
  field(s.bbox_enable);
  field(s.force_progressive);
  field(s.efb_to_texture_enable);
  field(s.xfb_to_texture_enable);
  field(s.disable_copy_to_vram);
  field(s.immediate_xfb_enable);
  field(s.efb_emulate_format_changes);
  field(s.safe_texture_cache_color_samples);
  field(s.perf_queries_enable);
  field(s.float_exceptions);
  field(s.divide_by_zero_exceptions);
  field(s.fprf);
  field(s.accurate_nans);
  field(s.accurate_fmadds);
  field(s.disable_icache);
  field(s.sync_on_skip_idle);
  field(s.sync_gpu);
  field(s.sync_gpu_max_distance);
  field(s.sync_gpu_min_distance);
  field(s.sync_gpu_overclock);
  field(s.jit_follow_branch);
  field(s.fast_disc_speed);
  field(s.mmu);
  field(s.fastmem);
  field(s.skip_ipl);
  field(s.load_ipl_dump);
  field(s.vertex_rounding);
  field(s.internal_resolution);
  field(s.efb_scaled_copy);
  field(s.fast_depth_calc);
  field(s.enable_pixel_lighting);
  field(s.widescreen_hack);
  field(s.force_texture_filtering);
  field(s.max_anisotropy);
  field(s.force_true_color);
  field(s.disable_copy_filter);
  field(s.disable_fog);
  field(s.arbitrary_mipmap_detection);
  field(s.arbitrary_mipmap_detection_threshold);
  field(s.enable_gpu_texture_decoding);
  field(s.defer_efb_copies);
  field(s.efb_access_tile_size);
  field(s.efb_access_defer_invalidation);
  field(s.sync_saves);
  field(s.save_data_writable);
  field(s.sync_all_wii_saves);
  field(s.strict_settings_sync);
  // This value lives in StartMessage, not in GameSettings, yet travels in the middle of the
  // settings; hence the separate parameter.
  field(initial_rtc);
  field(s.save_data_region);
  field(s.sync_codes);
  field(s.golf_mode);
  field(s.use_fma);
  field(s.hide_remote_gbas);
  for (auto& byte : s.sram)
    field(byte);
}

// The length comes from the array type and is not sent, so both ends must use the same N.
template <size_t N>
void WriteBytes(sf::Packet& packet, const std::array<u8, N>& bytes)
{
  for (const u8 byte : bytes)
    packet << byte;
}

template <size_t N>
void ReadBytes(sf::Packet& packet, std::array<u8, N>& bytes)
{
  for (u8& byte : bytes)
    packet >> byte;
}
}  // namespace

// AdmitPeer compares this text for equality, so a difference in either the version description or
// the suffix keeps a peer out.
const std::string& GetProtocolVersion()
{
  static const std::string text = GetVersionDescription() + "|lumenforge-netplay-6";
  return text;
}

const std::string& GetNetplayBuildText()
{
  return GetVersionWithPlatform();
}

namespace
{
// Not guarded by a lock. The server copies it when constructed, so a later change does not affect
// a running server.
std::string s_compatibility_text;
}

void SetCompatibilityText(std::string text)
{
  s_compatibility_text = std::move(text);
}

const std::string& GetCompatibilityText()
{
  return s_compatibility_text;
}

void WriteStartMessage(sf::Packet& packet, const StartMessage& start)
{
  packet << start.token;
  VisitStartFields(start.settings, start.initial_rtc, [&packet](const auto& value) {
    // SFML's 64-bit overload takes sf::Uint64, which on some platforms is a different type from
    // u64 although equally wide. The cast avoids an ambiguous call; the reader needs a local of
    // the exact type because it binds a reference.
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, u64>)
      packet << sf::Uint64(value);
    else
      packet << value;
  });
  packet << START_END_MARKER;
}

bool ReadStartMessage(sf::Packet& packet, StartMessage& start)
{
  // Fields go into a local first, so `start` keeps its old contents when the message is refused.
  StartMessage read;
  packet >> read.token;
  VisitStartFields(read.settings, read.initial_rtc, [&packet](auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, u64>)
    {
      sf::Uint64 wide = 0;
      packet >> wide;
      value = wide;
    }
    else
    {
      packet >> value;
    }
  });
  u32 marker = 0;
  packet >> marker;
  // Once an SFML packet runs short, every later read fails as well, so one test after the last
  // field covers them all. The marker also catches a message that is long enough but whose fields
  // are out of step.
  if (!packet || marker != START_END_MARKER)
    return false;
  start = std::move(read);
  return true;
}

void WriteSyncIdentifier(sf::Packet& packet, const SyncIdentifier& identifier)
{
  packet << sf::Uint64(identifier.dol_elf_size) << identifier.game_id << identifier.revision
         << identifier.disc_number << identifier.is_datel;
  WriteBytes(packet, identifier.sync_hash);
}

void ReadSyncIdentifier(sf::Packet& packet, SyncIdentifier& identifier)
{
  sf::Uint64 size = 0;
  packet >> size >> identifier.game_id >> identifier.revision >> identifier.disc_number >>
      identifier.is_datel;
  identifier.dol_elf_size = size;
  ReadBytes(packet, identifier.sync_hash);
}

// The slot's index is not written; a receiver knows the slot by the order of the records.
void WriteGBASlotConfig(sf::Packet& packet, const GBASlotConfig& config)
{
  packet << config.enabled << config.has_rom << config.title;
  WriteBytes(packet, config.hash);
}

void ReadGBASlotConfig(sf::Packet& packet, GBASlotConfig& config)
{
  packet >> config.enabled >> config.has_rom >> config.title;
  ReadBytes(packet, config.hash);
}

void WritePadMapping(sf::Packet& packet, const PadMapping& mapping)
{
  WriteBytes(packet, mapping);
}

void ReadPadMapping(sf::Packet& packet, PadMapping& mapping)
{
  ReadBytes(packet, mapping);
}

// Whether the slot is a GBA is not sent either. Both ends must already agree on it, or the reader
// would lose its place in the message.
void WritePadEntry(sf::Packet& packet, u8 pad, const GCPadStatus& status, bool is_gba)
{
  packet << pad << status.buttons;
  if (is_gba)
    return;
  packet << status.analogA << status.analogB << status.stickX << status.stickY << status.substickX
         << status.substickY << status.triggerLeft << status.triggerRight << status.isConnected;
}

// Does not read the pad index that WritePadEntry puts first: the caller takes it beforehand, as it
// needs the index to tell whether the slot is a GBA.
void ReadPadStatus(sf::Packet& packet, GCPadStatus& status, bool is_gba)
{
  packet >> status.buttons;
  if (is_gba)
    return;
  packet >> status.analogA >> status.analogB >> status.stickX >> status.stickY >>
      status.substickX >> status.substickY >> status.triggerLeft >> status.triggerRight >>
      status.isConnected;
}

sf::Packet MakeMessage(MessageID id)
{
  sf::Packet packet;
  packet << u8(id);
  return packet;
}

// The span points into the packet's own storage, so it is valid only while the packet lives and is
// not appended to.
std::span<const u8> BytesOf(const sf::Packet& packet)
{
  return {static_cast<const u8*>(packet.getData()), packet.getDataSize()};
}
}  // namespace NetPlay

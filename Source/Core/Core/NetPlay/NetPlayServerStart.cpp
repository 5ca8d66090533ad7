// The host's control of the game: which game everybody loads, when a start may be asked for, the
// settings that every machine must share, and the size of the pad buffer.

#include <algorithm>
#include <chrono>

#include <enet/enet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Common/Alert.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Logging/Log.h"
#include "Common/Timer.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/Config/RegionPaths.h"
#include "Core/Config/SessionSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/Config/WiiSettings.h"
#include "Core/ConfigLoaders/GameConfigLoader.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/NetPlay/NetPlayServer.h"
#include "Core/NetPlay/SaveSyncSet.h"
#include "UICommon/GameFile.h"

namespace NetPlay
{
namespace
{
// Takes a game from selection to launch and keeps the pad buffer fitting to the network.
// RequestStartGame checks readiness, freezes the shared settings in m_settings, gathers the saves
// and either launches at once or leaves m_start_pending set until the clients' answers arrive.
// LaunchGame then resets the state of the last game and sends everybody the same token, settings
// and clock. The buffer has its own path: UpdateAutoPadBuffer computes a target from the pings and
// AdjustPadBufferSize stores and announces it. m_game_mutex is locked again by nested calls, so it
// has to allow that.
constexpr u32 AUTO_BUFFER_MIN = 2;
constexpr s64 AUTO_CHECK_INTERVAL_NS = 500'000'000;
constexpr s64 AUTO_LOWER_INTERVAL_NS = 2'000'000'000;
constexpr u32 MAX_COUNTED_PING_MS = 1000;
constexpr u32 NO_EXPANSION_DEVICE = 255;

// Writes two hexadecimal digits for each byte, so the 20 bytes become 40 characters.
std::string HashText(const std::array<u8, 20>& hash)
{
  return fmt::format("{:02x}", fmt::join(hash, ""));
}

// Reads the values in force at the time of the call. CollectGameSettings runs it while the game's
// own config layers are in place, so per-game settings reach the other machines too.
void FillSettings(GameSettings& s)
{
  using namespace Config;
  s.cpu_thread = Core::CPUThread.Get();
  s.cpu_core = u32(Core::CPUCore.Get());
  s.enable_cheats = Core::EnableCheats.Get();
  s.selected_language = u32(Core::SelectedLanguage.Get());
  s.override_region_settings = Core::OverrideRegionSettings.Get();
  s.dsp_enable_jit = DSP::EnableJIT.Get();
  s.dsp_hle = Core::DSPHLE.Get();
  s.ram_override_enable = Core::RAMOverrideEnable.Get();
  s.mem1_size = Core::MEM1Size.Get();
  s.mem2_size = Core::MEM2Size.Get();
  s.fallback_region = u32(Core::FallbackRegion.Get());
  s.allow_sd_writes = Core::WiiSDCardAllowWrites.Get();
  s.oc_enable = Core::OverclockEnable.Get();
  s.oc_factor = Core::Overclock.Get();
  s.vi_oc_enable = Core::VIOverclockEnable.Get();
  s.vi_oc_factor = Core::VIOverclock.Get();
  // GatherSaveData and PackCardSlots index this array with SlotId, so the two card slots must keep
  // their places.
  s.exi_device = {u32(Core::SlotA.Get()), u32(Core::SlotB.Get()), NO_EXPANSION_DEVICE,
                  u32(Core::SerialPort2.Get())};
  s.memcard_size = u32(Core::MemoryCardSize.Get());
  s.sysconf = {SYSCONF::SSV.Get(),  SYSCONF::LNG.Get(),  SYSCONF::SADR.Get(), SYSCONF::AR.Get(),
               SYSCONF::PGS.Get(),  SYSCONF::E60.Get(),  SYSCONF::SND.Get(),  SYSCONF::BAR.Get(),
               SYSCONF::SENS.Get(), SYSCONF::SPKV.Get(), SYSCONF::MOT.Get()};
  s.efb_access_enable = Graphics::EFBAccessEnable.Get();
  s.bbox_enable = Graphics::BBoxEnable.Get();
  s.force_progressive = Graphics::ForceProgressive.Get();
  s.efb_to_texture_enable = Graphics::EFBToTextureEnable.Get();
  s.xfb_to_texture_enable = Graphics::XFBToTextureEnable.Get();
  s.disable_copy_to_vram = Graphics::DisableCopyToVRAM.Get();
  s.immediate_xfb_enable = Graphics::ImmediateXFBEnable.Get();
  s.efb_emulate_format_changes = Graphics::EFBEmulateFormatChanges.Get();
  s.safe_texture_cache_color_samples = u32(Graphics::SafeTextureCacheColorSamples.Get());
  s.perf_queries_enable = Graphics::PerfQueriesEnable.Get();
  s.float_exceptions = Core::FloatExceptions.Get();
  s.divide_by_zero_exceptions = Core::DivByZeroExceptions.Get();
  s.fprf = Core::FPRF.Get();
  s.accurate_nans = Core::AccurateNaNs.Get();
  s.accurate_fmadds = Core::AccurateFmadds.Get();
  s.disable_icache = Core::DisableICache.Get();
  s.sync_on_skip_idle = Core::SyncOnSkipIdle.Get();
  s.sync_gpu = Core::SyncGPU.Get();
  s.sync_gpu_max_distance = u32(Core::SyncGpuMaxDistance.Get());
  s.sync_gpu_min_distance = u32(Core::SyncGpuMinDistance.Get());
  s.sync_gpu_overclock = Core::SyncGpuOverclock.Get();
  s.jit_follow_branch = Core::JITFollowBranch.Get();
  s.fast_disc_speed = Core::FastDiscSpeed.Get();
  s.mmu = Core::MMU.Get();
  s.fastmem = Core::Fastmem.Get();
  s.vertex_rounding = Graphics::VertexRounding.Get();
  s.internal_resolution = u32(Graphics::InternalResolution.Get());
  s.efb_scaled_copy = Graphics::EFBScaledCopy.Get();
  s.fast_depth_calc = Graphics::FastDepthCalc.Get();
  s.enable_pixel_lighting = Graphics::EnablePixelLighting.Get();
  s.widescreen_hack = Graphics::wideScreenHack.Get();
  s.force_texture_filtering = u32(Graphics::ForceTextureFiltering.Get());
  s.max_anisotropy = u32(Graphics::MaxAnisotropy.Get());
  s.force_true_color = Graphics::ForceTrueColor.Get();
  s.disable_copy_filter = Graphics::DisableCopyFilter.Get();
  s.disable_fog = Graphics::DisableFog.Get();
  s.arbitrary_mipmap_detection = Graphics::ArbitraryMipmapDetection.Get();
  s.arbitrary_mipmap_detection_threshold = Graphics::ArbitraryMipmapDetectionThreshold.Get();
  s.enable_gpu_texture_decoding = Graphics::EnableGPUTextureDecoding.Get();
  s.defer_efb_copies = Graphics::DeferEFBCopies.Get();
  s.efb_access_tile_size = u32(Graphics::EFBAccessTileSize.Get());
  s.efb_access_defer_invalidation = Graphics::EFBAccessDeferInvalidation.Get();
  s.sync_saves = Config::NetPlay::SyncSaves.Get();
  // Without save synchronisation this and the next setting are false, whatever the user chose.
  s.save_data_writable = s.sync_saves && Config::NetPlay::WriteSaveData.Get();
  s.sync_all_wii_saves = s.sync_saves && Config::NetPlay::SyncAllWiiSaves.Get();
  s.strict_settings_sync = Config::NetPlay::StrictSettingsSync.Get();
  s.sync_codes = Config::NetPlay::SyncCodes.Get();
  s.golf_mode = Config::NetPlay::NetworkMode.Get() == "golf";
  s.hide_remote_gbas = Config::NetPlay::HideRemoteGBAs.Get();
}
}  // namespace

// The steady clock never goes back, so a change of the system time cannot upset the intervals
// measured with it.
s64 NetPlayServer::SteadyNowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NetPlayServer::SetSelectedTitleIsWii(bool is_wii)
{
  const std::lock_guard lock(m_game_mutex);
  m_selected_title_is_wii = is_wii;
  // The old map is kept for comparison, so clients hear of the change only if the rebuilt map
  // differs.
  const PadMapping old_pads = m_pad_map;
  MirrorPadMapping();
  if (m_pad_map != old_pads)
  {
    sf::Packet packet = MakeMessage(MessageID::PadMapping);
    WritePadMapping(packet, m_pad_map);
    QueueSendToPlayers(std::move(packet));
  }
}

bool NetPlayServer::ChangeGame(const SyncIdentifier& identifier, const std::string& name)
{
  // Storing and queueing under one lock keeps the announcements in the order of the selections.
  const std::lock_guard lock(m_game_mutex);
  LOG_INFO(NETPLAY, "Changing game to {} ({}).", name, HashText(identifier.sync_hash));
  m_selected_game = identifier;
  m_selected_game_name = name;
  sf::Packet packet = MakeMessage(MessageID::ChangeGame);
  WriteSyncIdentifier(packet, identifier);
  packet << name;
  QueueSendToPlayers(std::move(packet));
  return true;
}

// Needs at least two occupied slots, which may belong to one player, and every player must be
// ready with a slot and the same game. One player without a slot is therefore enough to hold the
// start back.
bool NetPlayServer::CanStartGame()
{
  const std::lock_guard lock(m_players_mutex);
  if (std::ranges::count_if(m_wiimote_map, [](PlayerId owner) { return owner != 0; }) < 2 ||
      m_players.empty())
  {
    return false;
  }
  return std::ranges::all_of(m_players, [](const auto& entry) {
    const ConnectedPlayer& player = entry.second;
    return player.ready && player.pad_count != 0 && player.game_status == GAME_STATUS_SAME_GAME;
  });
}

// True means that the game was launched or that a synchronisation is under way; false means that
// nothing is pending from this call. A call during a running game or a pending start is refused,
// so m_settings cannot change under either.
bool NetPlayServer::RequestStartGame()
{
  LOG_INFO(NETPLAY, "Start Game requested.");
  if (m_is_running || m_start_pending || !CanStartGame())
    return false;

  GameSettings settings;
  if (!CollectGameSettings(settings))
    return false;
  // Held to the end, also through LaunchGame, which locks it again on the same thread.
  const std::lock_guard lock(m_game_mutex);
  m_settings = std::move(settings);

  std::optional<SaveSyncSet> saves;
  if (m_settings.sync_saves)
  {
    // The saves are gathered even for a lone player. Nothing is sent then, but the UI still
    // receives the title list and the redirected path.
    saves = GatherSaveData();
    if (!saves)
    {
      ALERT_WARNING("Error collecting save data!");
      return false;
    }
    if (saves->has_wii_save)
    {
      std::vector<u64> titles;
      for (const auto& [title, storage] : saves->wii_saves)
        titles.push_back(title);
      m_ui.SetHostWiiSyncData(std::move(titles), saves->redirected_save.value_or(""));
    }
  }

  // Each flag is settled before anything is sent, so that a quick answer to one synchronisation
  // cannot launch the game before another has begun, nor a flag of an earlier attempt block this
  // one.
  const bool several_players = GetPlayerCount() >= 2;
  const bool sync_saves = saves && several_players;
  const bool sync_codes = m_settings.sync_codes && several_players;
  // A synchronisation that is not needed counts as done from the beginning, so the other one alone
  // can release the start.
  m_codes_synced = !sync_codes;
  m_saves_synced = !sync_saves;
  if (!sync_saves && !sync_codes)
    return LaunchGame();

  // This comes before the sends because OnSyncSaveData ignores a Done while no start is pending.
  m_start_pending = true;
  if (sync_saves && !SendSaveData(*saves))
  {
    ALERT_WARNING("Error synchronizing save data!");
    m_start_pending = false;
    return false;
  }
  if (sync_codes && !SendCheatCodes())
  {
    ALERT_WARNING("Error synchronizing cheat codes!");
    m_start_pending = false;
    return false;
  }
  LOG_INFO(NETPLAY, "Waiting for data sync with clients.");
  return true;
}

// Reads the settings as they apply to the selected game, then narrows down those that depend on
// what every player's machine can do. Fails only if the game is not in the list.
bool NetPlayServer::CollectGameSettings(GameSettings& settings)
{
  u8 status = GAME_STATUS_UNKNOWN;
  const std::shared_ptr<const UICommon::GameFile> game =
      m_ui.FindGameFile(m_selected_game, &status);
  if (!game)
  {
    LOG_ERROR(NETPLAY, "Game {} not found in game list.", HashText(m_selected_game.sync_hash));
    ALERT_WARNING("Selected game doesn't exist in game list!");
    return false;
  }
  LOG_INFO(NETPLAY, "Loading game settings for {}.", HashText(m_selected_game.sync_hash));

  // The game's layers are added just for the reading and removed right after it, so they do not
  // linger in the host's configuration.
  AddConfigLayer(CreateDefaultGameConfigLoader(game->game_id, game->revision));
  AddConfigLayer(CreateLocalGameConfigLoader(game->game_id, game->revision));
  FillSettings(settings);
  RemoveConfigLayer(ConfigLayerId::DefaultGame);
  RemoveConfigLayer(ConfigLayerId::LocalGame);

  bool everyone_has_ipl = true;
  bool everyone_has_fma = true;
  {
    const std::lock_guard lock(m_players_mutex);
    for (const auto& [id, player] : m_players)
    {
      // One player without the dump, or without hardware FMA on the next line, turns the flag off
      // for all.
      everyone_has_ipl &= player.has_ipl_dump;
      everyone_has_fma &= player.has_hardware_fma;
    }
  }
  // The boot sequence must be the same everywhere: if one player lacks the dump, everybody skips
  // it and nobody loads it.
  settings.skip_ipl = Config::Core::SkipIPL.Get() || !everyone_has_ipl;
  settings.load_ipl_dump = Config::Session::LoadIPLDump.Get() && everyone_has_ipl;
  settings.use_fma = everyone_has_fma;
  settings.save_data_region = GetDirectoryForRegion(NormalizeRegion(game->region));
  return true;
}

// Reached directly from RequestStartGame if there is nothing to synchronise. Time-base reports of
// the last game are discarded first, since its frame numbers would collide with the new ones.
bool NetPlayServer::LaunchGame()
{
  LOG_INFO(NETPLAY, "Starting game.");
  m_timebase_by_frame.clear();
  m_desync_detected = false;
  m_consecutive_mismatches = 0;

  const std::lock_guard lock(m_game_mutex);
  // The low 32 bits of the clock serve as the game's token. Clients send it back in their
  // StartGame message, and OnPadData compares the two.
  m_current_game = u32(Common::Timer::NowMs());
  if (!m_host_input_authority)
    AdjustPadBufferSize(m_target_buffer_size);
  // Player 1 begins as golfer, and a handover left open by the last game is forgotten.
  m_current_golfer = 1;
  m_pending_golfer = 0;
  m_outgoing_golfer = 0;

  StartMessage start;
  start.token = m_current_game;
  start.settings = m_settings;
  // The host picks one start time for all, either the custom one or its local time, so the
  // emulated clocks agree.
  start.initial_rtc = Config::Core::EnableCustomRTC.Get() ? Config::Core::CustomRTCValue.Get()
                                                          : u64(Common::Timer::LocalTimeSeconds());
  const SRAM sram = SRAM::Load(File::GetUserPath(UserPathIndex::GCSramFile));
  std::memcpy(start.settings.sram.data(), &sram, sizeof(sram));
  // The host's own copy of the settings gets the same SRAM image that the clients receive.
  m_settings.sram = start.settings.sram;

  // Each player empties its input queues when it accepts this, so it goes ahead of the input that
  // follows on the input's own channel; on another one, a lost datagram could let the first input
  // of a faster player overtake it, and be thrown away.
  sf::Packet packet = MakeMessage(MessageID::StartGame);
  WriteStartMessage(packet, start);
  QueueSendToPlayers(std::move(packet), 0, CHANNEL_INPUT);

  m_start_pending = false;
  m_is_running = true;
  return true;
}

// Under host input authority the size is only remembered. SetHostInputAuthority announces it when
// that mode ends.
void NetPlayServer::AdjustPadBufferSize(u32 size)
{
  const std::lock_guard lock(m_game_mutex);
  m_target_buffer_size = size;
  if (m_host_input_authority)
    return;
  sf::Packet packet = MakeMessage(MessageID::PadBuffer);
  packet << size;
  QueueSendToPlayers(std::move(packet));
}

void NetPlayServer::SetHostInputAuthority(bool enable)
{
  const std::lock_guard lock(m_game_mutex);
  m_host_input_authority = enable;
  sf::Packet packet = MakeMessage(MessageID::HostInputAuthority);
  packet << enable;
  QueueSendToPlayers(std::move(packet));
  // Changes made while the mode was on were not sent, so the stored size is announced now.
  if (!enable)
    AdjustPadBufferSize(m_target_buffer_size);
}

void NetPlayServer::SetAutoPadBuffer(bool enable)
{
  m_auto_buffer = enable;
  // The current size is the base until the first measurement. OnPadBufferRequest can already use
  // it for its cap.
  m_auto_buffer_base = std::clamp<u32>(m_target_buffer_size, AUTO_BUFFER_MIN, MAX_PAD_BUFFER);
  m_auto_buffer_raised = 0;
  // Zero lets the next UpdateAutoPadBuffer run without waiting for the check interval, while the
  // stamp on the next line makes the first reduction wait its full time.
  m_auto_buffer_last_check = 0;
  m_auto_buffer_last_change = SteadyNowNs();
  m_auto_buffer_raise_deadline = 0;
}

// Picks a size from the two slowest connections. It raises the buffer at once, since too small a
// buffer is felt immediately, but lowers it by one frame at a time with a pause between steps, so
// brief improvements do not make it swing.
void NetPlayServer::UpdateAutoPadBuffer()
{
  const s64 now = SteadyNowNs();
  if (!m_auto_buffer ||
      (m_auto_buffer_last_check != 0 && now - m_auto_buffer_last_check < AUTO_CHECK_INTERVAL_NS))
  {
    return;
  }
  m_auto_buffer_last_check = now;

  u32 largest = 0;
  u32 second = 0;
  {
    const std::lock_guard lock(m_players_mutex);
    for (const auto& [id, player] : m_players)
    {
      const u32 ping = std::min(player.ping, MAX_COUNTED_PING_MS);
      // The variance counts for at most half the ping: a ping of 80 with a variance of 60 gives
      // 120, not 140. Without a socket the ping stands alone.
      const u32 latency = player.socket
                              ? ping + std::min<u32>(ping / 2, player.socket->roundTripTimeVariance)
                              : ping;
      // When a new largest value appears, exchange hands the former one down to second.
      if (latency > largest)
        second = std::exchange(largest, latency);
      else if (latency > second)
        second = latency;
    }
  }
  // Input between two clients passes the host and so takes half of each one's round trip. With 90
  // and 44 the sum rounds up to 67 ms.
  const u32 average = (largest + second + 1) / 2;
  // Converts to frames at 60 per second and rounds up: 67 * 60 + 999 is 5019, so 5 frames, and the
  // spare one on the next line makes 6.
  const u32 frames = (average * 60 + 999) / 1000;
  u32 target = std::clamp<u32>(frames + 1, AUTO_BUFFER_MIN, MAX_PAD_BUFFER);
  // The base is stored before a granted raise is applied, so a raise cannot lift the cap for the
  // next request.
  m_auto_buffer_base = target;
  if (now < m_auto_buffer_raise_deadline)
    target = std::max(target, m_auto_buffer_raised);
  else
    m_auto_buffer_raised = 0;

  const u32 current = m_target_buffer_size;
  if (current < target)
  {
    AdjustPadBufferSize(target);
    m_auto_buffer_last_change = now;
  }
  else if (current > target && now - m_auto_buffer_last_change >= AUTO_LOWER_INTERVAL_NS)
  {
    AdjustPadBufferSize(current - 1);
    m_auto_buffer_last_change = now;
  }
}
}  // namespace NetPlay

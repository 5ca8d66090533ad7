/*
 * Turns the settings received for a netplay session into the NetPlay layer, so that the players'
 * emulators run alike. Load first sets the values that need no condition, then follows three
 * flags: strict sync adds graphics options, save sync redirects the memory cards, and code sync
 * marks the cheat codes as sent by the host. The last two also look at is_hosting, since the host
 * keeps its own cards and codes while the others use copies.
 */
#include "Core/ConfigLoaders/NetPlayConfigLoader.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/SessionSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/Config/WiiSettings.h"

namespace
{
// The host names the region's folder; anything else would lead the card paths elsewhere.
constexpr std::array SAVE_REGIONS = {"USA", "EUR", "JAP", "JPN", "DEV"};

// The match is exact: EUR is kept, while eur or an empty name is logged and becomes USA. The {:?}
// format prints the name quoted and escaped, so control characters in it can't break up the log.
std::string CheckedRegion(const std::string& region)
{
  if (std::ranges::find(SAVE_REGIONS, region) != SAVE_REGIONS.end())
    return region;
  LOG_ERROR(NETPLAY, "The host named the region folder {:?}; using USA", region);
  return "USA";
}
}  // namespace

// The loader holds its own settings for as long as it lives, so a repeated Load sets the same
// values.
NetPlayConfigLoader::NetPlayConfigLoader(NetPlay::GameSettings settings)
    : ConfigLayerLoader(ConfigLayerId::NetPlay), m_settings(std::move(settings))
{
}

void NetPlayConfigLoader::Load(ConfigLayer& layer)
{
  using namespace Config;
  using ExpansionInterface::EXIDeviceKind;
  using ExpansionInterface::SlotId;
  const NetPlay::GameSettings& s = m_settings;

  layer.SetSetting(Core::CPUThread, s.cpu_thread);
  layer.SetSetting(Core::CPUCore, PowerPC::CPUCore(s.cpu_core));
  layer.SetSetting(Core::EnableCheats, s.enable_cheats);
  layer.SetSetting(Core::SelectedLanguage, s32(s.selected_language));
  layer.SetSetting(Core::OverrideRegionSettings, s.override_region_settings);
  layer.SetSetting(Core::DSPHLE, s.dsp_hle);
  layer.SetSetting(Core::OverclockEnable, s.oc_enable);
  layer.SetSetting(Core::Overclock, s.oc_factor);
  layer.SetSetting(Core::VIOverclockEnable, s.vi_oc_enable);
  layer.SetSetting(Core::VIOverclock, s.vi_oc_factor);
  // The array is indexed by the slot's enum value, so an entry stays with its slot whatever the
  // order of this list.
  for (const SlotId slot : {SlotId::A, SlotId::B, SlotId::SerialPort1, SlotId::SerialPort2})
    layer.SetSetting(GetInfoForEXIDevice(slot), EXIDeviceKind(s.exi_device[size_t(slot)]));
  layer.SetSetting(Core::MemoryCardSize, s32(s.memcard_size));
  layer.SetSetting(Session::SaveDataWritable, s.save_data_writable);
  layer.SetSetting(Core::RAMOverrideEnable, s.ram_override_enable);
  layer.SetSetting(Core::MEM1Size, s.mem1_size);
  layer.SetSetting(Core::MEM2Size, s.mem2_size);
  layer.SetSetting(Core::FallbackRegion, DiscIO::Region(s.fallback_region));
  layer.SetSetting(Core::WiiSDCardAllowWrites, s.allow_sd_writes);
  layer.SetSetting(DSP::EnableJIT, s.dsp_enable_jit);

  // The array carries no names, so each index must mean the same here as where the array was
  // filled. The order is that of the declarations in WiiSettings.h, from SSV to MOT. Switches
  // arrive as numbers and become bools by comparison with zero, so 2 counts as on just like 1; the
  // other elements are passed on unchanged.
  layer.SetSetting(SYSCONF::SSV, s.sysconf[0] != 0);
  layer.SetSetting(SYSCONF::LNG, s.sysconf[1]);
  layer.SetSetting(SYSCONF::SADR, s.sysconf[2]);
  layer.SetSetting(SYSCONF::AR, s.sysconf[3] != 0);
  layer.SetSetting(SYSCONF::PGS, s.sysconf[4] != 0);
  layer.SetSetting(SYSCONF::E60, s.sysconf[5] != 0);
  layer.SetSetting(SYSCONF::SND, s.sysconf[6]);
  layer.SetSetting(SYSCONF::BAR, s.sysconf[7]);
  layer.SetSetting(SYSCONF::SENS, s.sysconf[8]);
  layer.SetSetting(SYSCONF::SPKV, s.sysconf[9]);
  layer.SetSetting(SYSCONF::MOT, s.sysconf[10] != 0);

  // These graphics settings need no strict sync. Several of them decide what the game can read
  // back, such as EFB pixels, the bounding box and copies in emulated memory, so a difference
  // could make the players' runs drift apart.
  layer.SetSetting(Graphics::EFBAccessEnable, s.efb_access_enable);
  layer.SetSetting(Graphics::BBoxEnable, s.bbox_enable);
  layer.SetSetting(Graphics::ForceProgressive, s.force_progressive);
  layer.SetSetting(Graphics::EFBToTextureEnable, s.efb_to_texture_enable);
  layer.SetSetting(Graphics::XFBToTextureEnable, s.xfb_to_texture_enable);
  layer.SetSetting(Graphics::DisableCopyToVRAM, s.disable_copy_to_vram);
  layer.SetSetting(Graphics::ImmediateXFBEnable, s.immediate_xfb_enable);
  layer.SetSetting(Graphics::EFBEmulateFormatChanges, s.efb_emulate_format_changes);
  layer.SetSetting(Graphics::SafeTextureCacheColorSamples, s32(s.safe_texture_cache_color_samples));
  layer.SetSetting(Graphics::PerfQueriesEnable, s.perf_queries_enable);
  layer.SetSetting(Core::FloatExceptions, s.float_exceptions);
  layer.SetSetting(Core::DivByZeroExceptions, s.divide_by_zero_exceptions);
  layer.SetSetting(Core::FPRF, s.fprf);
  layer.SetSetting(Core::AccurateNaNs, s.accurate_nans);
  layer.SetSetting(Core::AccurateFmadds, s.accurate_fmadds);
  layer.SetSetting(Core::DisableICache, s.disable_icache);
  layer.SetSetting(Core::SyncOnSkipIdle, s.sync_on_skip_idle);
  layer.SetSetting(Core::SyncGPU, s.sync_gpu);
  layer.SetSetting(Core::SyncGpuMaxDistance, s32(s.sync_gpu_max_distance));
  // This distance is signed, and negative by default: -200'000 cycles.
  layer.SetSetting(Core::SyncGpuMinDistance, s32(s.sync_gpu_min_distance));
  layer.SetSetting(Core::SyncGpuOverclock, s.sync_gpu_overclock);
  layer.SetSetting(Core::JITFollowBranch, s.jit_follow_branch);
  layer.SetSetting(Core::FastDiscSpeed, s.fast_disc_speed);
  layer.SetSetting(Core::MMU, s.mmu);
  layer.SetSetting(Core::Fastmem, s.fastmem);
  layer.SetSetting(Core::SkipIPL, s.skip_ipl);
  layer.SetSetting(Session::LoadIPLDump, s.load_ipl_dump);
  layer.SetSetting(Graphics::DeferEFBCopies, s.defer_efb_copies);
  layer.SetSetting(Graphics::EFBAccessTileSize, s32(s.efb_access_tile_size));
  layer.SetSetting(Graphics::EFBAccessDeferInvalidation, s.efb_access_defer_invalidation);
  // Left alone, this would follow each player's own CPU. Fused operations round once instead of
  // twice, so mixed hosts could compute different results.
  layer.SetSetting(Session::UseFMA, s.use_fma);
  // A constant, not a received value: a real Bluetooth adapter is attached to one player's
  // machine, and the others could not share it.
  layer.SetSetting(BluetoothPassthrough::Enabled, false);

  // Without the flag these settings are missing from this layer, so they can differ between the
  // players.
  if (s.strict_settings_sync)
    LoadStrictSettings(layer);
  if (s.sync_saves)
    LoadSaveRedirection(layer);
  // The host has the codes already, so only the other players are told to keep those that were
  // sent.
  if (s.sync_codes && !s.is_hosting)
    layer.SetSetting(Session::CheatSyncOverride, true);
}

void NetPlayConfigLoader::LoadStrictSettings(ConfigLayer& layer) const
{
  using namespace Config;
  const NetPlay::GameSettings& s = m_settings;
  layer.SetSetting(Graphics::VertexRounding, s.vertex_rounding);
  layer.SetSetting(Graphics::InternalResolution, s32(s.internal_resolution));
  layer.SetSetting(Graphics::EFBScaledCopy, s.efb_scaled_copy);
  layer.SetSetting(Graphics::FastDepthCalc, s.fast_depth_calc);
  layer.SetSetting(Graphics::EnablePixelLighting, s.enable_pixel_lighting);
  layer.SetSetting(Graphics::wideScreenHack, s.widescreen_hack);
  layer.SetSetting(Graphics::ForceTextureFiltering,
                   TextureFilteringMode(s.force_texture_filtering));
  layer.SetSetting(Graphics::MaxAnisotropy, AnisotropicFilteringMode(s.max_anisotropy));
  layer.SetSetting(Graphics::ForceTrueColor, s.force_true_color);
  layer.SetSetting(Graphics::DisableCopyFilter, s.disable_copy_filter);
  layer.SetSetting(Graphics::DisableFog, s.disable_fog);
  layer.SetSetting(Graphics::ArbitraryMipmapDetection, s.arbitrary_mipmap_detection);
  layer.SetSetting(Graphics::ArbitraryMipmapDetectionThreshold,
                   s.arbitrary_mipmap_detection_threshold);
  layer.SetSetting(Graphics::EnableGPUTextureDecoding, s.enable_gpu_texture_decoding);
  // Strict sync fixes antialiasing at one sample, with supersampling off, whatever the host uses
  // itself.
  layer.SetSetting(Graphics::MSAA, 1u);
  layer.SetSetting(Graphics::SSAA, false);
}

// A player who is not hosting plays on the copies of the host's cards.
void NetPlayConfigLoader::LoadSaveRedirection(ConfigLayer& layer) const
{
  using namespace Config;
  if (!m_settings.is_hosting)
  {
    const std::string folder = File::GetUserPath(UserPathIndex::GCUserDir);
    const std::string region = CheckedRegion(m_settings.save_data_region);
    // Both kinds of card are redirected, GCI folders and raw images, so that either device in a
    // slot finds its copy. With the region EUR, slot A's image is NetPlayTempA.EUR.raw in the
    // user's GC folder. Only paths are set here; no file is created or looked for.
    layer.SetSetting(Core::GCIFolderAPathOverride, folder + "NetPlayTemp/Card A");
    layer.SetSetting(Core::GCIFolderBPathOverride, folder + "NetPlayTemp/Card B");
    layer.SetSetting(Core::MemcardAPath, fmt::format("{}NetPlayTempA.{}.raw", folder, region));
    layer.SetSetting(Core::MemcardBPath, fmt::format("{}NetPlayTempB.{}.raw", folder, region));
  }
  // Outside the condition, so it applies to the host too: if only the other players were limited
  // to the current game's saves, the folders could show different contents.
  layer.SetSetting(Session::GCIFolderCurrentGameOnly, true);
}

std::unique_ptr<ConfigLayerLoader> CreateNetPlayConfigLoader(NetPlay::GameSettings settings)
{
  return std::make_unique<NetPlayConfigLoader>(std::move(settings));
}

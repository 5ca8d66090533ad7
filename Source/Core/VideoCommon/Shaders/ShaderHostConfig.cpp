/*
 * Condenses the active settings and the back end's capabilities into one word of flags, and builds
 * the names of cache files from that word, the API and the game ID. Settings are combined with
 * their preconditions first, so that one without effect leaves its bit zero and causes no needless
 * new programs or files.
 */
#include "VideoCommon/Shaders/ShaderHostConfig.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "VideoCommon/VideoConfig.h"

using enum ShaderHostConfig::Flag;

namespace
{
struct Capability
{
  ShaderHostConfig::Flag flag;
  bool BackendInfo::*supported;
};

// Capabilities that are copied to their flag unchanged. Flags that depend on user settings are set
// one by one in GetShaderHostConfig.
constexpr Capability CAPABILITIES[] = {
    {gpu_dual_source_blend, &BackendInfo::bSupportsDualSourceBlend},
    {gpu_geometry_shaders, &BackendInfo::bSupportsGeometryShaders},
    {gpu_early_z, &BackendInfo::bSupportsEarlyZ},
    {gpu_bbox, &BackendInfo::bSupportsBBox},
    {gpu_gs_instancing, &BackendInfo::bSupportsGSInstancing},
    {gpu_clip_control, &BackendInfo::bSupportsClipControl},
    {gpu_ssaa, &BackendInfo::bSupportsSSAA},
    {gpu_fragment_stores_and_atomics, &BackendInfo::bSupportsFragmentStoresAndAtomics},
    {gpu_depth_clamp, &BackendInfo::bSupportsDepthClamp},
    {gpu_reversed_depth_range, &BackendInfo::bSupportsReversedDepthRange},
    {gpu_bitfield, &BackendInfo::bSupportsBitfield},
    {gpu_dynamic_sampler_indexing, &BackendInfo::bSupportsDynamicSamplerIndexing},
    {gpu_framebuffer_fetch, &BackendInfo::bSupportsFramebufferFetch},
    {gpu_logic_ops, &BackendInfo::bSupportsLogicOps},
    {gpu_palette_conversion, &BackendInfo::bSupportsPaletteConversion},
    {gpu_sampler_lod_bias, &BackendInfo::bSupportsLodBiasInSampler},
    {gpu_dynamic_vertex_loader, &BackendInfo::bSupportsDynamicVertexLoader},
    {gpu_layer_in_fragment, &BackendInfo::bSupportsGLLayerInFS},
};

// Indexed by the numeric value of APIType, so the order has to follow that enumeration.
constexpr std::array<std::string_view, 5> API_NAMES = {"OpenGL", "D3D", "Vulkan", "Metal", ""};

bool IsUnsafeInFileName(char c)
{
  // The cast matters where char is signed: bytes from 0x80 up would be negative there, and each
  // byte of a non-ASCII character would be replaced.
  return c == '/' || c == '\\' || c == ':' || u8(c) < ' ' || c == '\x7F';
}
}  // namespace

ShaderHostConfig GetShaderHostConfig()
{
  const VideoConfig& config = g_active_video_config;
  const bool is_upscaled = config.InternalResolution != 1;
  const bool has_custom_sizes =
      config.HiresTextures || (is_upscaled && config.EFBScaledCopy) || config.IsStereo();

  ShaderHostConfig host;
  host.Set(msaa, config.IsMultisampled());
  host.Set(ssaa, config.IsMultisampled() && config.SSAA && g_backend_info.bSupportsSSAA);
  host.Set(stereo, config.IsStereo());
  host.Set(wireframe, config.WireFrame);
  host.Set(pixel_lighting, config.EnablePixelLighting);
  // At an internal resolution of 1 the bit stays zero even if the user has turned rounding on.
  host.Set(vertex_rounding, config.VertexRounding && is_upscaled);
  host.Set(fast_depth, config.FastDepthCalc);
  host.Set(bbox, config.BBoxEnable);
  host.Set(validation_layer, config.EnableValidationLayer);
  host.Set(manual_sampling, !config.FastTextureSampling);
  // Never set without manual_sampling, just as ssaa is never set without msaa.
  host.Set(manual_sampling_custom_sizes, !config.FastTextureSampling && has_custom_sizes);
  host.Set(vs_expansion, config.UsesVSForLinePointExpansion());
  for (const Capability& capability : CAPABILITIES)
    host.Set(capability.flag, g_backend_info.*capability.supported);
  return host;
}

// The ID comes from a disc or a FIFO log, which must not choose the folder.
std::string GetGameIDForCacheFiles()
{
  std::string id = ConfigManager::GetInstance().GetGameID();
  std::ranges::replace_if(id, IsUnsafeInFileName, '_');
  return id;
}

std::string GetDiskShaderCacheFileName(APIType api, std::string_view kind, bool include_game_id,
                                       bool include_host_config, bool include_api)
{
  std::string path = File::GetUserPath(UserPathIndex::ShaderCacheDir);
  File::CreateDirs(path);

  if (include_api)
    path += fmt::format("{}-", API_NAMES[u32(api)]);
  path += kind;
  if (include_game_id)
    path += fmt::format("-{}", GetGameIDForCacheFiles());
  // Six digits are the minimum, not a limit. With only msaa (bit 0) and fast_depth (bit 6) set,
  // the word is 0x41, and the kind "gs" on Vulkan without a game ID gives
  // "Vulkan-gs-000041.cache".
  if (include_host_config)
    path += fmt::format("-{:06X}", GetShaderHostConfig().hex);
  return path + ".cache";
}

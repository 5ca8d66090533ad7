// The settings and back-end capabilities that shape generated programs, as one word. It is part of
// every program's identity: when a bit changes, so do the programs and the files that cache them.

#pragma once

#include <string>
#include <string_view>

#include "Common/Register.h"
#include "VideoCommon/BackendInfo.h"

struct ShaderHostConfig : Register32
{
  // In the order of their bits.
  enum Flag : u32
  {
    msaa,
    ssaa,
    stereo,
    wireframe,
    pixel_lighting,
    vertex_rounding,
    fast_depth,
    bbox,
    gpu_dual_source_blend,
    gpu_geometry_shaders,
    gpu_early_z,
    gpu_bbox,
    gpu_gs_instancing,
    gpu_clip_control,
    gpu_ssaa,
    gpu_fragment_stores_and_atomics,
    gpu_depth_clamp,
    gpu_reversed_depth_range,
    gpu_bitfield,
    gpu_dynamic_sampler_indexing,
    gpu_framebuffer_fetch,
    gpu_logic_ops,
    gpu_palette_conversion,
    validation_layer,
    manual_sampling,
    // A host texture may be larger than the guest's, and its size no power of two.
    manual_sampling_custom_sizes,
    gpu_sampler_lod_bias,
    gpu_dynamic_vertex_loader,
    vs_expansion,
    gpu_layer_in_fragment,
  };

  constexpr bool Has(Flag flag) const { return BitsAt(flag, 1) != 0; }
  constexpr void Set(Flag flag, bool value) { SetBitsAt(flag, 1, value); }
};

// For the active video configuration and back end.
ShaderHostConfig GetShaderHostConfig();

// The running game's ID, made safe for use in a file name.
std::string GetGameIDForCacheFiles();

// A file in the shader cache folder, which is created if it is missing.
std::string GetDiskShaderCacheFileName(APIType api, std::string_view kind, bool include_game_id,
                                       bool include_host_config, bool include_api = true);

// What surrounds the code of a post-processing shader file: its uniform block, the functions that
// it may call, and the vertex shader. Players' shaders rely on every name here.

#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/PostProcessing/PostProcessingConfiguration.h"

namespace VideoCommon
{
// The fixed part of the uniform block. A resolution is a width, a height and their reciprocals.
struct PostProcessingUniforms
{
  std::array<float, 4> resolution;
  std::array<float, 4> target_resolution;
  std::array<float, 4> window_resolution;
  std::array<s32, 2> stereo_views = {};
  std::array<s32, 2> alignment = {};
  std::array<float, 4> src_rect;
  s32 src_layer;
  u32 time;
  s32 graphics_api;
  s32 intermediary_buffer;
  s32 resampling_method;
  s32 correct_color_space;
  s32 game_color_space;
  s32 correct_gamma;
  float game_gamma;
  s32 sdr_display_gamma_sRGB;
  float sdr_display_custom_gamma;
  s32 linear_space_output;
  s32 hdr_output;
  float hdr_paper_white_nits;
  float hdr_sdr_white_nits;
  // An option may be a vector, so its slot must start on a multiple of 16 bytes.
  s32 padding = 0;
};
static_assert(offsetof(PostProcessingUniforms, src_rect) == 64);
static_assert(sizeof(PostProcessingUniforms) == 144);

std::string BuildPostProcessingVertexShader(const ConfigurationOptions& options);
std::string BuildPostProcessingPixelShader(const ConfigurationOptions& options,
                                           std::string_view code);

// The fixed part, then 16 bytes for each option.
void FillUniformBuffer(const PostProcessingUniforms& uniforms, const ConfigurationOptions& options,
                       std::vector<u8>& buffer);
}  // namespace VideoCommon

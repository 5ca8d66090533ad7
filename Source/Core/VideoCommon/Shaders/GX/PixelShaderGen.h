// Writes the pixel shader that does what the pixel pipeline does in one particular state.

#pragma once

#include <string_view>

#include "VideoCommon/Shaders/GX/PixelShaderUid.h"
#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

// What a graphics mod brings. Either text may be empty.
struct CustomPixelContents
{
  // Defines `process_fragment`.
  std::string_view shader;
  // The members of the block `custom_uniforms`.
  std::string_view uniforms;
};

ShaderCode GeneratePixelShaderCode(APIType api, ShaderHostConfig host,
                                   const pixel_shader_uid_data& uid,
                                   const CustomPixelContents& custom = {});

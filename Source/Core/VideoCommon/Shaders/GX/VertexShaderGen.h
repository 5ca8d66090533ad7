// Writes the vertex shader that does what the transform unit does in one particular state.

#pragma once

#include <string_view>

#include "VideoCommon/Shaders/GX/VertexShaderUid.h"
#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

// What a graphics mod brings. Either text may be empty.
struct CustomVertexContents
{
  // Defines `process_vertex`.
  std::string_view shader;
  // The members of the block `custom_uniforms`.
  std::string_view uniforms;
};

ShaderCode GenerateVertexShaderCode(APIType api, ShaderHostConfig host,
                                    const vertex_shader_uid_data& uid,
                                    const CustomVertexContents& custom = {});

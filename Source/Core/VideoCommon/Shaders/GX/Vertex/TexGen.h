// The generation of texture coordinates from a vertex's attributes, as shader text.

#pragma once

#include "VideoCommon/Shaders/GX/VertexShaderUid.h"
#include "VideoCommon/Shaders/ShaderCode.h"

// Fills the eight coordinates of `vertex_input`.
void WriteTexGenSources(ShaderCode& out, const vertex_shader_uid_data& uid);
// Defines `corvane_transform_texcoord0` and so on.
void WriteTexGenTransforms(ShaderCode& out, const vertex_shader_uid_data& uid);
// Fills the eight coordinates of `vertex_output`, once its position and the lighting are known.
void WriteTexGenResults(ShaderCode& out, const vertex_shader_uid_data& uid);

// Defines `GenerateTexCoords`, for one texgen or more.
void WriteUberTexGen(ShaderCode& out, u32 texgens);

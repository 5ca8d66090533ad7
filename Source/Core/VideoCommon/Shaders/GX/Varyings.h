// What a vertex shader hands to the pixel shader, directly or through a geometry shader. All three
// declare it from one list, so that specialised and uber shaders can be combined at will.

#pragma once

#include <string_view>

#include "VideoCommon/Gfx/AbstractShader.h"
#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

enum class VaryingDirection
{
  In,
  Out,
};

// The record `VS_OUTPUT`, in which a shader keeps a vertex while it works on it.
void WriteVertexOutputRecord(ShaderCode& out, APIType api, u32 texgens, ShaderHostConfig host,
                             ShaderStage stage);

// An interface block with that instance name on hosts with geometry shaders, and one variable for
// each member on the others.
void WriteVaryings(ShaderCode& out, u32 texgens, ShaderHostConfig host, VaryingDirection direction,
                   std::string_view instance);

// Where a pixel shader cannot read `gl_Layer`, the geometry shader tells it the eye in `layer`.
bool PassesLayerAsVarying(ShaderHostConfig host);
void WriteLayerVarying(ShaderCode& out, u32 texgens, ShaderHostConfig host,
                       VaryingDirection direction);

void CopyVertexOutputMembers(ShaderCode& out, std::string_view destination, std::string_view source,
                             u32 texgens, ShaderHostConfig host);
// From a record to what WriteVaryings declared.
void WriteStoreToVaryings(ShaderCode& out, std::string_view instance, std::string_view source,
                          u32 texgens, ShaderHostConfig host);
// Sets `gl_Position` from a record.
void WriteStorePosition(ShaderCode& out, APIType api, std::string_view source);

// The last steps of every vertex shader: from view space to the guest's clip space, and from there
// to the host's.

#pragma once

#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

// Defines `corvane_project`.
void WriteProjectionFunction(ShaderCode& out);
// Adapts the record `o` to the host's rasteriser and hands it on to the block `vs`.
void WriteVertexHandOver(ShaderCode& out, APIType api, ShaderHostConfig host, u32 texgens);

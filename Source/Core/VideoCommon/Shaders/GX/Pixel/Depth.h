// A pixel's 24-bit depth as shader text. It is left in `zCoord`, for the fog, and written out if
// the host's own depth would be wrong.

#pragma once

#include "VideoCommon/Shaders/GX/PixelShaderUid.h"
#include "VideoCommon/Shaders/ShaderCode.h"

void WriteDepth(ShaderCode& out, APIType api, ShaderHostConfig host,
                const pixel_shader_uid_data& uid);
void WriteUberDepth(ShaderCode& out, APIType api, ShaderHostConfig host, bool per_pixel_depth);

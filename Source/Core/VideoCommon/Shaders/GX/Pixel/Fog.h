// Fog as shader text: it mixes the fog colour into `prev`, by the depth in `zCoord`.

#pragma once

#include "VideoCommon/Shaders/GX/PixelShaderUid.h"
#include "VideoCommon/Shaders/ShaderCode.h"

void WriteFog(ShaderCode& out, const pixel_shader_uid_data& uid);
void WriteUberFog(ShaderCode& out);

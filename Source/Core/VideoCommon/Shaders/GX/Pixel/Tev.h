// The stages of the texture environment in specialised shaders, written out one after the other.

#pragma once

#include "VideoCommon/Shaders/GX/PixelShaderUid.h"
#include "VideoCommon/Shaders/ShaderCode.h"

// From `frag_input`, `layer` and the colours `col0` and `col1` to the result in `prev` and the last
// texel in `rawtextemp`.
void WriteTev(ShaderCode& out, const pixel_shader_uid_data& uid);

// The alpha test of the TEV's result `prev`, as shader text.

#pragma once

#include "VideoCommon/Shaders/GX/Pixel/PixelInterface.h"
#include "VideoCommon/Shaders/GX/PixelShaderUid.h"

void WriteAlphaTest(ShaderCode& out, APIType api, ShaderHostConfig host,
                    const pixel_shader_uid_data& uid, const PixelOutputs& outputs);

// The function goes before `main`, the test into it.
void WriteUberAlphaCompareFunction(ShaderCode& out);
void WriteUberAlphaTest(ShaderCode& out, bool early_depth, const PixelOutputs& outputs);

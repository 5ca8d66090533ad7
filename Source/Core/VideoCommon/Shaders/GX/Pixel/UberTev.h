// The texture environment in uber shaders: a loop that decodes each stage's registers.

#pragma once

#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

// Defines `RunTev`, which takes the two rasterised colours and the layer. It leaves the result in
// the global `prev` and the last texel in `rawtextemp`.
void WriteUberTev(ShaderCode& out, APIType api, ShaderHostConfig host, u32 texgens);

// How pixel shaders read the guest's textures: through the host's samplers, or texel by texel with
// the guest's own integer filtering.

#pragma once

#include <string>
#include <string_view>

#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

// Whether a shader names each texture map that it samples by a constant, or by a value known
// only at run time.
enum class SamplerSelection
{
  Constant,
  Dynamic,
};

// Declares `samp` and defines `sampleTexture`, which takes coordinates in 128ths of a texel and
// gives components from 0 to 255.
void WriteTextureSampling(ShaderCode& out, ShaderHostConfig host, SamplerSelection selection);

// Define `sampleTextureWrapper`, for a texture map that is a constant or known only at run time.
void WriteConstantSamplerSelection(ShaderCode& out);
void WriteDynamicSamplerSelection(ShaderCode& out, ShaderHostConfig host);

// The expression that projects an interpolated coordinate and scales it to 128ths of a texel.
std::string FixedPointTexCoord(std::string_view coordinate, u32 texgen);

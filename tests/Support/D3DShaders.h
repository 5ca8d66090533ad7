// Every kind of shader that the generators make for a Direct3D device, for the tests that take
// them along the back ends' road to HLSL and judge what comes out.

#pragma once

#include <string>
#include <vector>

#include "VideoCommon/Gfx/AbstractShader.h"

namespace Support
{
struct GeneratedShader
{
  std::string name;
  ShaderStage stage;
  std::string glsl;
};

// What a Direct3D 11 device of the full feature level offers the generators, and clip distances
// as the compiler allows.
void UseD3DCapabilities(bool clip_distances = true);

// The specialised vertex and pixel shaders of random GX states, with pixel lighting, multisampling,
// texture sampling and the bounding box varied between them. They change the settings and the GPU's
// registers.
std::vector<GeneratedShader> GuestShaders(u32 states);
// Without and, when asked, with the bounding box.
std::vector<GeneratedShader> UberShaders(bool bounding_box_too = true);
std::vector<GeneratedShader> UtilityShaders();
// The EFB copies' encoders, the copies to VRAM, the palette converters and the GPU decoders.
std::vector<GeneratedShader> TextureConversionShaders();
}  // namespace Support

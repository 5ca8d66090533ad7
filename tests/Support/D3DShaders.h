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

// What the system's compiler takes, which the back ends ask it before they offer the features that
// need it.
struct CompilerSupport
{
  bool clip_distances = true;
  bool geometry_shaders = true;
  bool sample_shading = true;
};

// What a Direct3D 11 device of the full feature level offers the generators, as far as the
// compiler takes it.
void UseD3DCapabilities(CompilerSupport compiler = {});

// The specialised vertex and pixel shaders of random GX states, with pixel lighting, multisampling,
// supersampling, texture sampling and the bounding box varied between them, and each state's vertex
// shader once more drawing lines or points. They change the settings and the GPU's registers.
std::vector<GeneratedShader> GuestShaders(u32 states);
// Without and, when asked, with the bounding box.
std::vector<GeneratedShader> UberShaders(bool bounding_box_too = true);
// The framebuffer programs, every EFB format conversion and every texel reinterpretation.
std::vector<GeneratedShader> UtilityShaders();
// Every EFB copy encoder and copy to VRAM, with and without depth, the palette converters and the
// GPU decoder of every format and palette.
std::vector<GeneratedShader> TextureConversionShaders();
}  // namespace Support

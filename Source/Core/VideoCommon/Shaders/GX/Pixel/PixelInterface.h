// What specialised and uber pixel shaders declare alike: helpers, constants, inputs and outputs.

#pragma once

#include "VideoCommon/Shaders/GX/Pixel/TextureSampling.h"
#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

struct PixelOutputs
{
  // The shader reads the framebuffer, as `initial_ocol0`, and writes its result to `real_ocol0`.
  bool framebuffer_fetch = false;
  // The host blends with the alpha of `ocol1`.
  bool dual_source = false;
  // Direct3D applies logic operations only to integers.
  bool integers = false;
  bool depth = false;
  bool force_early_depth = false;

  // With framebuffer fetch it is a local variable, for the shader's own blending.
  bool HasSecondColor() const { return dual_source || framebuffer_fetch; }
};

// Defines `idot`, `iround`, the constants, `sampleTexture` and, if asked, `UpdateBoundingBox`.
void WritePixelShaderCommonHeader(ShaderCode& out, ShaderHostConfig host, bool bounding_box,
                                  SamplerSelection selection);
void WritePixelInterface(ShaderCode& out, ShaderHostConfig host, u32 texgens,
                         const PixelOutputs& outputs);
// Opens `main`, in which `rawpos`, `layer` and the colour outputs are then defined.
void WriteStartOfPixelMain(ShaderCode& out, ShaderHostConfig host, const PixelOutputs& outputs);

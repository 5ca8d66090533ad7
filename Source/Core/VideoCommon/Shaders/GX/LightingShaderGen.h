// The lighting of the two colour channels as shader text, for vertex shaders and, with per-pixel
// lighting, for pixel shaders.

#pragma once

#include <string_view>

#include "VideoCommon/Shaders/GX/LightingUid.h"
#include "VideoCommon/Shaders/ShaderCode.h"

// Defines `corvane_calculate_lighting_chn0` and `corvane_calculate_lighting_chn1`.
void GenerateLightingFunctions(ShaderCode& out, const lighting_uid_data& uid);

// Defines what the loop calls.
void GenerateUberLightingFunction(ShaderCode& out);

// The expressions and variables of the shader that the loop is written into.
struct UberLightingNames
{
  std::string_view position;
  std::string_view normal;
  std::string_view input_color_0;
  std::string_view input_color_1;
  std::string_view output_color_0;
  std::string_view output_color_1;
};
void GenerateUberLightingLoop(ShaderCode& out, const UberLightingNames& names);

// Tells a graphics mod's pixel shader about materials and lights, in `frag_input`.
void GenerateCustomLightingData(ShaderCode& out, const lighting_uid_data& uid);
// The same where the pixel shader cannot see the transform unit's state: white, and no lights.
void GenerateNeutralCustomLightingData(ShaderCode& out);

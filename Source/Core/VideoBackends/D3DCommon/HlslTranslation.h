// The road of a generated shader to Direct3D: GLSL behind a header of Direct3D's bindings, then
// SPIR-V, then HLSL for the shader model that the device allows. Nothing here calls Windows, so the
// road is walked on every host; only the last step, HLSL to bytecode, needs the system's compiler.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "VideoCommon/Gfx/AbstractShader.h"
#include "VideoCommon/Spirv.h"

namespace VideoCommon
{
class ShaderIncluder;
}  // namespace VideoCommon

namespace D3DCommon
{
// The values are Direct3D's own, so that a device's level converts as it is.
enum class FeatureLevel : u32
{
  Level10_0 = 0xa000,
  Level10_1 = 0xa100,
  Level11_0 = 0xb000,
  Level11_1 = 0xb100,
  Level12_0 = 0xc000,
  Level12_1 = 0xc100,
};

// As SPIRV-Cross counts them: 40, 41 or 50.
u32 GetShaderModel(FeatureLevel level);
// The compiler's profile, such as "ps_5_0"; empty where the level has none for the stage.
std::string_view GetCompileTarget(FeatureLevel level, ShaderStage stage);

// Empty for the geometry stage, whose source is HLSL already.
std::optional<SPIRV::CodeVector> GetSpirv(ShaderStage stage, std::string_view source,
                                          VideoCommon::ShaderIncluder* includer = nullptr);
// GLSL counts a texture's levels and samples in a signed integer, which SPIRV-Cross hands to
// GetDimensions as the unsigned one that it writes; some compilers cannot convert an argument that
// is written to. The words are changed to ask for an unsigned count and reinterpret it, which for a
// count is the same value. GetHLSLFromSPIRV does this itself.
void AskForCountsAsUnsigned(SPIRV::CodeVector& words);
// Empty, after an alert, if SPIRV-Cross refuses the words.
std::optional<std::string> GetHLSLFromSPIRV(SPIRV::CodeVector spirv, FeatureLevel level);
std::optional<std::string> ConvertGLSLToHLSL(FeatureLevel level, ShaderStage stage,
                                             std::string_view source,
                                             VideoCommon::ShaderIncluder* includer = nullptr);
}  // namespace D3DCommon

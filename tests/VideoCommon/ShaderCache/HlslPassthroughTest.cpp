/*
 * Generates passthrough geometry shaders for several counts of texture coordinates and colours and
 * expects them to compile as HLSL without errors, with D3D as the API meanwhile.
 */
#include <gtest/gtest.h>

#include "Support/GlslCompiler.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"

TEST(UtilityShaders, Direct3DPassthroughProgramsAreValidHLSL)
{
  g_backend_info.api_type = APIType::D3D;
  for (const auto& [texcoords, colors] : {std::pair(0, 0), {1, 0}, {0, 1}, {2, 2}})
  {
    const auto text = FramebufferShaderGen::GeneratePassthroughGeometryShader(texcoords, colors);
    EXPECT_EQ(Support::CompileHlsl({ShaderStage::Geometry, text}).errors, "");
  }
  g_backend_info = {};
}

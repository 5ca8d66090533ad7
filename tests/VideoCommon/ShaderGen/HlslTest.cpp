/*
 * Generates the Direct3D geometry shader of each enumerated uid under three pseudo-random host
 * configurations and expects the HLSL compiler to report no errors; the fixed seed makes a failing
 * combination repeat.
 */
#include <random>

#include "ShaderGenFixture.h"
#include "Support/GlslCompiler.h"
#include "VideoCommon/Shaders/GX/GeometryShaderGen.h"

TEST_F(ShaderGenTest, Direct3DGeometryShadersAreValidHLSL)
{
  std::mt19937 random(1);
  EnumerateGeometryShaderUids([&random](const GeometryShaderUid& uid) {
    for (int i = 0; i < 3; ++i)
    {
      ShaderHostConfig host = {u32(random())};
      host.Set(ShaderHostConfig::gpu_geometry_shaders, true);
      const ShaderCode code = GenerateGeometryShaderCode(APIType::D3D, host, *uid);
      EXPECT_EQ(Support::CompileHlsl({ShaderStage::Geometry, code.GetText()}).errors, "")
          << uid->Describe();
    }
  });
}

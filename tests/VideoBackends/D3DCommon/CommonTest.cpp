// The layer under both Direct3D back ends: the system's libraries, the formats, and the road of a
// shader to bytecode, with the system's compiler and with one that stands in for it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Support/AlertCapture.h"
#include "Support/D3DShaders.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoBackends/D3DCommon/Shader.h"
#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
using namespace D3DCommon;

class D3DCommonLayer : public testing::Test
{
protected:
  D3DCommonLayer()
  {
    g_active_video_config = {};
    g_backend_info = {};
    g_backend_info.api_type = APIType::D3D;
  }
  ~D3DCommonLayer() override { UnloadLibraries(); }

  Support::ScratchUserFolder m_user;
};

TEST_F(D3DCommonLayer, FormatsMapBothWays)
{
  const struct
  {
    AbstractTextureFormat format;
    DXGI_FORMAT storage, srv, dsv;
  } depth_formats[] = {
      {AbstractTextureFormat::D16, DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM,
       DXGI_FORMAT_D16_UNORM},
      {AbstractTextureFormat::D24_S8, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
       DXGI_FORMAT_D24_UNORM_S8_UINT},
      {AbstractTextureFormat::D32F, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT,
       DXGI_FORMAT_D32_FLOAT},
      // Its view format could not back a depth buffer.
      {AbstractTextureFormat::D32F_S8, DXGI_FORMAT_R32G8X24_TYPELESS,
       DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
  };
  for (const auto& depth : depth_formats)
  {
    EXPECT_EQ(GetDXGIFormatForAbstractFormat(depth.format, true), depth.storage);
    EXPECT_EQ(GetSRVFormatForAbstractFormat(depth.format), depth.srv);
    EXPECT_EQ(GetDSVFormatForAbstractFormat(depth.format), depth.dsv);
  }

  for (u32 i = 0; i < u32(AbstractTextureFormat::Undefined); ++i)
  {
    const auto format = AbstractTextureFormat(i);
    if (AbstractTexture::IsDepthFormat(format))
      continue;
    EXPECT_EQ(GetAbstractFormatForDXGIFormat(GetDXGIFormatForAbstractFormat(format, false)),
              format);
  }
  EXPECT_EQ(GetRTVFormatForAbstractFormat(AbstractTextureFormat::RGBA8, true),
            DXGI_FORMAT_R8G8B8A8_UINT);
  EXPECT_EQ(GetAbstractFormatForDXGIFormat(DXGI_FORMAT_B8G8R8X8_UNORM),
            AbstractTextureFormat::Undefined);
}

TEST_F(D3DCommonLayer, FormatsWithoutAMappingAlertAndFallBack)
{
  Support::AlertCapture alerts;
  EXPECT_EQ(GetDXGIFormatForAbstractFormat(AbstractTextureFormat::Undefined, false),
            DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(GetRTVFormatForAbstractFormat(AbstractTextureFormat::DXT1, false), DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(GetDSVFormatForAbstractFormat(AbstractTextureFormat::RGBA8), DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(alerts.Count("Unhandled texture format."), 1u);
  EXPECT_EQ(alerts.Count("Unhandled RTV format"), 1u);
  EXPECT_EQ(alerts.Count("Unhandled DSV format"), 1u);
}

TEST_F(D3DCommonLayer, TheSystemsLibrariesLoadOnceAndListTheAdapters)
{
  ASSERT_TRUE(LoadLibraries());
  ASSERT_TRUE(LoadLibraries());
  EXPECT_NE(d3d_compile, nullptr);
  EXPECT_NE(CreateDXGIFactory(false), nullptr);
  EXPECT_FALSE(GetAdapterNames().empty());

  UnloadLibraries();
  EXPECT_EQ(d3d_compile, nullptr);
  EXPECT_EQ(create_dxgi_factory, nullptr);
  EXPECT_TRUE(GetAdapterNames().empty());
}

TEST_F(D3DCommonLayer, TheSystemsCompilerTakesTheTranslatedShaders)
{
  ASSERT_TRUE(LoadLibraries());
  for (const FeatureLevel level : {FeatureLevel::Level10_0, FeatureLevel::Level11_0})
  {
    const auto vertex = Shader::CompileShader(
        level, ShaderStage::Vertex, FramebufferShaderGen::GenerateTextureCopyVertexShader());
    const auto pixel = Shader::CompileShader(
        level, ShaderStage::Pixel, FramebufferShaderGen::GenerateTextureCopyPixelShader());
    ASSERT_TRUE(vertex && pixel);
    EXPECT_FALSE(vertex->empty());
    EXPECT_FALSE(pixel->empty());
  }

  const Shader shader(ShaderStage::Pixel, Shader::CreateByteCode("DXBC", 4));
  const std::vector<u8> binary = shader.GetBinary();
  EXPECT_EQ(std::string(binary.begin(), binary.end()), "DXBC");
}

TEST_F(D3DCommonLayer, TheSystemsCompilerTakesEveryKindOfGeneratedShader)
{
  ASSERT_TRUE(LoadLibraries());
  Support::UseD3DCapabilities(
      {CompilerTakesClipDistances(), CompilerTakesGeometryShaders(), CompilerTakesSampleShading()});
  std::vector<Support::GeneratedShader> shaders = Support::GuestShaders(8);
  // Wine's compiler cannot yet load from a read-write byte-address buffer, which the bounding box
  // is; glslang's HLSL front end judges that shader on Linux.
  for (std::vector<Support::GeneratedShader> group :
       {Support::UberShaders(false), Support::UtilityShaders(),
        Support::TextureConversionShaders()})
  {
    shaders.insert(shaders.end(), group.begin(), group.end());
  }

  Support::AlertCapture alerts;
  for (const Support::GeneratedShader& shader : shaders)
  {
    EXPECT_TRUE(Shader::CompileShader(FeatureLevel::Level11_0, shader.stage, shader.glsl))
        << shader.name << ":\n"
        << (alerts.Texts().empty() ? "" : alerts.Texts().back());
  }
}

TEST_F(D3DCommonLayer, WithoutTheLibrariesThereIsNoFactory)
{
  Support::AlertCapture alerts;
  EXPECT_EQ(CreateDXGIFactory(false), nullptr);
  EXPECT_TRUE(alerts.Contains("dxgi.dll is not loaded"));
  EXPECT_FALSE(CompilerTakesClipDistances());
  EXPECT_FALSE(CompilerTakesGeometryShaders());
  EXPECT_FALSE(CompilerTakesSampleShading());
}

// Stands in for the system's compiler, answering with the error text it is given.
struct FakeCompiler
{
  static HRESULT WINAPI Compile(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO* macros,
                                ID3DInclude*, const char* entry, const char* target, UINT flags,
                                UINT, ID3DBlob** code, ID3DBlob** errors)
  {
    s_calls.push_back({target, entry, flags, macros[0].Name});
    *code = nullptr;
    *errors = nullptr;
    return E_FAIL;
  }

  struct Call
  {
    std::string target, entry;
    UINT flags;
    std::string first_macro;
  };
  static inline std::vector<Call> s_calls;
};

std::string ReadDump(std::string_view target, s32 counter)
{
  std::string text;
  File::ReadFileToString(MakeBadShaderDumpFilename(target, counter), text);
  return text;
}

TEST_F(D3DCommonLayer, AFailedCompileIsDumpedAndReportedWhateverTheCompilerLeftOut)
{
  ASSERT_TRUE(LoadLibraries());
  d3d_compile = FakeCompiler::Compile;
  Support::AlertCapture alerts;

  g_active_video_config.EnableValidationLayer = true;
  EXPECT_FALSE(Shader::CompileShader(FeatureLevel::Level10_1, ShaderStage::Compute,
                                     "layout(local_size_x = 1) in; void main() {}"));
  g_active_video_config.EnableValidationLayer = false;
  EXPECT_FALSE(Shader::CompileShader(FeatureLevel::Level11_0, ShaderStage::Geometry,
                                     "[maxvertexcount(1)] void main() {}"));

  ASSERT_EQ(FakeCompiler::s_calls.size(), 2u);
  EXPECT_EQ(FakeCompiler::s_calls[0].target, "");
  EXPECT_EQ(FakeCompiler::s_calls[0].flags, 5u);
  EXPECT_EQ(FakeCompiler::s_calls[1].target, "gs_5_0");
  EXPECT_EQ(FakeCompiler::s_calls[1].flags, 0x8002u);
  EXPECT_EQ(FakeCompiler::s_calls[1].entry, "main");
  EXPECT_EQ(FakeCompiler::s_calls[1].first_macro, "API_D3D");

  EXPECT_EQ(alerts.Count("Failed to compile"), 2u);
  const std::string compute = ReadDump("", 0);
  const std::string geometry = ReadDump("gs_5_0", 1);
  EXPECT_NE(compute.find("Original Source"), std::string::npos);
  EXPECT_NE(compute.find("SPIRV:"), std::string::npos);
  EXPECT_NE(geometry.find("[maxvertexcount(1)]"), std::string::npos);
  EXPECT_EQ(geometry.find("Original Source"), std::string::npos);
}
}  // namespace

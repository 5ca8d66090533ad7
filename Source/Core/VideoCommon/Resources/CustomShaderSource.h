// The complete shader texts of a custom shader asset. With a pipeline uid the game's own generators
// build the shader around the custom text; without one the text is a post-processing pass: a
// full-screen triangle that samples the input image at sampler 0.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Shaders/GX/PixelShaderUid.h"
#include "VideoCommon/Shaders/GX/VertexShaderUid.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

class AbstractShader;

namespace VideoCommon
{
struct ShaderData;

// The binding of a custom shader's first sampler. The utility layouts of Vulkan and Direct3D have
// only samplers 0 to 7, so a post-processing pass there starts right after the input image.
u32 CustomSamplerBase(APIType api, bool has_uid);
// How many samplers a custom shader may have.
u32 CustomSamplerLimit(APIType api, bool has_uid);

struct CustomShaderContents
{
  // The defines, the sampler block and the stage's source.
  std::string shader;
  std::string uniforms;
};

CustomShaderContents MakeCustomShaderContents(std::string_view preprocessor,
                                              std::string_view source, const ShaderData& data,
                                              u32 sampler_base);

void WriteCustomUniformBlock(std::string& out, std::string_view block_name,
                             std::string_view uniforms);
std::string GeneratePostProcessingPixelText(const CustomShaderContents& contents,
                                            bool geometry_shaders);
std::string GeneratePostProcessingVertexText(const CustomShaderContents& contents, APIType api,
                                             bool geometry_shaders);

std::unique_ptr<AbstractShader> GenerateCustomPixelShader(const std::optional<PixelShaderUid>& uid,
                                                          std::string_view preprocessor,
                                                          APIType api, ShaderHostConfig host,
                                                          const ShaderData& data);
std::unique_ptr<AbstractShader>
GenerateCustomVertexShader(const std::optional<VertexShaderUid>& uid, std::string_view preprocessor,
                           APIType api, ShaderHostConfig host, const ShaderData& data);
}  // namespace VideoCommon

/*
 * Answers creation requests without touching a graphics API. Textures and staging textures are
 * this back end's own do-nothing classes, while framebuffers, shaders, vertex formats and
 * pipelines are the common base classes, instantiated as they are. Names, shader source, binaries
 * and cache data are dropped, so a shader knows nothing but its stage and there is no compilation
 * that could fail. The one request that can be answered with null is a framebuffer whose
 * attachments do not validate.
 */
#include "VideoBackends/Null/NullGfx.h"

#include <utility>

#include "VideoBackends/Null/NullTexture.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/VideoConfig.h"

namespace Null
{
NullGfx::NullGfx()
{
  UpdateActiveConfig();
}

NullGfx::~NullGfx()
{
  UpdateActiveConfig();
}

std::unique_ptr<AbstractTexture> NullGfx::CreateTexture(const TextureConfig& config,
                                                        std::string_view)
{
  return std::make_unique<NullTexture>(config);
}

std::unique_ptr<AbstractStagingTexture> NullGfx::CreateStagingTexture(StagingTextureType type,
                                                                      const TextureConfig& config)
{
  return std::make_unique<NullStagingTexture>(type, config);
}

std::unique_ptr<AbstractFramebuffer>
NullGfx::CreateFramebuffer(AbstractTexture* color, AbstractTexture* depth,
                           std::vector<AbstractTexture*> additional)
{
  // Runs before the vector is moved from. A combination that fails gives null instead of an
  // object, so callers must test the result.
  if (!AbstractFramebuffer::ValidateConfig(color, depth, additional))
    return nullptr;
  return std::make_unique<AbstractFramebuffer>(color, depth, std::move(additional));
}

std::unique_ptr<AbstractShader> NullGfx::CreateShaderFromSource(ShaderStage stage, std::string_view,
                                                                VideoCommon::ShaderIncluder*,
                                                                std::string_view)
{
  return std::make_unique<AbstractShader>(stage);
}

std::unique_ptr<AbstractShader>
NullGfx::CreateShaderFromBinary(ShaderStage stage, std::span<const u8>, std::string_view)
{
  return std::make_unique<AbstractShader>(stage);
}

std::unique_ptr<NativeVertexFormat>
NullGfx::CreateNativeVertexFormat(const PortableVertexDeclaration& declaration)
{
  return std::make_unique<NativeVertexFormat>(declaration);
}

std::unique_ptr<AbstractPipeline> NullGfx::CreatePipeline(const AbstractPipelineConfig& config,
                                                          std::span<const u8>)
{
  return std::make_unique<AbstractPipeline>(config);
}
}  // namespace Null

// A graphics device that can create everything and draws nothing.

#pragma once

#include "VideoCommon/Gfx/AbstractGfx.h"

namespace Null
{
// Keeps no state of its own: each object it returns belongs to the caller and holds no link back
// to this device.
class NullGfx : public AbstractGfx
{
public:
  NullGfx();
  ~NullGfx() override;

  bool IsHeadless() const override { return true; }
  bool SupportsUtilityDrawing() const override { return false; }
  // A value-initialized description, since there is no surface whose size or format could be
  // reported.
  SurfaceInfo GetSurfaceInfo() const override { return {}; }

  std::unique_ptr<AbstractTexture> CreateTexture(const TextureConfig& config,
                                                 std::string_view name) override;
  std::unique_ptr<AbstractStagingTexture>
  CreateStagingTexture(StagingTextureType type, const TextureConfig& config) override;
  // Returns null when the attachments fail validation; the other creation methods return an object
  // for any input.
  std::unique_ptr<AbstractFramebuffer>
  CreateFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                    std::vector<AbstractTexture*> additional_color_attachments) override;
  // The source is never parsed, so even text that is not a shader yields one for the given stage.
  std::unique_ptr<AbstractShader> CreateShaderFromSource(ShaderStage stage, std::string_view source,
                                                         VideoCommon::ShaderIncluder* includer,
                                                         std::string_view name) override;
  std::unique_ptr<AbstractShader> CreateShaderFromBinary(ShaderStage stage,
                                                         std::span<const u8> binary,
                                                         std::string_view name) override;
  std::unique_ptr<NativeVertexFormat>
  CreateNativeVertexFormat(const PortableVertexDeclaration& declaration) override;
  // Keeps the configuration but ignores the cache data, so stale or empty data makes no
  // difference.
  std::unique_ptr<AbstractPipeline> CreatePipeline(const AbstractPipelineConfig& config,
                                                   std::span<const u8> cache_data) override;
};
}  // namespace Null

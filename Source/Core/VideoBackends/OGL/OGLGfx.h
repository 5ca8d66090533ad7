// The graphics device on an OpenGL context. It remembers what is bound, so that asking for the same
// again costs nothing; whoever changes a binding behind its back tells it.

#pragma once

#include <array>
#include <memory>

#include "Common/GL/GLEntryPoints.h"
#include "VideoBackends/OGL/OGLRenderState.h"
#include "VideoCommon/Gfx/AbstractGfx.h"

namespace OGL
{
class OGLFramebuffer;
class OGLPipeline;

class OGLGfx final : public AbstractGfx
{
public:
  static constexpr u32 TEXTURE_UNITS = 16;
  static constexpr u32 IMAGE_UNITS = 8;
  // Where textures are bound to be created and loaded.
  static constexpr u32 SCRATCH_TEXTURE_UNIT = 10;

  // The context must be current, and outlive the device.
  OGLGfx(GLContext& context, float surface_scale);
  ~OGLGfx() override;

  bool IsHeadless() const override;

  void SetPipeline(const AbstractPipeline* pipeline) override;
  void SetScissorRect(const Common::Rect& rect) override;
  void SetTexture(u32 index, const AbstractTexture* texture) override;
  void SetSamplerState(u32 index, const SamplerState& state) override;
  void SetComputeImageTexture(u32 index, AbstractTexture* texture, bool read, bool write) override;
  void UnbindTexture(const AbstractTexture* texture) override;
  void SetViewport(float x, float y, float width, float height, float min_depth,
                   float max_depth) override;

  void BeginUtilityDrawing() override;
  void EndUtilityDrawing() override;

  std::unique_ptr<AbstractTexture> CreateTexture(const TextureConfig& config,
                                                 std::string_view name) override;
  std::unique_ptr<AbstractStagingTexture>
  CreateStagingTexture(StagingTextureType type, const TextureConfig& config) override;
  std::unique_ptr<AbstractFramebuffer>
  CreateFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                    std::vector<AbstractTexture*> additional_color_attachments) override;

  void SetFramebuffer(AbstractFramebuffer* framebuffer) override;
  void SetAndDiscardFramebuffer(AbstractFramebuffer* framebuffer) override;
  void SetAndClearFramebuffer(AbstractFramebuffer* framebuffer, const ClearColor& color,
                              float depth) override;
  void ClearRegion(const Common::Rect& rect, bool color_enable, bool alpha_enable,
                   bool depth_enable, u32 color, u32 depth) override;

  void Draw(u32 base_vertex, u32 vertex_count) override;
  void DrawIndexed(u32 base_index, u32 index_count, u32 base_vertex) override;
  void DispatchComputeShader(const AbstractShader* shader, u32 group_size_x, u32 group_size_y,
                             u32 group_size_z, u32 groups_x, u32 groups_y, u32 groups_z) override;

  bool BindBackbuffer(const ClearColor& color) override;
  void PresentBackbuffer() override;

  std::unique_ptr<AbstractShader> CreateShaderFromSource(ShaderStage stage, std::string_view source,
                                                         VideoCommon::ShaderIncluder* includer,
                                                         std::string_view name) override;
  std::unique_ptr<AbstractShader> CreateShaderFromBinary(ShaderStage stage,
                                                         std::span<const u8> binary,
                                                         std::string_view name) override;
  std::unique_ptr<NativeVertexFormat>
  CreateNativeVertexFormat(const PortableVertexDeclaration& declaration) override;
  std::unique_ptr<AbstractPipeline> CreatePipeline(const AbstractPipelineConfig& config,
                                                   std::span<const u8> cache_data) override;
  std::unique_ptr<VideoCommon::AsyncShaderCompiler> CreateAsyncShaderCompiler() override;

  void Flush() override;
  void WaitForGPUIdle() override;

  void SelectLeftBuffer() override;
  void SelectRightBuffer() override;
  void SelectMainBuffer() override;

  void OnConfigChanged(u32 changes) override;
  SurfaceInfo GetSurfaceInfo() const override;

  // Binds a texture that is not the device's business, and leaves its unit the active one.
  void BindUntrackedTexture(u32 unit, GLenum target, GLuint texture);

  // For copies between textures, after which the current framebuffer must be bound again.
  void BindScratchReadFramebuffer();
  void BindScratchDrawFramebuffer();
  void RebindCurrentFramebuffer();

  // For objects that are being destroyed, whose successors may get their addresses.
  void Forget(const AbstractFramebuffer* framebuffer);
  void Forget(const AbstractPipeline* pipeline);

private:
  struct ClearMask
  {
    bool color;
    bool alpha;
    bool depth;
  };

  const OGLPipeline& GetCurrentPipeline() const;
  void Clear(ClearMask mask, const ClearColor& color, float depth);
  void ApplyVSync();
  void FollowSurfaceSize();

  GLContext& m_context;
  // Null when headless.
  std::unique_ptr<OGLFramebuffer> m_window_framebuffer;
  std::array<const AbstractTexture*, TEXTURE_UNITS> m_texture_units = {};
  std::array<const AbstractTexture*, IMAGE_UNITS> m_image_units = {};
  RenderStateCache m_render_state;
  GLuint m_scratch_read_framebuffer = 0;
  GLuint m_scratch_draw_framebuffer = 0;
  const float m_surface_scale;
};

inline OGLGfx& GetOGLGfx()
{
  return static_cast<OGLGfx&>(*g_gfx);
}
}  // namespace OGL

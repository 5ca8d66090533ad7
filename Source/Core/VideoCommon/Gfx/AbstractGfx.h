// The graphics device: all video code creates its GPU objects, binds state and draws through this
// interface, which every back end implements. It belongs to the thread that runs GPU commands.

#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "Common/Rect.h"
#include "VideoCommon/Gfx/AbstractShader.h"
#include "VideoCommon/Gfx/RenderState.h"
#include "VideoCommon/Gfx/TextureConfig.h"

class AbstractFramebuffer;
class AbstractPipeline;
class AbstractStagingTexture;
class AbstractTexture;
class NativeVertexFormat;
struct AbstractPipelineConfig;
struct PortableVertexDeclaration;

namespace VideoCommon
{
class AsyncShaderCompiler;
class ShaderIncluder;
}  // namespace VideoCommon

// Red, green, blue, alpha.
using ClearColor = std::array<float, 4>;

struct SurfaceInfo
{
  u32 width = 0;
  u32 height = 0;
  float scale = 0.0f;
  AbstractTextureFormat format = AbstractTextureFormat::RGBA8;
};

class AbstractGfx
{
public:
  AbstractGfx();
  virtual ~AbstractGfx();
  AbstractGfx(const AbstractGfx&) = delete;
  AbstractGfx& operator=(const AbstractGfx&) = delete;

  virtual bool IsHeadless() const = 0;
  // A device that cannot draw for us gets no post-processing and no UI; see ShowImage.
  virtual bool SupportsUtilityDrawing() const { return true; }

  virtual void SetPipeline(const AbstractPipeline* /*pipeline*/) {}
  virtual void SetScissorRect(const Common::Rect& /*rect*/) {}
  virtual void SetTexture(u32 /*index*/, const AbstractTexture* /*texture*/) {}
  virtual void SetSamplerState(u32 /*index*/, const SamplerState& /*state*/) {}
  virtual void SetComputeImageTexture(u32 /*index*/, AbstractTexture* /*texture*/, bool /*read*/,
                                      bool /*write*/)
  {
  }
  virtual void UnbindTexture(const AbstractTexture* /*texture*/) {}
  virtual void SetViewport(float /*x*/, float /*y*/, float /*width*/, float /*height*/,
                           float /*min_depth*/, float /*max_depth*/)
  {
  }
  virtual void SetFullscreen(bool /*enable*/) {}
  virtual bool IsFullscreen() const { return false; }

  // These bracket every draw that is not the guest's. The end restores the EFB with its viewport
  // and scissor, and leaves the pipeline to the next draw.
  virtual void BeginUtilityDrawing();
  virtual void EndUtilityDrawing();

  // Whatever is created here is null on failure, and must be destroyed before the device.
  virtual std::unique_ptr<AbstractTexture> CreateTexture(const TextureConfig& config,
                                                         std::string_view name = "") = 0;
  virtual std::unique_ptr<AbstractStagingTexture>
  CreateStagingTexture(StagingTextureType type, const TextureConfig& config) = 0;
  virtual std::unique_ptr<AbstractFramebuffer>
  CreateFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                    std::vector<AbstractTexture*> additional_color_attachments = {}) = 0;

  virtual void SetFramebuffer(AbstractFramebuffer* framebuffer);
  virtual void SetAndDiscardFramebuffer(AbstractFramebuffer* framebuffer);
  virtual void SetAndClearFramebuffer(AbstractFramebuffer* framebuffer,
                                      const ClearColor& color = {}, float depth = 0.0f);
  // The colour is ARGB; the depth has 24 bits.
  virtual void ClearRegion(const Common::Rect& rect, bool color_enable, bool alpha_enable,
                           bool depth_enable, u32 color, u32 depth);

  virtual void Draw(u32 /*base_vertex*/, u32 /*vertex_count*/) {}
  virtual void DrawIndexed(u32 /*base_index*/, u32 /*index_count*/, u32 /*base_vertex*/) {}
  virtual void DispatchComputeShader(const AbstractShader* /*shader*/, u32 /*group_size_x*/,
                                     u32 /*group_size_y*/, u32 /*group_size_z*/, u32 /*groups_x*/,
                                     u32 /*groups_y*/, u32 /*groups_z*/)
  {
  }

  // False if there is nothing to draw into at the moment, as in a minimised window.
  virtual bool BindBackbuffer(const ClearColor& /*color*/ = {}) { return true; }
  virtual void PresentBackbuffer() {}

  virtual std::unique_ptr<AbstractShader>
  CreateShaderFromSource(ShaderStage stage, std::string_view source,
                         VideoCommon::ShaderIncluder* includer = nullptr,
                         std::string_view name = "") = 0;
  virtual std::unique_ptr<AbstractShader> CreateShaderFromBinary(ShaderStage stage,
                                                                 std::span<const u8> binary,
                                                                 std::string_view name = "") = 0;
  virtual std::unique_ptr<NativeVertexFormat>
  CreateNativeVertexFormat(const PortableVertexDeclaration& declaration) = 0;
  virtual std::unique_ptr<AbstractPipeline> CreatePipeline(const AbstractPipelineConfig& config,
                                                           std::span<const u8> cache_data = {}) = 0;

  // Draws a rectangle of a texture into an RGBA8 framebuffer with linear filtering.
  virtual void ScaleTexture(AbstractFramebuffer* dst_framebuffer, const Common::Rect& dst_rect,
                            const AbstractTexture* src_texture, const Common::Rect& src_rect);

  // Submits what has been recorded so far.
  virtual void Flush() {}
  virtual void WaitForGPUIdle() {}

  // For quad-buffered stereo.
  virtual void SelectLeftBuffer() {}
  virtual void SelectRightBuffer() {}
  virtual void SelectMainBuffer() {}

  // How a device without utility drawing presents a frame.
  virtual void ShowImage(const AbstractTexture* /*texture*/, const Common::Rect& /*rect*/) {}

  virtual std::unique_ptr<VideoCommon::AsyncShaderCompiler> CreateAsyncShaderCompiler();

  // Takes ConfigChange bits. An override calls this first.
  virtual void OnConfigChanged(u32 changes);

  virtual SurfaceInfo GetSurfaceInfo() const = 0;

  AbstractFramebuffer* GetCurrentFramebuffer() const { return m_current_framebuffer; }

  // For pipelines whose vertex shader makes up one triangle that covers the viewport.
  void DrawCoveringTriangle() { Draw(0, 3); }

  void SetViewportAndScissor(const Common::Rect& rect, float min_depth = 0.0f,
                             float max_depth = 1.0f);

  // Turns a rectangle counted from the top into one counted from the back end's own origin.
  Common::Rect ConvertFramebufferRectangle(const Common::Rect& rect,
                                           const AbstractFramebuffer* framebuffer) const;
  Common::Rect ConvertFramebufferRectangle(const Common::Rect& rect, u32 framebuffer_height) const;

  // Records what EndUtilityDrawing restores.
  void StoreEFBScissorAndViewport(const Common::Rect& scissor, float x, float y, float width,
                                  float height, float min_depth, float max_depth);

  // Whether a geometry shader has to copy the UI into the layers of both eyes.
  bool NeedsStereoLayersForUI() const;

protected:
  // What the EFB holds for a depth of 24 bits.
  static float ToHostDepth(u32 guest_depth);

  AbstractFramebuffer* m_current_framebuffer = nullptr;
  const AbstractPipeline* m_current_pipeline = nullptr;

private:
  struct HostViewport
  {
    float x, y, width, height, min_depth, max_depth;
  };

  Common::EventHook m_config_changed_hook;
  Common::Rect m_efb_scissor;
  HostViewport m_efb_viewport = {};
};

extern std::unique_ptr<AbstractGfx> g_gfx;

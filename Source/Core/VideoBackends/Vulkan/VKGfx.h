// The graphics device on Vulkan. It hands state to the state tracker, records draws and clears,
// and drives the swap chain.

#pragma once

#include <array>
#include <memory>

#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoBackends/Vulkan/Device/ObjectCache.h"
#include "VideoCommon/Gfx/AbstractGfx.h"

namespace Vulkan
{
class StateTracker;
// An incomplete type is enough for the pointer member here, but a file that creates or destroys
// the device needs the full definition.
class VKSwapChain;

// Shares its recording state with the rest of the backend: the tracker and the command buffer
// manager are global, so the bounding box and the performance queries can submit through the
// static ExecuteCommandBuffer without holding this object. The methods that deal with the window
// are defined apart from the others, in VKGfxBackbuffer.cpp.
class VKGfx final : public AbstractGfx
{
public:
  // There is no swap chain without a window.
  VKGfx(std::unique_ptr<VKSwapChain> swap_chain, float backbuffer_scale);
  ~VKGfx() override;

  // Ends the render pass, submits what has been recorded and starts afresh.
  static void ExecuteCommandBuffer(SubmitMode mode);

  // The answer is fixed for the object's lifetime, since the pointer is const.
  bool IsHeadless() const override { return m_swap_chain == nullptr; }

  void SetPipeline(const AbstractPipeline* pipeline) override;
  void SetScissorRect(const Common::Rect& rect) override;
  void SetTexture(u32 index, const AbstractTexture* texture) override;
  void SetSamplerState(u32 index, const SamplerState& state) override;
  void SetComputeImageTexture(u32 index, AbstractTexture* texture, bool read, bool write) override;
  void UnbindTexture(const AbstractTexture* texture) override;
  void SetViewport(float x, float y, float width, float height, float min_depth,
                   float max_depth) override;
  void SetFullscreen(bool enable) override;
  bool IsFullscreen() const override;

  std::unique_ptr<AbstractTexture> CreateTexture(const TextureConfig& config,
                                                 std::string_view name) override;
  std::unique_ptr<AbstractStagingTexture>
  CreateStagingTexture(StagingTextureType type, const TextureConfig& config) override;
  std::unique_ptr<AbstractFramebuffer>
  CreateFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                    std::vector<AbstractTexture*> additional_color_attachments) override;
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

  // Returns false if there is no swap chain, it has no images, or no image could be acquired. The
  // framebuffer set before then stays current.
  bool BindBackbuffer(const ClearColor& color) override;
  // Ends the frame even without a swap chain; the submission then carries an empty present target.
  void PresentBackbuffer() override;

  // Like the wait below, this ends the render pass and invalidates the cached state, so later
  // draws bind everything again.
  void Flush() override { ExecuteCommandBuffer(SubmitMode::Background); }
  void WaitForGPUIdle() override { ExecuteCommandBuffer(SubmitMode::Wait); }

  void OnConfigChanged(u32 changes) override;
  SurfaceInfo GetSurfaceInfo() const override;

private:
  // A null colour or depth leaves that part untouched. The rectangle must already be clamped to
  // the framebuffer, and at least one value must be given for there to be anything to clear.
  void ClearAttachments(const Common::Rect& rect, const VkClearValue* color,
                        const VkClearValue* depth);
  void ResetSamplerStates();

  // Calls rebuild with the swap chain and returns its success. The swap chain must exist. The body
  // is in VKGfxBackbuffer.cpp, so only code there can instantiate it.
  template <typename Rebuild>
  bool RebuildSwapChain(Rebuild rebuild);
  void FollowWindow();
  // Reports no result: the caller learns of a failure by finding no current framebuffer.
  void AcquireImage();
  void RecoverSwapChain(VkResult result);
  // Must be called only when there is a swap chain, which OnConfigChanged checks.
  void ReconfigureSwapChain(u32 changes);

  // The global tracker, also used by code outside this class, so its framebuffer and bindings can
  // change between calls.
  StateTracker& m_tracker;
  const std::unique_ptr<VKSwapChain> m_swap_chain;
  const float m_backbuffer_scale;
  // The state last requested for each slot, not necessarily the one bound: a failed creation binds
  // the point sampler instead.
  std::array<SamplerState, NUM_PIXEL_SHADER_SAMPLERS> m_sampler_states;
  // Registered only when headless, where it ends each frame in place of a real present.
  Common::EventHook m_after_frame_hook;
};
}  // namespace Vulkan

// The Direct3D 11 graphics device. Bindings go to the state manager and reach the context at the
// next draw or clear; viewports, scissors, compute work and presentation go at once.

#pragma once

#include <memory>

#include "VideoBackends/D3D/D3DState.h"
#include "VideoBackends/D3DCommon/SwapChain.h"
#include "VideoCommon/Gfx/AbstractGfx.h"

namespace DX11
{
class DXFramebuffer;
class DXTexture;

// The swap chain's first buffer as a texture and a framebuffer.
class D3DSwapChain final : public D3DCommon::SwapChain
{
public:
  // Public for std::make_unique; callers go through Create(), which also runs CreateSwapChain()
  // and checks its result.
  D3DSwapChain(const WindowInfo& wsi, IDXGIFactory* dxgi_factory, ID3D11Device* d3d_device);
  ~D3DSwapChain() override;

  // Null when the swap chain or its buffers could not be made.
  static std::unique_ptr<D3DSwapChain> Create(const WindowInfo& wsi);

  // Null while there are no buffers. The pointer is valid until the buffers are next destroyed, so
  // it should be fetched anew for each frame.
  DXFramebuffer* GetFramebuffer() const { return m_framebuffer.get(); }
  DXTexture* GetTexture() const { return m_texture.get(); }

protected:
  // False leaves m_framebuffer null, which the users of GetFramebuffer() test.
  bool CreateSwapChainBuffers() override;
  void DestroySwapChainBuffers() override;

private:
  // Declared before the framebuffer that points to it, so that member destruction also takes the
  // framebuffer first.
  std::unique_ptr<DXTexture> m_texture;
  std::unique_ptr<DXFramebuffer> m_framebuffer;
};

// Expects D3D::device, D3D::context and D3D::stateman to exist for as long as it is in use.
class D3DGfx final : public AbstractGfx
{
public:
  // Takes ownership of the swap chain; null makes the device headless.
  D3DGfx(std::unique_ptr<D3DSwapChain> swap_chain, float backbuffer_scale);
  ~D3DGfx() override;

  StateCache& GetStateCache() { return m_state_cache; }
  D3DSwapChain* GetSwapChain() const { return m_swap_chain.get(); }

  // Headless is the lack of a swap chain and nothing else, so it cannot change while m_swap_chain
  // stays the same.
  bool IsHeadless() const override { return !m_swap_chain; }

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

  // Null is allowed and clears the shaders and the input layout.
  void SetPipeline(const AbstractPipeline* pipeline) override;
  void SetFramebuffer(AbstractFramebuffer* framebuffer) override;
  void SetAndDiscardFramebuffer(AbstractFramebuffer* framebuffer) override;
  void SetAndClearFramebuffer(AbstractFramebuffer* framebuffer, const ClearColor& color,
                              float depth) override;
  void SetScissorRect(const Common::Rect& rect) override;
  void SetTexture(u32 index, const AbstractTexture* texture) override;
  void SetSamplerState(u32 index, const SamplerState& state) override;
  void SetComputeImageTexture(u32 index, AbstractTexture* texture, bool read, bool write) override;
  // Takes effect on the context before it returns, unlike SetTexture().
  void UnbindTexture(const AbstractTexture* texture) override;
  void SetViewport(float x, float y, float width, float height, float near_depth,
                   float far_depth) override;
  void Draw(u32 base_vertex, u32 num_vertices) override;
  void DrawIndexed(u32 base_index, u32 num_indices, u32 base_vertex) override;
  void DispatchComputeShader(const AbstractShader* shader, u32 groupsize_x, u32 groupsize_y,
                             u32 groupsize_z, u32 groups_x, u32 groups_y, u32 groups_z) override;
  // Also the place where a resize, a new surface or a fullscreen change is acted on, so sizes may
  // differ after it.
  bool BindBackbuffer(const ClearColor& clear_color) override;
  void PresentBackbuffer() override;
  void SetFullscreen(bool enable_fullscreen) override;
  bool IsFullscreen() const override;

  void Flush() override;
  void WaitForGPUIdle() override;

  void OnConfigChanged(u32 bits) override;
  SurfaceInfo GetSurfaceInfo() const override;

private:
  // Before the swap chain remakes its buffers.
  void ForgetBackbuffer();
  // Compares the window with the swap chain and remakes the buffers when needed. Call it between
  // frames, and only with a swap chain.
  void FollowWindow();

  // Owns the state objects, to which the state manager holds plain pointers; it must outlive their
  // use.
  StateCache m_state_cache;
  float m_backbuffer_scale;
  // Null when there is no window to present to.
  std::unique_ptr<D3DSwapChain> m_swap_chain;
};
}  // namespace DX11

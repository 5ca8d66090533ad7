/*
 * Carries the renderer's requests to one Direct3D 11 device and its context. Creation requests go
 * to the DX classes, while the setters for pipelines, targets, textures and samplers stage
 * bindings in D3D::stateman, which draws and clears push out with Apply() just before they need
 * them. A frame runs from BindBackbuffer(), which first follows changes of the window, through the
 * draws to PresentBackbuffer(). The current pipeline and framebuffer are remembered by address to
 * skip repeated binds, so a framebuffer about to be remade has to be forgotten first.
 */
#include "VideoBackends/D3D/D3DGfx.h"

#include <algorithm>

#include "Common/Assert.h"
#include "VideoBackends/D3D/D3DBase.h"
#include "VideoBackends/D3D/DXShader.h"
#include "VideoBackends/D3D/DXTexture.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoEvents.h"

namespace DX11
{
D3DSwapChain::D3DSwapChain(const WindowInfo& wsi, IDXGIFactory* dxgi_factory,
                           ID3D11Device* d3d_device)
    : SwapChain(wsi, dxgi_factory, d3d_device)
{
}

// The buffers go here because the base destructor can no longer reach this class's override of
// DestroySwapChainBuffers().
D3DSwapChain::~D3DSwapChain()
{
  DestroySwapChainBuffers();
}

// Needs D3D::Create() to have run, since the factory and the device come from there. Stereo and
// HDR are taken from the wishes at this moment; later changes arrive through
// D3DGfx::OnConfigChanged().
std::unique_ptr<D3DSwapChain> D3DSwapChain::Create(const WindowInfo& wsi)
{
  auto swap_chain = std::make_unique<D3DSwapChain>(wsi, D3D::dxgi_factory.Get(), D3D::device.Get());
  // On failure the half-made object is destroyed on return, and the caller sees null.
  if (!swap_chain->CreateSwapChain(WantsStereo(), WantsHDR()))
    return nullptr;
  return swap_chain;
}

bool D3DSwapChain::CreateSwapChainBuffers()
{
  // The local reference is moved into the texture below, so no stray reference to the buffer stays
  // here. DXGI refuses to resize a swap chain while references to its buffers are held.
  ComPtr<ID3D11Texture2D> buffer;
  const HRESULT hr = m_swap_chain->GetBuffer(0, IID_PPV_ARGS(buffer.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to get swap chain buffer: {}", DX11HResult{hr});
  if (FAILED(hr))
    return false;

  m_texture = DXTexture::CreateAdopted(std::move(buffer));
  if (!m_texture)
    return false;
  // The framebuffer has this one colour target and no depth buffer.
  m_framebuffer = DXFramebuffer::Create(m_texture.get(), nullptr, {});
  return m_framebuffer != nullptr;
}

void D3DSwapChain::DestroySwapChainBuffers()
{
  // The framebuffer was built from a plain pointer to the texture, so it goes first. Both pointers
  // end up null, which is how BindBackbuffer() and PresentBackbuffer() know that there is nothing
  // to draw into.
  m_framebuffer.reset();
  m_texture.reset();
}

D3DGfx::D3DGfx(std::unique_ptr<D3DSwapChain> swap_chain, float backbuffer_scale)
    : m_backbuffer_scale(backbuffer_scale), m_swap_chain(std::move(swap_chain))
{
}

D3DGfx::~D3DGfx() = default;

std::unique_ptr<AbstractTexture> D3DGfx::CreateTexture(const TextureConfig& config,
                                                       std::string_view name)
{
  return DXTexture::Create(config, name);
}

std::unique_ptr<AbstractStagingTexture> D3DGfx::CreateStagingTexture(StagingTextureType type,
                                                                     const TextureConfig& config)
{
  return DXStagingTexture::Create(type, config);
}

std::unique_ptr<AbstractFramebuffer>
D3DGfx::CreateFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                          std::vector<AbstractTexture*> additional_color_attachments)
{
  return DXFramebuffer::Create(static_cast<DXTexture*>(color_attachment),
                               static_cast<DXTexture*>(depth_attachment),
                               std::move(additional_color_attachments));
}

std::unique_ptr<AbstractShader>
D3DGfx::CreateShaderFromSource(ShaderStage stage, std::string_view source,
                               VideoCommon::ShaderIncluder* includer, std::string_view name)
{
  // The compiler targets the feature level of the running device, so the bytecode suits this
  // device and perhaps not a lesser one. Source that does not compile gives null, not an
  // exception.
  std::optional<D3DCommon::Shader::BinaryData> bytecode = D3DCommon::Shader::CompileShader(
      D3DCommon::FeatureLevel(D3D::feature_level), stage, source, includer);
  if (!bytecode)
    return nullptr;
  return DXShader::CreateFromBytecode(stage, std::move(*bytecode), name);
}

std::unique_ptr<AbstractShader>
D3DGfx::CreateShaderFromBinary(ShaderStage stage, std::span<const u8> binary, std::string_view name)
{
  // The binary has to be bytecode of the kind that CreateShaderFromSource() makes; nothing is
  // compiled on this path.
  return DXShader::CreateFromBytecode(
      stage, D3DCommon::Shader::CreateByteCode(binary.data(), binary.size()), name);
}

std::unique_ptr<NativeVertexFormat>
D3DGfx::CreateNativeVertexFormat(const PortableVertexDeclaration& declaration)
{
  return std::make_unique<D3DNativeVertexFormat>(declaration);
}

// The cache data is ignored, in line with bSupportsPipelineCacheData being false.
std::unique_ptr<AbstractPipeline> D3DGfx::CreatePipeline(const AbstractPipelineConfig& config,
                                                         std::span<const u8>)
{
  return DXPipeline::Create(config);
}

void D3DGfx::SetPipeline(const AbstractPipeline* pipeline)
{
  // The comparison is by address, so a pipeline already current costs nothing, not even a dirty
  // bit.
  if (m_current_pipeline == pipeline)
    return;
  m_current_pipeline = pipeline;

  StateManager& state = *D3D::stateman;
  if (const DXPipeline* const dx = static_cast<const DXPipeline*>(pipeline))
  {
    // These calls stage the state; the context sees it at the next Apply().
    state.SetRasterizerState(dx->GetRasterizerState());
    state.SetDepthState(dx->GetDepthState());
    state.SetBlendState(dx->GetBlendState());
    state.SetPrimitiveTopology(dx->GetPrimitiveTopology());
    state.SetInputLayout(dx->GetInputLayout());
    state.SetVertexShader(dx->GetVertexShader());
    state.SetGeometryShader(dx->GetGeometryShader());
    state.SetPixelShader(dx->GetPixelShader());
    // Logic operations need the integer views of the render targets, so the pipeline decides which
    // set of views ApplyOutputTargets() binds.
    state.SetIntegerRTV(dx->UseLogicOp());
  }
  else
  {
    // Without a pipeline the shaders and the input layout are cleared, so that the state manager
    // keeps no pointers to those of the old one. Rasterizer, depth, blend and topology stay as
    // they were.
    state.SetInputLayout(nullptr);
    state.SetVertexShader(nullptr);
    state.SetGeometryShader(nullptr);
    state.SetPixelShader(nullptr);
  }
}

// Stages a framebuffer as the target. It must not be null, since its textures are unbound through
// it before the bind.
void D3DGfx::SetFramebuffer(AbstractFramebuffer* framebuffer)
{
  if (m_current_framebuffer == framebuffer)
    return;

  DXFramebuffer* const dx = static_cast<DXFramebuffer*>(framebuffer);
  // A target must not be read by the pixel shaders while it is drawn into.
  dx->Unbind();
  D3D::stateman->SetFramebuffer(dx);
  m_current_framebuffer = framebuffer;
}

void D3DGfx::SetAndDiscardFramebuffer(AbstractFramebuffer* framebuffer)
{
  // The old contents are not discarded; this is a plain bind, and the caller may not count on
  // either outcome.
  SetFramebuffer(framebuffer);
}

void D3DGfx::SetAndClearFramebuffer(AbstractFramebuffer* framebuffer, const ClearColor& color,
                                    float depth)
{
  SetFramebuffer(framebuffer);
  // The clear is carried out at once, so the staged target and the unbinding of its textures have
  // to reach the context before it.
  D3D::stateman->Apply();
  static_cast<DXFramebuffer*>(framebuffer)->Clear(color, depth);
}

void D3DGfx::SetScissorRect(const Common::Rect& rect)
{
  // Keeps the rectangle at least one pixel wide and high. With left 10 and right 10, the right
  // edge becomes 11; with right 50 it stays 50.
  const D3D11_RECT scissor = {rect.left, rect.top, std::max(rect.right, rect.left + 1),
                              std::max(rect.bottom, rect.top + 1)};
  D3D::context->RSSetScissorRects(1, &scissor);
}

void D3DGfx::SetTexture(u32 index, const AbstractTexture* texture)
{
  D3D::stateman->SetTexture(index, texture ? static_cast<const DXTexture*>(texture)->GetD3DSRV()
                                           : nullptr);
}

void D3DGfx::SetSamplerState(u32 index, const SamplerState& state)
{
  // The cache returns one shared object for equal states, which lets the state manager compare
  // samplers by pointer.
  D3D::stateman->SetSampler(index, m_state_cache.Get(state));
}

void D3DGfx::SetComputeImageTexture(u32 index, AbstractTexture* texture, bool, bool)
{
  D3D::stateman->SetComputeUAV(index,
                               texture ? static_cast<DXTexture*>(texture)->GetD3DUAV() : nullptr);
}

// Takes a texture out of the pixel shader slots, for instance before it is destroyed or written.
void D3DGfx::UnbindTexture(const AbstractTexture* texture)
{
  // A nonzero mask means that the context itself still holds the view, so the slots are emptied
  // now and not at the next draw. A view that was merely staged has been dropped by UnsetTexture()
  // and needs no call.
  if (D3D::stateman->UnsetTexture(static_cast<const DXTexture*>(texture)->GetD3DSRV()) != 0)
    D3D::stateman->ApplyTextures();
}

void D3DGfx::SetViewport(float x, float y, float width, float height, float near_depth,
                         float far_depth)
{
  const D3D11_VIEWPORT viewport = {x, y, width, height, near_depth, far_depth};
  D3D::context->RSSetViewports(1, &viewport);
}

void D3DGfx::Draw(u32 base_vertex, u32 num_vertices)
{
  D3D::stateman->Apply();
  D3D::context->Draw(num_vertices, base_vertex);
}

void D3DGfx::DrawIndexed(u32 base_index, u32 num_indices, u32 base_vertex)
{
  D3D::stateman->Apply();
  D3D::context->DrawIndexed(num_indices, base_index, base_vertex);
}

// The group size is unused, since a Direct3D compute shader declares its own. Apply() is not
// called either: staged graphics state waits for the next draw, and the compute stage takes its
// bindings from SyncComputeBindings().
void D3DGfx::DispatchComputeShader(const AbstractShader* shader, u32, u32, u32, u32 groups_x,
                                   u32 groups_y, u32 groups_z)
{
  D3D::stateman->SetComputeShader(static_cast<const DXShader*>(shader)->GetD3DComputeShader());
  D3D::stateman->SyncComputeBindings();
  D3D::context->Dispatch(groups_x, groups_y, groups_z);
}

// Expects a swap chain; both callers test for one first. Without this, SetFramebuffer() could take
// the new framebuffer for the old and skip the bind.
void D3DGfx::ForgetBackbuffer()
{
  // The back buffer's framebuffer is made again, perhaps at the same address.
  if (m_current_framebuffer == m_swap_chain->GetFramebuffer())
    m_current_framebuffer = nullptr;
}

void D3DGfx::FollowWindow()
{
  // Both flags are read and cleared on each call, before any decision, so neither is left over to
  // cause a second remake in the next frame.
  const bool changed = g_presenter->TestAndClearSurfaceChanged();
  const bool resized = g_presenter->TestAndClearSurfaceResized();
  // A resize remakes the buffers anyway, so the fullscreen check is skipped then.
  const bool fullscreen_changed = !resized && m_swap_chain->CheckForFullscreenChange();
  if (!changed && !resized && !fullscreen_changed)
    return;

  // This has to come before the remake, while the old framebuffer's address can still be compared.
  ForgetBackbuffer();
  // A new surface takes precedence: when the window was also resized, ChangeSurface() runs alone.
  if (changed)
    m_swap_chain->ChangeSurface(g_presenter->GetNewSurfaceHandle());
  else
    m_swap_chain->ResizeSwapChain();
  // The presenter gets the size that the swap chain reports after the remake, not the one asked
  // for.
  g_presenter->SetBackbuffer(int(m_swap_chain->GetWidth()), int(m_swap_chain->GetHeight()));
}

// False means that there is nothing to draw into: no window at all, or a swap chain whose buffers
// could not be made.
bool D3DGfx::BindBackbuffer(const ClearColor& clear_color)
{
  if (!m_swap_chain)
    return false;
  FollowWindow();

  // A resize or a new surface that failed leaves nothing to draw into until the next one.
  DXFramebuffer* const framebuffer = m_swap_chain->GetFramebuffer();
  if (!framebuffer)
    return false;
  SetAndClearFramebuffer(framebuffer, clear_color, 0.0f);
  return true;
}

void D3DGfx::PresentBackbuffer()
{
  // Mirrors the tests of BindBackbuffer(), so a frame that was never bound is not presented.
  if (m_swap_chain && m_swap_chain->GetFramebuffer())
    m_swap_chain->Present();
}

void D3DGfx::SetFullscreen(bool enable_fullscreen)
{
  if (m_swap_chain && m_swap_chain->GetDXGISwapChain())
    m_swap_chain->GetDXGISwapChain()->SetFullscreenState(enable_fullscreen, nullptr);
}

bool D3DGfx::IsFullscreen() const
{
  return m_swap_chain && m_swap_chain->GetFullscreen();
}

void D3DGfx::Flush()
{
  D3D::context->Flush();
}

void D3DGfx::WaitForGPUIdle()
{
  // Mapping a resource waits for the GPU by itself.
  D3D::context->Flush();
}

void D3DGfx::OnConfigChanged(u32 bits)
{
  AbstractGfx::OnConfigChanged(bits);
  if (!m_swap_chain)
    return;
  // Either change can remake the buffers, so the back buffer is forgotten once, before both. Other
  // bits leave the current binding alone.
  if (bits & (ConfigChange::STEREO_MODE | ConfigChange::HDR))
    ForgetBackbuffer();
  if (bits & ConfigChange::STEREO_MODE)
    m_swap_chain->SetStereo(D3DSwapChain::WantsStereo());
  if (bits & ConfigChange::HDR)
    m_swap_chain->SetHDR(D3DSwapChain::WantsHDR());
}

SurfaceInfo D3DGfx::GetSurfaceInfo() const
{
  // Without a window the size is 0 by 0 and the format undefined, but the scale is still the one
  // given at construction.
  if (!m_swap_chain)
    return {0, 0, m_backbuffer_scale, AbstractTextureFormat::Undefined};
  return {m_swap_chain->GetWidth(), m_swap_chain->GetHeight(), m_backbuffer_scale,
          m_swap_chain->GetFormat()};
}
}  // namespace DX11

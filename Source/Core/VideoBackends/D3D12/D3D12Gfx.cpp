/*
 * Records the draws, dispatches, clears and presents of the Direct3D 12 back end into the command
 * list of g_dx_context. State setters compare the new value with the stored one and raise a bit in
 * m_dirty_bits when it differs; Draw and DrawIndexed go through ApplyState, which builds
 * descriptor tables and binds what changed. A new command list inherits no state, so
 * ExecuteCommandList marks everything dirty. When temporary descriptors run out, the list is
 * submitted and the tables are built again. The swap chain wraps its buffers in textures and
 * framebuffers, and the GPU must finish with them before they are replaced.
 */
#include "VideoBackends/D3D12/D3D12Gfx.h"

#include <algorithm>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/D3D12/D3D12PerfQuery.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoBackends/D3D12/DX12Pipeline.h"
#include "VideoBackends/D3D12/DX12Texture.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace DX12
{
// Null while g_gfx is not set, which ExecuteCommandList allows for. The cast is unchecked, so
// g_gfx must hold this back end's object.
D3D12Gfx* GetD3D12Gfx()
{
  return static_cast<D3D12Gfx*>(g_gfx.get());
}

SwapChain::SwapChain(const WindowInfo& wsi, IDXGIFactory* dxgi_factory, ID3D12CommandQueue* queue)
    : D3DCommon::SwapChain(wsi, dxgi_factory, queue)
{
}

// The base destructor can no longer reach this class's override, so the buffers have to be let go
// here.
SwapChain::~SwapChain()
{
  DestroySwapChainBuffers();
}

// The constructor makes no DXGI swap chain; CreateSwapChain does. When that fails, the half-made
// object is destroyed and the caller gets null.
std::unique_ptr<SwapChain> SwapChain::Create(const WindowInfo& wsi)
{
  auto swap_chain = std::make_unique<SwapChain>(wsi, g_dx_context->GetDXGIFactory(),
                                                g_dx_context->GetCommandQueue());
  if (!swap_chain->CreateSwapChain(WantsStereo(), WantsHDR()))
    return nullptr;
  return swap_chain;
}

bool SwapChain::CreateSwapChainBuffers()
{
  // All or none: the current index must name a buffer whenever there are any.
  m_current_buffer = 0;
  for (u32 i = 0; i < SWAP_CHAIN_BUFFER_COUNT; ++i)
  {
    // A failure at buffer 1 also drops buffer 0, so GetCurrentTexture and GetCurrentFramebuffer
    // see an empty list and return null rather than a partial set.
    if (!CreateSwapChainBuffer(i))
    {
      DestroySwapChainBuffers();
      return false;
    }
  }
  return true;
}

// Gets one buffer from DXGI, wraps it in a texture and builds a framebuffer on that. It is added
// to m_buffers only once all three steps have worked, and since it is appended, the calls must
// come in index order for positions to match.
bool SwapChain::CreateSwapChainBuffer(u32 index)
{
  ComPtr<ID3D12Resource> resource;
  const HRESULT hr = m_swap_chain->GetBuffer(index, IID_PPV_ARGS(resource.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to get swap chain buffer {}: {}", index,
             DX12HResult{hr});
  if (FAILED(hr))
    return false;

  BufferResources buffer;
  buffer.texture = DX12Texture::CreateAdopted(resource.Get());
  ASSERT_MSG(Video, buffer.texture != nullptr, "Failed to create swap chain buffer texture");
  if (!buffer.texture)
    return false;
  buffer.framebuffer = DX12Framebuffer::Create(buffer.texture.get(), nullptr, {});
  ASSERT_MSG(Video, buffer.framebuffer != nullptr,
             "Failed to create swap chain buffer framebuffer");
  if (!buffer.framebuffer)
  {
    // This buffer is not in m_buffers yet, so DestroySwapChainBuffers would not find it, and its
    // resource has to be released here.
    buffer.texture->DestroyResource();
    return false;
  }
  m_buffers.push_back(std::move(buffer));
  return true;
}

// DXGI cannot resize a swap chain while references to its buffers remain, so every one is dropped.
// The framebuffer goes first, as it was built on the texture. The GPU must no longer be using the
// buffers; the callers in D3D12Gfx wait for it before they resize or change the swap chain.
void SwapChain::DestroySwapChainBuffers()
{
  for (BufferResources& buffer : m_buffers)
  {
    buffer.framebuffer.reset();
    buffer.texture->DestroyResource();
    buffer.texture.reset();
  }
  m_buffers.clear();
}

bool SwapChain::Present()
{
  if (!D3DCommon::SwapChain::Present())
    return false;
  // Follows the order in which DXGI hands out the buffers. With two of them the index runs 0, 1,
  // 0. A present that failed leaves it where it was.
  m_current_buffer = (m_current_buffer + 1) % SWAP_CHAIN_BUFFER_COUNT;
  return true;
}

DX12Texture* SwapChain::GetCurrentTexture() const
{
  return m_buffers.empty() ? nullptr : m_buffers[m_current_buffer].texture.get();
}

DX12Framebuffer* SwapChain::GetCurrentFramebuffer() const
{
  return m_buffers.empty() ? nullptr : m_buffers[m_current_buffer].framebuffer.get();
}

D3D12Gfx::D3D12Gfx(std::unique_ptr<SwapChain> swap_chain, float backbuffer_scale)
    : m_backbuffer_scale(backbuffer_scale), m_swap_chain(std::move(swap_chain))
{
  m_state.root_signature = g_dx_context->GetGXRootSignature().Get();
  // Filling every slot with the null view gives UpdateSRVDescriptorTable a descriptor to copy for
  // slots that no one has set. The samplers get a default for the same reason.
  m_state.textures.fill(g_dx_context->GetNullSRVDescriptor().cpu_handle);
  m_state.samplers.fill(RenderState::GetPointSamplerState());
}

D3D12Gfx::~D3D12Gfx() = default;

// Submits the recorded commands and, if asked, waits until the GPU has finished them. Any code
// that records afterwards must bind its state again, because the new list starts without root
// signature, heaps or pipeline.
void D3D12Gfx::ExecuteCommandList(bool wait_for_completion)
{
  // A query cannot span two command lists. The open ones are resolved while the old list still
  // records, and counting resumes on the new one. There may be no query object, hence the null
  // tests.
  PerfQuery* const queries = PerfQuery::GetInstance();
  if (queries)
    queries->ResolveQueries();
  g_dx_context->ExecuteCommandList(wait_for_completion);
  // Goes through the global object, which may not exist yet or any more while the device is being
  // set up or torn down.
  if (D3D12Gfx* const gfx = GetD3D12Gfx())
    gfx->m_dirty_bits = DirtyState_All;
  if (queries)
    queries->ResumeQuery();
}

std::unique_ptr<AbstractTexture> D3D12Gfx::CreateTexture(const TextureConfig& config,
                                                         std::string_view name)
{
  return DX12Texture::Create(config, name);
}

std::unique_ptr<AbstractStagingTexture> D3D12Gfx::CreateStagingTexture(StagingTextureType type,
                                                                       const TextureConfig& config)
{
  return DX12StagingTexture::Create(type, config);
}

std::unique_ptr<AbstractFramebuffer>
D3D12Gfx::CreateFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                            std::vector<AbstractTexture*> additional_color_attachments)
{
  return DX12Framebuffer::Create(static_cast<DX12Texture*>(color_attachment),
                                 static_cast<DX12Texture*>(depth_attachment),
                                 std::move(additional_color_attachments));
}

std::unique_ptr<AbstractShader>
D3D12Gfx::CreateShaderFromSource(ShaderStage stage, std::string_view source,
                                 VideoCommon::ShaderIncluder* includer, std::string_view name)
{
  return DX12Shader::CreateFromSource(stage, source, includer, name);
}

std::unique_ptr<AbstractShader> D3D12Gfx::CreateShaderFromBinary(ShaderStage stage,
                                                                 std::span<const u8> binary,
                                                                 std::string_view name)
{
  return DX12Shader::CreateFromBytecode(
      stage, D3DCommon::Shader::CreateByteCode(binary.data(), binary.size()), name);
}

std::unique_ptr<NativeVertexFormat>
D3D12Gfx::CreateNativeVertexFormat(const PortableVertexDeclaration& declaration)
{
  return std::make_unique<DX12VertexFormat>(declaration);
}

std::unique_ptr<AbstractPipeline> D3D12Gfx::CreatePipeline(const AbstractPipelineConfig& config,
                                                           std::span<const u8> cache_data)
{
  // An empty span becomes a null pointer, so Create sees no cached data whatever address the span
  // carried.
  return DX12Pipeline::Create(config, cache_data.empty() ? nullptr : cache_data.data(),
                              cache_data.size());
}

// Besides the pipeline itself, this compares the three pieces of state that the pipeline dictates,
// and marks only those that differ. Null is accepted: it is stored, and ApplyState then refuses to
// draw.
void D3D12Gfx::SetPipeline(const AbstractPipeline* pipeline)
{
  if (m_current_pipeline == pipeline)
    return;
  m_current_pipeline = pipeline;
  m_dirty_bits |= DirtyState_Pipeline;

  const DX12Pipeline* const dx = static_cast<const DX12Pipeline*>(pipeline);
  if (!dx)
    return;
  if (m_state.root_signature != dx->GetRootSignature())
  {
    m_state.root_signature = dx->GetRootSignature();
    // Setting another root signature makes Direct3D forget the root arguments, so the bindings
    // that depend on it must be recorded again even if their values are the same.
    m_dirty_bits |= DirtyState_RootSignatureBindings;
  }
  // The integer views are chosen when the targets are bound, so a change here needs the same
  // framebuffer bound once more.
  if (m_state.using_integer_rtv != dx->UseIntegerRTV())
  {
    m_state.using_integer_rtv = dx->UseIntegerRTV();
    m_dirty_bits |= DirtyState_Framebuffer;
  }
  if (m_state.primitive_topology != dx->GetPrimitiveTopology())
  {
    m_state.primitive_topology = dx->GetPrimitiveTopology();
    m_dirty_bits |= DirtyState_PrimitiveTopology;
  }
}

// Binds at once instead of at the next draw. The attachments are moved to their writable states
// first, and using_integer_rtv decides between the two sets of colour views. A framebuffer without
// colour views passes a count of 0. The dirty bit is cleared so that ApplyState does not repeat
// the work.
void D3D12Gfx::BindFramebuffer(DX12Framebuffer* framebuffer)
{
  framebuffer->TransitionAttachmentsForRender();
  if (framebuffer->GetDepthAttachment())
  {
    static_cast<DX12Texture*>(framebuffer->GetDepthAttachment())
        ->TransitionToState(D3D12_RESOURCE_STATE_DEPTH_WRITE);
  }
  const D3D12_CPU_DESCRIPTOR_HANDLE* const targets = m_state.using_integer_rtv
                                                         ? framebuffer->GetIntRTVDescriptorArray()
                                                         : framebuffer->GetRTVDescriptorArray();
  g_dx_context->GetCommandList()->OMSetRenderTargets(
      targets ? framebuffer->GetRTVDescriptorCount() : 0, targets, FALSE,
      framebuffer->GetDSVDescriptorArray());
  m_current_framebuffer = framebuffer;
  m_dirty_bits &= ~DirtyState_Framebuffer;
}

// Only notes the target. Transitions and binding wait until ApplyState, so a framebuffer that is
// replaced before any draw costs nothing.
void D3D12Gfx::SetFramebuffer(AbstractFramebuffer* framebuffer)
{
  if (m_current_framebuffer == framebuffer)
    return;
  m_current_framebuffer = framebuffer;
  m_dirty_bits |= DirtyState_Framebuffer;
}

// The discard is recorded right away, so the attachments must be in their writable states now,
// although the binding itself still waits for the next draw.
void D3D12Gfx::SetAndDiscardFramebuffer(AbstractFramebuffer* framebuffer)
{
  SetFramebuffer(framebuffer);
  DX12Framebuffer* const dx = static_cast<DX12Framebuffer*>(framebuffer);
  dx->TransitionAttachmentsForRender();
  if (dx->GetDepthAttachment())
  {
    static_cast<DX12Texture*>(dx->GetDepthAttachment())
        ->TransitionToState(D3D12_RESOURCE_STATE_DEPTH_WRITE);
  }
  dx->DiscardAttachments();
}

void D3D12Gfx::SetAndClearFramebuffer(AbstractFramebuffer* framebuffer, const ClearColor& color,
                                      float depth)
{
  DX12Framebuffer* const dx = static_cast<DX12Framebuffer*>(framebuffer);
  // Bound at once because the clears need the attachments in their writable states, which
  // BindFramebuffer sees to.
  BindFramebuffer(dx);
  dx->ClearColorTargets(color.data(), nullptr);
  dx->ClearDepthTarget(depth, nullptr);
}

// Clears directly what Direct3D can clear and leaves the rest to the base class. A direct colour
// clear writes all four channels, so it serves only when colour and alpha are both wanted. Each
// part done here has its flag reset, so the base class does not do it twice. A framebuffer must be
// set, with a depth attachment if depth is to be cleared.
void D3D12Gfx::ClearRegion(const Common::Rect& rect, bool color_enable, bool alpha_enable,
                           bool depth_enable, u32 color, u32 depth)
{
  DX12Framebuffer* const framebuffer = static_cast<DX12Framebuffer*>(m_current_framebuffer);
  const D3D12_RECT area = {rect.left, rect.top, rect.right, rect.bottom};
  if (color_enable && alpha_enable)
  {
    // The colour is packed as ARGB with 8 bits each. 0xFF804000 gives red 128 / 255 = 0.502, green
    // 64 / 255 = 0.251, blue 0 and alpha 1.
    const float rgba[4] = {float((color >> 16) & 0xFF) / 255.0f,
                           float((color >> 8) & 0xFF) / 255.0f, float(color & 0xFF) / 255.0f,
                           float((color >> 24) & 0xFF) / 255.0f};
    framebuffer->TransitionAttachmentsForRender();
    framebuffer->ClearColorTargets(rgba, &area);
    color_enable = false;
    alpha_enable = false;
  }
  // Only the low 24 bits of the depth count. A value of 0 clears to 1.0, 0x800000 to 0.5, and
  // 0xFFFFFF to just above 0.
  if (depth_enable)
  {
    static_cast<DX12Texture*>(framebuffer->GetDepthAttachment())
        ->TransitionToState(D3D12_RESOURCE_STATE_DEPTH_WRITE);
    // The EFB holds depth reversed.
    framebuffer->ClearDepthTarget(1.0f - float(depth & 0xFFFFFF) / 16777216.0f, &area);
    depth_enable = false;
  }
  // Reached with colour or alpha alone, which needs a write mask. Depth is passed as false because
  // it has been dealt with above.
  if (color_enable || alpha_enable)
    AbstractGfx::ClearRegion(rect, color_enable, alpha_enable, false, color, depth);
}

void D3D12Gfx::SetScissorRect(const Common::Rect& rect)
{
  const D3D12_RECT scissor = {rect.left, rect.top, rect.right, rect.bottom};
  if (scissor.left == m_state.scissor.left && scissor.top == m_state.scissor.top &&
      scissor.right == m_state.scissor.right && scissor.bottom == m_state.scissor.bottom)
  {
    return;
  }
  m_state.scissor = scissor;
  m_dirty_bits |= DirtyState_ScissorRect;
}

void D3D12Gfx::SetTexture(u32 index, const AbstractTexture* texture)
{
  const DX12Texture* const dx = static_cast<const DX12Texture*>(texture);
  // A slot without a texture reads from the null view, never from a view that has gone.
  const D3D12_CPU_DESCRIPTOR_HANDLE handle =
      dx ? dx->GetSRVDescriptor().cpu_handle : g_dx_context->GetNullSRVDescriptor().cpu_handle;
  if (m_state.textures[index].ptr == handle.ptr)
    return;
  m_state.textures[index] = handle;
  // The transition is recorded when the slot changes, ahead of the draw that will read it.
  if (dx)
    dx->TransitionToState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  m_dirty_bits |= DirtyState_Textures;
}

void D3D12Gfx::SetSamplerState(u32 index, const SamplerState& state)
{
  if (m_state.samplers[index] == state)
    return;
  m_state.samplers[index] = state;
  m_dirty_bits |= DirtyState_Samplers;
}

// There is a single image slot, so the index and the read and write flags are ignored. The stored
// pointer is not owned; UnbindTexture must clear it before the texture goes.
void D3D12Gfx::SetComputeImageTexture(u32, AbstractTexture* texture, bool, bool)
{
  const DX12Texture* const dx = static_cast<const DX12Texture*>(texture);
  if (m_state.compute_image_texture == dx)
    return;
  m_state.compute_image_texture = dx;
  if (dx)
    dx->TransitionToState(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  m_dirty_bits |= DirtyState_ComputeImageTexture;
}

// Takes a texture out of every place that still names it, so that a later table update does not
// copy a descriptor that has been freed. The slots store handles rather than textures, so the
// match is made on the handle; one texture may sit in several slots, and the loop therefore runs
// to the end.
void D3D12Gfx::UnbindTexture(const AbstractTexture* texture)
{
  const DX12Texture* const dx = static_cast<const DX12Texture*>(texture);
  const D3D12_CPU_DESCRIPTOR_HANDLE handle = dx->GetSRVDescriptor().cpu_handle;
  for (D3D12_CPU_DESCRIPTOR_HANDLE& slot : m_state.textures)
  {
    if (slot.ptr == handle.ptr)
    {
      slot = g_dx_context->GetNullSRVDescriptor().cpu_handle;
      m_dirty_bits |= DirtyState_Textures;
    }
  }
  if (m_state.compute_image_texture == dx)
  {
    m_state.compute_image_texture = nullptr;
    m_dirty_bits |= DirtyState_ComputeImageTexture;
  }
}

void D3D12Gfx::SetViewport(float x, float y, float width, float height, float near_depth,
                           float far_depth)
{
  const D3D12_VIEWPORT viewport = {x, y, width, height, near_depth, far_depth};
  const D3D12_VIEWPORT& current = m_state.viewport;
  if (viewport.TopLeftX == current.TopLeftX && viewport.TopLeftY == current.TopLeftY &&
      viewport.Width == current.Width && viewport.Height == current.Height &&
      viewport.MinDepth == current.MinDepth && viewport.MaxDepth == current.MaxDepth)
  {
    return;
  }
  m_state.viewport = viewport;
  m_dirty_bits |= DirtyState_Viewport;
}

// The shift needs the dirty bits of the constant buffers to lie next to each other in index order,
// starting at DirtyState_PS_CBV. ApplyState reads index 0 for the pixel shader, 1 for the vertex
// shader, 2 for the custom constants and 3 for the geometry shader.
void D3D12Gfx::SetConstantBuffer(u32 index, D3D12_GPU_VIRTUAL_ADDRESS address)
{
  if (m_state.constant_buffers[index] == address)
    return;
  m_state.constant_buffers[index] = address;
  m_dirty_bits |= DirtyState_PS_CBV << index;
}

// Fills the same slots as SetTexture, but from a bare descriptor. There is no texture object here,
// so no transition is recorded, and the resource must already be readable.
void D3D12Gfx::SetTextureDescriptor(u32 index, D3D12_CPU_DESCRIPTOR_HANDLE handle)
{
  if (m_state.textures[index].ptr == handle.ptr)
    return;
  m_state.textures[index] = handle;
  m_dirty_bits |= DirtyState_Textures;
}

void D3D12Gfx::SetPixelShaderUAV(D3D12_CPU_DESCRIPTOR_HANDLE handle)
{
  if (m_state.ps_uav.ptr == handle.ptr)
    return;
  m_state.ps_uav = handle;
  m_dirty_bits |= DirtyState_PS_UAV;
}

// The same data can be read in two ways: through the input assembler or, when UsesVertexSRV holds,
// by the vertex shader through a view. Each has its own dirty bit, as either can change alone.
void D3D12Gfx::SetVertexBuffer(D3D12_GPU_VIRTUAL_ADDRESS address, D3D12_CPU_DESCRIPTOR_HANDLE srv,
                               u32 stride, u32 size)
{
  D3D12_VERTEX_BUFFER_VIEW& view = m_state.vertex_buffer;
  if (view.BufferLocation != address || view.StrideInBytes != stride || view.SizeInBytes != size)
  {
    // The view's members run address, size, stride, unlike the parameters, where the stride comes
    // before the size.
    view = {address, size, stride};
    m_dirty_bits |= DirtyState_VertexBuffer;
  }
  if (m_state.vs_srv.ptr != srv.ptr)
  {
    m_state.vs_srv = srv;
    m_dirty_bits |= DirtyState_VS_SRV;
  }
}

void D3D12Gfx::SetIndexBuffer(D3D12_GPU_VIRTUAL_ADDRESS address, u32 size, DXGI_FORMAT format)
{
  D3D12_INDEX_BUFFER_VIEW& view = m_state.index_buffer;
  if (view.BufferLocation == address && view.SizeInBytes == size && view.Format == format)
    return;
  view = {address, size, format};
  m_dirty_bits |= DirtyState_IndexBuffer;
}

// True when the vertex shader fetches vertices itself: for uber shaders with the dynamic vertex
// loader, and for anything but utility pipelines when lines and points are expanded in the vertex
// shader. The answer depends on the current pipeline, so SetPipeline has to come first.
bool D3D12Gfx::UsesVertexSRV() const
{
  const DX12Pipeline* const pipeline = static_cast<const DX12Pipeline*>(m_current_pipeline);
  if (!pipeline)
    return false;
  const AbstractPipelineUsage usage = pipeline->GetUsage();
  return (g_backend_info.bSupportsDynamicVertexLoader && usage == AbstractPipelineUsage::GXUber) ||
         (g_active_video_config.UsesVSForLinePointExpansion() &&
          usage != AbstractPipelineUsage::Utility);
}

// Has to run before any root argument is recorded: a new root signature drops the earlier
// arguments, and a descriptor table can only point into heaps that are already set. After
// ExecuteCommandList it must run again for the new list.
void D3D12Gfx::ApplyRootSignatureAndHeaps()
{
  ID3D12GraphicsCommandList* const list = g_dx_context->GetCommandList();
  if (m_dirty_bits & DirtyState_RootSignature)
    list->SetGraphicsRootSignature(m_state.root_signature);
  if (m_dirty_bits & DirtyState_ComputeRootSignature)
    list->SetComputeRootSignature(g_dx_context->GetComputeRootSignature());
  if (m_dirty_bits & DirtyState_DescriptorHeaps)
  {
    list->SetDescriptorHeaps(g_dx_context->GetGPUDescriptorHeapCount(),
                             g_dx_context->GetGPUDescriptorHeaps());
  }
  m_dirty_bits &=
      ~(DirtyState_RootSignature | DirtyState_ComputeRootSignature | DirtyState_DescriptorHeaps);
}

// Copies the texture views into one consecutive run of shader-visible descriptors, as a root table
// needs. Returns false when the allocator has no room; the dirty bit then stays up for another
// try.
bool D3D12Gfx::UpdateSRVDescriptorTable()
{
  DescriptorHandle table;
  if (!g_dx_context->GetDescriptorAllocator().Allocate(NUM_TEXTURES, &table))
    return false;
  const UINT destination_size = NUM_TEXTURES;
  std::array<UINT, NUM_TEXTURES> source_sizes;
  // The sources are scattered, so each is a range of one descriptor, while the destination is a
  // single range of NUM_TEXTURES.
  source_sizes.fill(1);
  g_dx_context->GetDevice()->CopyDescriptors(1, &table.cpu_handle, &destination_size, NUM_TEXTURES,
                                             m_state.textures.data(), source_sizes.data(),
                                             D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  m_state.srv_descriptor_base = table.gpu_handle;
  // One bit is traded for another: the table's contents are now current, but its new address still
  // has to be bound by ApplyState.
  m_dirty_bits = (m_dirty_bits & ~DirtyState_Textures) | DirtyState_SRV_Descriptor;
  return true;
}

// Looks up the whole set of samplers as one group. If no table can be had, the allocators are
// reset before returning false, so the caller must submit the list and then try again.
bool D3D12Gfx::UpdateSamplerDescriptorTable()
{
  if (!g_dx_context->GetSamplerAllocator().GetGroupHandle(m_state.samplers,
                                                          &m_state.sampler_descriptor_base))
  {
    g_dx_context->ResetSamplerAllocators();
    return false;
  }
  m_dirty_bits = (m_dirty_bits & ~DirtyState_Samplers) | DirtyState_Sampler_Descriptor;
  return true;
}

bool D3D12Gfx::UpdateUAVDescriptorTable()
{
  // Without the bounding box there is no table to build, and that counts as success, so the caller
  // does not submit the list for nothing.
  if (!g_active_video_config.BBoxEnable)
    return true;
  DescriptorHandle table;
  if (!g_dx_context->GetDescriptorAllocator().Allocate(1, &table))
    return false;
  g_dx_context->GetDevice()->CopyDescriptorsSimple(1, table.cpu_handle, m_state.ps_uav,
                                                   D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  m_state.uav_descriptor_base = table.gpu_handle;
  m_dirty_bits = (m_dirty_bits & ~DirtyState_PS_UAV) | DirtyState_UAV_Descriptor;
  return true;
}

bool D3D12Gfx::UpdateVSSRVDescriptorTable()
{
  // Leaves DirtyState_VS_SRV raised, so the table is built once a pipeline that reads it is
  // current.
  if (!UsesVertexSRV())
    return true;
  DescriptorHandle table;
  if (!g_dx_context->GetDescriptorAllocator().Allocate(1, &table))
    return false;
  g_dx_context->GetDevice()->CopyDescriptorsSimple(1, table.cpu_handle, m_state.vs_srv,
                                                   D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  m_state.vertex_srv_descriptor_base = table.gpu_handle;
  m_dirty_bits = (m_dirty_bits & ~DirtyState_VS_SRV) | DirtyState_VS_SRV_Descriptor;
  return true;
}

// Each table is rebuilt only if its source is dirty. If one cannot be had, the list is submitted,
// which marks everything dirty, and all the tables are made anew for the new list. May therefore
// replace the command list, so a list pointer fetched earlier must not be used afterwards.
bool D3D12Gfx::UpdateDescriptorTables()
{
  const bool textures = !(m_dirty_bits & DirtyState_Textures) || UpdateSRVDescriptorTable();
  const bool samplers = !(m_dirty_bits & DirtyState_Samplers) || UpdateSamplerDescriptorTable();
  const bool uav = !(m_dirty_bits & DirtyState_PS_UAV) || UpdateUAVDescriptorTable();
  const bool vs_srv = !(m_dirty_bits & DirtyState_VS_SRV) || UpdateVSSRVDescriptorTable();
  if (textures && samplers && uav && vs_srv)
    return true;

  LOG_WARNING(Video, "Executing command list while waiting for temporary {}",
              textures ? "samplers" : "descriptors");
  ExecuteCommandList(false);
  // The new list has neither heaps nor root signatures yet, and the tables below are of no use
  // without them.
  ApplyRootSignatureAndHeaps();
  UpdateSRVDescriptorTable();
  // A first failure has reset the sampler allocators, so the second call starts with empty ones.
  if (!UpdateSamplerDescriptorTable())
    UpdateSamplerDescriptorTable();
  UpdateUAVDescriptorTable();
  UpdateVSSRVDescriptorTable();
  return true;
}

// Brings the command list in line with m_state before a draw. Returns false when there is no
// framebuffer or pipeline, and the draw is then skipped.
bool D3D12Gfx::ApplyState()
{
  if (!m_current_framebuffer || !m_current_pipeline)
    return false;

  ApplyRootSignatureAndHeaps();
  UpdateDescriptorTables();

  // Kept: what the steps above own, and the vertex view, whose table only a pipeline that reads it
  // builds.
  constexpr u32 KEPT = DirtyState_Textures | DirtyState_Samplers | DirtyState_ComputeImageTexture |
                       DirtyState_RootSignature | DirtyState_ComputeRootSignature |
                       DirtyState_DescriptorHeaps | DirtyState_VS_SRV;
  // Taken only after the tables are updated, because that step raises the bits for new table
  // addresses and may have started a new list with everything dirty.
  const u32 dirty = m_dirty_bits;
  // The bits are cleared before the bindings are recorded, so that those put back further down
  // survive for a later draw. Bits outside DirtyState_All are left alone.
  m_dirty_bits &= KEPT | ~u32(DirtyState_All);

  ID3D12GraphicsCommandList* const list = g_dx_context->GetCommandList();
  const DX12Pipeline* const pipeline = static_cast<const DX12Pipeline*>(m_current_pipeline);
  if (dirty & DirtyState_Pipeline)
    list->SetPipelineState(pipeline->GetPipeline());
  if (dirty & DirtyState_Framebuffer)
    BindFramebuffer(static_cast<DX12Framebuffer*>(m_current_framebuffer));
  if (dirty & DirtyState_Viewport)
    list->RSSetViewports(1, &m_state.viewport);
  if (dirty & DirtyState_ScissorRect)
    list->RSSetScissorRects(1, &m_state.scissor);
  if (dirty & DirtyState_VertexBuffer)
    list->IASetVertexBuffers(0, 1, &m_state.vertex_buffer);
  if (dirty & DirtyState_IndexBuffer)
    list->IASetIndexBuffer(&m_state.index_buffer);
  if (dirty & DirtyState_PrimitiveTopology)
    list->IASetPrimitiveTopology(m_state.primitive_topology);
  if (dirty & DirtyState_SRV_Descriptor)
    list->SetGraphicsRootDescriptorTable(ROOT_PARAMETER_PS_SRV, m_state.srv_descriptor_base);
  if (dirty & DirtyState_Sampler_Descriptor)
    list->SetGraphicsRootDescriptorTable(ROOT_PARAMETER_PS_SAMPLERS,
                                         m_state.sampler_descriptor_base);

  if (pipeline->GetUsage() != AbstractPipelineUsage::Utility)
  {
    // Decides where the lighting constants go. With the bounding box its table takes parameter 10
    // and the constants take 11; without it the constants move up to 10.
    const bool bounding_box = g_active_video_config.BBoxEnable;
    if (dirty & DirtyState_VS_CBV)
    {
      list->SetGraphicsRootConstantBufferView(ROOT_PARAMETER_VS_CBV, m_state.constant_buffers[1]);
      list->SetGraphicsRootConstantBufferView(ROOT_PARAMETER_VS_CBV2, m_state.constant_buffers[1]);
      if (g_active_video_config.EnablePixelLighting)
      {
        list->SetGraphicsRootConstantBufferView(bounding_box ? ROOT_PARAMETER_PS_CBV2
                                                             : ROOT_PARAMETER_PS_UAV_OR_CBV2,
                                                m_state.constant_buffers[1]);
      }
    }
    if (dirty & DirtyState_PS_Custom_CBV)
    {
      list->SetGraphicsRootConstantBufferView(ROOT_PARAMETER_VS_CUSTOM_CBV,
                                              m_state.constant_buffers[2]);
      list->SetGraphicsRootConstantBufferView(ROOT_PARAMETER_PS_CUSTOM_CBV,
                                              m_state.constant_buffers[2]);
    }
    if ((dirty & DirtyState_VS_SRV_Descriptor) && UsesVertexSRV())
    {
      list->SetGraphicsRootDescriptorTable(ROOT_PARAMETER_VS_SRV,
                                           m_state.vertex_srv_descriptor_base);
    }
    else if (dirty & DirtyState_VS_SRV_Descriptor)
    {
      // Not bound by this pipeline: the next one that reads it must still find it.
      m_dirty_bits |= DirtyState_VS_SRV_Descriptor;
    }
    if (dirty & DirtyState_GS_CBV)
      list->SetGraphicsRootConstantBufferView(ROOT_PARAMETER_GS_CBV, m_state.constant_buffers[3]);
    if ((dirty & DirtyState_UAV_Descriptor) && bounding_box)
      list->SetGraphicsRootDescriptorTable(ROOT_PARAMETER_PS_UAV_OR_CBV2,
                                           m_state.uav_descriptor_base);
  }
  else
  {
    // A utility root signature has no such tables; they are bound by the next pipeline of the GX.
    m_dirty_bits |= dirty & DirtyState_VS_SRV_Descriptor;
  }
  // Outside the branch above because utility pipelines read these constants as well.
  if (dirty & DirtyState_PS_CBV)
    list->SetGraphicsRootConstantBufferView(ROOT_PARAMETER_PS_CBV, m_state.constant_buffers[0]);
  return true;
}

void D3D12Gfx::Draw(u32 base_vertex, u32 num_vertices)
{
  if (!ApplyState())
    return;
  g_dx_context->GetCommandList()->DrawInstanced(num_vertices, 1, base_vertex, 0);
}

void D3D12Gfx::DrawIndexed(u32 base_index, u32 num_indices, u32 base_vertex)
{
  if (!ApplyState())
    return;
  ID3D12GraphicsCommandList* const list = g_dx_context->GetCommandList();
  // In Direct3D the vertex index that a shader sees does not include the base vertex. A shader
  // that fetches its own vertices has to be given it as a root constant, after ApplyState has set
  // the root signature.
  if (UsesVertexSRV())
    list->SetGraphicsRoot32BitConstant(ROOT_PARAMETER_BASE_VERTEX_CONSTANT, base_vertex, 0);
  list->DrawIndexedInstanced(num_indices, 1, base_index, INT(base_vertex), 0);
}

// Builds the one-entry table for the compute shader's image. Without an image a null view is
// written, so the table never shows what an earlier use left in that descriptor.
bool D3D12Gfx::UpdateComputeUAVDescriptorTable()
{
  DescriptorHandle table;
  if (!g_dx_context->GetDescriptorAllocator().Allocate(1, &table))
    return false;
  if (m_state.compute_image_texture)
  {
    g_dx_context->GetDevice()->CopyDescriptorsSimple(
        1, table.cpu_handle, m_state.compute_image_texture->GetUAVDescriptor().cpu_handle,
        D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }
  else
  {
    constexpr D3D12_UNORDERED_ACCESS_VIEW_DESC NULL_VIEW = {};
    g_dx_context->GetDevice()->CreateUnorderedAccessView(nullptr, nullptr, &NULL_VIEW,
                                                         table.cpu_handle);
  }
  m_state.compute_uav_descriptor_base = table.gpu_handle;
  m_dirty_bits &= ~DirtyState_ComputeImageTexture;
  return true;
}

// Compute goes around ApplyState but shares its texture and sampler tables and constant buffer 0.
// No framebuffer or graphics pipeline is needed. The sizes of a thread group are ignored, and only
// the group counts reach the dispatch.
void D3D12Gfx::DispatchComputeShader(const AbstractShader* shader, u32, u32, u32, u32 groups_x,
                                     u32 groups_y, u32 groups_z)
{
  ApplyRootSignatureAndHeaps();
  UpdateDescriptorTables();
  if ((m_dirty_bits & DirtyState_ComputeImageTexture) && !UpdateComputeUAVDescriptorTable())
  {
    // The new list drops every earlier binding, so the shared tables are rebuilt as well before
    // the image table is tried again.
    ExecuteCommandList(false);
    ApplyRootSignatureAndHeaps();
    UpdateDescriptorTables();
    UpdateComputeUAVDescriptorTable();
  }

  ID3D12GraphicsCommandList* const list = g_dx_context->GetCommandList();
  list->SetPipelineState(static_cast<const DX12Shader*>(shader)->GetComputePipeline());
  // The compute root arguments have no dirty bits of their own, so they are all recorded for every
  // dispatch.
  list->SetComputeRootConstantBufferView(CS_ROOT_PARAMETER_CBV, m_state.constant_buffers[0]);
  list->SetComputeRootDescriptorTable(CS_ROOT_PARAMETER_SRV, m_state.srv_descriptor_base);
  list->SetComputeRootDescriptorTable(CS_ROOT_PARAMETER_SAMPLERS, m_state.sampler_descriptor_base);
  list->SetComputeRootDescriptorTable(CS_ROOT_PARAMETER_UAV, m_state.compute_uav_descriptor_base);
  list->Dispatch(groups_x, groups_y, groups_z);
  // The next draw sets its own pipeline state again.
  m_dirty_bits |= DirtyState_Pipeline;
}

// Reads and clears both of the presenter's flags, then rebuilds the swap chain if needed. A new
// surface takes precedence over a resize, and full screen is only checked when no resize is due,
// since that rebuilds the buffers anyway.
void D3D12Gfx::FollowWindow()
{
  const bool changed = g_presenter->TestAndClearSurfaceChanged();
  const bool resized = g_presenter->TestAndClearSurfaceResized();
  const bool fullscreen_changed = !resized && m_swap_chain->CheckForFullscreenChange();
  if (!changed && !resized && !fullscreen_changed)
    return;

  // The GPU may still be drawing into the old buffers, which are about to be released.
  ExecuteCommandList(true);
  if (changed)
    m_swap_chain->ChangeSurface(g_presenter->GetNewSurfaceHandle());
  else
    m_swap_chain->ResizeSwapChain();
  // The size is read back from the swap chain, so the presenter works with what was really made
  // rather than with what was asked for.
  g_presenter->SetBackbuffer(int(m_swap_chain->GetWidth()), int(m_swap_chain->GetHeight()));
}

// Starts drawing to the window. False means there is nothing to draw into: no swap chain, or one
// that has no buffers. FollowWindow comes before the framebuffer is fetched because it may replace
// it.
bool D3D12Gfx::BindBackbuffer(const ClearColor& clear_color)
{
  if (!m_swap_chain)
    return false;
  FollowWindow();

  // A resize or a new surface that failed leaves nothing to draw into until the next one.
  DX12Framebuffer* const framebuffer = m_swap_chain->GetCurrentFramebuffer();
  if (!framebuffer)
    return false;
  SetAndClearFramebuffer(framebuffer, clear_color, 0.0f);
  return true;
}

void D3D12Gfx::PresentBackbuffer()
{
  // The buffer is about to be handed to the window. With no framebuffer set, ApplyState refuses to
  // draw until the next one is chosen.
  m_current_framebuffer = nullptr;
  DX12Texture* const texture = m_swap_chain ? m_swap_chain->GetCurrentTexture() : nullptr;
  // The order matters: the transition is recorded first, then the list is submitted, and only then
  // is the buffer presented, as DXGI needs it in the present state by that time.
  if (texture)
    texture->TransitionToState(D3D12_RESOURCE_STATE_PRESENT);
  ExecuteCommandList(false);
  if (texture)
    m_swap_chain->Present();
}

void D3D12Gfx::Flush()
{
  ExecuteCommandList(false);
}

void D3D12Gfx::WaitForGPUIdle()
{
  ExecuteCommandList(true);
}

void D3D12Gfx::OnConfigChanged(u32 bits)
{
  AbstractGfx::OnConfigChanged(bits);

  if (m_swap_chain && (bits & ConfigChange::STEREO_MODE))
  {
    // Changing stereo or HDR affects the swap chain's buffers, so the GPU has to be done with them
    // first.
    ExecuteCommandList(true);
    m_swap_chain->SetStereo(SwapChain::WantsStereo());
  }
  if (m_swap_chain && (bits & ConfigChange::HDR))
  {
    ExecuteCommandList(true);
    m_swap_chain->SetHDR(SwapChain::WantsHDR());
  }
  if (bits & (ConfigChange::ANISOTROPY | ConfigChange::FORCE_TEXTURE_FILTERING))
  {
    // The cached samplers were built with the old filter settings and may still be in use by the
    // GPU. Submitting also marks the samplers dirty, so the next draw looks its group up again.
    ExecuteCommandList(true);
    g_dx_context->GetSamplerHeapCache().Clear();
    g_dx_context->ResetSamplerAllocators();
  }
  if (bits & ConfigChange::HOST_CONFIG)
  {
    // The base has waited for the GPU, so the signatures that were replaced may go, and nothing
    // may name them any more.
    g_dx_context->RecreateGXRootSignature();
    // m_state holds a plain pointer, which would otherwise keep naming the signature that was
    // replaced.
    m_state.root_signature = g_dx_context->GetGXRootSignature().Get();
    m_dirty_bits |= DirtyState_RootSignatureBindings;
  }
}

SurfaceInfo D3D12Gfx::GetSurfaceInfo() const
{
  // Without a swap chain the size is 0 by 0 and the format undefined, but the scale is still
  // reported.
  if (!m_swap_chain)
    return {0, 0, m_backbuffer_scale, AbstractTextureFormat::Undefined};
  return {m_swap_chain->GetWidth(), m_swap_chain->GetHeight(), m_backbuffer_scale,
          m_swap_chain->GetFormat()};
}
}  // namespace DX12

// The Direct3D 12 graphics device. It keeps a shadow of the pipeline state with a dirty bit for
// each part, and records into the current command list only what changed, right before a draw.

#pragma once

#include <array>
#include <memory>
#include <vector>

#include "VideoBackends/D3D12/Common.h"
#include "VideoBackends/D3D12/DescriptorHeapManager.h"
#include "VideoBackends/D3DCommon/SwapChain.h"
#include "VideoCommon/Gfx/AbstractGfx.h"

namespace DX12
{
class DX12Framebuffer;
class DX12Pipeline;
class DX12Texture;

// Adds a texture and a framebuffer for each back buffer to the shared Direct3D swap chain, so the
// window can be drawn to through the same types as an offscreen target.
class SwapChain final : public D3DCommon::SwapChain
{
public:
  // Direct3D 12 ties a swap chain to the command queue that renders to it, so the queue is passed
  // here and not the device.
  SwapChain(const WindowInfo& wsi, IDXGIFactory* dxgi_factory, ID3D12CommandQueue* queue);
  ~SwapChain() override;

  // The result can be null. VideoBackend::Initialize checks for that and gives up, since a null
  // swap chain given to the device would make it headless instead.
  static std::unique_ptr<SwapChain> Create(const WindowInfo& wsi);

  bool Present() override;

  DX12Texture* GetCurrentTexture() const;
  DX12Framebuffer* GetCurrentFramebuffer() const;
  u32 GetCurrentBufferIndex() const { return m_current_buffer; }

protected:
  bool CreateSwapChainBuffers() override;
  void DestroySwapChainBuffers() override;

private:
  bool CreateSwapChainBuffer(u32 index);

  // Members are destroyed in reverse order, so the framebuffer goes before its texture. Keep the
  // texture first.
  struct BufferResources
  {
    std::unique_ptr<DX12Texture> texture;
    std::unique_ptr<DX12Framebuffer> framebuffer;
  };

  std::vector<BufferResources> m_buffers;
  u32 m_current_buffer = 0;
};

class D3D12Gfx final : public AbstractGfx
{
public:
  // Takes ownership of the swap chain. Null is valid and makes the device headless;
  // VideoBackend::Initialize passes null when the window has no render surface.
  D3D12Gfx(std::unique_ptr<SwapChain> swap_chain, float backbuffer_scale);
  ~D3D12Gfx() override;

  // Lets the queries resolve into the list, executes it, and counts all state as unset.
  static void ExecuteCommandList(bool wait_for_completion);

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

  void SetPipeline(const AbstractPipeline* pipeline) override;
  void SetFramebuffer(AbstractFramebuffer* framebuffer) override;
  void SetAndDiscardFramebuffer(AbstractFramebuffer* framebuffer) override;
  void SetAndClearFramebuffer(AbstractFramebuffer* framebuffer, const ClearColor& color,
                              float depth) override;
  void ClearRegion(const Common::Rect& rect, bool color_enable, bool alpha_enable,
                   bool depth_enable, u32 color, u32 depth) override;
  void SetScissorRect(const Common::Rect& rect) override;
  void SetTexture(u32 index, const AbstractTexture* texture) override;
  void SetSamplerState(u32 index, const SamplerState& state) override;
  void SetComputeImageTexture(u32 index, AbstractTexture* texture, bool read, bool write) override;
  // The shadow holds bare descriptor handles and a raw texture pointer. Neither keeps a texture
  // alive, so a texture has to be taken out of the shadow before it is destroyed.
  void UnbindTexture(const AbstractTexture* texture) override;
  void SetViewport(float x, float y, float width, float height, float near_depth,
                   float far_depth) override;
  void Draw(u32 base_vertex, u32 num_vertices) override;
  void DrawIndexed(u32 base_index, u32 num_indices, u32 base_vertex) override;
  void DispatchComputeShader(const AbstractShader* shader, u32 groupsize_x, u32 groupsize_y,
                             u32 groupsize_z, u32 groups_x, u32 groups_y, u32 groups_z) override;
  bool BindBackbuffer(const ClearColor& clear_color) override;
  void PresentBackbuffer() override;

  void Flush() override;
  void WaitForGPUIdle() override;

  void OnConfigChanged(u32 bits) override;
  SurfaceInfo GetSurfaceInfo() const override;

  // Null when headless. The device keeps ownership.
  SwapChain* GetSwapChain() const { return m_swap_chain.get(); }

  // The index must be below NUM_CONSTANT_BUFFERS, so 0 to 3. An address keeps nothing alive: the
  // memory behind it must stay valid until the GPU has finished the draws that read it.
  void SetConstantBuffer(u32 index, D3D12_GPU_VIRTUAL_ADDRESS address);
  // The index runs from 0 to 15. Shaders cannot read through a CPU handle, so the descriptor has
  // to be copied into a shader-visible heap before a draw can use it.
  void SetTextureDescriptor(u32 index, D3D12_CPU_DESCRIPTOR_HANDLE handle);
  void SetPixelShaderUAV(D3D12_CPU_DESCRIPTOR_HANDLE handle);
  // Takes the vertices in two forms: an address for the input assembler and a view for vertex
  // shaders that fetch the data themselves.
  void SetVertexBuffer(D3D12_GPU_VIRTUAL_ADDRESS address, D3D12_CPU_DESCRIPTOR_HANDLE srv,
                       u32 stride, u32 size);
  // Direct3D 12 accepts only 16-bit and 32-bit unsigned integer formats for indices.
  void SetIndexBuffer(D3D12_GPU_VIRTUAL_ADDRESS address, u32 size, DXGI_FORMAT format);

  // False when there is no framebuffer or pipeline to draw with.
  bool ApplyState();

private:
  static constexpr u32 NUM_TEXTURES = 16;
  static constexpr u32 NUM_CONSTANT_BUFFERS = 4;

  // A set bit means that part still has to be recorded. The names ending in Descriptor stand for
  // binding a table, apart from the bits for the handles that fill it, so a table can be bound
  // again without being rebuilt.
  enum DirtyState : u32
  {
    DirtyState_Framebuffer = 1 << 0,
    DirtyState_Pipeline = 1 << 1,
    DirtyState_Textures = 1 << 2,
    DirtyState_Samplers = 1 << 3,
    DirtyState_Viewport = 1 << 4,
    DirtyState_ScissorRect = 1 << 5,
    DirtyState_ComputeImageTexture = 1 << 6,
    DirtyState_PS_UAV = 1 << 7,
    DirtyState_PS_CBV = 1 << 8,
    DirtyState_VS_CBV = 1 << 9,
    DirtyState_PS_Custom_CBV = 1 << 10,
    DirtyState_GS_CBV = 1 << 11,
    DirtyState_SRV_Descriptor = 1 << 12,
    DirtyState_Sampler_Descriptor = 1 << 13,
    DirtyState_UAV_Descriptor = 1 << 14,
    DirtyState_VertexBuffer = 1 << 15,
    DirtyState_IndexBuffer = 1 << 16,
    DirtyState_PrimitiveTopology = 1 << 17,
    DirtyState_RootSignature = 1 << 18,
    DirtyState_ComputeRootSignature = 1 << 19,
    DirtyState_DescriptorHeaps = 1 << 20,
    DirtyState_VS_SRV = 1 << 21,
    DirtyState_VS_SRV_Descriptor = 1 << 22,

    // Covers bits 0 to 22, which is 0x7FFFFF. A new bit would be 1 << 23, and the shift here must
    // then become 24 or the bit is missed whenever all state is marked.
    DirtyState_All = (1 << 23) - 1,
    // What a new root signature needs again.
    DirtyState_RootSignatureBindings =
        DirtyState_Pipeline | DirtyState_PS_CBV | DirtyState_VS_CBV | DirtyState_PS_Custom_CBV |
        DirtyState_GS_CBV | DirtyState_SRV_Descriptor | DirtyState_Sampler_Descriptor |
        DirtyState_UAV_Descriptor | DirtyState_RootSignature | DirtyState_VS_SRV_Descriptor,
  };
  // Bit 1 gives 0x2, bits 8 to 14 give 0x7F00, bit 18 gives 0x40000 and bit 22 gives 0x400000.
  // Textures, Samplers, PS_UAV and VS_SRV stay out: changing the root signature drops the
  // bindings, but not the descriptors already in the heap.
  static_assert(DirtyState_RootSignatureBindings == 0x447F02);

  // The values the next draw should see, which may be ahead of what the command list holds;
  // m_dirty_bits tells where the two differ. Nothing in here is owned.
  struct State
  {
    ID3D12RootSignature* root_signature = nullptr;
    std::array<D3D12_GPU_VIRTUAL_ADDRESS, NUM_CONSTANT_BUFFERS> constant_buffers = {};
    // Sources for the descriptor table. The GPU handles further down point at the finished tables.
    std::array<D3D12_CPU_DESCRIPTOR_HANDLE, NUM_TEXTURES> textures = {};
    D3D12_CPU_DESCRIPTOR_HANDLE vs_srv = {};
    D3D12_CPU_DESCRIPTOR_HANDLE ps_uav = {};
    SamplerGroupAllocator::Group samplers = {};
    const DX12Texture* compute_image_texture = nullptr;
    D3D12_VIEWPORT viewport = {};
    D3D12_RECT scissor = {};
    // A table is bound by the handle of its first descriptor alone, so its descriptors must lie
    // side by side in the heap.
    D3D12_GPU_DESCRIPTOR_HANDLE vertex_srv_descriptor_base = {};
    D3D12_GPU_DESCRIPTOR_HANDLE srv_descriptor_base = {};
    D3D12_GPU_DESCRIPTOR_HANDLE sampler_descriptor_base = {};
    D3D12_GPU_DESCRIPTOR_HANDLE uav_descriptor_base = {};
    // Kept apart from the graphics table because Direct3D 12 has separate root signatures and root
    // arguments for compute.
    D3D12_GPU_DESCRIPTOR_HANDLE compute_uav_descriptor_base = {};
    D3D12_VERTEX_BUFFER_VIEW vertex_buffer = {};
    D3D12_INDEX_BUFFER_VIEW index_buffer = {};
    // A fresh command list has no topology set, so even this default must be recorded once. The
    // initial dirty bits see to that.
    D3D12_PRIMITIVE_TOPOLOGY primitive_topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    bool using_integer_rtv = false;
  };

  void BindFramebuffer(DX12Framebuffer* framebuffer);
  void ApplyRootSignatureAndHeaps();
  bool UpdateDescriptorTables();
  bool UpdateSRVDescriptorTable();
  bool UpdateSamplerDescriptorTable();
  bool UpdateUAVDescriptorTable();
  bool UpdateVSSRVDescriptorTable();
  bool UpdateComputeUAVDescriptorTable();
  void ApplyDescriptorTables();
  bool UsesVertexSRV() const;
  void FollowWindow();

  float m_backbuffer_scale;
  std::unique_ptr<SwapChain> m_swap_chain;
  State m_state;
  // Starts with all bits set, because the first command list knows nothing of the defaults in
  // m_state.
  u32 m_dirty_bits = DirtyState_All;
};

D3D12Gfx* GetD3D12Gfx();
}  // namespace DX12

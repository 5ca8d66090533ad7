// What stands between the back end and the immediate context. The state manager keeps the bindings
// that are asked for and sends only those that differ from the context's, just before a draw. The
// state cache makes each distinct render state into one Direct3D state object for the device's
// life.

#pragma once

#include <array>
#include <mutex>
#include <unordered_map>

#include <d3d11_1.h>

#include "Common/BitSet.h"
#include "Common/CommonTypes.h"
#include "VideoBackends/D3D/D3DBase.h"
#include "VideoCommon/Gfx/RenderState.h"

namespace DX11
{
class DXFramebuffer;

class StateCache
{
public:
  StateCache();
  ~StateCache();

  // Each is borrowed, and null when the device refused to make it.
  ID3D11DepthStencilState* Get(DepthState state);
  ID3D11RasterizerState* Get(RasterizationState state);
  ID3D11BlendState* Get(BlendingState state);
  ID3D11SamplerState* Get(SamplerState state);

  static D3D11_PRIMITIVE_TOPOLOGY GetPrimitiveTopology(PrimitiveType primitive);

private:
  ID3D11BlendState* CreateBlendState(BlendingState state);

  std::unordered_map<u32, ComPtr<ID3D11DepthStencilState>> m_depth;
  std::unordered_map<u32, ComPtr<ID3D11RasterizerState>> m_raster;
  std::unordered_map<u32, ComPtr<ID3D11BlendState>> m_blend;
  std::unordered_map<u64, ComPtr<ID3D11SamplerState>> m_sampler;
  // Pipelines are made on the shader compiler's threads too.
  std::mutex m_lock;
};

class StateManager
{
public:
  static constexpr u32 NUM_TEXTURE_SLOTS = 16;
  static constexpr u32 NUM_COMPUTE_SLOTS = 8;

  void SetTexture(u32 slot, ID3D11ShaderResourceView* view)
  {
    Stage(slot, m_current.textures[slot] != view);
    m_pending.textures[slot] = view;
  }
  void SetSampler(u32 slot, ID3D11SamplerState* sampler)
  {
    Stage(SAMPLERS + slot, m_current.samplers[slot] != sampler);
    m_pending.samplers[slot] = sampler;
  }
  void SetPixelConstants(ID3D11Buffer* first, ID3D11Buffer* second = nullptr)
  {
    Stage(PIXEL_CONSTANTS,
          m_current.pixel_constants[0] != first || m_current.pixel_constants[1] != second);
    m_pending.pixel_constants = {first, second};
  }
  void SetVertexConstants(ID3D11Buffer* buffer)
  {
    Set(&Bindings::vertex_constants, VERTEX_CONSTANTS, buffer);
  }
  void SetCustomConstants(ID3D11Buffer* buffer)
  {
    Set(&Bindings::custom_constants, CUSTOM_CONSTANTS, buffer);
  }
  void SetGeometryConstants(ID3D11Buffer* buffer)
  {
    Set(&Bindings::geometry_constants, GEOMETRY_CONSTANTS, buffer);
  }
  void SetVertexBuffer(ID3D11Buffer* buffer, u32 stride, u32 offset)
  {
    Stage(VERTEX_BUFFER, m_current.vertex_buffer != buffer || m_current.vertex_stride != stride ||
                             m_current.vertex_offset != offset);
    m_pending.vertex_buffer = buffer;
    m_pending.vertex_stride = stride;
    m_pending.vertex_offset = offset;
  }
  void SetIndexBuffer(ID3D11Buffer* buffer) { Set(&Bindings::index_buffer, INDEX_BUFFER, buffer); }
  void SetPixelShader(ID3D11PixelShader* shader)
  {
    Set(&Bindings::pixel_shader, PIXEL_SHADER, shader);
  }
  void SetVertexShader(ID3D11VertexShader* shader)
  {
    Set(&Bindings::vertex_shader, VERTEX_SHADER, shader);
  }
  void SetGeometryShader(ID3D11GeometryShader* shader)
  {
    Set(&Bindings::geometry_shader, GEOMETRY_SHADER, shader);
  }
  void SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
  {
    Set(&Bindings::topology, INPUT_ASSEMBLY, topology);
  }
  void SetInputLayout(ID3D11InputLayout* layout)
  {
    Set(&Bindings::input_layout, INPUT_ASSEMBLY, layout);
  }
  void SetBlendState(ID3D11BlendState* state) { Set(&Bindings::blend_state, BLEND_STATE, state); }
  void SetDepthState(ID3D11DepthStencilState* state)
  {
    Set(&Bindings::depth_state, DEPTH_STATE, state);
  }
  void SetRasterizerState(ID3D11RasterizerState* state)
  {
    Set(&Bindings::rasterizer_state, RASTERIZER_STATE, state);
  }
  void SetFramebuffer(DXFramebuffer* framebuffer)
  {
    Set(&Bindings::framebuffer, OUTPUT_TARGETS, framebuffer);
  }
  // For a vertex shader that widens lines and points itself: the batch's vertices as a raw view,
  // and the constants that say where the batch starts in them.
  void SetVertexStorage(ID3D11ShaderResourceView* vertices, ID3D11Buffer* base_vertex)
  {
    Stage(VERTEX_STORAGE,
          m_current.vertex_storage != vertices || m_current.base_vertex_constants != base_vertex);
    m_pending.vertex_storage = vertices;
    m_pending.base_vertex_constants = base_vertex;
  }
  void SetOMUAV(ID3D11UnorderedAccessView* view) { Set(&Bindings::uav, OUTPUT_TARGETS, view); }
  void SetIntegerRTV(bool enable) { Set(&Bindings::use_integer_rtv, OUTPUT_TARGETS, enable); }

  void Apply();
  void ApplyTextures();

  // Unbinds the view from every slot, pending or sent, before its texture goes or is written.
  // Returns the slots that held it in the context; a caller follows a mask with ApplyTextures.
  u32 UnsetTexture(ID3D11ShaderResourceView* view);
  // Unbinds a framebuffer that is going. The context would keep its buffers alive, and DXGI
  // resizes no swap chain whose buffers are still bound; a framebuffer made later at the same
  // address would be taken for one already bound.
  void UnsetFramebuffer(const DXFramebuffer* framebuffer);

  void SetComputeShader(ID3D11ComputeShader* shader);
  void SetComputeUAV(u32 slot, ID3D11UnorderedAccessView* view);
  // Gives the compute stage the pixel stage's first constants, textures and samplers.
  void SyncComputeBindings();

private:
  enum Group : u32
  {
    TEXTURES = 0,
    SAMPLERS = 16,
    PIXEL_CONSTANTS = 32,
    VERTEX_CONSTANTS,
    CUSTOM_CONSTANTS,
    GEOMETRY_CONSTANTS,
    VERTEX_BUFFER,
    INDEX_BUFFER,
    PIXEL_SHADER,
    VERTEX_SHADER,
    GEOMETRY_SHADER,
    INPUT_ASSEMBLY,
    BLEND_STATE,
    DEPTH_STATE,
    RASTERIZER_STATE,
    OUTPUT_TARGETS,
    VERTEX_STORAGE,
  };

  struct Bindings
  {
    std::array<ID3D11ShaderResourceView*, NUM_TEXTURE_SLOTS> textures = {};
    std::array<ID3D11SamplerState*, NUM_TEXTURE_SLOTS> samplers = {};
    std::array<ID3D11Buffer*, 2> pixel_constants = {};
    ID3D11Buffer* vertex_constants = nullptr;
    ID3D11Buffer* custom_constants = nullptr;
    ID3D11Buffer* geometry_constants = nullptr;
    ID3D11Buffer* vertex_buffer = nullptr;
    ID3D11Buffer* index_buffer = nullptr;
    u32 vertex_stride = 0;
    u32 vertex_offset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ID3D11InputLayout* input_layout = nullptr;
    ID3D11PixelShader* pixel_shader = nullptr;
    ID3D11VertexShader* vertex_shader = nullptr;
    ID3D11GeometryShader* geometry_shader = nullptr;
    ID3D11BlendState* blend_state = nullptr;
    ID3D11DepthStencilState* depth_state = nullptr;
    ID3D11RasterizerState* rasterizer_state = nullptr;
    DXFramebuffer* framebuffer = nullptr;
    ID3D11UnorderedAccessView* uav = nullptr;
    bool use_integer_rtv = false;
    ID3D11ShaderResourceView* vertex_storage = nullptr;
    ID3D11Buffer* base_vertex_constants = nullptr;
  };

  // Setting a binding back to what the context holds leaves the bit as it was.
  template <typename Value>
  void Set(Value Bindings::*field, u32 group, Value value)
  {
    Stage(group, m_current.*field != value);
    m_pending.*field = value;
  }
  void Stage(u32 group, bool differs)
  {
    if (differs)
      m_dirty |= u64{1} << group;
  }
  bool IsDirty(u32 group) const { return (m_dirty >> group & 1) != 0; }

  void ApplyOutputTargets();
  void ApplyConstants();
  void ApplyVertexStorage();
  void ApplyInputAssembly();
  void ApplyShaders();
  void ApplyTextureSlots();

  u64 m_dirty = 0;
  Bindings m_pending;
  Bindings m_current;

  ID3D11Buffer* m_compute_constants = nullptr;
  std::array<ID3D11ShaderResourceView*, NUM_COMPUTE_SLOTS> m_compute_textures = {};
  std::array<ID3D11SamplerState*, NUM_COMPUTE_SLOTS> m_compute_samplers = {};
  std::array<ID3D11UnorderedAccessView*, NUM_COMPUTE_SLOTS> m_compute_images = {};
  ID3D11ComputeShader* m_compute_shader = nullptr;
};
}  // namespace DX11

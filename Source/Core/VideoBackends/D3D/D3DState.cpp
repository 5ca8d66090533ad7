/*
 * Keeps the context's bindings in step with what the renderer asks for, and makes the state
 * objects for them. The state manager holds two copies, pending and current, with a dirty bit for
 * each group; Apply() sends the groups that are dirty and copies them to current. Compute bindings
 * go to the context at once and borrow the pixel stage's pending ones. StateCache turns the
 * guest's packed state into Direct3D objects, one for each distinct value, under a lock.
 */
#include "VideoBackends/D3D/D3DState.h"

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/D3D/DXTexture.h"
#include "VideoCommon/BackendInfo.h"

namespace DX11
{
// Binds targets, depth and the storage buffer together, because Direct3D 11 shares one set of
// output slots among them. A null framebuffer binds no targets.
void StateManager::ApplyOutputTargets()
{
  const DXFramebuffer* const framebuffer = m_pending.framebuffer;
  const UINT views = framebuffer ? framebuffer->GetNumRTVs() : 0;
  ID3D11RenderTargetView* const* const targets = !framebuffer ? nullptr
                                                 : m_pending.use_integer_rtv
                                                     ? framebuffer->GetIntegerRTVArray()
                                                     : framebuffer->GetRTVArray();
  ID3D11DepthStencilView* const depth = framebuffer ? framebuffer->GetDSV() : nullptr;

  // The pixel shaders' storage buffer comes after the render targets and one register more.
  if (g_backend_info.bSupportsBBox)
  {
    // One colour target puts the storage buffer in slot 2, and none puts it in slot 1. The null at
    // the end leaves hidden counters alone, which this buffer does not use.
    D3D::context->OMSetRenderTargetsAndUnorderedAccessViews(views, targets, depth, views + 1, 1,
                                                            &m_pending.uav, nullptr);
  }
  else
  {
    D3D::context->OMSetRenderTargets(views, targets, depth);
  }
  // All three are recorded together, since one call has just set them all.
  m_current.framebuffer = m_pending.framebuffer;
  m_current.uav = m_pending.uav;
  m_current.use_integer_rtv = m_pending.use_integer_rtv;
}

// Runs when any of the four constant groups is dirty, so each is compared again and the unchanged
// ones cost no call.
void StateManager::ApplyConstants()
{
  // The pair is compared as a whole: a change to either buffer binds both.
  if (m_current.pixel_constants != m_pending.pixel_constants)
  {
    D3D::context->PSSetConstantBuffers(0, 1, &m_pending.pixel_constants[0]);
    D3D::context->PSSetConstantBuffers(1, 1, &m_pending.pixel_constants[1]);
    m_current.pixel_constants = m_pending.pixel_constants;
  }
  if (m_current.vertex_constants != m_pending.vertex_constants)
  {
    // The vertex shaders see the same buffer in slots 0 and 1.
    ID3D11Buffer* const buffers[] = {m_pending.vertex_constants, m_pending.vertex_constants};
    D3D::context->VSSetConstantBuffers(0, 2, buffers);
    m_current.vertex_constants = m_pending.vertex_constants;
  }
  if (m_current.custom_constants != m_pending.custom_constants)
  {
    // Pixel and vertex shaders share slot 2 for this buffer, so both stages have to be updated
    // before it counts as current.
    D3D::context->PSSetConstantBuffers(2, 1, &m_pending.custom_constants);
    D3D::context->VSSetConstantBuffers(2, 1, &m_pending.custom_constants);
    m_current.custom_constants = m_pending.custom_constants;
  }
  if (m_current.geometry_constants != m_pending.geometry_constants)
  {
    D3D::context->GSSetConstantBuffers(0, 1, &m_pending.geometry_constants);
    // A vertex shader that widens lines and points reads them too.
    D3D::context->VSSetConstantBuffers(3, 1, &m_pending.geometry_constants);
    m_current.geometry_constants = m_pending.geometry_constants;
  }
}

// Binds the raw view of the vertices in resource slot 3 and the base vertex in constant slot 4,
// for vertex shaders that fetch vertices themselves. The dirty bit alone decides; nothing is
// compared.
void StateManager::ApplyVertexStorage()
{
  D3D::context->VSSetShaderResources(3, 1, &m_pending.vertex_storage);
  D3D::context->VSSetConstantBuffers(4, 1, &m_pending.base_vertex_constants);
  m_current.vertex_storage = m_pending.vertex_storage;
  m_current.base_vertex_constants = m_pending.base_vertex_constants;
}

void StateManager::ApplyInputAssembly()
{
  // Buffer, stride and offset are set by one call, so a change in one of them sends all three.
  if (m_current.vertex_buffer != m_pending.vertex_buffer ||
      m_current.vertex_stride != m_pending.vertex_stride ||
      m_current.vertex_offset != m_pending.vertex_offset)
  {
    D3D::context->IASetVertexBuffers(0, 1, &m_pending.vertex_buffer, &m_pending.vertex_stride,
                                     &m_pending.vertex_offset);
    m_current.vertex_buffer = m_pending.vertex_buffer;
    m_current.vertex_stride = m_pending.vertex_stride;
    m_current.vertex_offset = m_pending.vertex_offset;
  }
  if (m_current.index_buffer != m_pending.index_buffer)
  {
    // Indices are 16 bits wide here, so whoever fills the index buffer must write that size.
    D3D::context->IASetIndexBuffer(m_pending.index_buffer, DXGI_FORMAT_R16_UINT, 0);
    m_current.index_buffer = m_pending.index_buffer;
  }
  if (m_current.topology != m_pending.topology)
  {
    D3D::context->IASetPrimitiveTopology(m_pending.topology);
    m_current.topology = m_pending.topology;
  }
  if (m_current.input_layout != m_pending.input_layout)
  {
    D3D::context->IASetInputLayout(m_pending.input_layout);
    m_current.input_layout = m_pending.input_layout;
  }
}

// The three stages share one test in Apply(), and the comparisons here pick out those that really
// changed.
void StateManager::ApplyShaders()
{
  if (m_current.pixel_shader != m_pending.pixel_shader)
  {
    D3D::context->PSSetShader(m_pending.pixel_shader, nullptr, 0);
    m_current.pixel_shader = m_pending.pixel_shader;
  }
  if (m_current.vertex_shader != m_pending.vertex_shader)
  {
    D3D::context->VSSetShader(m_pending.vertex_shader, nullptr, 0);
    m_current.vertex_shader = m_pending.vertex_shader;
  }
  if (m_current.geometry_shader != m_pending.geometry_shader)
  {
    D3D::context->GSSetShader(m_pending.geometry_shader, nullptr, 0);
    m_current.geometry_shader = m_pending.geometry_shader;
  }
}

void StateManager::ApplyTextureSlots()
{
  for (u32 slot = 0; slot < NUM_TEXTURE_SLOTS; ++slot)
  {
    // The bit says that the slot was touched, the comparison that it ended up different. A slot
    // set from A to B and back to A between two draws makes no call.
    if (IsDirty(TEXTURES + slot) && m_current.textures[slot] != m_pending.textures[slot])
    {
      D3D::context->PSSetShaderResources(slot, 1, &m_pending.textures[slot]);
      m_current.textures[slot] = m_pending.textures[slot];
    }
  }
  for (u32 slot = 0; slot < NUM_TEXTURE_SLOTS; ++slot)
  {
    if (IsDirty(SAMPLERS + slot) && m_current.samplers[slot] != m_pending.samplers[slot])
    {
      D3D::context->PSSetSamplers(slot, 1, &m_pending.samplers[slot]);
      m_current.samplers[slot] = m_pending.samplers[slot];
    }
  }
}

// Brings the context up to date before a draw or a clear. With nothing dirty it returns at once.
void StateManager::Apply()
{
  if (m_dirty == 0)
    return;

  // Targets go before textures. Direct3D 11 binds null in place of a view whose resource is still
  // bound for output, so a texture that was just drawn into must leave the output stage before it
  // can be read.
  if (IsDirty(OUTPUT_TARGETS))
    ApplyOutputTargets();
  if (IsDirty(PIXEL_CONSTANTS) || IsDirty(VERTEX_CONSTANTS) || IsDirty(CUSTOM_CONSTANTS) ||
      IsDirty(GEOMETRY_CONSTANTS))
  {
    ApplyConstants();
  }
  if (IsDirty(VERTEX_BUFFER) || IsDirty(INDEX_BUFFER) || IsDirty(INPUT_ASSEMBLY))
    ApplyInputAssembly();
  if (IsDirty(PIXEL_SHADER) || IsDirty(VERTEX_SHADER) || IsDirty(GEOMETRY_SHADER))
    ApplyShaders();
  if (IsDirty(VERTEX_STORAGE))
    ApplyVertexStorage();

  if (IsDirty(BLEND_STATE))
  {
    // The null blend factor stands for ones, and the mask enables all samples.
    D3D::context->OMSetBlendState(m_pending.blend_state, nullptr, 0xFFFFFFFF);
    m_current.blend_state = m_pending.blend_state;
  }
  if (IsDirty(DEPTH_STATE))
  {
    D3D::context->OMSetDepthStencilState(m_pending.depth_state, 0);
    m_current.depth_state = m_pending.depth_state;
  }
  if (IsDirty(RASTERIZER_STATE))
  {
    D3D::context->RSSetState(m_pending.rasterizer_state);
    m_current.rasterizer_state = m_pending.rasterizer_state;
  }

  // Called without a test here, since the dirty bits are tested slot by slot inside.
  ApplyTextureSlots();
  m_dirty = 0;
}

// Sends textures and samplers alone, for when a view must leave the context without waiting for a
// draw.
void StateManager::ApplyTextures()
{
  ApplyTextureSlots();
  // Clears the low 32 bits; groups recorded above them stay dirty for the next Apply().
  m_dirty &= ~u64{0xFFFF'FFFF};
}

// Takes a view out of both copies of the texture slots. The mask has a bit for each slot where the
// context still holds the view: slots 0 and 3 give 9. The caller must then run ApplyTextures(), as
// this makes no call to the context.
u32 StateManager::UnsetTexture(ID3D11ShaderResourceView* view)
{
  // Empty slots are null too, so a null view would match them all.
  if (!view)
    return 0;

  u32 mask = 0;
  for (u32 slot = 0; slot < NUM_TEXTURE_SLOTS; ++slot)
  {
    if (m_current.textures[slot] == view)
    {
      // The slot has to be dirty, or ApplyTextureSlots() would pass over it and the context would
      // keep the view.
      Stage(TEXTURES + slot, true);
      m_pending.textures[slot] = nullptr;
      mask |= 1u << slot;
    }
    // A view that has not reached the context yet must not reach it after its texture has gone.
    else if (m_pending.textures[slot] == view)
    {
      m_pending.textures[slot] = nullptr;
    }
  }
  return mask;
}

// Must run before a framebuffer is destroyed, as both copies of the state hold it by plain
// pointer.
void StateManager::UnsetFramebuffer(const DXFramebuffer* framebuffer)
{
  // Dropped from the pending copy first, so that a later Apply() cannot bind it, even if it never
  // reached the context.
  if (m_pending.framebuffer == framebuffer)
    m_pending.framebuffer = nullptr;
  if (m_current.framebuffer != framebuffer)
    return;
  // The storage buffer stays: at shutdown it has gone before the last framebuffers.
  D3D::context->OMSetRenderTargetsAndUnorderedAccessViews(
      0, nullptr, nullptr, 0, D3D11_KEEP_UNORDERED_ACCESS_VIEWS, nullptr, nullptr);
  // Matches the context, which now has no targets. If another framebuffer is pending, the stage is
  // marked so that Apply() binds it.
  m_current.framebuffer = nullptr;
  Stage(OUTPUT_TARGETS, m_pending.framebuffer != nullptr);
}

// Goes to the context at once, unlike the graphics shaders. The comparison is by pointer with the
// last one set.
void StateManager::SetComputeShader(ID3D11ComputeShader* shader)
{
  if (m_compute_shader == shader)
    return;
  m_compute_shader = shader;
  D3D::context->CSSetShader(shader, nullptr, 0);
}

// The slot must be below NUM_COMPUTE_SLOTS.
void StateManager::SetComputeUAV(u32 slot, ID3D11UnorderedAccessView* view)
{
  if (m_compute_images[slot] == view)
    return;
  m_compute_images[slot] = view;
  // All slots are sent again although one has changed; the array holds the others as they were.
  D3D::context->CSSetUnorderedAccessViews(0, NUM_COMPUTE_SLOTS, m_compute_images.data(), nullptr);
}

namespace
{
// Copies the pixel stage's slots over the compute stage's and binds each run of changed ones.
template <typename Slot, typename Bind>
void SyncSlots(std::span<Slot* const> pixel, std::span<Slot*> compute, Bind bind)
{
  // Expects the pixel span to be at least as long as the compute span. If slots 1, 2 and 5 differ,
  // this binds two slots from 1 and then one slot from 5.
  for (u32 start = 0; start < compute.size();)
  {
    if (compute[start] == pixel[start])
    {
      ++start;
      continue;
    }
    u32 end = start;
    // The slot at start is known to differ, so this loop runs at least once and the outer loop
    // moves forward.
    while (end < compute.size() && compute[end] != pixel[end])
    {
      compute[end] = pixel[end];
      ++end;
    }
    bind(start, end - start, &compute[start]);
    start = end;
  }
}
}  // namespace

// Gives a compute shader the constants, textures and samplers that were set for the pixel shader.
// It reads the pending copy, so bindings count even when no draw has applied them yet.
void StateManager::SyncComputeBindings()
{
  if (m_compute_constants != m_pending.pixel_constants[0])
  {
    // Pixel constant slot 0 is the one that compute shaders see; slot 1 is not passed on.
    m_compute_constants = m_pending.pixel_constants[0];
    D3D::context->CSSetConstantBuffers(0, 1, &m_compute_constants);
  }

  // Limited to the first NUM_COMPUTE_SLOTS; textures set in higher slots are out of reach for
  // compute shaders.
  SyncSlots<ID3D11ShaderResourceView>(
      std::span(m_pending.textures).first<NUM_COMPUTE_SLOTS>(), m_compute_textures,
      [](u32 start, u32 count, ID3D11ShaderResourceView* const* views) {
        D3D::context->CSSetShaderResources(start, count, views);
      });
  SyncSlots<ID3D11SamplerState>(std::span(m_pending.samplers).first<NUM_COMPUTE_SLOTS>(),
                                m_compute_samplers,
                                [](u32 start, u32 count, ID3D11SamplerState* const* samplers) {
                                  D3D::context->CSSetSamplers(start, count, samplers);
                                });
}

StateCache::StateCache() = default;
StateCache::~StateCache() = default;

namespace
{
// By the guest's factor: the factor as a source, and as a destination.
struct BlendFactor
{
  D3D11_BLEND source;
  D3D11_BLEND destination;
};

// The columns differ for factors 2 and 3 alone, where the colour meant is that of the other side:
// factor 2 is the destination's colour for a source and the source's colour for a destination.
constexpr BlendFactor BLEND_FACTORS[] = {
    {D3D11_BLEND_ZERO, D3D11_BLEND_ZERO},
    {D3D11_BLEND_ONE, D3D11_BLEND_ONE},
    {D3D11_BLEND_DEST_COLOR, D3D11_BLEND_SRC_COLOR},
    {D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_INV_SRC_COLOR},
    {D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_SRC_ALPHA},
    {D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA},
    {D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_DEST_ALPHA},
    {D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA},
};

D3D11_BLEND MapFactor(u32 factor, bool as_source, bool dual_source)
{
  // The mask keeps the index within the eight entries.
  const BlendFactor& entry = BLEND_FACTORS[factor & 7];
  const D3D11_BLEND blend = as_source ? entry.source : entry.destination;
  // With dual-source blending the alpha to blend by comes from the shader's second output. Factor
  // 4 then gives SRC1_ALPHA instead of SRC_ALPHA, and factor 5 its inverse. Destination factors
  // and colours are unchanged.
  if (!dual_source)
    return blend;
  if (blend == D3D11_BLEND_SRC_ALPHA)
    return D3D11_BLEND_SRC1_ALPHA;
  if (blend == D3D11_BLEND_INV_SRC_ALPHA)
    return D3D11_BLEND_INV_SRC1_ALPHA;
  return blend;
}

// Direct3D refuses colour factors for alpha, which the logic-op approximation asks for.
D3D11_BLEND ToAlphaFactor(D3D11_BLEND blend)
{
  // In the alpha channel a colour factor means the alpha of the same colour, so the exchange does
  // not alter the result. Factors valid for alpha pass through.
  switch (blend)
  {
  case D3D11_BLEND_SRC_COLOR:
    return D3D11_BLEND_SRC_ALPHA;
  case D3D11_BLEND_INV_SRC_COLOR:
    return D3D11_BLEND_INV_SRC_ALPHA;
  case D3D11_BLEND_DEST_COLOR:
    return D3D11_BLEND_DEST_ALPHA;
  case D3D11_BLEND_INV_DEST_COLOR:
    return D3D11_BLEND_INV_DEST_ALPHA;
  case D3D11_BLEND_SRC1_COLOR:
    return D3D11_BLEND_SRC1_ALPHA;
  case D3D11_BLEND_INV_SRC1_COLOR:
    return D3D11_BLEND_INV_SRC1_ALPHA;
  default:
    return blend;
  }
}

// Indexed by the guest's logic mode without a mask, so the mode must be 0 to 15. Mode 3 is a copy
// and mode 6 an exclusive or.
constexpr D3D11_LOGIC_OP LOGIC_OPS[] = {
    D3D11_LOGIC_OP_CLEAR,         D3D11_LOGIC_OP_AND,          D3D11_LOGIC_OP_AND_REVERSE,
    D3D11_LOGIC_OP_COPY,          D3D11_LOGIC_OP_AND_INVERTED, D3D11_LOGIC_OP_NOOP,
    D3D11_LOGIC_OP_XOR,           D3D11_LOGIC_OP_OR,           D3D11_LOGIC_OP_NOR,
    D3D11_LOGIC_OP_EQUIV,         D3D11_LOGIC_OP_INVERT,       D3D11_LOGIC_OP_OR_REVERSE,
    D3D11_LOGIC_OP_COPY_INVERTED, D3D11_LOGIC_OP_OR_INVERTED,  D3D11_LOGIC_OP_NAND,
    D3D11_LOGIC_OP_SET,
};

// Less and greater swap, since the EFB holds depth reversed.
constexpr D3D11_COMPARISON_FUNC DEPTH_COMPARISONS[] = {
    D3D11_COMPARISON_NEVER,         D3D11_COMPARISON_GREATER, D3D11_COMPARISON_EQUAL,
    D3D11_COMPARISON_GREATER_EQUAL, D3D11_COMPARISON_LESS,    D3D11_COMPARISON_NOT_EQUAL,
    D3D11_COMPARISON_LESS_EQUAL,    D3D11_COMPARISON_ALWAYS,
};

// The last entry repeats wrap, so that any two-bit value has a mode.
constexpr D3D11_TEXTURE_ADDRESS_MODE ADDRESS_MODES[] = {
    D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_MIRROR,
    D3D11_TEXTURE_ADDRESS_WRAP};

// Colour is written as a whole or not at all, and alpha apart from it. With both off the mask is 0
// and the draw leaves the colour target alone.
UINT8 WriteMask(BlendingState state)
{
  return (state.ColorUpdate() ? D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_GREEN |
                                    D3D11_COLOR_WRITE_ENABLE_BLUE
                              : 0) |
         (state.AlphaUpdate() ? D3D11_COLOR_WRITE_ENABLE_ALPHA : 0);
}
}  // namespace

// Makes the object for a state that is not cached yet and stores it. The caller must hold m_lock,
// since the map is changed here.
ID3D11BlendState* StateCache::CreateBlendState(BlendingState state)
{
  // The flag has to be tested before device1 is used, which is null on a runtime without Direct3D
  // 11.1.
  if (state.LogicOpEnable() && g_backend_info.bSupportsLogicOps)
  {
    D3D11_BLEND_DESC1 description = {};
    D3D11_RENDER_TARGET_BLEND_DESC1& target = description.RenderTarget[0];
    target.LogicOpEnable = TRUE;
    target.LogicOp = LOGIC_OPS[u32(state.LogicMode())];
    target.RenderTargetWriteMask = WriteMask(state);

    ComPtr<ID3D11BlendState1> blend;
    const HRESULT hr = D3D::device1->CreateBlendState1(&description, blend.GetAddressOf());
    // Stored under the same key as an ordinary blend state, so later calls do not care which kind
    // it is.
    if (SUCCEEDED(hr))
      return (m_blend[state.hex] = blend).Get();
    LOG_WARNING(Video, "Creating D3D blend state failed with an error: {}", DX11HResult{hr});
  }

  const bool dual_source = state.UseDualSrc();
  // The zeroed description leaves independent blending off, so entry 0 holds for all render
  // targets. This path also takes logic operations that the device cannot do, or that failed
  // above, and blends by the factors in the state.
  D3D11_BLEND_DESC description = {};
  D3D11_RENDER_TARGET_BLEND_DESC& target = description.RenderTarget[0];
  target.BlendEnable = state.BlendEnable();
  target.SrcBlend = MapFactor(u32(state.SrcFactor()), true, dual_source);
  target.DestBlend = MapFactor(u32(state.DstFactor()), false, dual_source);
  target.SrcBlendAlpha = ToAlphaFactor(MapFactor(u32(state.SrcFactorAlpha()), true, dual_source));
  target.DestBlendAlpha = ToAlphaFactor(MapFactor(u32(state.DstFactorAlpha()), false, dual_source));
  // Reverse subtraction is destination minus source, each after its factor.
  target.BlendOp = state.Subtract() ? D3D11_BLEND_OP_REV_SUBTRACT : D3D11_BLEND_OP_ADD;
  target.BlendOpAlpha = state.SubtractAlpha() ? D3D11_BLEND_OP_REV_SUBTRACT : D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = WriteMask(state);

  // The entry exists before the creation is tried. If that fails it stays null, and later requests
  // get null without another attempt; Direct3D takes a null blend state as its default.
  ComPtr<ID3D11BlendState>& blend = m_blend[state.hex];
  const HRESULT hr = D3D::device->CreateBlendState(&description, blend.ReleaseAndGetAddressOf());
  ASSERT_MSG(Video, SUCCEEDED(hr), "Creating D3D blend state failed: {}", DX11HResult{hr});
  return blend.Get();
}

ID3D11BlendState* StateCache::Get(BlendingState state)
{
  // Held over both the search and the creation, so two threads that ask for the same state get one
  // object.
  std::lock_guard lock(m_lock);
  if (const auto it = m_blend.find(state.hex); it != m_blend.end())
    return it->second.Get();
  return CreateBlendState(state);
}

ID3D11DepthStencilState* StateCache::Get(DepthState state)
{
  std::lock_guard lock(m_lock);
  if (const auto it = m_depth.find(state.hex); it != m_depth.end())
    return it->second.Get();

  D3D11_DEPTH_STENCIL_DESC description = {};
  // Stencil is off, and the operations below keep the stencil value, so no state made here touches
  // it.
  description.StencilEnable = FALSE;
  description.StencilReadMask = D3D11_DEFAULT_STENCIL_READ_MASK;
  description.StencilWriteMask = D3D11_DEFAULT_STENCIL_WRITE_MASK;
  const D3D11_DEPTH_STENCILOP_DESC keep = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                           D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  description.FrontFace = keep;
  description.BackFace = keep;
  if (state.TestEnable())
  {
    description.DepthEnable = TRUE;
    description.DepthWriteMask =
        state.UpdateEnable() ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    // Looks up the reversed comparison: a guest's less, index 1, becomes greater.
    description.DepthFunc = DEPTH_COMPARISONS[u32(state.Func())];
  }
  else
  {
    // Without the test Direct3D does not write depth either, so a guest state with testing off
    // leaves the depth buffer unchanged, whatever its update bit says.
    description.DepthEnable = FALSE;
    description.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    description.DepthFunc = D3D11_COMPARISON_GREATER;
  }

  ComPtr<ID3D11DepthStencilState>& depth = m_depth[state.hex];
  const HRESULT hr = D3D::device->CreateDepthStencilState(&description, depth.GetAddressOf());
  ASSERT_MSG(Video, SUCCEEDED(hr), "Creating D3D depth stencil state failed: {}", DX11HResult{hr});
  return depth.Get();
}

ID3D11RasterizerState* StateCache::Get(RasterizationState state)
{
  std::lock_guard lock(m_lock);
  if (const auto it = m_raster.find(state.hex); it != m_raster.end())
    return it->second.Get();

  // Culling everything is left to the vertex loader; the host culls only back faces then.
  constexpr D3D11_CULL_MODE CULL_MODES[] = {D3D11_CULL_NONE, D3D11_CULL_BACK, D3D11_CULL_FRONT,
                                            D3D11_CULL_BACK};
  D3D11_RASTERIZER_DESC description = {};
  description.FillMode = D3D11_FILL_SOLID;
  // The table has four entries and the index is not masked, so the mode must be 0 to 3.
  description.CullMode = CULL_MODES[u32(state.GetCullMode())];
  description.FrontCounterClockwise = FALSE;
  // The vertex shaders clip to the guest's depth range where they can; then the host clamps.
  description.DepthClipEnable = !g_backend_info.bSupportsDepthClamp;
  // With this on, draws are cut to the rectangle of SetScissorRect(), which therefore has to be
  // set even for a full target.
  description.ScissorEnable = TRUE;

  ComPtr<ID3D11RasterizerState>& raster = m_raster[state.hex];
  const HRESULT hr = D3D::device->CreateRasterizerState(&description, raster.GetAddressOf());
  ASSERT_MSG(Video, SUCCEEDED(hr), "Creating D3D rasterizer state failed: {}", DX11HResult{hr});
  return raster.Get();
}

ID3D11SamplerState* StateCache::Get(SamplerState state)
{
  std::lock_guard lock(m_lock);
  if (const auto it = m_sampler.find(state.Hex()); it != m_sampler.end())
    return it->second.Get();

  D3D11_SAMPLER_DESC description = {};
  // Builds the Direct3D filter from its bits: 0x10 for minification, 0x04 for magnification and
  // 0x01 for mipmaps. Linear for the first two and nearest mipmap gives 0x14.
  description.Filter =
      D3D11_FILTER((state.MinLinear() ? 0x10 : 0) | (state.MagLinear() ? 0x04 : 0) |
                   (state.MipmapLinear() ? 0x01 : 0));
  description.AddressU = ADDRESS_MODES[u32(state.WrapU()) & 3];
  description.AddressV = ADDRESS_MODES[u32(state.WrapV()) & 3];
  description.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  // The bias is stored in steps of 1/256 and the limits below in steps of 1/16, so a bias of 128
  // is half a level and a limit of 24 is level 1.5.
  description.MipLODBias = float(state.LodBias()) / 256.0f;
  description.MinLOD = float(state.MinLod()) / 16.0f;
  description.MaxLOD = float(state.MaxLod()) / 16.0f;
  description.BorderColor[0] = description.BorderColor[1] = description.BorderColor[2] =
      description.BorderColor[3] = 1.0f;
  description.ComparisonFunc = D3D11_COMPARISON_NEVER;
  description.MaxAnisotropy = 1;
  // Anisotropic filtering replaces the filter chosen above altogether. The setting is a power of
  // two: 3 gives 8 samples and 4 gives 16, the most that Direct3D 11 accepts.
  if (const u32 anisotropy = state.AnisotropicFiltering(); anisotropy != 0)
  {
    description.Filter = D3D11_FILTER_ANISOTROPIC;
    description.MaxAnisotropy = 1u << anisotropy;
  }

  ComPtr<ID3D11SamplerState>& sampler = m_sampler[state.Hex()];
  const HRESULT hr = D3D::device->CreateSamplerState(&description, sampler.GetAddressOf());
  ASSERT_MSG(Video, SUCCEEDED(hr), "Creating D3D sampler state failed: {}", DX11HResult{hr});
  return sampler.Get();
}

// A plain lookup that needs no lock. The order of the table has to follow PrimitiveType: points,
// lines, triangles, strips.
D3D11_PRIMITIVE_TOPOLOGY StateCache::GetPrimitiveTopology(PrimitiveType primitive)
{
  constexpr D3D11_PRIMITIVE_TOPOLOGY TOPOLOGIES[] = {
      D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
      D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP};
  return TOPOLOGIES[u32(primitive) & 3];
}
}  // namespace DX11

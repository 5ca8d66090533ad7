/*
 * Turns shader bytecode, vertex declarations and the backend-neutral pipeline configuration into
 * Direct3D 12 objects. Shaders from source and shaders from stored bytecode meet in one factory,
 * which also builds the pipeline state of a compute shader. DX12Pipeline::Create gathers the
 * shaders, the vertex layout and the translated blend, depth and raster state into one
 * description, and keeps the root signature beside the resulting pipeline. The tables translate
 * enum values by position, so their order must match the enums. Everything that creates a device
 * object reads g_dx_context, which must exist by then.
 */
#include "VideoBackends/D3D12/DX12Pipeline.h"

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoBackends/D3DCommon/ShaderBytecode.h"
#include "VideoCommon/BackendInfo.h"

namespace DX12
{
// The name is widened once here because ID3D12Object::SetName, used for the compute pipeline,
// takes a wide string.
DX12Shader::DX12Shader(ShaderStage stage, BinaryData bytecode, std::string_view name)
    : D3DCommon::Shader(stage, std::move(bytecode)), m_name(UTF8ToWString(name))
{
}

DX12Shader::~DX12Shader() = default;

// Returns null only when the stage is compute and its pipeline cannot be built. Other stages get
// no device object here; their bytecode waits for DX12Pipeline::Create.
std::unique_ptr<DX12Shader> DX12Shader::CreateFromBytecode(ShaderStage stage, BinaryData bytecode,
                                                           std::string_view name)
{
  // Here rather than after compiling, so that bytecode from the shader cache is spelled out too.
  D3DCommon::SpellOutPartialMoves(bytecode);
  // The bytecode is moved into the shader, so any change to it has to come before this line.
  std::unique_ptr<DX12Shader> shader(new DX12Shader(stage, std::move(bytecode), name));
  if (stage == ShaderStage::Compute && !shader->CreateComputePipeline())
    return nullptr;
  return shader;
}

std::unique_ptr<DX12Shader> DX12Shader::CreateFromSource(ShaderStage stage, std::string_view source,
                                                         VideoCommon::ShaderIncluder* includer,
                                                         std::string_view name)
{
  // An empty optional means that compilation failed, and the caller then gets null. Success goes
  // through CreateFromBytecode, so compiled and cached shaders receive the same treatment.
  std::optional<BinaryData> bytecode = D3DCommon::Shader::CompileShader(
      D3DCommon::FeatureLevel(g_dx_context->GetFeatureLevel()), stage, source, includer);
  if (!bytecode)
    return nullptr;
  return CreateFromBytecode(stage, std::move(*bytecode), name);
}

// A compute pipeline depends on nothing but its shader and the shared compute root signature, so
// it can be built with the shader. The context must have created that signature beforehand.
bool DX12Shader::CreateComputePipeline()
{
  D3D12_COMPUTE_PIPELINE_STATE_DESC description = {};
  description.pRootSignature = g_dx_context->GetComputeRootSignature();
  description.CS = GetD3DByteCode();
  description.NodeMask = 1;
  const HRESULT hr = g_dx_context->GetDevice()->CreateComputePipelineState(
      &description, IID_PPV_ARGS(m_compute_pipeline.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Creating compute pipeline failed: {}", DX12HResult{hr});
  // The assertion reports the error; this test still turns it into a null shader for the caller if
  // execution continues past the report.
  if (FAILED(hr))
    return false;
  if (!m_name.empty())
    m_compute_pipeline->SetName(m_name.c_str());
  return true;
}

namespace
{
// By component type, then component count; integer attributes take the second format. Three
// components of 8 or 16 bits are read as four.
constexpr DXGI_FORMAT ATTRIBUTE_FORMATS[4][4][2] = {
    {{DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UINT},
     {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UINT},
     {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UINT},
     {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UINT}},
    {{DXGI_FORMAT_R8_SNORM, DXGI_FORMAT_R8_SINT},
     {DXGI_FORMAT_R8G8_SNORM, DXGI_FORMAT_R8G8_SINT},
     {DXGI_FORMAT_R8G8B8A8_SNORM, DXGI_FORMAT_R8G8B8A8_SINT},
     {DXGI_FORMAT_R8G8B8A8_SNORM, DXGI_FORMAT_R8G8B8A8_SINT}},
    {{DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UINT},
     {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_UINT},
     {DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_UINT},
     {DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_UINT}},
    {{DXGI_FORMAT_R16_SNORM, DXGI_FORMAT_R16_SINT},
     {DXGI_FORMAT_R16G16_SNORM, DXGI_FORMAT_R16G16_SINT},
     {DXGI_FORMAT_R16G16B16A16_SNORM, DXGI_FORMAT_R16G16B16A16_SINT},
     {DXGI_FORMAT_R16G16B16A16_SNORM, DXGI_FORMAT_R16G16B16A16_SINT}},
};
// Unlike the narrower types, 32-bit floats do have a three-component format, so nothing is widened
// here.
constexpr DXGI_FORMAT FLOAT_FORMATS[4] = {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT,
                                          DXGI_FORMAT_R32G32B32_FLOAT,
                                          DXGI_FORMAT_R32G32B32A32_FLOAT};

// Picks the format of one vertex attribute. For example, type 2 with three components and integer
// false reads ATTRIBUTE_FORMATS[2][2][0], which is R16G16B16A16_UNORM.
DXGI_FORMAT VarToDXGIFormat(ComponentFormat type, u32 components, bool integer)
{
  ASSERT(components > 0 && components <= 4);
  // Clamping keeps the index within 0 to 3 even if execution goes on after the assertion: a count
  // of 0 is read as one component, a count of 9 as four.
  const u32 count = std::clamp(components, 1u, 4u) - 1;
  // Every type value from 4 up is treated as float, and the integer flag has no effect on it. This
  // test also keeps the lookup below inside its four rows.
  if (u32(type) >= 4)
    return FLOAT_FORMATS[count];
  return ATTRIBUTE_FORMATS[u32(type)][count][integer ? 1 : 0];
}
}  // namespace

// Disabled attributes are skipped, so the elements are packed while the semantic indices stay
// fixed. A declaration with only a position and the second texture coordinate gives two elements,
// with indices 0 and 9.
DX12VertexFormat::DX12VertexFormat(const PortableVertexDeclaration& declaration)
    : NativeVertexFormat(declaration)
{
  const auto add = [this](const AttributeLayout& attribute, u32 semantic_index) {
    if (attribute.enable)
    {
      AddAttribute(semantic_index,
                   VarToDXGIFormat(attribute.type, u32(attribute.components), attribute.integer),
                   u32(attribute.offset));
    }
  };
  // The semantic indices are the vertex shaders' attribute locations.
  add(declaration.position, 0);
  for (u32 i = 0; i < declaration.normals.size(); ++i)
    add(declaration.normals[i], 2 + i);
  for (u32 i = 0; i < declaration.colors.size(); ++i)
    add(declaration.colors[i], 5 + i);
  for (u32 i = 0; i < declaration.texcoords.size(); ++i)
    add(declaration.texcoords[i], 8 + i);
  // Index 1 belongs to the position matrix although it is added last; the shader input is matched
  // by semantic index, not by the order of the elements.
  add(declaration.posmtx, 1);
}

void DX12VertexFormat::AddAttribute(u32 semantic_index, DXGI_FORMAT format, u32 offset)
{
  // The array has a fixed size, and this check is the only guard against writing past its end.
  ASSERT(m_num_attributes < MAX_VERTEX_ATTRIBUTES);
  // All attributes come from input slot 0, interleaved by offset. The semantic name is a string
  // literal, so the pointer kept in the element stays valid for the life of the program.
  m_attributes[m_num_attributes++] = {
      "TEXCOORD", semantic_index, format, 0, offset, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
}

namespace
{
// Indexed by blend factor, then by whether dual-source blending is on. The second column differs
// only in the source alpha rows, which read the alpha of the pixel shader's second output instead
// of the first.
constexpr D3D12_BLEND SOURCE_FACTORS[8][2] = {
    {D3D12_BLEND_ZERO, D3D12_BLEND_ZERO},
    {D3D12_BLEND_ONE, D3D12_BLEND_ONE},
    {D3D12_BLEND_DEST_COLOR, D3D12_BLEND_DEST_COLOR},
    {D3D12_BLEND_INV_DEST_COLOR, D3D12_BLEND_INV_DEST_COLOR},
    {D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_SRC1_ALPHA},
    {D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_INV_SRC1_ALPHA},
    {D3D12_BLEND_DEST_ALPHA, D3D12_BLEND_DEST_ALPHA},
    {D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_INV_DEST_ALPHA},
};
constexpr D3D12_BLEND DESTINATION_FACTORS[8][2] = {
    {D3D12_BLEND_ZERO, D3D12_BLEND_ZERO},
    {D3D12_BLEND_ONE, D3D12_BLEND_ONE},
    {D3D12_BLEND_SRC_COLOR, D3D12_BLEND_SRC_COLOR},
    {D3D12_BLEND_INV_SRC_COLOR, D3D12_BLEND_INV_SRC_COLOR},
    {D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_SRC1_ALPHA},
    {D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_INV_SRC1_ALPHA},
    {D3D12_BLEND_DEST_ALPHA, D3D12_BLEND_DEST_ALPHA},
    {D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_INV_DEST_ALPHA},
};
// MinGW's headers name only five of Direct3D 12's logic operations, so they go by value here:
// clear 0, set 1, copy 2, copy inverted 3, no-op 4, invert 5, and 6, nand 7, or 8, nor 9, xor 10,
// equivalent 11, and reverse 12, and inverted 13, or reverse 14, or inverted 15.
constexpr u32 LOGIC_OPS[16] = {0, 6, 12, 2, 13, 4, 10, 8, 9, 11, 5, 14, 3, 15, 7, 1};
// Less and greater swap, since the EFB holds depth reversed.
constexpr D3D12_COMPARISON_FUNC DEPTH_COMPARISONS[8] = {
    D3D12_COMPARISON_FUNC_NEVER,      D3D12_COMPARISON_FUNC_GREATER,
    D3D12_COMPARISON_FUNC_EQUAL,      D3D12_COMPARISON_FUNC_GREATER_EQUAL,
    D3D12_COMPARISON_FUNC_LESS,       D3D12_COMPARISON_FUNC_NOT_EQUAL,
    D3D12_COMPARISON_FUNC_LESS_EQUAL, D3D12_COMPARISON_FUNC_ALWAYS,
};

// Builds the blend description that Create gives to the colour targets. The write mask is set
// whether or not blending is on, so a channel with updates disabled stays untouched in either
// case.
D3D12_RENDER_TARGET_BLEND_DESC DescribeBlending(BlendingState state)
{
  D3D12_RENDER_TARGET_BLEND_DESC target = {};
  target.RenderTargetWriteMask =
      (state.ColorUpdate() ? D3D12_COLOR_WRITE_ENABLE_RED | D3D12_COLOR_WRITE_ENABLE_GREEN |
                                 D3D12_COLOR_WRITE_ENABLE_BLUE
                           : 0) |
      (state.AlphaUpdate() ? D3D12_COLOR_WRITE_ENABLE_ALPHA : 0);
  target.BlendEnable = state.BlendEnable();
  if (state.BlendEnable())
  {
    const u32 dual = state.UseDualSrc() ? 1 : 0;
    // Reverse subtract computes destination minus source. With both factors one, a destination of
    // 0.75 and a source of 0.25 give 0.5.
    target.BlendOp = state.Subtract() ? D3D12_BLEND_OP_REV_SUBTRACT : D3D12_BLEND_OP_ADD;
    target.BlendOpAlpha = state.SubtractAlpha() ? D3D12_BLEND_OP_REV_SUBTRACT : D3D12_BLEND_OP_ADD;
    target.SrcBlend = SOURCE_FACTORS[u32(state.SrcFactor())][dual];
    target.DestBlend = DESTINATION_FACTORS[u32(state.DstFactor())][dual];
    target.SrcBlendAlpha = SOURCE_FACTORS[u32(state.SrcFactorAlpha())][dual];
    target.DestBlendAlpha = DESTINATION_FACTORS[u32(state.DstFactorAlpha())][dual];
  }
  else
  {
    // Direct3D 12 does not allow blending and a logic operation on the same target, so the logic
    // operation is considered only when blending is off.
    target.LogicOpEnable = state.LogicOpEnable();
    if (state.LogicOpEnable())
      target.LogicOp = D3D12_LOGIC_OP(LOGIC_OPS[u32(state.LogicMode())]);
  }
  return target;
}

// The pipeline state fixes only the class of primitive, so triangle lists and strips share the
// default case. The exact topology comes from Topology and is stored with the pipeline.
D3D12_PRIMITIVE_TOPOLOGY_TYPE TopologyType(PrimitiveType primitive)
{
  switch (primitive)
  {
  case PrimitiveType::Points:
    return D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
  case PrimitiveType::Lines:
    return D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
  default:
    return D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  }
}

D3D_PRIMITIVE_TOPOLOGY Topology(PrimitiveType primitive)
{
  constexpr D3D_PRIMITIVE_TOPOLOGY TOPOLOGIES[] = {
      D3D_PRIMITIVE_TOPOLOGY_POINTLIST, D3D_PRIMITIVE_TOPOLOGY_LINELIST,
      D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP};
  // The mask keeps the index inside the four entries; the enum must list points, lines, triangles
  // and triangle strips in this order.
  return TOPOLOGIES[u32(primitive) & 3];
}
}  // namespace

// Holds its own reference to the root signature, so the signature outlives its replacement in the
// context for as long as a pipeline built with it exists.
DX12Pipeline::DX12Pipeline(const AbstractPipelineConfig& config,
                           ComPtr<ID3D12PipelineState> pipeline,
                           ComPtr<ID3D12RootSignature> root_signature,
                           D3D_PRIMITIVE_TOPOLOGY primitive_topology, bool use_integer_rtv)
    : AbstractPipeline(config), m_pipeline(std::move(pipeline)),
      m_root_signature(std::move(root_signature)), m_usage(config.usage),
      m_primitive_topology(primitive_topology), m_use_integer_rtv(use_integer_rtv)
{
}

DX12Pipeline::~DX12Pipeline() = default;

// Returns null on an unknown usage, a missing root signature or a failed creation. The shaders and
// the vertex format in the configuration must be this backend's own types, since they are downcast
// without a check.
std::unique_ptr<DX12Pipeline> DX12Pipeline::Create(const AbstractPipelineConfig& config,
                                                   const void* cache_data, size_t cache_data_size)
{
  // An owning pointer matters here: another thread may replace the GX root signature while this
  // pipeline is still being built.
  ComPtr<ID3D12RootSignature> root_signature;
  switch (config.usage)
  {
  case AbstractPipelineUsage::GX:
  case AbstractPipelineUsage::GXUber:
    root_signature = g_dx_context->GetGXRootSignature();
    break;
  case AbstractPipelineUsage::Utility:
    root_signature = g_dx_context->GetUtilityRootSignature();
    break;
  default:
    ALERT_WARNING("Unknown pipeline layout.");
    return nullptr;
  }
  // A signature that could not be built has been reported already.
  if (!root_signature)
    return nullptr;

  // Zeroing gives every field that is not set below its off state, including stencil, stream
  // output and independent blending. A shader stage missing from the configuration likewise stays
  // empty.
  D3D12_GRAPHICS_PIPELINE_STATE_DESC description = {};
  description.pRootSignature = root_signature.Get();

  if (config.vertex_shader)
    description.VS = static_cast<const DX12Shader*>(config.vertex_shader)->GetD3DByteCode();
  if (config.geometry_shader)
    description.GS = static_cast<const DX12Shader*>(config.geometry_shader)->GetD3DByteCode();
  if (config.pixel_shader)
    description.PS = static_cast<const DX12Shader*>(config.pixel_shader)->GetD3DByteCode();

  const FramebufferState framebuffer = config.framebuffer_state;
  // An undefined colour format means a depth-only framebuffer with no targets. Otherwise the first
  // attachment is counted along with the additional ones, so two additional attachments give three
  // targets.
  const u32 targets = framebuffer.ColorTextureFormat() == AbstractTextureFormat::Undefined
                          ? 0
                          : 1 + framebuffer.AdditionalColorAttachmentCount();
  const D3D12_RENDER_TARGET_BLEND_DESC blend = DescribeBlending(config.blending_state);
  // With independent blending off, Direct3D takes the state of entry 0 for all targets, so that
  // entry is filled even when there are none.
  for (u32 i = 0; i < std::max(targets, 1u); ++i)
    description.BlendState.RenderTarget[i] = blend;
  description.SampleMask = 0xFFFFFFFF;

  // The vertex loader culls everything else; the host culls front faces then.
  constexpr D3D12_CULL_MODE CULL_MODES[] = {D3D12_CULL_MODE_NONE, D3D12_CULL_MODE_BACK,
                                            D3D12_CULL_MODE_FRONT, D3D12_CULL_MODE_FRONT};
  D3D12_RASTERIZER_DESC& raster = description.RasterizerState;
  raster.FillMode = D3D12_FILL_MODE_SOLID;
  raster.CullMode = CULL_MODES[u32(config.rasterization_state.GetCullMode())];
  // The vertex shaders clip to the guest's depth range where they can; then the host clamps.
  raster.DepthClipEnable = !g_backend_info.bSupportsDepthClamp;
  raster.MultisampleEnable = framebuffer.Samples() > 1;

  const DepthState depth = config.depth_state;
  // Turning the depth test off also stops depth writes in Direct3D, whatever the write mask says.
  description.DepthStencilState.DepthEnable = depth.TestEnable();
  description.DepthStencilState.DepthWriteMask =
      depth.UpdateEnable() ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
  description.DepthStencilState.DepthFunc = DEPTH_COMPARISONS[u32(depth.Func())];

  // Without a vertex format the layout stays empty, which suits vertex shaders that read no vertex
  // attributes.
  if (config.vertex_format)
    description.InputLayout =
        static_cast<const DX12VertexFormat*>(config.vertex_format)->GetInputLayoutDesc();

  const PrimitiveType primitive = config.rasterization_state.GetPrimitive();
  // For strips, the 16-bit index 0xFFFF ends one strip and starts the next. For other primitives
  // it remains an ordinary index.
  description.IBStripCutValue = primitive == PrimitiveType::TriangleStrip
                                    ? D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF
                                    : D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
  description.PrimitiveTopologyType = TopologyType(primitive);

  description.NumRenderTargets = targets;
  for (u32 i = 0; i < targets; ++i)
  {
    description.RTVFormats[i] = D3DCommon::GetRTVFormatForAbstractFormat(
        framebuffer.ColorTextureFormat(), config.blending_state.LogicOpEnable());
  }
  if (framebuffer.DepthTextureFormat() != AbstractTextureFormat::Undefined)
    description.DSVFormat =
        D3DCommon::GetDSVFormatForAbstractFormat(framebuffer.DepthTextureFormat());
  description.SampleDesc = {framebuffer.Samples(), 0};
  description.NodeMask = 1;
  // A null pointer with size 0 means no cached blob, and the driver then compiles the pipeline
  // from the description alone.
  description.CachedPSO = {cache_data, cache_data_size};

  ComPtr<ID3D12PipelineState> pipeline;
  const HRESULT hr = g_dx_context->GetDevice()->CreateGraphicsPipelineState(
      &description, IID_PPV_ARGS(pipeline.GetAddressOf()));
  // Direct3D refuses a cached blob made by another adapter or driver version, so failure with
  // cache data need not mean that the description is bad. The message tells the two cases apart,
  // and null leaves the next step to the caller.
  if (FAILED(hr))
  {
    LOG_WARNING(Video, "CreateGraphicsPipelineState() {}failed: {}",
                cache_data ? "with cache data " : "", DX12HResult{hr});
    return nullptr;
  }

  // Follows the same precedence as DescribeBlending: a logic operation counts only while blending
  // is off.
  const bool use_integer_rtv =
      config.blending_state.LogicOpEnable() && !config.blending_state.BlendEnable();
  return std::unique_ptr<DX12Pipeline>(new DX12Pipeline(config, std::move(pipeline),
                                                        std::move(root_signature),
                                                        Topology(primitive), use_integer_rtv));
}

// Returns a copy of the driver's compiled blob, in the form that Create accepts as cache data. On
// failure the result is empty and the pipeline itself remains usable.
std::vector<u8> DX12Pipeline::GetCacheData() const
{
  ComPtr<ID3DBlob> blob;
  const HRESULT hr = m_pipeline->GetCachedBlob(blob.GetAddressOf());
  if (FAILED(hr))
  {
    LOG_WARNING(Video, "ID3D12Pipeline::GetCachedBlob() failed: {}", DX12HResult{hr});
    return {};
  }
  const u8* const bytes = static_cast<const u8*>(blob->GetBufferPointer());
  return {bytes, bytes + blob->GetBufferSize()};
}
}  // namespace DX12

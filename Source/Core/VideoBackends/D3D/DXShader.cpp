/*
 * Turns shader bytecode, vertex declarations and pipeline descriptions into Direct3D 11 objects. A
 * shader keeps its bytecode beside the device object, because an input layout is made from a
 * vertex shader's bytecode when a pipeline first pairs that shader with a vertex format. The
 * format then holds the layout for later pipelines, and an atomic pointer settles races between
 * threads that build it at once. Pipeline creation joins the shaders and the layout with state
 * objects from the graphics object's cache, and gives null when a state object or a required
 * shader is missing.
 */
#include "VideoBackends/D3D/DXShader.h"

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "VideoBackends/D3D/D3DGfx.h"
#include "VideoBackends/D3D/D3DState.h"
#include "VideoCommon/BackendInfo.h"

namespace DX11
{
DXShader::DXShader(ShaderStage stage, BinaryData bytecode, ComPtr<ID3D11DeviceChild> shader,
                   std::string_view name)
    : D3DCommon::Shader(stage, std::move(bytecode)), m_shader(std::move(shader)), m_name(name)
{
  // The length is passed explicitly, so the name needs no terminator. Direct3D copies the bytes,
  // and debugging tools show them as the object's name.
  if (!m_name.empty())
    m_shader->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(m_name.size()), m_name.data());
}

DXShader::~DXShader() = default;

ID3D11VertexShader* DXShader::GetD3DVertexShader() const
{
  // The cast is unchecked in this and the next three getters. It holds only for the stage the
  // shader was created with, so callers must ask for the matching type. The pointer is borrowed:
  // no reference is added.
  return static_cast<ID3D11VertexShader*>(m_shader.Get());
}

ID3D11GeometryShader* DXShader::GetD3DGeometryShader() const
{
  return static_cast<ID3D11GeometryShader*>(m_shader.Get());
}

ID3D11PixelShader* DXShader::GetD3DPixelShader() const
{
  return static_cast<ID3D11PixelShader*>(m_shader.Get());
}

ID3D11ComputeShader* DXShader::GetD3DComputeShader() const
{
  return static_cast<ID3D11ComputeShader*>(m_shader.Get());
}

// Creates the device object for the stage and wraps it together with its bytecode. Each case uses
// a typed local because the device calls return different interfaces; assigning it to the common
// base pointer takes a second reference, which outlives the local.
std::unique_ptr<DXShader> DXShader::CreateFromBytecode(ShaderStage stage, BinaryData bytecode,
                                                       std::string_view name)
{
  ComPtr<ID3D11DeviceChild> shader;
  HRESULT hr;
  const char* kind;
  switch (stage)
  {
  case ShaderStage::Vertex:
  {
    ComPtr<ID3D11VertexShader> vertex;
    hr = D3D::device->CreateVertexShader(bytecode.data(), bytecode.size(), nullptr,
                                         vertex.GetAddressOf());
    shader = vertex;
    kind = "vertex";
    break;
  }
  case ShaderStage::Geometry:
  {
    ComPtr<ID3D11GeometryShader> geometry;
    hr = D3D::device->CreateGeometryShader(bytecode.data(), bytecode.size(), nullptr,
                                           geometry.GetAddressOf());
    shader = geometry;
    kind = "geometry";
    break;
  }
  case ShaderStage::Pixel:
  {
    ComPtr<ID3D11PixelShader> pixel;
    hr = D3D::device->CreatePixelShader(bytecode.data(), bytecode.size(), nullptr,
                                        pixel.GetAddressOf());
    shader = pixel;
    kind = "pixel";
    break;
  }
  case ShaderStage::Compute:
  {
    ComPtr<ID3D11ComputeShader> compute;
    hr = D3D::device->CreateComputeShader(bytecode.data(), bytecode.size(), nullptr,
                                          compute.GetAddressOf());
    shader = compute;
    kind = "compute";
    break;
  }
  // Leaves at once, since neither the result code nor the kind has been set for a stage without a
  // case.
  default:
    return nullptr;
  }

  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create {} shader: {}", kind, DX11HResult{hr});
  if (FAILED(hr))
    return nullptr;
  // The bytecode is moved only now, after the device has read it. The wrapper has to own it
  // because DXPipeline::Create reads it again for the input layout.
  return std::unique_ptr<DXShader>(
      new DXShader(stage, std::move(bytecode), std::move(shader), name));
}

namespace
{
// By component type; integer attributes take the second format. Unknown marks a combination that
// the input assembler cannot read.
struct ElementFormats
{
  DXGI_FORMAT normalised;
  DXGI_FORMAT integer;
};

// The row is the component count less one and the column is the component type. Three-component
// attributes exist only as floats, because DXGI has no three-channel 8-bit or 16-bit formats of
// this kind.
constexpr ElementFormats ELEMENT_FORMATS[4][5] = {
    {{DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UINT},
     {DXGI_FORMAT_R8_SNORM, DXGI_FORMAT_R8_SINT},
     {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UINT},
     {DXGI_FORMAT_R16_SNORM, DXGI_FORMAT_R16_SINT},
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UINT},
     {DXGI_FORMAT_R8G8_SNORM, DXGI_FORMAT_R8G8_SINT},
     {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_UINT},
     {DXGI_FORMAT_R16G16_SNORM, DXGI_FORMAT_R16G16_SINT},
     {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
     {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
     {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
     {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
     {DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UINT},
     {DXGI_FORMAT_R8G8B8A8_SNORM, DXGI_FORMAT_R8G8B8A8_SINT},
     {DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_UINT},
     {DXGI_FORMAT_R16G16B16A16_SNORM, DXGI_FORMAT_R16G16B16A16_SINT},
     {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_UNKNOWN}},
};

// Two components of type 2 read as integers give ELEMENT_FORMATS[1][2].integer, which is
// R16G16_UINT; the same attribute without the integer flag gives R16G16_UNORM.
DXGI_FORMAT VarToD3D(ComponentFormat type, int count, bool integer)
{
  // Types above 4 fall into the float column, which keeps the lookup inside the table.
  const u32 column = std::min(u32(type), 4u);
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  if (count >= 1 && count <= 4)
  {
    const ElementFormats& formats = ELEMENT_FORMATS[count - 1][column];
    format = integer ? formats.integer : formats.normalised;
  }
  // Reached by a count outside 1 to 4, by small three-component types and by floats marked as
  // integers. The caller still receives the unknown format after the warning.
  if (format == DXGI_FORMAT_UNKNOWN)
    ALERT_WARNING("VarToD3D: Invalid type/size combo {}, {}, {}", u32(type), count, integer);
  return format;
}
}  // namespace

// Translates the enabled attributes into input elements once. No device call is made here; the
// layout waits until GetInputLayout is given a shader's bytecode.
D3DNativeVertexFormat::D3DNativeVertexFormat(const PortableVertexDeclaration& declaration)
    : NativeVertexFormat(declaration)
{
  const auto add = [this](const AttributeLayout& attribute, UINT semantic_index) {
    if (!attribute.enable)
      return;
    // Zeroing leaves the input slot at 0, so all attributes come from a single interleaved vertex
    // buffer and differ only in their byte offset.
    D3D11_INPUT_ELEMENT_DESC element = {};
    element.SemanticName = "TEXCOORD";
    element.SemanticIndex = semantic_index;
    element.Format = VarToD3D(attribute.type, attribute.components, attribute.integer);
    element.AlignedByteOffset = UINT(attribute.offset);
    element.InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
    m_elements.push_back(element);
  };

  // The semantic indices are the vertex shaders' attribute locations.
  add(declaration.position, 0);
  // Normals start at index 2 because 0 is the position and 1 the position matrix. The second
  // normal, for example, becomes TEXCOORD3.
  for (u32 i = 0; i < declaration.normals.size(); ++i)
    add(declaration.normals[i], 2 + i);
  for (u32 i = 0; i < declaration.colors.size(); ++i)
    add(declaration.colors[i], 5 + i);
  for (u32 i = 0; i < declaration.texcoords.size(); ++i)
    add(declaration.texcoords[i], 8 + i);
  // Added last although its index is 1: elements are matched to shader inputs by semantic, not by
  // their place in the list.
  add(declaration.posmtx, 1);
}

D3DNativeVertexFormat::~D3DNativeVertexFormat()
{
  // The atomic holds a plain pointer that owns one reference, so it has to be released by hand.
  if (ID3D11InputLayout* const layout = m_layout.load())
    layout->Release();
}

// Returns the cached layout or builds it from the given bytecode, against which Direct3D checks
// the elements. The result is borrowed from this object. After a failure nothing is cached, so the
// next call tries again.
ID3D11InputLayout* D3DNativeVertexFormat::GetInputLayout(const void* vs_bytecode,
                                                         size_t vs_bytecode_size)
{
  if (ID3D11InputLayout* const layout = m_layout.load())
    return layout;

  ID3D11InputLayout* layout = nullptr;
  const HRESULT hr = D3D::device->CreateInputLayout(m_elements.data(), UINT(m_elements.size()),
                                                    vs_bytecode, vs_bytecode_size, &layout);
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create input layout: {}", DX11HResult{hr});
  if (FAILED(hr))
    return nullptr;

  // Another compiler thread may have been quicker.
  ID3D11InputLayout* expected = nullptr;
  // On failure the exchange writes the winner's pointer into expected. This thread then drops its
  // own layout and returns the winner's, so every caller shares one object.
  if (!m_layout.compare_exchange_strong(expected, layout))
  {
    layout->Release();
    return expected;
  }
  return layout;
}

DXPipeline::DXPipeline(const AbstractPipelineConfig& config, Objects objects,
                       D3D11_PRIMITIVE_TOPOLOGY topology, bool use_logic_op)
    : AbstractPipeline(config), m_input_layout(std::move(objects.input_layout)),
      m_vertex_shader(std::move(objects.vertex_shader)),
      m_geometry_shader(std::move(objects.geometry_shader)),
      m_pixel_shader(std::move(objects.pixel_shader)),
      m_rasterizer_state(std::move(objects.rasterizer_state)),
      m_depth_state(std::move(objects.depth_state)), m_blend_state(std::move(objects.blend_state)),
      m_topology(topology), m_use_logic_op(use_logic_op)
{
}

DXPipeline::~DXPipeline() = default;

// Gathers everything a draw needs to bind. Null comes back if a state object cannot be had or if
// the vertex or pixel shader is absent; the geometry shader is optional.
std::unique_ptr<DXPipeline> DXPipeline::Create(const AbstractPipelineConfig& config)
{
  StateCache& cache = static_cast<D3DGfx*>(g_gfx.get())->GetStateCache();
  Objects objects;
  objects.rasterizer_state = cache.Get(config.rasterization_state);
  objects.depth_state = cache.Get(config.depth_state);
  objects.blend_state = cache.Get(config.blending_state);
  if (!objects.rasterizer_state || !objects.depth_state || !objects.blend_state)
    return nullptr;

  const DXShader* const vertex_shader = static_cast<const DXShader*>(config.vertex_shader);
  const DXShader* const geometry_shader = static_cast<const DXShader*>(config.geometry_shader);
  const DXShader* const pixel_shader = static_cast<const DXShader*>(config.pixel_shader);
  ASSERT(vertex_shader != nullptr && pixel_shader != nullptr);
  if (!vertex_shader || !pixel_shader)
    return nullptr;

  if (config.vertex_format)
  {
    // The config holds the format as const, but GetInputLayout fills the format's cache, so the
    // const has to be cast away.
    D3DNativeVertexFormat* const format = const_cast<D3DNativeVertexFormat*>(
        static_cast<const D3DNativeVertexFormat*>(config.vertex_format));
    const D3DCommon::Shader::BinaryData& bytecode = vertex_shader->GetByteCode();
    objects.input_layout = format->GetInputLayout(bytecode.data(), bytecode.size());
  }
  // Assigning the raw pointers to ComPtr members adds references, so the pipeline keeps the device
  // objects alive even if the DXShader wrappers are destroyed first.
  objects.vertex_shader = vertex_shader->GetD3DVertexShader();
  if (geometry_shader)
    objects.geometry_shader = geometry_shader->GetD3DGeometryShader();
  objects.pixel_shader = pixel_shader->GetD3DPixelShader();

  // Both the blend state and the device must allow it; without device support the pipeline reports
  // no logic operation even when the config asks for one.
  const bool use_logic_op =
      config.blending_state.LogicOpEnable() && g_backend_info.bSupportsLogicOps;
  return std::unique_ptr<DXPipeline>(new DXPipeline(
      config, std::move(objects),
      StateCache::GetPrimitiveTopology(config.rasterization_state.GetPrimitive()), use_logic_op));
}
}  // namespace DX11

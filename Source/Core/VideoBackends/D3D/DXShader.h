// The Direct3D 11 shader objects, pipelines and vertex formats, which the shader cache may make on
// its compiler threads.

#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <d3d11_1.h>

#include "VideoBackends/D3D/D3DBase.h"
#include "VideoBackends/D3DCommon/Shader.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace DX11
{
// One class covers all four stages. The device object is stored by its common base interface, and
// the stage given at creation decides which typed getter may be used.
class DXShader final : public D3DCommon::Shader
{
public:
  ~DXShader() override;

  // Takes over the bytecode. Returns null for an unhandled stage or when the device refuses the
  // bytecode.
  static std::unique_ptr<DXShader> CreateFromBytecode(ShaderStage stage, BinaryData bytecode,
                                                      std::string_view name);

  ID3D11VertexShader* GetD3DVertexShader() const;
  ID3D11GeometryShader* GetD3DGeometryShader() const;
  ID3D11PixelShader* GetD3DPixelShader() const;
  ID3D11ComputeShader* GetD3DComputeShader() const;

private:
  // Private so that instances come only from CreateFromBytecode, which has already checked that
  // the device object exists; the constructor uses it without a null test when there is a name.
  DXShader(ShaderStage stage, BinaryData bytecode, ComPtr<ID3D11DeviceChild> shader,
           std::string_view name);

  ComPtr<ID3D11DeviceChild> m_shader;
  std::string m_name;
};

// Holds the input elements for one vertex declaration and the layout made from them on first use.
// Pipelines that share the format also share that layout.
class D3DNativeVertexFormat final : public NativeVertexFormat
{
public:
  explicit D3DNativeVertexFormat(const PortableVertexDeclaration& declaration);
  ~D3DNativeVertexFormat() override;

  // One layout serves every vertex shader, since all take their inputs by the same semantics.
  ID3D11InputLayout* GetInputLayout(const void* vs_bytecode, size_t vs_bytecode_size);

private:
  // Filled by the constructor and only read afterwards, so threads may build layouts from it at
  // the same time without a lock.
  std::vector<D3D11_INPUT_ELEMENT_DESC> m_elements;
  // Null until a layout has been created. It is set once by compare-and-exchange and then stays
  // unchanged until the destructor releases it.
  std::atomic<ID3D11InputLayout*> m_layout = nullptr;
};

// An immutable bundle of the objects for one pipeline. The getters lend pointers without adding
// references, so those are good only while the pipeline or another owner lives.
class DXPipeline final : public AbstractPipeline
{
public:
  ~DXPipeline() override;

  static std::unique_ptr<DXPipeline> Create(const AbstractPipelineConfig& config);

  ID3D11RasterizerState* GetRasterizerState() const { return m_rasterizer_state.Get(); }
  ID3D11DepthStencilState* GetDepthState() const { return m_depth_state.Get(); }
  ID3D11BlendState* GetBlendState() const { return m_blend_state.Get(); }
  ID3D11InputLayout* GetInputLayout() const { return m_input_layout.Get(); }
  ID3D11VertexShader* GetVertexShader() const { return m_vertex_shader.Get(); }
  ID3D11GeometryShader* GetGeometryShader() const { return m_geometry_shader.Get(); }
  ID3D11PixelShader* GetPixelShader() const { return m_pixel_shader.Get(); }
  D3D11_PRIMITIVE_TOPOLOGY GetPrimitiveTopology() const { return m_topology; }
  bool UseLogicOp() const { return m_use_logic_op; }

private:
  // Carries the references from Create to the constructor, which moves them into the members. If
  // Create returns early, its destructor releases whatever was gathered.
  struct Objects
  {
    ComPtr<ID3D11InputLayout> input_layout;
    ComPtr<ID3D11VertexShader> vertex_shader;
    // Stays null when the config has no geometry shader, and the getter then returns null.
    ComPtr<ID3D11GeometryShader> geometry_shader;
    ComPtr<ID3D11PixelShader> pixel_shader;
    ComPtr<ID3D11RasterizerState> rasterizer_state;
    ComPtr<ID3D11DepthStencilState> depth_state;
    ComPtr<ID3D11BlendState> blend_state;
  };

  DXPipeline(const AbstractPipelineConfig& config, Objects objects,
             D3D11_PRIMITIVE_TOPOLOGY topology, bool use_logic_op);

  ComPtr<ID3D11InputLayout> m_input_layout;
  ComPtr<ID3D11VertexShader> m_vertex_shader;
  ComPtr<ID3D11GeometryShader> m_geometry_shader;
  ComPtr<ID3D11PixelShader> m_pixel_shader;
  ComPtr<ID3D11RasterizerState> m_rasterizer_state;
  ComPtr<ID3D11DepthStencilState> m_depth_state;
  ComPtr<ID3D11BlendState> m_blend_state;
  D3D11_PRIMITIVE_TOPOLOGY m_topology;
  bool m_use_logic_op;
};
}  // namespace DX11

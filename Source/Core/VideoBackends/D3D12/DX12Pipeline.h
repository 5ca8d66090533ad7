// The Direct3D 12 shaders, pipeline state objects and input layouts, which the shader cache may
// make on its compiler threads.

#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VideoBackends/D3D12/Common.h"
#include "VideoBackends/D3DCommon/Shader.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace DX12
{
// Holds one compiled shader stage as bytecode. A compute stage can also hold a finished pipeline
// state object, because Direct3D 12 binds compute work through a pipeline of its own and not as
// one stage of a graphics pipeline.
class DX12Shader final : public D3DCommon::Shader
{
public:
  ~DX12Shader() override;

  static std::unique_ptr<DX12Shader> CreateFromBytecode(ShaderStage stage, BinaryData bytecode,
                                                        std::string_view name);
  static std::unique_ptr<DX12Shader> CreateFromSource(ShaderStage stage, std::string_view source,
                                                      VideoCommon::ShaderIncluder* includer,
                                                      std::string_view name);

  // The result points into m_bytecode and copies nothing, so the shader must outlive each pipeline
  // description that it is put in, up to the end of the creation call.
  D3D12_SHADER_BYTECODE GetD3DByteCode() const { return {m_bytecode.data(), m_bytecode.size()}; }
  ID3D12PipelineState* GetComputePipeline() const { return m_compute_pipeline.Get(); }

private:
  DX12Shader(ShaderStage stage, BinaryData bytecode, std::string_view name);
  bool CreateComputePipeline();

  ComPtr<ID3D12PipelineState> m_compute_pipeline;
  std::wstring m_name;
};

class DX12VertexFormat final : public NativeVertexFormat
{
public:
  static constexpr u32 MAX_VERTEX_ATTRIBUTES = 16;

  explicit DX12VertexFormat(const PortableVertexDeclaration& declaration);

  // The layout points at m_attributes inside this object, so it is good only while the vertex
  // format lives. The count limits it to the elements filled in; the rest of the array stays
  // zeroed.
  D3D12_INPUT_LAYOUT_DESC GetInputLayoutDesc() const
  {
    return {m_attributes.data(), m_num_attributes};
  }

private:
  void AddAttribute(u32 semantic_index, DXGI_FORMAT format, u32 offset);

  std::array<D3D12_INPUT_ELEMENT_DESC, MAX_VERTEX_ATTRIBUTES> m_attributes = {};
  u32 m_num_attributes = 0;
};

class DX12Pipeline final : public AbstractPipeline
{
public:
  ~DX12Pipeline() override;

  static std::unique_ptr<DX12Pipeline> Create(const AbstractPipelineConfig& config,
                                              const void* cache_data, size_t cache_data_size);

  std::vector<u8> GetCacheData() const override;

  ID3D12PipelineState* GetPipeline() const { return m_pipeline.Get(); }
  ID3D12RootSignature* GetRootSignature() const { return m_root_signature.Get(); }
  AbstractPipelineUsage GetUsage() const { return m_usage; }
  // A pipeline state object stores just the class of primitive, such as triangles. The exact list
  // or strip is command list state, so it is kept here to be set along with the pipeline.
  D3D_PRIMITIVE_TOPOLOGY GetPrimitiveTopology() const { return m_primitive_topology; }
  // Render target formats are fixed in a pipeline and must match the views bound with it, so
  // whoever binds the framebuffer needs to know which set of views to use.
  bool UseIntegerRTV() const { return m_use_integer_rtv; }

private:
  DX12Pipeline(const AbstractPipelineConfig& config, ComPtr<ID3D12PipelineState> pipeline,
               ComPtr<ID3D12RootSignature> root_signature,
               D3D_PRIMITIVE_TOPOLOGY primitive_topology, bool use_integer_rtv);

  ComPtr<ID3D12PipelineState> m_pipeline;
  // Held, since the context lets a GX root signature go once the configuration asks for another.
  ComPtr<ID3D12RootSignature> m_root_signature;
  AbstractPipelineUsage m_usage;
  D3D_PRIMITIVE_TOPOLOGY m_primitive_topology;
  bool m_use_integer_rtv;
};
}  // namespace DX12

// A custom material made ready to draw with: the pipeline of its shader, its textures with their
// samplers, and its uniform values. A material may name another to apply after it.

#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Assets/MaterialAsset.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Gfx/RenderState.h"
#include "VideoCommon/Resources/Resource.h"
#include "VideoCommon/Resources/TextureResource.h"
#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace VideoCommon
{
class ShaderResource;

class MaterialResource final : public Resource
{
public:
  struct TextureBinding
  {
    SamplerState sampler_state;
    u32 sampler_index = 0;
    MaterialTextureEntry::SamplerOrigin sampler_origin = MaterialTextureEntry::SamplerOrigin::Asset;
    std::string_view texture_hash;
    const AbstractTexture* texture = nullptr;
  };

  struct Data
  {
    std::unique_ptr<AbstractPipeline> pipeline;
    std::vector<u8> uniform_buffer;
    std::shared_ptr<MaterialData> material_data;
    ShaderResource* shader_resource = nullptr;
    // One element for each of the material's texture entries; null where an entry names no asset.
    std::vector<TextureResource*> texture_resources;
    std::vector<std::shared_ptr<TextureResource::Data>> texture_data;
    std::vector<TextureBinding> texture_bindings;
    MaterialResource* next_material = nullptr;
    u64 hash = 0;
    std::string preprocessor;
    // Set by the pipeline work once the pipeline and the uniforms are final.
    std::atomic<bool> processed = false;
  };

  explicit MaterialResource(ResourceContext context);
  MaterialResource(ResourceContext context, const PipelineUid& uid);
  ~MaterialResource() override;

  const std::shared_ptr<Data>& GetData() const { return m_current; }

private:
  void MarkAsActive() override;
  void MarkAsPending() override;
  void OnUnloadRequested() override;
  void ResetData() override;
  TaskResult CollectPrimaryData() override;
  TaskResult CollectDependencyData() override;
  TaskResult ProcessData() override;

  std::shared_ptr<Data> m_current;
  std::shared_ptr<Data> m_pending;
  bool m_compile_queued = false;
  MaterialAsset* const m_material_asset;
  std::optional<PipelineUid> m_uid;
  // The material's own copy of the game's vertex format, which the uid points at.
  std::unique_ptr<NativeVertexFormat> m_vertex_format;
};
}  // namespace VideoCommon

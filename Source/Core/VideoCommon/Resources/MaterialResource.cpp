/*
 * Turns a material asset into a pipeline with its textures, samplers and uniform bytes.
 * CollectPrimaryData reads the material and derives the shader key, CollectDependencyData gathers
 * the shader, textures and next material, and ProcessData binds the textures and queues a
 * BuildPipeline item. New data grows in m_pending and swaps into m_current only once its pipeline
 * exists, so a rebuild that fails or is unfinished leaves m_current alone. The resource and the
 * worker share the Data object, and its processed flag tells when the worker's results can be
 * read.
 */
#include "VideoCommon/Resources/MaterialResource.h"

#include <algorithm>

#include <fmt/format.h>
#include <xxhash.h>

#include "Common/Alert.h"
#include "VideoCommon/Assets/CustomAssetCache.h"
#include "VideoCommon/Assets/ShaderAsset.h"
#include "VideoCommon/Assets/TextureAsset.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Resources/CustomResourceManager.h"
#include "VideoCommon/Resources/CustomShaderSource.h"
#include "VideoCommon/Resources/PipelineHash.h"
#include "VideoCommon/Resources/ShaderResource.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"
#include "VideoCommon/VideoConfig.h"

namespace VideoCommon
{
namespace
{
constexpr size_t RESERVED_TEXT = 16 * 1024;

// The shared pointers keep the data and shaders alive if the material restarts while the item
// waits; the result then goes into data that the material has let go. The uid is a bare pointer
// into the material, so the material must outlive the item.
class BuildPipeline final : public AsyncShaderCompiler::WorkItem
{
public:
  BuildPipeline(std::shared_ptr<MaterialResource::Data> data,
                std::shared_ptr<ShaderResource::Data> shaders, const PipelineUid* uid,
                FramebufferState efb_state)
      : m_data(std::move(data)), m_shaders(std::move(shaders)), m_uid(uid), m_efb_state(efb_state)
  {
  }

  bool Compile() override
  {
    if (!m_shaders->vertex_shader || !m_shaders->pixel_shader ||
        (m_shaders->needs_geometry_shader && !m_shaders->geometry_shader))
    {
      // A missing shader still counts as processed. The pipeline stays null, which ProcessData
      // takes as an error; without the flag it would stay pending for good.
      m_data->processed.exchange(true);
      return true;
    }

    const MaterialData& material = *m_data->material_data;
    AbstractPipelineConfig config;
    config.vertex_shader = m_shaders->vertex_shader.get();
    config.geometry_shader = m_shaders->geometry_shader.get();
    config.pixel_shader = m_shaders->pixel_shader.get();
    if (m_uid)
    {
      const PipelineUid uid = ApplyDriverBugs(*m_uid);
      // The game's state is the default, and the material replaces blending or depth only where it
      // sets them.
      config.blending_state = material.blending_state.value_or(uid.blending_state);
      config.depth_state = material.depth_state.value_or(uid.depth_state);
      config.framebuffer_state = m_efb_state;
      config.framebuffer_state.SetAdditionalColorAttachmentCount(0);
      config.rasterization_state = uid.rasterization_state;
      config.vertex_format = uid.vertex_format;
      config.usage = AbstractPipelineUsage::GX;
    }
    else
    {
      config.blending_state =
          material.blending_state.value_or(RenderState::GetNoBlendingBlendState());
      config.depth_state =
          material.depth_state.value_or(RenderState::GetNoDepthTestingDepthState());
      config.framebuffer_state = RenderState::GetRGBA8FramebufferState();
      config.rasterization_state =
          RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles);
      config.usage = AbstractPipelineUsage::Utility;
    }
    // This follows both branches because each of them assigns the whole rasterization state and
    // would overwrite the material's choice.
    if (material.cull_mode)
      config.rasterization_state.SetCullMode(CullMode(*material.cull_mode));

    m_data->pipeline = g_gfx->CreatePipeline(config);
    if (m_data->pipeline)
    {
      // The size is summed first because the cursor points into the buffer, and growing the buffer
      // later could move its storage.
      u32 size = 0;
      for (const MaterialProperty& property : material.properties)
        size += MaterialProperty::GetMemorySize(property);
      m_data->uniform_buffer.assign(size, 0);
      u8* cursor = m_data->uniform_buffer.data();
      for (const MaterialProperty& property : material.properties)
        MaterialProperty::WriteToMemory(cursor, property);
    }
    // The flag is atomic and set last, so a thread that reads it as true also sees the pipeline
    // and the uniform bytes.
    m_data->processed.exchange(true);
    return true;
  }

  // ProcessData polls the flag in the shared data, so there is nothing to hand over here.
  void Collect() override {}

private:
  std::shared_ptr<MaterialResource::Data> m_data;
  std::shared_ptr<ShaderResource::Data> m_shaders;
  const PipelineUid* m_uid;
  FramebufferState m_efb_state;
};

// Default leaves the sampler as it is. Otherwise a sampler with a linear min or mag filter takes
// the configured level, and one that ends up with a nonzero level gets linear min, mag and mipmap
// filters. Linear mag with point min thus becomes linear throughout at a nonzero level, while a
// point sampler whose own level is 0 stays a point sampler.
SamplerState WithAnisotropyOverride(SamplerState sampler)
{
  const AnisotropicFilteringMode mode = g_active_video_config.MaxAnisotropy;
  if (mode == AnisotropicFilteringMode::Default)
    return sampler;
  if (sampler.MinLinear() || sampler.MagLinear())
    sampler.SetAnisotropicFiltering(u32(mode));
  if (sampler.AnisotropicFiltering() != 0)
  {
    sampler.SetMinLinear(true);
    sampler.SetMagLinear(true);
    sampler.SetMipmapLinear(true);
  }
  return sampler;
}
}  // namespace

// The asset is made from m_context because the context parameter has been moved from by then.
MaterialResource::MaterialResource(ResourceContext context)
    : Resource(std::move(context)),
      m_material_asset(m_context.asset_cache->CreateAsset<MaterialAsset>(
          m_context.primary_asset_id, m_context.asset_library, this))
{
}

MaterialResource::MaterialResource(ResourceContext context, const PipelineUid& uid)
    : MaterialResource(std::move(context))
{
  m_uid = uid;
  if (uid.vertex_format)
  {
    // The uid's vertex format is a pointer whose target may not live as long as this material. The
    // material therefore builds its own format from the same declaration and points its copy of
    // the uid at it; the pipeline build reads the format from there.
    m_vertex_format = g_gfx->CreateNativeVertexFormat(uid.vertex_format->GetVertexDeclaration());
    m_uid->vertex_format = m_vertex_format.get();
  }
}

MaterialResource::~MaterialResource() = default;

void MaterialResource::MarkAsActive()
{
  // A chain of materials is followed until it ends or comes back to a material already passed.
  std::vector<const MaterialResource*> passed;
  for (MaterialResource* material = this; material && material->m_current;
       material = material->m_current->next_material)
  {
    if (std::find(passed.begin(), passed.end(), material) != passed.end())
      break;
    passed.push_back(material);
    m_context.asset_cache->MarkAssetActive(material->m_material_asset);
    for (TextureResource* texture : material->m_current->texture_resources)
    {
      if (texture)
        texture->MarkActive();
    }
    if (material->m_current->shader_resource)
      material->m_current->shader_resource->MarkActive();
  }
}

void MaterialResource::MarkAsPending()
{
  m_context.asset_cache->MarkAssetPending(m_material_asset);
}

void MaterialResource::OnUnloadRequested()
{
  // The textures that the pipeline was bound with may be handed to others now.
  m_current.reset();
  Restart();
}

void MaterialResource::ResetData()
{
  if (m_current)
  {
    if (m_current->shader_resource)
      m_current->shader_resource->RemoveDependent(this);
    for (TextureResource* texture : m_current->texture_resources)
    {
      if (texture)
        texture->RemoveDependent(this);
    }
    if (m_current->next_material)
      m_current->next_material->RemoveDependent(this);
  }
  // A fresh object is needed because a queued build may still write to the old one. m_current
  // stays as it is while the new data is built.
  m_pending = std::make_shared<Data>();
  m_compile_queued = false;
}

Resource::TaskResult MaterialResource::CollectPrimaryData()
{
  m_pending->material_data = m_material_asset->GetData();
  // This returns before anything is appended to m_pending, so calling again while the data is
  // missing adds no duplicates.
  if (!m_pending->material_data)
    return TaskResult::Pending;
  const MaterialData& material = *m_pending->material_data;
  if (material.shader_asset.empty())
    return TaskResult::Error;

  const APIType api = g_backend_info.api_type;
  // A post-processing pass on Vulkan can take 7 textures, at bindings 1 to 7; an eighth fails the
  // material.
  if (material.textures.size() > CustomSamplerLimit(api, m_uid.has_value()))
    return TaskResult::Error;
  const u32 sampler_base = CustomSamplerBase(api, m_uid.has_value());

  std::string& preprocessor = m_pending->preprocessor;
  preprocessor.reserve(RESERVED_TEXT);
  for (size_t i = 0; i < material.textures.size(); ++i)
  {
    // The three lists grow together, with an empty place for an entry that names no asset, so
    // index i means the same texture in each.
    const MaterialTextureEntry& entry = material.textures[i];
    TextureBinding& binding = m_pending->texture_bindings.emplace_back();
    m_pending->texture_resources.push_back(nullptr);
    m_pending->texture_data.emplace_back();
    binding.sampler_index = sampler_base + u32(i);
    if (!entry.asset.empty())
    {
      preprocessor += fmt::format("#define HAS_SAMPLER_{} 1\n", i);
      binding.sampler_origin = entry.sampler_origin;
      binding.texture_hash = entry.texture_hash;
    }
    else
    {
      preprocessor += fmt::format("#define HAS_SAMPLER_{} 0\n", i);
    }
  }

  // The hash tells apart the variants of one shader asset. A texture in entry 0 and none in entry
  // 1 gives HAS_SAMPLER_0 1 and HAS_SAMPLER_1 0; filling entry 1 changes the text, and so the
  // material asks for another shader.
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                       &XXH3_freeState);
  XXH3_64bits_reset_withSeed(state.get(), 1);
  if (m_uid)
    HashPipelineUidInto(*m_uid, state.get());
  XXH3_64bits_update(state.get(), preprocessor.data(), preprocessor.size());
  m_pending->hash = XXH3_64bits_digest(state.get());
  return TaskResult::Complete;
}

Resource::TaskResult MaterialResource::CollectDependencyData()
{
  const MaterialData& material = *m_pending->material_data;
  CustomResourceManager& manager = *m_context.resource_manager;

  ShaderResource* const shader =
      manager.GetShaderFromAsset(material.shader_asset, m_pending->hash, m_uid,
                                 m_pending->preprocessor, m_context.asset_library);
  shader->AddDependent(this);
  m_pending->shader_resource = shader;
  if (shader->GetState() == State::Failed)
    return TaskResult::Error;
  // A dependency that is not ready only clears this flag, and the step goes on so that the others
  // advance in the same call. A failed one ends the step at once.
  bool ready = shader->GetState() == State::Ready;

  for (size_t i = 0; i < material.textures.size(); ++i)
  {
    const MaterialTextureEntry& entry = material.textures[i];
    if (entry.asset.empty())
      continue;
    TextureResource* const texture =
        manager.GetTextureFromAsset(entry.asset, m_context.asset_library);
    m_pending->texture_resources[i] = texture;
    m_pending->texture_data[i] = texture->GetData();
    texture->AddDependent(this);
    if (texture->GetState() == State::Failed)
      return TaskResult::Error;
    ready = ready && texture->GetState() == State::Ready;
  }

  if (!material.next_material_asset.empty())
  {
    // The next material gets the same uid, or none, so a chain does not mix game pipelines with
    // post-processing ones.
    MaterialResource* const next =
        m_uid ? manager.GetMaterialFromAsset(material.next_material_asset, *m_uid,
                                             m_context.asset_library)
              : manager.GetMaterialFromAsset(material.next_material_asset, m_context.asset_library);
    m_pending->next_material = next;
    next->AddDependent(this);
    if (next->GetState() == State::Failed)
      return TaskResult::Error;
    ready = ready && next->GetState() == State::Ready;
  }
  return ready ? TaskResult::Complete : TaskResult::Pending;
}

Resource::TaskResult MaterialResource::ProcessData()
{
  const std::shared_ptr<ShaderResource::Data> shaders = m_pending->shader_resource->GetData();
  if (!shaders)
    return TaskResult::Error;

  // The bindings are written again on each call while the pipeline compiles. The worker does not
  // touch them, so this needs no lock.
  const MaterialData& material = *m_pending->material_data;
  for (size_t i = 0; i < m_pending->texture_data.size(); ++i)
  {
    TextureBinding& binding = m_pending->texture_bindings[i];
    const std::shared_ptr<TextureResource::Data>& texture = m_pending->texture_data[i];
    if (!material.textures[i].asset.empty())
    {
      if (!texture || !texture->texture)
        return TaskResult::Error;
      binding.texture = texture->texture.get();
      binding.sampler_state = WithAnisotropyOverride(texture->asset_data->sampler);
      continue;
    }
    // The material leaves this sampler empty, but the shader may still declare it, so a texture of
    // the declared type is bound.
    const u8 type = m_pending->shader_resource->GetSamplerType(i);
    switch (type)
    {
    case 0:
      binding.texture = m_context.invalid_array_texture;
      break;
    case 1:
      binding.texture = m_context.invalid_color_texture;
      break;
    case 2:
      binding.texture = m_context.invalid_cubemap_texture;
      break;
    default:
      break;
    }
    // A type without a placeholder is reported but does not fail the material.
    if (!binding.texture)
    {
      ALERT_WARNING("Invalid texture (texture_type={}) is not found during material resource "
                    "processing (asset_id={})",
                    type, m_context.primary_asset_id);
    }
  }

  // The flag limits each pending data object to one build. The framebuffer state is copied here so
  // that the worker need not reach into the framebuffer manager.
  if (!m_compile_queued)
  {
    const FramebufferState efb_state = m_uid && g_framebuffer_manager
                                           ? g_framebuffer_manager->GetEFBFramebufferState()
                                           : FramebufferState{};
    m_context.shader_compiler->QueueWorkItem(
        std::make_unique<BuildPipeline>(m_pending, shaders, m_uid ? &*m_uid : nullptr, efb_state),
        0);
    m_compile_queued = true;
  }
  if (!m_pending->processed.load())
    return TaskResult::Pending;
  if (!m_pending->pipeline)
    return TaskResult::Error;
  // The previous data moves to m_pending and stays alive there until ResetData replaces it.
  std::swap(m_pending, m_current);
  return TaskResult::Complete;
}
}  // namespace VideoCommon

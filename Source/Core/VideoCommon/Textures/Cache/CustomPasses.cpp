// A graphics mod may draw an EFB copy once more through custom materials, each pass reading the
// picture that the one before left.

#include <array>
#include <cstring>
#include <vector>

#include "Core/System.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Resources/MaterialResource.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
// What every custom pass reads before its own properties, padded as its uniform block is.
struct PassUniforms
{
  std::array<float, 4> source_resolution;
  std::array<float, 4> target_resolution;
  std::array<float, 4> window_resolution;
  std::array<float, 4> source_region;
  std::array<s32, 4> source_layer;
  std::array<u32, 4> time;
  std::array<s32, 4> graphics_api;
  std::array<u32, 4> efb_scale;
};
static_assert(sizeof(PassUniforms) == 128);

std::array<float, 4> Resolution(u32 width, u32 height)
{
  return {float(width), float(height), 1.0f / float(width), 1.0f / float(height)};
}
}  // namespace

void TextureCacheBase::RunCopyMaterialActions(const FBInfo& key, TCacheEntry& entry)
{
  for (GraphicsModAction* action : g_graphics_mod_manager->GetEFBActions(key))
  {
    // Each action names its own material; none lets a pass run twice.
    VideoCommon::MaterialResource* material = nullptr;
    action->OnEFBCopyMaterial(&material);
    if (material)
      ApplyCustomPasses(*material, entry);
  }
}

void TextureCacheBase::ApplyCustomPasses(const VideoCommon::MaterialResource& first,
                                         TCacheEntry& entry)
{
  // A chain that comes back to a material already applied ends there.
  std::vector<const VideoCommon::MaterialResource*> applied;
  for (const VideoCommon::MaterialResource* material = &first; material;)
  {
    if (std::ranges::count(applied, material) != 0)
      return;
    applied.push_back(material);
    // Until a first build is ready, the copy stays as it is; a later rebuild keeps the last one.
    const std::shared_ptr<VideoCommon::MaterialResource::Data> data = material->GetData();
    if (!data || !data->pipeline)
      return;

    std::optional<TexturePoolEntry> target = m_texture_pool.Allocate(entry.texture->GetConfig());
    if (!target || !target->framebuffer)
      return;

    g_gfx->BeginUtilityDrawing();
    entry.texture->FinishedRendering();

    const u32 width = entry.texture->GetWidth();
    const u32 height = entry.texture->GetHeight();
    const Common::Rect window = g_presenter->GetTargetRectangle();
    const PassUniforms header = {
        .source_resolution = Resolution(width, height),
        .target_resolution = Resolution(width, height),
        .window_resolution =
            Resolution(u32(std::max(window.GetWidth(), 1)), u32(std::max(window.GetHeight(), 1))),
        .source_region = {0.0f, 0.0f, 1.0f, 1.0f},
        .source_layer = {},
        .time = {},
        .graphics_api = {s32(g_backend_info.api_type)},
        .efb_scale = {g_framebuffer_manager->GetEFBScale()},
    };
    std::vector<u8> uniforms(sizeof(header) + data->uniform_buffer.size());
    std::memcpy(uniforms.data(), &header, sizeof(header));
    std::ranges::copy(data->uniform_buffer, uniforms.begin() + sizeof(header));
    g_vertex_manager->UploadUtilityUniforms(uniforms.data(), u32(uniforms.size()));

    g_gfx->SetAndDiscardFramebuffer(target->framebuffer.get());
    g_gfx->SetViewportAndScissor(target->texture->GetRect());
    g_gfx->SetPipeline(data->pipeline.get());
    g_gfx->SetTexture(0, entry.texture.get());
    g_gfx->SetSamplerState(0, RenderState::GetPointSamplerState());
    for (const VideoCommon::MaterialResource::TextureBinding& binding : data->texture_bindings)
    {
      if (!binding.texture)
        continue;
      g_gfx->SetTexture(binding.sampler_index, binding.texture);
      g_gfx->SetSamplerState(binding.sampler_index, binding.sampler_state);
    }
    g_gfx->DrawCoveringTriangle();
    // Game draws declare every sampler as an array; a material's textures may be of other types.
    for (const VideoCommon::MaterialResource::TextureBinding& binding : data->texture_bindings)
      g_gfx->SetTexture(binding.sampler_index, nullptr);
    g_gfx->EndUtilityDrawing();
    target->texture->FinishedRendering();

    std::swap(entry.texture, target->texture);
    std::swap(entry.framebuffer, target->framebuffer);
    m_texture_pool.Release(std::move(target->texture), std::move(target->framebuffer));
    material = data->next_material;
  }
}

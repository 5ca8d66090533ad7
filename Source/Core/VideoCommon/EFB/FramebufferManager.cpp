/*
 * Owns the EFB's targets, the pipelines that work on them, the peek caches and the queued pokes,
 * and keeps them in step. Targets are created first, because the caches depend on their scale and
 * the pipelines on their formats, samples and layers. Clears, format conversions, recreation and
 * save states begin by drawing the queued pokes, so that the guest's writes keep their order.
 * Whatever then changes the pixels drops the peek caches or flags them as out of date. Resolves
 * give other code a single-sampled texture, which is the EFB's own where that will do.
 */
#include "VideoCommon/EFB/FramebufferManager.h"

#include <algorithm>
#include <utility>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Core.h"
#include "Core/System.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/EFB/EFBPeekCache.h"
#include "VideoCommon/EFB/EFBPipelines.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Textures/Cache/Drawing.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureSerializer.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

std::unique_ptr<FramebufferManager> g_framebuffer_manager;

namespace
{
constexpr u32 RGB_MASK = 0x00FF'FFFF;

u32 ChooseScale(int setting)
{
  const int wanted = setting == 0 ? g_presenter->GetAutoResolutionScale() : setting;
  // The largest scale is a whole division: a limit of 16384 and a width of 640 allow 25, so a wish
  // for 30 becomes 25. The outer max keeps the result at 1 or more, even for a negative setting.
  return u32(std::max(std::min(wanted, int(g_backend_info.MaxTextureSize / EFB_WIDTH)), 1));
}

// Passes its argument through, so that checks can be chained and only the first failure is
// reported.
bool Require(bool succeeded, const char* complaint)
{
  if (!succeeded)
    ALERT_WARNING("{}", Common::GetTranslatedString(complaint));
  return succeeded;
}

TextureConfig DescribeSaved(const AbstractTexture& texture, AbstractTextureFormat format)
{
  return {.width = texture.GetWidth(),
          .height = texture.GetHeight(),
          .layers = texture.GetLayers(),
          .format = format};
}
}  // namespace

// Defined here and not in the header, where the types held by the unique_ptr members are only
// declared; destroying them needs the full definitions.
FramebufferManager::FramebufferManager() = default;
FramebufferManager::~FramebufferManager() = default;

bool FramebufferManager::Initialize(int scale)
{
  // A negative setting becomes 0, one tile for the whole EFB, instead of wrapping to a huge
  // unsigned size.
  const u32 tile_size = u32(std::max(g_active_video_config.EFBAccessTileSize, 0));
  if (!Require(CreateEFBFramebuffer(scale), "Failed to create EFB framebuffer") ||
      !Require(CreatePeekCaches(tile_size), "Failed to create EFB readback framebuffer"))
  {
    return false;
  }

  // Reads formats, samples and layers from m_targets, which must therefore exist by now.
  m_pipelines = std::make_unique<EFBPipelines>(GetEFBFramebufferState(), GetEFBLayers());
  EFBPipelines& all = *m_pipelines;
  if (!Require(all.CompileReadbackPipelines(), "Failed to compile EFB readback pipelines") ||
      !Require(all.CompileConversionPipelines(), "Failed to compile EFB conversion pipelines") ||
      !Require(all.CompileClearPipelines(), "Failed to compile EFB clear pipelines") ||
      !Require(all.CompilePokePipelines(), "Failed to compile EFB poke pipelines"))
  {
    return false;
  }

  // Registered last, when both caches exist. The callback goes through the members, so it finds
  // the new caches after a recreation. The hook is the last member and so is destroyed before the
  // caches.
  m_end_of_frame_event =
      Core::System::GetInstance().GetVideoEvents().after_frame.Register([this](Core::System&) {
        m_efb_color_cache->EndFrame();
        m_efb_depth_cache->EndFrame();
      });
  return true;
}

// On failure the targets that there are stay, so that there is always something to draw into.
bool FramebufferManager::CreateEFBFramebuffer(int scale)
{
  const u32 new_scale = ChooseScale(scale);
  std::unique_ptr<EFBTargets> targets = EFBTargets::Create(new_scale);
  if (!targets)
    return false;

  m_efb_scale = new_scale;
  // The old targets now belong to the local pointer and live until the return, by which time
  // ClearToBlack has bound the new framebuffer.
  m_targets.swap(targets);
  // Their staging textures have the old size.
  m_color_serializer.reset();
  // Both are reset together, since SaveContents tests only the colour one before it makes the
  // pair.
  m_depth_serializer.reset();
  ClearToBlack();
  Core::System::GetInstance().GetPixelShaderManager().Dirty();
  return true;
}

void FramebufferManager::RecreateEFBFramebuffer(int scale)
{
  // Pokes queued so far belong to the old targets, and those drawn as points carry the old scale
  // as their size.
  FlushEFBPokes();
  InvalidatePeekCache();

  // The peek caches are built for one scale, so they are made anew with the targets.
  const auto recreate = [this](int at_scale) {
    return CreateEFBFramebuffer(at_scale) && CreatePeekCaches(m_efb_cache_tile_size);
  };
  // If the wanted scale fails, the smallest is tried, and emulation is stopped only if that fails
  // as well.
  if (!Require(recreate(scale), "Failed to recreate EFB framebuffer") && !recreate(1))
    Core::RequestStop(Core::System::GetInstance());
}

// Has to follow a recreation that changed samples or layers, as the pipelines describe the targets
// they were compiled for.
void FramebufferManager::RecompilePipelines()
{
  m_pipelines = std::make_unique<EFBPipelines>(GetEFBFramebufferState(), GetEFBLayers());
  Require(m_pipelines->CompileReadbackPipelines() && m_pipelines->CompileConversionPipelines() &&
              m_pipelines->CompileClearPipelines() && m_pipelines->CompilePokePipelines(),
          "Failed to recompile EFB pipelines");
}

FramebufferState FramebufferManager::GetEFBFramebufferState() const
{
  FramebufferState state;
  state.SetColorTextureFormat(m_targets->color->GetFormat());
  state.SetDepthTextureFormat(m_targets->depth->GetFormat());
  // Taken from the texture and not from the settings, which may have changed since the targets
  // were made.
  state.SetSamples(GetEFBSamples());
  state.SetPerSampleShading(GetEFBSamples() > 1 && g_active_video_config.SSAA);
  return state;
}

const AbstractPipeline* FramebufferManager::GetClearPipeline(bool color_enable, bool alpha_enable,
                                                             bool depth_enable) const
{
  return m_pipelines->clears[color_enable][alpha_enable][depth_enable].get();
}

Common::Rect FramebufferManager::ConvertEFBRectangle(const Common::Rect& rect) const
{
  const s32 scale = s32(m_efb_scale);
  // Edges are scaled, not sizes, so neighbouring tiles still meet: at scale 3, edges at 10 and 30
  // become 30 and 90.
  return {rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale};
}

void FramebufferManager::BindEFBFramebuffer()
{
  g_gfx->SetFramebuffer(GetEFBFramebuffer());
}

void FramebufferManager::ClearToBlack()
{
  // Which end of the range counts as farthest depends on the back end.
  const float farthest = g_backend_info.bSupportsReversedDepthRange ? 1.0f : 0.0f;
  g_gfx->SetAndClearFramebuffer(GetEFBFramebuffer(), {}, farthest);
}

// Draws the region of the source over the same region of the target, so a pixel keeps its
// position. The source is finished before it is sampled, and the target afterwards, so that the
// caller can sample it in turn.
void FramebufferManager::DrawResolve(AbstractFramebuffer& target, const AbstractPipeline* pipeline,
                                     AbstractTexture& source, const Common::Rect& region)
{
  const std::array<float, 4> uniforms = source.NormalizeRect(region);
  g_gfx->BeginUtilityDrawing();
  source.FinishedRendering();
  g_vertex_manager->UploadUtilityUniforms(&uniforms, sizeof(uniforms));
  DrawOver(target, region, pipeline, {&source});
  target.GetColorAttachment()->FinishedRendering();
  g_gfx->EndUtilityDrawing();
}

// With one sample this costs nothing and returns the live texture. Otherwise only the given region
// of the resolve texture is brought up to date, and the rest may be old.
AbstractTexture* FramebufferManager::ResolveEFBColorTexture(const Common::Rect& region)
{
  EFBTargets& efb = *m_targets;
  if (!efb.color->IsMultisampled())
    return efb.color.get();

  const Common::Rect clamped = region.ClampedTo(efb.color->GetRect());
  if (efb.color_resolve_framebuffer)
  {
    DrawResolve(*efb.color_resolve_framebuffer, m_pipelines->color_resolve.get(), *efb.color,
                clamped);
    return efb.resolved_color.get();
  }

  // The device resolves one layer per call, so stereo needs two.
  for (u32 layer = 0; layer < GetEFBLayers(); ++layer)
    efb.resolved_color->ResolveFromTexture(efb.color.get(), clamped, layer, 0);
  efb.resolved_color->FinishedRendering();
  return efb.resolved_color.get();
}

AbstractTexture* FramebufferManager::ResolveEFBDepthTexture(const Common::Rect& region,
                                                            bool force_r32f)
{
  EFBTargets& efb = *m_targets;
  const bool is_multisampled = efb.depth->IsMultisampled();
  // A single-sampled D32F texture is returned as it is, even if R32F is forced. A single-sampled
  // D24_S8 one is returned unless forced, and is then drawn through depth_copy. Multisampled depth
  // always goes through depth_resolve.
  if (!is_multisampled && (!force_r32f || efb.depth->GetFormat() == AbstractTextureFormat::D32F))
    return efb.depth.get();

  const auto& pipeline = is_multisampled ? m_pipelines->depth_resolve : m_pipelines->depth_copy;
  DrawResolve(*efb.depth_resolve_framebuffer, pipeline.get(), *efb.depth,
              region.ClampedTo(efb.depth->GetRect()));
  return efb.resolved_depth.get();
}

bool FramebufferManager::ReinterpretPixelData(EFBConversionType conversion)
{
  // Tested before anything is touched, so a false return leaves the EFB and the queued pokes as
  // they were.
  const AbstractPipeline* const pipeline = m_pipelines->conversions[u32(conversion)].get();
  if (!pipeline)
    return false;

  FlushEFBPokes();
  EFBTargets& efb = *m_targets;
  g_gfx->BeginUtilityDrawing();
  efb.color->FinishedRendering();
  // Nothing is discarded, as both framebuffers have the same depth texture.
  g_gfx->SetFramebuffer(efb.convert_framebuffer.get());
  g_gfx->SetViewportAndScissor(efb.framebuffer->GetRect());
  g_gfx->SetPipeline(pipeline);
  g_gfx->SetTexture(0, efb.color.get());
  g_gfx->DrawCoveringTriangle();

  // Texture and framebuffer change places together, because each framebuffer is tied to its own
  // colour texture. The old colours become the target of the next conversion.
  efb.color.swap(efb.convert_color);
  efb.framebuffer.swap(efb.convert_framebuffer);
  g_gfx->EndUtilityDrawing();
  InvalidatePeekCache();
  return true;
}

void FramebufferManager::ClearEFB(const Common::Rect& rect, bool color_enable, bool alpha_enable,
                                  bool depth_enable, u32 color, u32 depth, PixelFormat format)
{
  // Pokes made before the clear must be drawn before it, or they would reappear on top.
  FlushEFBPokes();
  FlagPeekCacheAsOutOfDate();

  const AbstractFramebuffer* const framebuffer = GetEFBFramebuffer();
  // Scaled first, then converted to the back end's origin, and clamped last, as the guest's
  // rectangle may reach past the EFB.
  const Common::Rect target =
      g_gfx->ConvertFramebufferRectangle(ConvertEFBRectangle(rect), framebuffer)
          .ClampedTo(framebuffer->GetRect());

  // The host's alpha channel is there in every format; where the guest has none it is kept at 0.
  if (LacksAlpha(format))
  {
    // Alpha is written even if the guest turned it off: a colour of 0xFF102030 is cleared as
    // 0x00102030.
    alpha_enable = true;
    color &= RGB_MASK;
  }
  g_gfx->ClearRegion(target, color_enable, alpha_enable, depth_enable, color, depth);
}

void FramebufferManager::DoState(PointerWrap& p)
{
  FlushEFBPokes();
  p.Do(m_prev_efb_format);

  // When loading, the value in the state replaces the setting, so what is read depends on what was
  // saved and not on the present configuration.
  bool has_contents = GetSetting(Config::Graphics::SaveTextureCacheToState);
  p.Do(has_contents);
  if (!has_contents)
    return;

  if (p.IsReading())
    LoadContents(p);
  else if (p.IsWriting() || p.IsMeasuring())
    SaveContents(p);
}

// Also runs when measuring, so that the size counted matches what is written. Colour goes before
// depth, the order in which LoadContents reads them.
void FramebufferManager::SaveContents(PointerWrap& p)
{
  const Common::Rect whole = m_targets->color->GetRect();
  const AbstractTexture& color = *ResolveEFBColorTexture(whole);
  // Forced to R32F, the format that the state stores, whatever the host's depth format is.
  const AbstractTexture& depth = *ResolveEFBDepthTexture(whole, true);

  if (!m_color_serializer)
  {
    m_color_serializer = std::make_unique<TextureSerializer>();
    m_depth_serializer = std::make_unique<TextureSerializer>();
  }
  m_color_serializer->SaveTexture(color, DescribeSaved(color, EFBTargets::COLOR_FORMAT), p);
  m_depth_serializer->SaveTexture(depth, DescribeSaved(depth, EFBTargets::DEPTH_COPY_FORMAT), p);
}

void FramebufferManager::LoadContents(PointerWrap& p)
{
  InvalidatePeekCache();
  // Both are read before either is checked, so a bad colour texture does not keep the depth data
  // from being read.
  const auto color = TextureSerializer::LoadTexture(g_texture_cache->GetPool(), p);
  const auto depth = TextureSerializer::LoadTexture(g_texture_cache->GetPool(), p);
  // The number of layers must match, but the size need not, since the draw below stretches the
  // contents to the present scale.
  if (!color || !depth || color->texture->GetLayers() != GetEFBLayers())
  {
    LOG_WARNING(Video, "Failed to deserialize EFB contents. Clearing instead.");
    ClearToBlack();
    return;
  }

  const Common::Rect whole = m_targets->color->GetRect();
  g_gfx->BeginUtilityDrawing();
  g_gfx->SetTexture(1, depth->texture.get());
  // Depth is never filtered, as a blend across an edge would give a depth that neither surface
  // had.
  g_gfx->SetSamplerState(1, RenderState::GetPointSamplerState());
  // Colours are filtered only if the sizes differ, as with a state saved at scale 2 and loaded at
  // 3. At equal size each pixel is copied exactly.
  DrawOver(*GetEFBFramebuffer(), whole, m_pipelines->restore.get(),
           {.texture = color->texture.get(), .linear = color->texture->GetRect() != whole});
  g_gfx->EndUtilityDrawing();
}

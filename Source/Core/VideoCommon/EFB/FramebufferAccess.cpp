// The framebuffer manager's peeks, which are answered from a cache, and its pokes, which are drawn
// in batches.

#include "Common/Alert.h"
#include "VideoCommon/EFB/EFBPeekCache.h"
#include "VideoCommon/EFB/EFBPipelines.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
// Limits each of the two batches, and with it the size of a single upload.
constexpr size_t MAX_POKE_VERTICES = 32768;
constexpr size_t VERTICES_PER_QUAD = 6;

// Draws the batch in the order it was queued, so the later of two pokes to one pixel wins.
// Clearing keeps the vector's memory for the next batch.
void DrawBatch(std::vector<EFBPokeVertex>& batch, const AbstractPipeline* pipeline,
               const Common::Rect& efb_rect)
{
  if (batch.empty())
    return;

  g_gfx->BeginUtilityDrawing();
  const u32 count = u32(batch.size());
  const auto base =
      g_vertex_manager->UploadUtilityVertices(batch.data(), sizeof(EFBPokeVertex), count);
  g_gfx->SetViewportAndScissor(efb_rect);
  g_gfx->SetPipeline(pipeline);
  g_gfx->Draw(base.vertex, count);
  g_gfx->EndUtilityDrawing();
  batch.clear();
}
}  // namespace

// On failure the caches that there are stay.
bool FramebufferManager::CreatePeekCaches(u32 tile_size)
{
  // Both caches are made before either is replaced, so the pair always has the same scale and tile
  // size.
  auto color = EFBPeekCache::Create(EFBPeekCache::Plane::Color, m_efb_scale, tile_size);
  auto depth = EFBPeekCache::Create(EFBPeekCache::Plane::Depth, m_efb_scale, tile_size);
  if (!color || !depth)
    return false;

  // The two are only ever set together, so testing one is enough. On the first call there is
  // nothing to carry over.
  if (m_efb_color_cache)
  {
    color->KeepRecentAccesses(*m_efb_color_cache);
    depth->KeepRecentAccesses(*m_efb_depth_cache);
  }
  m_efb_color_cache = std::move(color);
  m_efb_depth_cache = std::move(depth);
  // Stored only on success, so a size that failed is tried again when next asked for, and
  // RecreateEFBFramebuffer keeps using the one that worked.
  m_efb_cache_tile_size = tile_size;
  return true;
}

void FramebufferManager::SetEFBCacheTileSize(u32 size)
{
  if (size != m_efb_cache_tile_size && !CreatePeekCaches(size))
    ALERT_WARNING("Failed to create EFB readback framebuffers");
}

void FramebufferManager::PopulateEFBCache(EFBPeekCache& cache, u32 tile)
{
  // Queued pokes are not in the texture yet, and a tile read back without them would give the CPU
  // old values.
  FlushEFBPokes();
  g_vertex_manager->OnCPUEFBAccess();

  // Tiles are in native pixels and the textures in scaled ones. Only this region is resolved, not
  // the whole EFB.
  const Common::Rect region = ConvertEFBRectangle(cache.GetTileRect(tile));
  if (cache.GetPlane() == EFBPeekCache::Plane::Depth)
    cache.Populate(tile, *ResolveEFBDepthTexture(region), region, m_pipelines->depth_copy.get());
  else
    cache.Populate(tile, *ResolveEFBColorTexture(region), region, m_pipelines->color_copy.get());
}

void FramebufferManager::Peek(EFBPeekCache& cache, u32 x, u32 y, void* texel)
{
  if (const u32 tile = cache.GetTileAt(x, y); !cache.IsPresent(tile))
    PopulateEFBCache(cache, tile);
  cache.Read(x, y, texel);
}

u32 FramebufferManager::PeekEFBColor(u32 x, u32 y)
{
  u32 color = 0;
  Peek(*m_efb_color_cache, x, y, &color);
  return color;
}

float FramebufferManager::PeekEFBDepth(u32 x, u32 y)
{
  float depth = 0;
  Peek(*m_efb_depth_cache, x, y, &depth);
  return depth;
}

void FramebufferManager::FlagPeekCacheAsOutOfDate()
{
  m_efb_color_cache->FlagAsOutOfDate();
  m_efb_depth_cache->FlagAsOutOfDate();
  // Without deferral everything is dropped at once, since forced is the default. With it, tiles
  // stay readable until a later call to InvalidatePeekCache.
  if (!g_active_video_config.EFBAccessDeferInvalidation)
    InvalidatePeekCache();
}

void FramebufferManager::InvalidatePeekCache(bool forced)
{
  m_efb_color_cache->Invalidate(forced);
  m_efb_depth_cache->Invalidate(forced);
}

void FramebufferManager::RefreshPeekCache()
{
  // Both flags are taken before either is tested. Joining the calls with || would skip the second
  // and leave its flag set for the next refresh.
  const bool color_was_dropped = m_efb_color_cache->TakeNeedForRefresh();
  const bool depth_was_dropped = m_efb_depth_cache->TakeNeedForRefresh();
  if (!color_was_dropped && !depth_was_dropped)
    return;

  bool has_started = false;
  for (EFBPeekCache* const cache : {m_efb_color_cache.get(), m_efb_depth_cache.get()})
  {
    for (u32 tile = 0; tile < cache->GetTileCount(); ++tile)
    {
      if (!cache->IsWorthRefreshing(tile))
        continue;
      PopulateEFBCache(*cache, tile);
      has_started = true;
    }
  }
  // Submits the copies now, so that the GPU can work on them before a peek needs the result.
  if (has_started)
    g_gfx->Flush();
}

void FramebufferManager::PokeEFBColor(u32 x, u32 y, u32 color)
{
  QueuePoke(m_color_poke_vertices, x, y, 0.0f, color);
  // A tile that is present gets the new value directly, so a peek can see the poke before it is
  // drawn. For an absent tile, PopulateEFBCache draws the pokes first.
  m_efb_color_cache->Write(x, y, &color);
}

void FramebufferManager::PokeEFBDepth(u32 x, u32 y, float depth)
{
  QueuePoke(m_depth_poke_vertices, x, y, depth, 0);
  m_efb_depth_cache->Write(x, y, &depth);
}

void FramebufferManager::QueuePoke(std::vector<EFBPokeVertex>& batch, u32 x, u32 y, float z,
                                   u32 color)
{
  // Leaves room for a whole quad: 32768 - 6 = 32762. A batch of 32760 vertices still grows to
  // 32766, and the next quad has both batches drawn first.
  if (batch.size() > MAX_POKE_VERTICES - VERTICES_PER_QUAD)
    DrawPokes();
  // Set after the possible DrawPokes, which resets it.
  m_has_pokes = true;

  // Maps native pixels to clip space, with y turned over. For a width of 640, the left edge of
  // pixel 0 gives 0 / 320 - 1 = -1, and the right edge of pixel 639 gives 640 / 320 - 1 = 1.
  const auto add = [&](float right, float down, float w) {
    const float clip_x = (float(x) + right) / (EFB_WIDTH / 2) - 1.0f;
    const float clip_y = 1.0f - (float(y) + down) / (EFB_HEIGHT / 2);
    batch.push_back({{clip_x, clip_y, z, w}, color});
  };
  if (m_pipelines->PokesArePoints())
  {
    // A point is placed by its centre, hence the halves, and is as wide as one native pixel is in
    // host pixels.
    add(0.5f, 0.5f, float(m_efb_scale));
    return;
  }

  constexpr float CORNERS[VERTICES_PER_QUAD][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
  for (const auto [right, down] : CORNERS)
    add(right, down, 1.0f);
}

// Colour and depth pokes write different planes, so drawing one whole batch after the other does
// not change the result.
void FramebufferManager::DrawPokes()
{
  m_has_pokes = false;
  const Common::Rect whole = m_targets->framebuffer->GetRect();
  DrawBatch(m_color_poke_vertices, m_pipelines->color_poke.get(), whole);
  DrawBatch(m_depth_poke_vertices, m_pipelines->depth_poke.get(), whole);
}

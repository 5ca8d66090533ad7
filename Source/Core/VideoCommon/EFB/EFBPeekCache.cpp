/*
 * Answers reads of single EFB pixels from a staging texture that is filled tile by tile. Populate
 * copies a tile into it, by way of a smaller render target if Create made one, and the first Read
 * or Write afterwards completes the transfer. Read does not check that its tile is present, so the
 * caller has to populate it first. Each tile's access mask records recent reads, by which
 * IsWorthRefreshing picks the tiles to fetch again after Invalidate.
 */
#include "VideoCommon/EFB/EFBPeekCache.h"

#include <algorithm>
#include <utility>

#include "Common/Align.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/EFB/EFBTargets.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Registers/RenderEnums.h"
#include "VideoCommon/Textures/Cache/Drawing.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
u32 ToHostRow(u32 y)
{
  return g_backend_info.bUsesLowerLeftOrigin ? EFB_HEIGHT - 1 - y : y;
}

// A tile size of 0 makes one tile of the whole EFB.
u32 GetTileEdge(u32 tile_size, u32 efb_edge)
{
  return tile_size == 0 ? efb_edge : std::min(tile_size, efb_edge);
}

bool CanReadDepthDirectly(u32 tile_size)
{
  return g_backend_info.bSupportsDepthReadback &&
         (tile_size == 0 || g_backend_info.bSupportsPartialDepthCopies) &&
         AbstractTexture::IsCompatibleDepthAndColorFormats(EFBTargets::GetDepthFormat(),
                                                           EFBTargets::DEPTH_COPY_FORMAT);
}
}  // namespace

std::unique_ptr<EFBPeekCache> EFBPeekCache::Create(Plane plane, u32 efb_scale, u32 tile_size)
{
  const bool is_depth = plane == Plane::Depth;
  const auto format = is_depth ? EFBTargets::DEPTH_COPY_FORMAT : EFBTargets::COLOR_FORMAT;
  auto cache = std::make_unique<EFBPeekCache>(plane, tile_size);

  // Without an intermediate, Populate copies straight from its source, which needs an unscaled EFB
  // and, for depth, a format and backend that allow the copy.
  const bool needs_intermediate = efb_scale != 1 || (is_depth && !CanReadDepthDirectly(tile_size));
  if (needs_intermediate && !cache->CreateIntermediate(format))
    return nullptr;

  cache->m_readback_texture = g_gfx->CreateStagingTexture(
      StagingTextureType::Mutable, {.width = EFB_WIDTH, .height = EFB_HEIGHT, .format = format});
  return cache->m_readback_texture ? std::move(cache) : nullptr;
}

// Partial tiles at the edges count as well: a 640 by 528 EFB with 64-pixel tiles has 10 columns
// and 9 rows, so 90 tiles.
EFBPeekCache::EFBPeekCache(Plane plane, u32 tile_size)
    : m_plane(plane), m_tile_width(GetTileEdge(tile_size, EFB_WIDTH)),
      m_tile_height(GetTileEdge(tile_size, EFB_HEIGHT)),
      m_tiles_wide(Common::DivideRoundingUp(EFB_WIDTH, m_tile_width)),
      m_tiles(m_tiles_wide * Common::DivideRoundingUp(EFB_HEIGHT, m_tile_height))
{
}

bool EFBPeekCache::CreateIntermediate(AbstractTextureFormat format)
{
  m_texture = g_gfx->CreateTexture({.width = m_tile_width,
                                    .height = m_tile_height,
                                    .format = format,
                                    .flags = TextureConfig::RENDER_TARGET},
                                   m_plane == Plane::Depth ? "EFB depth cache" : "EFB color cache");
  if (m_texture)
    m_framebuffer = g_gfx->CreateFramebuffer(m_texture.get(), nullptr);
  return m_framebuffer != nullptr;
}

u32 EFBPeekCache::GetTileAt(u32 x, u32 y) const
{
  // The division must truncate before the multiplication. With 64-pixel tiles in 10 columns, host
  // row 130 and x 70 give 2 * 10 + 1 = tile 21.
  return ToHostRow(y) / m_tile_height * m_tiles_wide + x / m_tile_width;
}

// In that same layout tile 85 starts at (320, 512) and is cut to 16 rows by the EFB's lower edge.
Common::Rect EFBPeekCache::GetTileRect(u32 tile) const
{
  return Common::Rect::FromSize(m_tile_width, m_tile_height)
      .Moved(s32(tile % m_tiles_wide * m_tile_width), s32(tile / m_tiles_wide * m_tile_height))
      .ClampedTo(Common::Rect::FromSize(EFB_WIDTH, EFB_HEIGHT));
}

bool EFBPeekCache::IsWorthRefreshing(u32 tile) const
{
  return !m_tiles[tile].present && m_tiles[tile].frame_access_mask != 0;
}

void EFBPeekCache::Populate(u32 tile, AbstractTexture& source, const Common::Rect& source_rect,
                            const AbstractPipeline* copy_pipeline)
{
  const Common::Rect rect = GetTileRect(tile);
  if (m_framebuffer)
  {
    // The intermediate holds a single tile, so each is drawn at its origin and moved to its place
    // in the EFB by the copy below.
    const auto drawn = Common::Rect::FromSize(rect.GetWidth(), rect.GetHeight());
    const std::array<float, 4> uniforms = source.NormalizeRect(source_rect);

    g_gfx->BeginUtilityDrawing();
    source.FinishedRendering();
    g_vertex_manager->UploadUtilityUniforms(&uniforms, sizeof(uniforms));
    // An average of depths would be a depth at which nothing lies.
    DrawOver(*m_framebuffer, drawn, copy_pipeline,
             {.texture = &source, .linear = m_plane == Plane::Color});
    m_readback_texture->CopyFromTexture(m_texture.get(), drawn, 0, 0, rect);
    g_gfx->EndUtilityDrawing();
  }
  else
  {
    m_readback_texture->CopyFromTexture(&source, rect, 0, 0, rect);
  }

  m_tiles[tile].present = true;
  m_has_active_tiles = true;
  m_out_of_date = false;
  // The flush is left to the first access, so several tiles populated in a row share one.
  m_needs_flush = true;
}

void EFBPeekCache::FinishReadback()
{
  if (std::exchange(m_needs_flush, false))
    m_readback_texture->Flush();
}

void EFBPeekCache::Read(u32 x, u32 y, void* texel)
{
  // Bit 0 stands for the current frame; EndFrame shifts it up, so a tile that is no longer read
  // drops out of the mask in time.
  m_tiles[GetTileAt(x, y)].frame_access_mask |= 1;
  FinishReadback();
  m_readback_texture->ReadTexel(x, ToHostRow(y), texel);
}

void EFBPeekCache::Write(u32 x, u32 y, const void* texel)
{
  // An absent tile has no cached texel to update; Populate will overwrite it whole.
  if (!IsPresent(GetTileAt(x, y)))
    return;
  FinishReadback();
  m_readback_texture->WriteTexel(x, ToHostRow(y), texel);
}

void EFBPeekCache::KeepRecentAccesses(const EFBPeekCache& previous)
{
  // Masks carry over by tile index, and the smaller count bounds the copy if the two caches are
  // divided differently.
  const size_t kept = std::min(m_tiles.size(), previous.m_tiles.size());
  for (size_t tile = 0; tile < kept; ++tile)
    m_tiles[tile].frame_access_mask = previous.m_tiles[tile].frame_access_mask;
}

void EFBPeekCache::Invalidate(bool forced)
{
  // With nothing cached, even a forced call returns here and asks for no refresh.
  if (!m_has_active_tiles || !(forced || m_out_of_date))
    return;

  for (Tile& tile : m_tiles)
    tile.present = false;
  m_has_active_tiles = false;
  m_out_of_date = false;
  m_needs_refresh = true;
}

bool EFBPeekCache::TakeNeedForRefresh()
{
  return std::exchange(m_needs_refresh, false);
}

void EFBPeekCache::EndFrame()
{
  for (Tile& tile : m_tiles)
    tile.frame_access_mask <<= 1;
}

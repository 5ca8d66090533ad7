// A copy of the EFB's colours or of its depths that the CPU can read, at native size. It is read
// back in square tiles, and remembers which of them the guest has lately been looking at.

#pragma once

#include <memory>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Rect.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

class AbstractPipeline;

class EFBPeekCache
{
public:
  enum class Plane
  {
    Color,
    Depth,
  };

  // A tile size of 0 makes one tile of the whole EFB. Null on failure.
  static std::unique_ptr<EFBPeekCache> Create(Plane plane, u32 efb_scale, u32 tile_size);
  EFBPeekCache(Plane plane, u32 tile_size);

  Plane GetPlane() const { return m_plane; }
  u32 GetTileCount() const { return u32(m_tiles.size()); }
  // Pixels are counted from the top, and rectangles from the back end's origin.
  u32 GetTileAt(u32 x, u32 y) const;
  Common::Rect GetTileRect(u32 tile) const;
  bool IsPresent(u32 tile) const { return m_tiles[tile].present; }
  bool IsWorthRefreshing(u32 tile) const;

  // Starts to read a tile back. The pipeline is for what cannot be copied as it is.
  void Populate(u32 tile, AbstractTexture& source, const Common::Rect& source_rect,
                const AbstractPipeline* copy_pipeline);
  // The pixel's tile must be present.
  void Read(u32 x, u32 y, void* texel);
  // Keeps a tile that is present in step with a poke.
  void Write(u32 x, u32 y, const void* texel);

  // A cache made anew remembers, tile by tile, which tiles the guest has lately been looking at.
  void KeepRecentAccesses(const EFBPeekCache& previous);

  void FlagAsOutOfDate() { m_out_of_date |= m_has_active_tiles; }
  void Invalidate(bool forced);
  // Whether tiles have been dropped since the last call.
  bool TakeNeedForRefresh();
  void EndFrame();

private:
  struct Tile
  {
    bool present = false;
    // Bit n is set if the tile was peeked n frames ago.
    u8 frame_access_mask = 0;
  };

  bool CreateIntermediate(AbstractTextureFormat format);
  void FinishReadback();

  Plane m_plane;
  u32 m_tile_width;
  u32 m_tile_height;
  u32 m_tiles_wide;
  std::vector<Tile> m_tiles;

  // A tile is drawn here first if it has to be shrunk or changed in format.
  std::unique_ptr<AbstractTexture> m_texture;
  std::unique_ptr<AbstractFramebuffer> m_framebuffer;
  std::unique_ptr<AbstractStagingTexture> m_readback_texture;

  bool m_out_of_date = false;
  bool m_has_active_tiles = false;
  bool m_needs_refresh = false;
  bool m_needs_flush = false;
};

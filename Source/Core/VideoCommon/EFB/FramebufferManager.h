// Keeps the embedded framebuffer (EFB) as render targets of the host, enlarged by a whole factor,
// and does everything to its pixels that is not a draw of the guest's: clears, resolves, changes of
// format, and the CPU's peeks and pokes. It belongs to the thread that executes GPU commands.

#pragma once

#include <memory>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "Common/Rect.h"
#include "VideoCommon/EFB/EFBTargets.h"
#include "VideoCommon/Gfx/RenderState.h"
#include "VideoCommon/Registers/RenderEnums.h"

class AbstractPipeline;
class EFBPeekCache;
class PointerWrap;
class TextureSerializer;
struct EFBPipelines;
struct EFBPokeVertex;
enum class EFBConversionType : u32;

class FramebufferManager
{
public:
  FramebufferManager();
  ~FramebufferManager();

  // A scale of 0 follows the window.
  bool Initialize(int scale);
  void RecreateEFBFramebuffer(int scale);
  void RecompilePipelines();
  // The edge of the squares in which peeks read the EFB back; 0 reads all of it at once.
  void SetEFBCacheTileSize(u32 size);
  void DoState(PointerWrap& p);

  static AbstractTextureFormat GetEFBColorFormat() { return EFBTargets::COLOR_FORMAT; }
  static AbstractTextureFormat GetEFBDepthFormat() { return EFBTargets::GetDepthFormat(); }
  AbstractTexture* GetEFBColorTexture() const { return m_targets->color.get(); }
  AbstractTexture* GetEFBDepthTexture() const { return m_targets->depth.get(); }
  AbstractFramebuffer* GetEFBFramebuffer() const { return m_targets->framebuffer.get(); }
  u32 GetEFBWidth() const { return EFB_WIDTH * m_efb_scale; }
  u32 GetEFBHeight() const { return EFB_HEIGHT * m_efb_scale; }
  u32 GetEFBLayers() const { return m_targets->color->GetLayers(); }
  u32 GetEFBSamples() const { return m_targets->color->GetSamples(); }
  FramebufferState GetEFBFramebufferState() const;
  const AbstractPipeline* GetClearPipeline(bool color_enable, bool alpha_enable,
                                           bool depth_enable) const;

  u32 GetEFBScale() const { return m_efb_scale; }
  int EFBToScaledX(int x) const { return x * int(m_efb_scale); }
  float EFBToScaledXf(float x) const { return x * float(m_efb_scale); }
  float EFBToScaledYf(float y) const { return y * float(m_efb_scale); }
  Common::Rect ConvertEFBRectangle(const Common::Rect& rect) const;

  // The format that the colours are held in, for noticing when the guest changes it.
  PixelFormat GetPrevPixelFormat() const { return m_prev_efb_format; }
  void StorePixelFormat(PixelFormat format) { m_prev_efb_format = format; }

  void BindEFBFramebuffer();

  // These give a single-sampled texture that is up to date in the region, of scaled pixels.
  AbstractTexture* ResolveEFBColorTexture(const Common::Rect& region);
  AbstractTexture* ResolveEFBDepthTexture(const Common::Rect& region, bool force_r32f = false);

  bool ReinterpretPixelData(EFBConversionType conversion);
  // The rectangle is in native pixels, the colour is ARGB, and the depth has 24 bits.
  void ClearEFB(const Common::Rect& rect, bool color_enable, bool alpha_enable, bool depth_enable,
                u32 color, u32 depth, PixelFormat format);

  // Values are as the host stores them: a colour has red in its low byte.
  u32 PeekEFBColor(u32 x, u32 y);
  float PeekEFBDepth(u32 x, u32 y);
  void PokeEFBColor(u32 x, u32 y, u32 color);
  void PokeEFBDepth(u32 x, u32 y, float depth);
  void FlushEFBPokes()
  {
    if (m_has_pokes)
      DrawPokes();
  }

  // After anything has been drawn.
  void FlagPeekCacheAsOutOfDate();
  // Unless forced, only drops what is out of date.
  void InvalidatePeekCache(bool forced = true);
  // Starts to read back the dropped tiles that were peeked in the last frames.
  void RefreshPeekCache();

private:
  bool CreateEFBFramebuffer(int scale);
  void ClearToBlack();
  void DrawResolve(AbstractFramebuffer& target, const AbstractPipeline* pipeline,
                   AbstractTexture& source, const Common::Rect& region);
  void SaveContents(PointerWrap& p);
  void LoadContents(PointerWrap& p);

  bool CreatePeekCaches(u32 tile_size);
  void PopulateEFBCache(EFBPeekCache& cache, u32 tile);
  void Peek(EFBPeekCache& cache, u32 x, u32 y, void* texel);
  void QueuePoke(std::vector<EFBPokeVertex>& batch, u32 x, u32 y, float z, u32 color);
  void DrawPokes();

  u32 m_efb_scale = 1;
  PixelFormat m_prev_efb_format = PixelFormat::None;
  std::unique_ptr<EFBTargets> m_targets;

  u32 m_efb_cache_tile_size = 0;
  std::unique_ptr<EFBPeekCache> m_efb_color_cache;
  std::unique_ptr<EFBPeekCache> m_efb_depth_cache;

  std::unique_ptr<EFBPipelines> m_pipelines;

  // Saves read the EFB back through staging textures as large as it, which are kept for the next
  // save: making them afresh would have the host provide their pages while the guest waits.
  std::unique_ptr<TextureSerializer> m_color_serializer;
  std::unique_ptr<TextureSerializer> m_depth_serializer;

  bool m_has_pokes = false;
  std::vector<EFBPokeVertex> m_color_poke_vertices;
  std::vector<EFBPokeVertex> m_depth_poke_vertices;

  Common::EventHook m_end_of_frame_event;
};

extern std::unique_ptr<FramebufferManager> g_framebuffer_manager;

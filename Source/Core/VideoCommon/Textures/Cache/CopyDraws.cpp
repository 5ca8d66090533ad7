// The draws with which the host GPU carries out a copy from the EFB.

#include "Common/Logging/Log.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Shaders/Utility/TextureConverterShaderGen.h"
#include "VideoCommon/Textures/Cache/Drawing.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
// The centres of the first and the last row that the filter may read, as texture coordinates.
struct RowLimits
{
  float top;
  float bottom;
};

// The bytes are uploaded as they stand, so the order and size of the fields must match what the
// encoding shader reads. The position is in the guest's own EFB pixels, whereas CopyUniforms
// carries a normalized rectangle.
struct EncodingUniforms
{
  s32 source_left;
  s32 source_top;
  s32 native_width;
  s32 source_step;
  float y_scale;
  float gamma_rcp;
  RowLimits limits;
  CopyFilterRows filter;
  u32 padding = 0;
};
// 16 bytes of integers, 8 of scale and gamma, 8 of limits, 12 of filter weights and 4 of padding
// make 48, a multiple of 16.
static_assert(sizeof(EncodingUniforms) == 48);

struct CopyUniforms
{
  std::array<float, 4> source;
  CopyFilterRows filter;
  float gamma_rcp;
  RowLimits limits;
  // From a row to the one below it in the guest's picture.
  float pixel_height;
  u32 padding = 0;
};
static_assert(sizeof(CopyUniforms) == 48);

// What both kinds of copy sample from. The rectangle is in host pixels, after the framebuffer's
// scale and row order are applied; CopyEFB leaves it unused and passes guest coordinates instead.
struct CopySource
{
  AbstractTexture* texture;
  Common::Rect rect;
  RowLimits limits;
  bool linear;
};

CopySource ResolveSource(const EFBCopyRequest& request)
{
  FramebufferManager& efb = *g_framebuffer_manager;
  // Pokes still waiting must reach the EFB before it is resolved, or the copy would miss them.
  efb.FlushEFBPokes();

  const Common::Rect rect = g_gfx->ConvertFramebufferRectangle(
      efb.ConvertEFBRectangle(request.source), efb.GetEFBFramebuffer());
  const s32 height = s32(efb.GetEFBHeight());
  const auto center_of = [height](s32 row) { return (float(row) + 0.5f) / float(height); };
  // Where rows count from the bottom, the first row of the rectangle is the guest's last.
  const bool is_upside_down = g_backend_info.bUsesLowerLeftOrigin;
  // Without a clamp the limit is the edge of the whole EFB, so the filter may read beyond the
  // rectangle. For rows 200 up to 400 of 1056, clamping both ends gives 200.5 / 1056 and 399.5 /
  // 1056; no clamp gives 0.5 / 1056 and 1055.5 / 1056.
  const bool clamps_first = is_upside_down ? request.clamp_bottom : request.clamp_top;
  const bool clamps_last = is_upside_down ? request.clamp_top : request.clamp_bottom;
  // Blending only helps where host pixels and copied texels do not match one to one. Depth is
  // excluded, since a mix of two depths is a value that neither pixel had.
  const bool is_resized = request.scale_by_half || efb.GetEFBScale() != 1 || request.y_scale > 1.0f;
  return {
      .texture = request.is_depth_copy ? efb.ResolveEFBDepthTexture(rect)
                                       : efb.ResolveEFBColorTexture(rect),
      .rect = rect,
      .limits = {center_of(clamps_first ? rect.top : 0),
                 center_of((clamps_last ? rect.bottom : height) - 1)},
      .linear = is_resized && !request.is_depth_copy,
  };
}

// Games also fade with the sum of the weights, so that stays when the blur is switched off.
CopyFilterRows GetVRAMFilterCoefficients(const EFBCopyRequest& request)
{
  const CopyFilterRows rows = request.RamFilterCoefficients();
  if (!g_active_video_config.DisableCopyFilter)
    return rows;
  // Weights of {16, 32, 16} become {0, 64, 0}: the neighbouring rows drop out and the brightness
  // stays.
  return {0, rows[0] + rows[1] + rows[2], 0};
}
}  // namespace

bool TextureCacheBase::CopyEFB(AbstractStagingTexture& dst, const EFBCopyToRAMUid& params,
                               const EFBCopyRequest& request, const GuestRows& rows)
{
  // Checked before the EFB is touched, so a missing pipeline costs no flush or resolve and leaves
  // dst unwritten.
  const AbstractPipeline* const pipeline = g_shader_cache->GetEFBToRAMPipeline(params);
  if (!pipeline)
  {
    LOG_WARNING(Video, "Skipping EFB copy to RAM due to missing pipeline.");
    return false;
  }

  const CopySource source = ResolveSource(request);
  const EncodingUniforms uniforms = {
      .source_left = request.source.left,
      .source_top = request.source.top,
      .native_width = s32(request.NativeWidth()),
      .source_step = request.scale_by_half ? 2 : 1,
      .y_scale = request.y_scale,
      .gamma_rcp = 1.0f / request.gamma,
      .limits = source.limits,
      .filter = request.RamFilterCoefficients(),
  };
  // Measured in texels of the staging texture, not in guest pixels: a row of 1280 bytes at 4 bytes
  // per texel is 320 wide.
  const auto encoded = Common::Rect::FromSize(rows.bytes_per_row / dst.GetTexelSize(), rows.rows);

  g_gfx->BeginUtilityDrawing();
  source.texture->FinishedRendering();
  g_vertex_manager->UploadUtilityUniforms(&uniforms, sizeof(uniforms));
  DrawOver(*m_efb_encoding_framebuffer, encoded, pipeline,
           {.texture = source.texture, .linear = source.linear});
  dst.CopyFromTexture(m_efb_encoding_texture.get(), encoded, 0, 0, encoded);
  g_gfx->EndUtilityDrawing();

  g_vertex_manager->OnEFBCopyToRAM();
  return true;
}

bool TextureCacheBase::CopyEFBToCacheEntry(TCacheEntry& entry, const EFBCopyRequest& request)
{
  // The same weights must choose the shader and fill its uniforms, so they are worked out once,
  // ahead of both.
  const CopyFilterRows filter = GetVRAMFilterCoefficients(request);
  const AbstractPipeline* const pipeline =
      g_shader_cache->GetEFBToVRAMPipeline(TextureConverterShaderGen::GetShaderUid(
          request.format, request.is_depth_copy, request.is_intensity, request.scale_by_half,
          request.gamma, filter));
  if (!pipeline)
  {
    LOG_WARNING(Video, "Skipping EFB copy to VRAM due to missing pipeline.");
    return false;
  }

  const CopySource source = ResolveSource(request);
  // This sets how far apart the filter's rows lie. With 1056 host rows and an EFB_HEIGHT of 528, a
  // scaled copy steps one host row, and an unscaled one steps two, which is one guest row.
  const u32 filter_rows =
      g_active_video_config.EFBScaledCopy ? source.texture->GetHeight() : EFB_HEIGHT;
  const CopyUniforms uniforms = {
      .source = source.texture->NormalizeRect(source.rect),
      .filter = filter,
      .gamma_rcp = 1.0f / request.gamma,
      .limits = source.limits,
      .pixel_height = (g_backend_info.bUsesLowerLeftOrigin ? -1.0f : 1.0f) / float(filter_rows),
  };

  g_gfx->BeginUtilityDrawing();
  source.texture->FinishedRendering();
  g_vertex_manager->UploadUtilityUniforms(&uniforms, sizeof(uniforms));
  DrawOver(*entry.framebuffer, entry.texture->GetRect(), pipeline,
           {.texture = source.texture, .linear = source.linear});
  g_gfx->EndUtilityDrawing();
  entry.texture->FinishedRendering();
  return true;
}

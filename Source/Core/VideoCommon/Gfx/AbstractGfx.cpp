/*
 * Holds the parts of the graphics device that back ends share: clearing a region, scaling a
 * texture, and the bracket around draws that are not the guest's. Such a draw begins by flushing
 * the guest's vertices, then sets its own state, and ends by putting the EFB back with the
 * viewport and scissor last recorded by StoreEFBScissorAndViewport. The base versions of the
 * framebuffer setters only note the current framebuffer, and binding it is left to the overrides.
 */
#include "VideoCommon/Gfx/AbstractGfx.h"

#include "Common/Assert.h"
#include "Core/System.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/Gfx/Color.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

std::unique_ptr<AbstractGfx> g_gfx;

namespace
{
struct ClearUniforms
{
  ClearColor color;
  float depth;
  // The colour takes 16 bytes and the depth 4, and these 12 fill the block up to 32, a multiple of
  // 16.
  std::array<float, 3> padding = {};
};
static_assert(sizeof(ClearUniforms) == 32);
}  // namespace

AbstractGfx::AbstractGfx()
    : m_config_changed_hook(Core::System::GetInstance().GetVideoEvents().config_changed.Register(
          [this](u32 changes) { OnConfigChanged(changes); }))
{
}

AbstractGfx::~AbstractGfx() = default;

void AbstractGfx::BeginUtilityDrawing()
{
  // Vertices still waiting belong to the guest's state, so they have to be drawn before a utility
  // draw changes it.
  g_vertex_manager->Flush();
}

void AbstractGfx::EndUtilityDrawing()
{
  g_framebuffer_manager->BindEFBFramebuffer();
  const auto [x, y, width, height, min_depth, max_depth] = m_efb_viewport;
  SetViewport(x, y, width, height, min_depth, max_depth);
  SetScissorRect(m_efb_scissor);
}

void AbstractGfx::SetFramebuffer(AbstractFramebuffer* framebuffer)
{
  m_current_framebuffer = framebuffer;
}

void AbstractGfx::SetAndDiscardFramebuffer(AbstractFramebuffer* framebuffer)
{
  m_current_framebuffer = framebuffer;
}

void AbstractGfx::SetAndClearFramebuffer(AbstractFramebuffer* framebuffer, const ClearColor&, float)
{
  m_current_framebuffer = framebuffer;
}

float AbstractGfx::ToHostDepth(u32 guest_depth)
{
  // Masking drops bits above the 24 of the depth. 0x400000 becomes 0.25, which is returned as it
  // is with a reversed depth range and as 0.75 without one.
  const float depth = float(guest_depth & MAX_EFB_DEPTH) / float(MAX_EFB_DEPTH + 1);
  return g_backend_info.bSupportsReversedDepthRange ? depth : 1.0f - depth;
}

void AbstractGfx::ClearRegion(const Common::Rect& rect, bool color_enable, bool alpha_enable,
                              bool depth_enable, u32 color, u32 depth)
{
  // The clear is a draw into whatever framebuffer is current, and the chosen pipeline decides
  // which of colour, alpha and depth it writes. The rectangle is used as given, so it must already
  // be counted from the back end's origin.
  BeginUtilityDrawing();

  const ClearUniforms uniforms = {UnpackARGB(color), ToHostDepth(depth)};
  g_vertex_manager->UploadUtilityUniforms(&uniforms, sizeof(uniforms));

  SetPipeline(g_framebuffer_manager->GetClearPipeline(color_enable, alpha_enable, depth_enable));
  SetViewportAndScissor(rect);
  DrawCoveringTriangle();
  EndUtilityDrawing();
}

void AbstractGfx::ScaleTexture(AbstractFramebuffer* dst_framebuffer, const Common::Rect& dst_rect,
                               const AbstractTexture* src_texture, const Common::Rect& src_rect)
{
  // The copy pipelines below are made for this format.
  ASSERT(dst_framebuffer->GetColorFormat() == AbstractTextureFormat::RGBA8);

  BeginUtilityDrawing();

  // The shader takes the source rectangle as texture coordinates, so it is first converted to the
  // back end's origin and then normalised by the texture's size.
  const std::array<float, 4> uniforms =
      src_texture->NormalizeRect(ConvertFramebufferRectangle(src_rect, src_texture->GetHeight()));
  g_vertex_manager->UploadUtilityUniforms(&uniforms, sizeof(uniforms));

  // A rectangle of the framebuffer's full size leaves nothing of the old contents to keep. A
  // smaller one must preserve what lies around it.
  if (u32(dst_rect.GetWidth()) == dst_framebuffer->GetWidth() &&
      u32(dst_rect.GetHeight()) == dst_framebuffer->GetHeight())
  {
    SetAndDiscardFramebuffer(dst_framebuffer);
  }
  else
  {
    SetFramebuffer(dst_framebuffer);
  }

  SetViewportAndScissor(ConvertFramebufferRectangle(dst_rect, dst_framebuffer));
  SetPipeline(dst_framebuffer->GetLayers() > 1 ? g_shader_cache->GetRGBA8StereoCopyPipeline()
                                               : g_shader_cache->GetRGBA8CopyPipeline());
  SetTexture(0, src_texture);
  SetSamplerState(0, RenderState::GetLinearSamplerState());
  DrawCoveringTriangle();
  EndUtilityDrawing();

  // A framebuffer from the window system may have no texture to notify. By now the EFB is bound
  // again, so the destination is no longer being drawn into.
  if (AbstractTexture* const color = dst_framebuffer->GetColorAttachment())
    color->FinishedRendering();
}

std::unique_ptr<VideoCommon::AsyncShaderCompiler> AbstractGfx::CreateAsyncShaderCompiler()
{
  return std::make_unique<VideoCommon::AsyncShaderCompiler>();
}

void AbstractGfx::OnConfigChanged(u32 changes)
{
  // The pipeline in use has been replaced.
  if (changes & ConfigChange::AFFECTS_SHADERS)
  {
    // Waiting comes first, so that no submitted work still uses the old pipeline when it is
    // unbound.
    WaitForGPUIdle();
    SetPipeline(nullptr);
  }
}

void AbstractGfx::SetViewportAndScissor(const Common::Rect& rect, float min_depth, float max_depth)
{
  SetViewport(float(rect.left), float(rect.top), float(rect.GetWidth()), float(rect.GetHeight()),
              min_depth, max_depth);
  SetScissorRect(rect);
}

Common::Rect AbstractGfx::ConvertFramebufferRectangle(const Common::Rect& rect,
                                                      const AbstractFramebuffer* framebuffer) const
{
  if (!g_backend_info.bUsesLowerLeftOrigin)
    return rect;
  return ConvertFramebufferRectangle(rect, framebuffer->GetHeight());
}

Common::Rect AbstractGfx::ConvertFramebufferRectangle(const Common::Rect& rect,
                                                      u32 framebuffer_height) const
{
  if (!g_backend_info.bUsesLowerLeftOrigin)
    return rect;
  const s32 height = s32(framebuffer_height);
  // Top and bottom swap roles, so the height stays the same. In a framebuffer 528 high, a top of
  // 10 and a bottom of 110 become 418 and 518. Converting twice gives the first rectangle again.
  return {rect.left, height - rect.bottom, rect.right, height - rect.top};
}

void AbstractGfx::StoreEFBScissorAndViewport(const Common::Rect& scissor, float x, float y,
                                             float width, float height, float min_depth,
                                             float max_depth)
{
  // Nothing is bound here. If the EFB's viewport or scissor changes without this call, the next
  // EndUtilityDrawing brings back the old ones.
  m_efb_scissor = scissor;
  m_efb_viewport = {x, y, width, height, min_depth, max_depth};
}

bool AbstractGfx::NeedsStereoLayersForUI() const
{
  return g_active_video_config.StereoMode == StereoMode::QuadBuffer &&
         !g_backend_info.bUsesExplicitQuadBuffering;
}

/*
 * Carries out the video code's drawing commands on one OpenGL context and creates the GL versions
 * of its abstract objects. The setters for pipelines, framebuffers, textures and images skip a
 * repeated request, so their records must agree with the context, and code that binds past them
 * has to rebind or forget. A window frame starts with BindBackbuffer, which follows surface
 * changes and clears, and ends with PresentBackbuffer, which swaps. The scissor test stays on
 * except while a whole framebuffer is cleared, and each clear puts back the write masks it
 * changed.
 */
#include "VideoBackends/OGL/OGLGfx.h"

#include <algorithm>
#include <cmath>

#include "Common/GL/GLContext.h"
#include "Common/GL/GLExtensions.h"
#include "Common/GL/GLHelpers.h"
#include "VideoBackends/OGL/DebugOutput.h"
#include "VideoBackends/OGL/OGLAsyncShaderCompiler.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoBackends/OGL/OGLFramebuffer.h"
#include "VideoBackends/OGL/OGLNativeVertexFormat.h"
#include "VideoBackends/OGL/OGLPipeline.h"
#include "VideoBackends/OGL/OGLShader.h"
#include "VideoBackends/OGL/OGLStagingTexture.h"
#include "VideoBackends/OGL/OGLTexture.h"
#include "VideoBackends/OGL/ProgramShaderCache.h"
#include "VideoBackends/OGL/SamplerCache.h"
#include "VideoCommon/Gfx/Color.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace OGL
{
namespace
{
// Rows of texels are never padded, and the smallest texel has two bytes.
constexpr GLint ROW_ALIGNMENT = 2;

// Before 4.1, desktop OpenGL has these two for doubles only.
void ProvideFloatDepthFunctions()
{
  // Where the float versions are missing, their function pointers are aimed at small wrappers that
  // widen to double. This has to happen before the first SetViewport or Clear, which call the
  // float names on every driver.
  if (GLExtensions::Meets("GL_ARB_ES2_compatibility |VERSION_GLES_2"))
    return;
  glClearDepthf = [](GLfloat depth) { glClearDepth(depth); };
  glDepthRangef = [](GLfloat near_depth, GLfloat far_depth) {
    glDepthRange(near_depth, far_depth);
  };
}
}  // namespace

OGLGfx::OGLGfx(GLContext& context, float surface_scale)
    : m_context(context), m_surface_scale(surface_scale)
{
  if (!m_context.IsHeadless())
  {
    const SurfaceInfo surface = GetSurfaceInfo();
    m_window_framebuffer = std::make_unique<OGLFramebuffer>(surface.width, surface.height);
    // Recorded directly, without a bind: the window's framebuffer has the name 0, which is what a
    // context has bound at the start.
    m_current_framebuffer = m_window_framebuffer.get();
  }

  ProvideFloatDepthFunctions();
  SetUpContextState(m_context);
  glEnable(GL_SCISSOR_TEST);
  // OpenGL starts with an alignment of 4. A row of three two-byte texels takes 6 bytes, and would
  // then be read or written as 8, which shifts every later row.
  glPixelStorei(GL_PACK_ALIGNMENT, ROW_ALIGNMENT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, ROW_ALIGNMENT);
  glGenFramebuffers(1, &m_scratch_read_framebuffer);
  glGenFramebuffers(1, &m_scratch_draw_framebuffer);

  UpdateActiveConfig();
  // Reads g_active_video_config, so it has to follow UpdateActiveConfig.
  ApplyVSync();
}

OGLGfx::~OGLGfx()
{
  glDeleteFramebuffers(1, &m_scratch_draw_framebuffer);
  glDeleteFramebuffers(1, &m_scratch_read_framebuffer);
}

bool OGLGfx::IsHeadless() const
{
  return m_context.IsHeadless();
}

// Dereferences the record, so callers must know that a pipeline is set.
const OGLPipeline& OGLGfx::GetCurrentPipeline() const
{
  return static_cast<const OGLPipeline&>(*m_current_pipeline);
}

void OGLGfx::SetPipeline(const AbstractPipeline* pipeline)
{
  if (pipeline == m_current_pipeline)
    return;
  m_current_pipeline = pipeline;
  if (!pipeline)
  {
    // glUseProgram goes past the program cache, so the cache must drop its record too. Otherwise a
    // later Bind of the same program could pass for a repeat while no program is bound.
    ProgramShaderCache::ForgetCurrentProgram();
    glUseProgram(0);
    return;
  }

  const AbstractPipelineConfig& config = pipeline->GetConfig();
  m_render_state.Apply(config.rasterization_state);
  m_render_state.Apply(config.depth_state);
  m_render_state.Apply(config.blending_state);
  ProgramShaderCache::UseVertexFormat(config.vertex_format);
  GetCurrentPipeline().GetProgram().Bind();
}

void OGLGfx::Forget(const AbstractPipeline* pipeline)
{
  if (pipeline == m_current_pipeline)
    SetPipeline(nullptr);
}

void OGLGfx::SetScissorRect(const Common::Rect& rect)
{
  glScissor(rect.left, rect.top, rect.GetWidth(), rect.GetHeight());
}

void OGLGfx::SetViewport(float x, float y, float width, float height, float min_depth,
                         float max_depth)
{
  const auto round_up = [](float value) { return GLint(std::ceil(value)); };
  // Only the indexed call takes fractions. Without it each value is rounded up by itself: x 10.25
  // and width 100.5 become 11 and 101.
  if (g_ogl_config.bSupportsViewportArray)
    glViewportIndexedf(0, x, y, width, height);
  else
    glViewport(round_up(x), round_up(y), round_up(width), round_up(height));
  glDepthRangef(min_depth, max_depth);
}

void OGLGfx::SetTexture(u32 index, const AbstractTexture* texture)
{
  if (m_texture_units[index] == texture)
    return;

  if (const auto* const gl_texture = static_cast<const OGLTexture*>(texture))
    BindUntrackedTexture(index, gl_texture->GetGLTarget(), gl_texture->GetGLTextureId());
  else
    BindUntrackedTexture(index, GL_TEXTURE_2D_ARRAY, 0);
  // BindUntrackedTexture clears the unit's record, so the texture is noted after the call. In the
  // other order the record would stay null and no repeat would be caught.
  m_texture_units[index] = texture;
}

void OGLGfx::BindUntrackedTexture(u32 unit, GLenum target, GLuint texture)
{
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(target, texture);
  // With null here, the next SetTexture for a real texture binds again, even if it is the one that
  // was in the unit before.
  m_texture_units[unit] = nullptr;
}

void OGLGfx::SetSamplerState(u32 index, const SamplerState& state)
{
  g_sampler_cache->SetSamplerState(index, state);
}

void OGLGfx::SetComputeImageTexture(u32 index, AbstractTexture* texture, bool read, bool write)
{
  if (m_image_units[index] == texture)
    return;
  m_image_units[index] = texture;

  if (const auto* const gl_texture = static_cast<const OGLTexture*>(texture))
  {
    // Without read the image is write-only, whatever write says; read and write together give
    // GL_READ_WRITE. The GL_TRUE below binds all layers, not just one.
    const GLenum access = !read ? GL_WRITE_ONLY : write ? GL_READ_WRITE : GL_READ_ONLY;
    glBindImageTexture(index, gl_texture->GetGLTextureId(), 0, GL_TRUE, 0, access,
                       GetGLFormat(texture->GetFormat()).internal_format);
  }
  else
  {
    glBindImageTexture(index, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
  }
}

void OGLGfx::UnbindTexture(const AbstractTexture* texture)
{
  // One texture may sit in several units, so neither loop stops at the first match. Going through
  // the setters clears the GL binding and the record together.
  for (u32 unit = 0; unit < TEXTURE_UNITS; ++unit)
  {
    if (m_texture_units[unit] == texture)
      SetTexture(unit, nullptr);
  }
  for (u32 unit = 0; unit < IMAGE_UNITS; ++unit)
  {
    if (m_image_units[unit] == texture)
      SetComputeImageTexture(unit, nullptr, false, false);
  }
}

void OGLGfx::BeginUtilityDrawing()
{
  AbstractGfx::BeginUtilityDrawing();
  // OpenGL leaves clipping undefined if a clip distance is enabled but the shader does not write
  // it, so they are off until EndUtilityDrawing.
  EnableClipDistances(false);
}

void OGLGfx::EndUtilityDrawing()
{
  AbstractGfx::EndUtilityDrawing();
  EnableClipDistances(true);
}

std::unique_ptr<AbstractTexture> OGLGfx::CreateTexture(const TextureConfig& config,
                                                       std::string_view name)
{
  return std::make_unique<OGLTexture>(config, name);
}

std::unique_ptr<AbstractStagingTexture> OGLGfx::CreateStagingTexture(StagingTextureType type,
                                                                     const TextureConfig& config)
{
  return std::make_unique<OGLStagingTexture>(type, config);
}

std::unique_ptr<AbstractFramebuffer>
OGLGfx::CreateFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                          std::vector<AbstractTexture*> additional_color_attachments)
{
  return OGLFramebuffer::Create(color_attachment, depth_attachment,
                                std::move(additional_color_attachments));
}

std::unique_ptr<AbstractShader>
OGLGfx::CreateShaderFromSource(ShaderStage stage, std::string_view source,
                               VideoCommon::ShaderIncluder* includer, std::string_view name)
{
  return OGLShader::CreateFromSource(stage, source, includer, name);
}

// OpenGL has binaries of linked programs only.
std::unique_ptr<AbstractShader> OGLGfx::CreateShaderFromBinary(ShaderStage, std::span<const u8>,
                                                               std::string_view)
{
  return nullptr;
}

std::unique_ptr<NativeVertexFormat>
OGLGfx::CreateNativeVertexFormat(const PortableVertexDeclaration& declaration)
{
  return std::make_unique<OGLNativeVertexFormat>(declaration);
}

std::unique_ptr<AbstractPipeline> OGLGfx::CreatePipeline(const AbstractPipelineConfig& config,
                                                         std::span<const u8> cache_data)
{
  return OGLPipeline::Create(config, cache_data);
}

std::unique_ptr<VideoCommon::AsyncShaderCompiler> OGLGfx::CreateAsyncShaderCompiler()
{
  return std::make_unique<OGLAsyncShaderCompiler>(m_context);
}

void OGLGfx::SetFramebuffer(AbstractFramebuffer* framebuffer)
{
  if (framebuffer == m_current_framebuffer)
    return;
  m_current_framebuffer = framebuffer;
  RebindCurrentFramebuffer();
}

void OGLGfx::SetAndDiscardFramebuffer(AbstractFramebuffer* framebuffer)
{
  // Discarding only permits the old contents to be lost, so a plain bind that keeps them is
  // enough.
  SetFramebuffer(framebuffer);
}

void OGLGfx::Forget(const AbstractFramebuffer* framebuffer)
{
  if (framebuffer == m_current_framebuffer)
    SetFramebuffer(nullptr);
}

// The scratch binds leave m_current_framebuffer as it was. Setting that same framebuffer again
// would therefore return early, and only RebindCurrentFramebuffer brings it back.
void OGLGfx::BindScratchReadFramebuffer()
{
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratch_read_framebuffer);
}

void OGLGfx::BindScratchDrawFramebuffer()
{
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scratch_draw_framebuffer);
}

void OGLGfx::RebindCurrentFramebuffer()
{
  const auto* const framebuffer = static_cast<const OGLFramebuffer*>(m_current_framebuffer);
  // A null record and the window's framebuffer both end up as 0.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer ? framebuffer->GetFBO() : 0);
}

void OGLGfx::SetAndClearFramebuffer(AbstractFramebuffer* framebuffer, const ClearColor& color,
                                    float depth)
{
  SetFramebuffer(framebuffer);

  const bool has_color = framebuffer->HasColorBuffer();
  // A clear obeys the scissor test, so with it on only the last scissor rectangle would be
  // cleared. The framebuffer must not be null here, though SetFramebuffer accepts that.
  glDisable(GL_SCISSOR_TEST);
  Clear({has_color, has_color, framebuffer->HasDepthBuffer()}, color, depth);
  glEnable(GL_SCISSOR_TEST);
}

void OGLGfx::ClearRegion(const Common::Rect& rect, bool color_enable, bool alpha_enable,
                         bool depth_enable, u32 color, u32 depth)
{
  SetScissorRect(rect);
  // Dividing by one more than the greatest depth keeps the result below 1.0. The scissor rectangle
  // set above stays in force after the clear.
  Clear({color_enable, alpha_enable, depth_enable}, UnpackARGB(color),
        float(depth & MAX_EFB_DEPTH) / float(MAX_EFB_DEPTH + 1));
}

// A clear obeys the write masks.
void OGLGfx::Clear(ClearMask mask, const ClearColor& color, float depth)
{
  const bool clears_color = mask.color || mask.alpha;
  if (clears_color)
  {
    // The current pipeline may have writes switched off, so the masks are set here past
    // m_render_state, which restores them below. With color true and alpha false, red, green and
    // blue are cleared and the old alpha survives.
    glColorMask(mask.color, mask.color, mask.color, mask.alpha);
    glClearColor(color[0], color[1], color[2], color[3]);
  }
  if (mask.depth)
  {
    glDepthMask(GL_TRUE);
    glClearDepthf(depth);
  }

  glClear((clears_color ? GL_COLOR_BUFFER_BIT : 0) | (mask.depth ? GL_DEPTH_BUFFER_BIT : 0));

  if (clears_color)
    m_render_state.RestoreColorMask();
  if (mask.depth)
    m_render_state.RestoreDepthMask();
}

void OGLGfx::Draw(u32 base_vertex, u32 vertex_count)
{
  if (m_current_pipeline)
    glDrawArrays(GetCurrentPipeline().GetGLPrimitive(), GLint(base_vertex), GLsizei(vertex_count));
}

void OGLGfx::DrawIndexed(u32 base_index, u32 index_count, u32 base_vertex)
{
  if (!m_current_pipeline)
    return;

  const GLenum primitive = GetCurrentPipeline().GetGLPrimitive();
  // The indices lie in a bound buffer, so the pointer argument carries a byte offset: base index
  // 100 becomes 200.
  const void* const indices = GLHelpers::BufferOffset(base_index * sizeof(u16));
  if (g_ogl_config.bSupportsBaseVertex)
    glDrawElementsBaseVertex(primitive, index_count, GL_UNSIGNED_SHORT, indices, base_vertex);
  else
    glDrawElements(primitive, index_count, GL_UNSIGNED_SHORT, indices);
}

// The unnamed group size is not needed, since in GLSL the shader itself declares it.
void OGLGfx::DispatchComputeShader(const AbstractShader* shader, u32, u32, u32, u32 groups_x,
                                   u32 groups_y, u32 groups_z)
{
  glUseProgram(static_cast<const OGLShader*>(shader)->GetGLName());
  glDispatchCompute(groups_x, groups_y, groups_z);

  // The compute program has displaced the pipeline's. The cache must forget its record first, or
  // Bind could take the pipeline's program for still bound, and the next draw would run with the
  // wrong one.
  ProgramShaderCache::ForgetCurrentProgram();
  if (m_current_pipeline)
    GetCurrentPipeline().GetProgram().Bind();

  if (std::ranges::any_of(m_image_units, std::identity{}))
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
}

bool OGLGfx::BindBackbuffer(const ClearColor& color)
{
  if (!m_window_framebuffer)
    return false;

  // A new surface needs its handle passed to the context, a resize only an update. Either way the
  // size is taken over before the clear below. Headless devices have returned false by now.
  if (g_presenter->TestAndClearSurfaceChanged())
  {
    m_context.UpdateSurface(g_presenter->GetNewSurfaceHandle());
    FollowSurfaceSize();
  }
  if (g_presenter->TestAndClearSurfaceResized())
  {
    m_context.Update();
    FollowSurfaceSize();
  }

  SetAndClearFramebuffer(m_window_framebuffer.get(), color, 0.0f);
  return true;
}

void OGLGfx::FollowSurfaceSize()
{
  const SurfaceInfo surface = GetSurfaceInfo();
  // The presenter and the framebuffer each keep a size of their own, so both are told.
  g_presenter->SetBackbuffer(int(surface.width), int(surface.height));
  m_window_framebuffer->UpdateDimensions(surface.width, surface.height);
}

void OGLGfx::PresentBackbuffer()
{
  UpdateDebugOutput();
  m_context.Swap();
}

void OGLGfx::Flush()
{
  glFlush();
}

void OGLGfx::WaitForGPUIdle()
{
  glFinish();
}

// glDrawBuffer acts on the bound framebuffer, and the back buffers exist only in the window's, so
// that one must be current for these three methods.
void OGLGfx::SelectLeftBuffer()
{
  glDrawBuffer(GL_BACK_LEFT);
}

void OGLGfx::SelectRightBuffer()
{
  glDrawBuffer(GL_BACK_RIGHT);
}

void OGLGfx::SelectMainBuffer()
{
  // On a stereo surface GL_BACK means both back buffers, so later drawing reaches both eyes.
  glDrawBuffer(GL_BACK);
}

void OGLGfx::OnConfigChanged(u32 changes)
{
  AbstractGfx::OnConfigChanged(changes);
  if (changes & ConfigChange::VSYNC)
    ApplyVSync();
  // The cached samplers were made for the old anisotropy setting, so they are dropped.
  if (changes & ConfigChange::ANISOTROPY)
    g_sampler_cache->Clear();
}

void OGLGfx::ApplyVSync()
{
  // An interval of 1 makes a swap wait for the vertical blank, and 0 does not. Drivers with the
  // bug keep whatever interval they have.
  if (!HasDriverBug(DriverBug::BrokenSwapInterval))
    m_context.SwapInterval(g_active_video_config.VSyncActive ? 1 : 0);
}

// A minimised window has no size.
SurfaceInfo OGLGfx::GetSurfaceInfo() const
{
  // A size of 0 by 0 is reported as 1 by 1, so users of the size never meet a zero.
  return {std::max(m_context.GetSurfaceWidth(), 1u), std::max(m_context.GetSurfaceHeight(), 1u),
          m_surface_scale, AbstractTextureFormat::RGBA8};
}
}  // namespace OGL

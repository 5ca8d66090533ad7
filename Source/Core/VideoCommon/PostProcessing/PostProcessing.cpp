/*
 * Compiles two shader programs and draws the picture with one or both of them. Pixel shaders come
 * first, because that step loads the player's shader and the options from which its vertex shader
 * is built; pipelines come last and depend on the framebuffer's format. Each blit rebuilds the
 * pipelines if that format has changed, then chooses between a single pass and two passes through
 * an intermediary texture. The uniforms are computed anew for each pass from the framebuffer bound
 * at that moment, so the framebuffer must be set before the pass is drawn.
 */
#include "VideoCommon/PostProcessing/PostProcessing.h"

#include <algorithm>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/PostProcessing/PostProcessingShaders.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"

namespace VideoCommon
{
namespace
{
// Holds linear light, and values beyond white.
constexpr AbstractTextureFormat HDR_FORMAT = AbstractTextureFormat::RGBA16F;
// The brightness of 1.0 in scRGB.
constexpr float SDR_WHITE_NITS = 80.0f;

bool NeedsResampling()
{
  return s32(g_active_video_config.OutputResampling) > 0;
}

// Size and its reciprocals: 640 by 528 gives {640, 528, 0.0015625, 0.00189...}. The rect must not
// be empty, since its sides are divisors.
std::array<float, 4> DescribeResolution(const Common::Rect& rect)
{
  const float width = float(rect.GetWidth());
  const float height = float(rect.GetHeight());
  return {width, height, 1.0f / width, 1.0f / height};
}

std::unique_ptr<AbstractPipeline> CreatePipeline(const AbstractShader* vertex_shader,
                                                 const AbstractShader* pixel_shader,
                                                 AbstractTextureFormat format,
                                                 bool draws_both_layers)
{
  return g_gfx->CreatePipeline({
      .vertex_shader = vertex_shader,
      .geometry_shader = draws_both_layers ? g_shader_cache->GetTexcoordGeometryShader() : nullptr,
      .pixel_shader = pixel_shader,
      .rasterization_state = RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles),
      .depth_state = RenderState::GetNoDepthTestingDepthState(),
      .blending_state = RenderState::GetNoBlendingBlendState(),
      .framebuffer_state = RenderState::GetColorFramebufferState(format),
      .usage = AbstractPipelineUsage::Utility,
  });
}
}  // namespace

// Shaders get their time from this start; recompiling does not restart it.
PostProcessing::PostProcessing()
{
  m_timer.Start();
}

PostProcessing::~PostProcessing() = default;

// The format has to be stored first, since compiling ends with pipelines made for it. With
// Undefined they are put off until a blit sees the real format.
bool PostProcessing::Initialize(AbstractTextureFormat target_format)
{
  m_framebuffer_format = target_format;
  return CompileProgram();
}

void PostProcessing::RecompileShader()
{
  // Pipelines go before the shaders they were built from. Assigning an empty Program alone would
  // release the shaders first, in the order of its members.
  m_default.pipeline.reset();
  m_user.pipeline.reset();
  m_default = {};
  m_user = {};
  CompileProgram();
}

bool PostProcessing::CompileProgram()
{
  return CompilePixelShader() && CompileVertexShader() && RecompilePipeline();
}

// A default program that is missing or fails to compile is not an error: its pixel shader stays
// empty, no pipeline is made for it, and the user program draws alone. Only the user program
// decides the result.
bool PostProcessing::CompilePixelShader()
{
  if (const auto code = FindPostProcessingShader("default_pre_post_process"))
  {
    m_default.pixel_shader =
        g_gfx->CreateShaderFromSource(ShaderStage::Pixel, BuildPostProcessingPixelShader({}, *code),
                                      nullptr, "Default post-processing pixel shader");
  }

  const auto compile_user_shader = [this](ShaderIncluder* includer, std::string_view name) {
    // This copy feeds the pixel shader, the vertex shader and later the uniform buffer, so all
    // three agree on one list of options.
    m_user.options = m_config.GetOptions();
    m_user.pixel_shader = g_gfx->CreateShaderFromSource(
        ShaderStage::Pixel,
        BuildPostProcessingPixelShader(m_user.options, m_config.GetShaderCode()), includer, name);
    return m_user.pixel_shader != nullptr;
  };

  m_config.LoadShader(g_active_video_config.PostProcessingShader);
  if (compile_user_shader(m_config.GetShaderIncluder(),
                          "User post-processing pixel shader: " + m_config.GetShaderName()))
  {
    return true;
  }

  // The name is read before LoadDefaultShader clears it. From then on HasUserShader is false and
  // the user program is a plain copy.
  ALERT_WARNING("Failed to compile user post-processing shader {}", m_config.GetShaderName());
  m_config.LoadDefaultShader();
  return compile_user_shader(nullptr, "Default user post-processing pixel shader");
}

bool PostProcessing::CompileVertexShader()
{
  const auto compile = [](Program& program, std::string_view name) {
    program.vertex_shader = g_gfx->CreateShaderFromSource(
        ShaderStage::Vertex, BuildPostProcessingVertexShader(program.options), nullptr, name);
    return program.vertex_shader != nullptr;
  };
  if (compile(m_default, "Default post-processing vertex shader") &&
      compile(m_user, "Post-processing vertex shader"))
  {
    return true;
  }

  ALERT_WARNING("Failed to compile post-processing vertex shader");
  // A failure leaves neither vertex shader behind: if the default one fails, the user's is not
  // even tried. RecompilePipeline can thus take the user's vertex shader as the sign that
  // compiling got to its end.
  m_default.vertex_shader.reset();
  return false;
}

bool PostProcessing::RecompilePipeline()
{
  m_default.pipeline.reset();
  m_user.pipeline.reset();
  if (m_framebuffer_format == AbstractTextureFormat::Undefined)
    return true;
  // The last shader to be compiled.
  if (!m_user.vertex_shader)
    return false;

  const bool target_has_both_eyes = g_gfx->NeedsStereoLayersForUI();
  if (m_default.pixel_shader)
  {
    const StereoMode stereo = g_active_video_config.StereoMode;
    // These modes merge two eyes in the user shader, so the default program has to fill both
    // layers of the intermediary even when the final target has one. The user pipeline below needs
    // both layers only if the target has them.
    const bool user_shader_merges_eyes =
        HasUserShader() && (stereo == StereoMode::Anaglyph || stereo == StereoMode::Passive);
    m_default.pipeline = CreatePipeline(m_default.vertex_shader.get(), m_default.pixel_shader.get(),
                                        HasUserShader() ? HDR_FORMAT : m_framebuffer_format,
                                        target_has_both_eyes || user_shader_merges_eyes);
  }

  m_user.pipeline = CreatePipeline(m_user.vertex_shader.get(), m_user.pixel_shader.get(),
                                   m_framebuffer_format, target_has_both_eyes);
  // A default pipeline that could not be made is tolerated, as NeedsDefaultProgram is false
  // without it.
  return m_user.pipeline != nullptr;
}

bool PostProcessing::NeedsDefaultProgram() const
{
  const VideoConfig& config = g_active_video_config;
  return m_default.pipeline && (config.CorrectColorSpace || config.CorrectGamma ||
                                m_framebuffer_format == HDR_FORMAT || NeedsResampling());
}

void PostProcessing::BlitFromTexture(const Common::Rect& target, const Common::Rect& source_rect,
                                     const AbstractTexture* texture, int layer)
{
  // A pipeline is tied to the format of its target, so a change, for instance on switching to HDR
  // output, needs new ones before drawing.
  const AbstractTextureFormat format = g_gfx->GetCurrentFramebuffer()->GetColorFormat();
  if (format != m_framebuffer_format)
  {
    m_framebuffer_format = format;
    RecompilePipeline();
  }

  // DrawPass binds the same texture to both slots, so a shader chooses linear or point filtering
  // by the slot it samples.
  g_gfx->SetSamplerState(0, RenderState::GetLinearSamplerState());
  g_gfx->SetSamplerState(1, RenderState::GetPointSamplerState());

  const Source source = {texture, source_rect, std::max(layer, 0)};
  if (NeedsDefaultProgram() && HasUserShader())
  {
    // ALL_LAYERS (-1) gives the intermediary as many layers as the source has; a single layer, say
    // 1, is read from layer 1 of the source into an intermediary with one layer. If it cannot be
    // made, the user shader works on the source directly.
    const bool is_prepared = PrepareIntermediary(source, layer < 0 ? texture->GetLayers() : 1);
    DrawPass(m_user, is_prepared ? DrawIntermediaryPass(source) : source, target);
    return;
  }

  // A single pass needs no intermediary, so its memory is given back; the framebuffer goes first
  // because it was made from the texture.
  m_intermediary_framebuffer.reset();
  m_intermediary_texture.reset();
  DrawPass(NeedsDefaultProgram() ? m_default : m_user, source, target);
}

bool PostProcessing::PrepareIntermediary(const Source& source, u32 layers)
{
  // When resampling, the default program does the scaling, so the user shader gets a picture of
  // output size. With a 640 by 528 source and a 1920 by 1080 target the intermediary is 1920 by
  // 1080, and without resampling 640 by 528.
  const Common::Rect& size = NeedsResampling() ? g_presenter->GetTargetRectangle() : source.rect;
  const TextureConfig config{.width = u32(size.GetWidth()),
                             .height = u32(size.GetHeight()),
                             .layers = layers,
                             .samples = source.texture->GetSamples(),
                             .format = HDR_FORMAT,
                             .flags = TextureConfig::RENDER_TARGET};
  // A framebuffer exists only together with its texture, so testing it is enough before the
  // texture is used. After a failure it is null, and the next blit tries again.
  if (m_intermediary_framebuffer && m_intermediary_texture->GetConfig() == config)
    return true;

  m_intermediary_framebuffer.reset();
  m_intermediary_texture = g_gfx->CreateTexture(config, "Intermediary post process texture");
  if (m_intermediary_texture)
    m_intermediary_framebuffer = g_gfx->CreateFramebuffer(m_intermediary_texture.get(), nullptr);
  return m_intermediary_framebuffer != nullptr;
}

PostProcessing::Source PostProcessing::DrawIntermediaryPass(const Source& source)
{
  AbstractFramebuffer* const final_framebuffer = g_gfx->GetCurrentFramebuffer();
  // Bound before DrawPass, which takes the viewport and several uniforms from the current
  // framebuffer. The final one is put back for the user pass.
  g_gfx->SetFramebuffer(m_intermediary_framebuffer.get());
  DrawPass(m_default, source, m_intermediary_texture->GetRect());
  g_gfx->SetFramebuffer(final_framebuffer);

  m_intermediary_texture->FinishedRendering();
  // Layer 0, whichever layer was asked for: the choice was already made when drawing into the
  // intermediary.
  return {m_intermediary_texture.get(), m_intermediary_texture->GetRect(), 0};
}

void PostProcessing::DrawPass(const Program& program, const Source& source,
                              const Common::Rect& target)
{
  if (!program.pipeline)
    return;

  FillUniformBuffer(GetUniforms(source), program.options, m_uniform_buffer);
  g_vertex_manager->UploadUtilityUniforms(m_uniform_buffer.data(), u32(m_uniform_buffer.size()));

  g_gfx->SetTexture(0, source.texture);
  g_gfx->SetTexture(1, source.texture);
  // The triangle covers the whole viewport, so this alone confines the picture to the target.
  g_gfx->SetViewportAndScissor(
      g_gfx->ConvertFramebufferRectangle(target, g_gfx->GetCurrentFramebuffer()));
  g_gfx->SetPipeline(program.pipeline.get());
  g_gfx->DrawCoveringTriangle();
}

PostProcessingUniforms PostProcessing::GetUniforms(const Source& source) const
{
  const VideoConfig& config = g_active_video_config;
  const AbstractFramebuffer* const framebuffer = g_gfx->GetCurrentFramebuffer();
  // Taken from the final format and not from the current framebuffer: the intermediary is
  // HDR_FORMAT too, and would make the first pass look like HDR output on an SDR target.
  const bool is_hdr = m_framebuffer_format == HDR_FORMAT;
  // The intermediary flag is true only in the first of two passes. The time is in milliseconds and
  // wraps after 2^32 of them, about 49.7 days.
  return {
      .resolution = DescribeResolution(source.texture->GetRect()),
      // The whole framebuffer, not the part that is drawn to: players' shaders count on it.
      .target_resolution = DescribeResolution(framebuffer->GetRect()),
      .window_resolution = DescribeResolution(g_presenter->GetTargetRectangle()),
      .src_rect = source.texture->NormalizeRect(source.rect),
      .src_layer = source.layer,
      .time = u32(m_timer.ElapsedMs()),
      .graphics_api = s32(g_backend_info.api_type),
      .intermediary_buffer = framebuffer == m_intermediary_framebuffer.get(),
      .resampling_method = s32(config.OutputResampling),
      .correct_color_space = config.CorrectColorSpace,
      .game_color_space = s32(config.GameColorSpace),
      .correct_gamma = config.CorrectGamma,
      .game_gamma = config.GameGamma,
      .sdr_display_gamma_sRGB = config.SDRDisplayGammaSRGB,
      .sdr_display_custom_gamma = config.SDRDisplayCustomGamma,
      .linear_space_output = is_hdr,
      .hdr_output = is_hdr,
      .hdr_paper_white_nits = config.HDRPaperWhiteNits,
      .hdr_sdr_white_nits = SDR_WHITE_NITS,
  };
}
}  // namespace VideoCommon

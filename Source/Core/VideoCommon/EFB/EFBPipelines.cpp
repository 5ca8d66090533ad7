/*
 * Builds the pipelines for copying, resolving, converting, clearing, restoring and poking the EFB.
 * Each starts from the configuration that Describe gives, changes only what its draw needs, and
 * passes through Compile, which turns a failed shader into a null pipeline. Every public compile
 * method fills its own group and returns false if one of them could not be made, in which case
 * others of that group may be null too. Shaders compiled here live only until their pipelines
 * exist, while the poke vertex format is a member and stays.
 */
#include "VideoCommon/EFB/EFBPipelines.h"

#include <cstddef>

#include <fmt/format.h>

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/EFB/EFBTargets.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"

namespace
{
std::unique_ptr<AbstractShader> CompileVertexShader(std::string_view source, std::string_view name)
{
  return g_gfx->CreateShaderFromSource(ShaderStage::Vertex, source, nullptr, name);
}

std::unique_ptr<AbstractShader> CompilePixelShader(std::string_view source, std::string_view name)
{
  return g_gfx->CreateShaderFromSource(ShaderStage::Pixel, source, nullptr, name);
}

// A shader that did not compile is null here.
EFBPipelines::Pipeline Compile(const AbstractPipelineConfig& config)
{
  // Checking the shaders here lets callers test the pipeline alone: a failed shader and a failed
  // pipeline both come back as null.
  return config.vertex_shader && config.pixel_shader ? g_gfx->CreatePipeline(config) : nullptr;
}

// Has to follow the layout of EFBPokeVertex: a stride of 20 bytes, with four floats at offset 0
// and the four colour bytes at offset 16.
PortableVertexDeclaration DeclarePokeVertex()
{
  PortableVertexDeclaration vertex;
  vertex.stride = sizeof(EFBPokeVertex);
  vertex.position = {ComponentFormat::Float, 4, offsetof(EFBPokeVertex, position), true};
  vertex.colors[0] = {ComponentFormat::UByte, 4, offsetof(EFBPokeVertex, color), true};
  return vertex;
}
}  // namespace

// For a draw into the EFB that leaves the depth alone.
AbstractPipelineConfig EFBPipelines::Describe(const AbstractShader* vertex_shader,
                                              const AbstractShader* layer_shader,
                                              const AbstractShader* pixel_shader) const
{
  // With a single layer the geometry stage is left out. The framebuffer state is that of the EFB
  // itself, so a pipeline that draws into another target must replace it.
  return {
      .vertex_shader = vertex_shader,
      .geometry_shader = m_layers > 1 ? layer_shader : nullptr,
      .pixel_shader = pixel_shader,
      .rasterization_state = RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles),
      .depth_state = RenderState::GetNoDepthTestingDepthState(),
      .blending_state = RenderState::GetNoBlendingBlendState(),
      .framebuffer_state = m_efb_state,
      .usage = AbstractPipelineUsage::Utility,
  };
}

// The targets of copies and resolves have one sample, a format of their own and no depth
// attachment, so the EFB's framebuffer state is swapped for a colour-only one.
EFBPipelines::Pipeline EFBPipelines::CompileCopy(const AbstractShader* pixel_shader,
                                                 AbstractTextureFormat format) const
{
  AbstractPipelineConfig config =
      Describe(g_shader_cache->GetTextureCopyVertexShader(),
               g_shader_cache->GetTexcoordGeometryShader(), pixel_shader);
  config.framebuffer_state = RenderState::GetColorFramebufferState(format);
  return Compile(config);
}

bool EFBPipelines::CompileReadbackPipelines()
{
  color_copy = CompileCopy(g_shader_cache->GetTextureCopyPixelShader(), EFBTargets::COLOR_FORMAT);
  depth_copy =
      CompileCopy(g_shader_cache->GetTextureCopyPixelShader(), EFBTargets::DEPTH_COPY_FORMAT);
  if (!color_copy || !depth_copy)
    return false;

  const u32 samples = m_efb_state.Samples();
  // Without multisampling this stays null, and ResolveEFBDepthTexture uses depth_copy instead.
  if (samples > 1)
  {
    const auto shader =
        CompilePixelShader(FramebufferShaderGen::GenerateResolveDepthPixelShader(samples),
                           "Depth resolve pixel shader");
    depth_resolve = CompileCopy(shader.get(), EFBTargets::DEPTH_COPY_FORMAT);
    if (!depth_resolve)
      return false;
  }
  // The same condition decides in EFBTargets whether color_resolve_framebuffer exists. The two
  // must agree, because ResolveEFBColorTexture looks only at the framebuffer before it uses this
  // pipeline.
  if (samples > 1 && !g_backend_info.bSupportsPartialMultisampleResolve)
  {
    const auto shader =
        CompilePixelShader(FramebufferShaderGen::GenerateResolveColorPixelShader(samples),
                           "Color resolve pixel shader");
    color_resolve = CompileCopy(shader.get(), EFBTargets::COLOR_FORMAT);
    if (!color_resolve)
      return false;
  }

  const auto shader = CompilePixelShader(FramebufferShaderGen::GenerateEFBRestorePixelShader(),
                                         "EFB restore pixel shader");
  AbstractPipelineConfig config =
      Describe(g_shader_cache->GetScreenQuadVertexShader(),
               g_shader_cache->GetTexcoordGeometryShader(), shader.get());
  // One draw puts back both planes, so here depth is written too, whatever the EFB held before.
  config.depth_state = RenderState::GetAlwaysWriteDepthState();
  // Saved contents have one sample per pixel, so the shader need run only once for each pixel,
  // even with SSAA.
  config.framebuffer_state.SetPerSampleShading(false);
  restore = Compile(config);
  return restore != nullptr;
}

bool EFBPipelines::CompileConversionPipelines()
{
  // The index is the numeric value of EFBConversionType, and ReinterpretPixelData looks the
  // pipeline up by that same value.
  for (u32 i = 0; i < conversions.size(); ++i)
  {
    const auto type = EFBConversionType(i);
    const auto shader = CompilePixelShader(
        FramebufferShaderGen::GenerateFormatConversionShader(type, m_efb_state.Samples()),
        fmt::format("Framebuffer conversion pixel shader {}", type));
    conversions[i] = Compile(Describe(g_shader_cache->GetScreenQuadVertexShader(),
                                      g_shader_cache->GetTexcoordGeometryShader(), shader.get()));
    if (!conversions[i])
      return false;
  }
  return true;
}

// Makes all eight combinations of the three switches. The bools serve as indices, so
// clears[1][0][1] writes colour and depth but leaves alpha alone.
bool EFBPipelines::CompileClearPipelines()
{
  const auto shader =
      CompileVertexShader(FramebufferShaderGen::GenerateClearVertexShader(), "Clear vertex shader");
  AbstractPipelineConfig config = Describe(shader.get(), g_shader_cache->GetColorGeometryShader(),
                                           g_shader_cache->GetColorPixelShader());
  for (const bool color : {false, true})
  {
    for (const bool alpha : {false, true})
    {
      for (const bool depth : {false, true})
      {
        // The configuration is carried over from one round to the next, so every switch is set
        // again each time.
        config.blending_state.SetColorUpdate(color);
        config.blending_state.SetAlphaUpdate(alpha);
        // Depth is written only while the depth test is enabled, so the two go on and off
        // together.
        config.depth_state.SetTestEnable(depth);
        config.depth_state.SetUpdateEnable(depth);
        clears[color][alpha][depth] = Compile(config);
        if (!clears[color][alpha][depth])
          return false;
      }
    }
  }
  return true;
}

bool EFBPipelines::CompilePokePipelines()
{
  poke_vertex_format = g_gfx->CreateNativeVertexFormat(DeclarePokeVertex());
  if (!poke_vertex_format)
    return false;

  const auto shader = CompileVertexShader(FramebufferShaderGen::GenerateEFBPokeVertexShader(),
                                          "EFB poke vertex shader");
  AbstractPipelineConfig config = Describe(shader.get(), g_shader_cache->GetColorGeometryShader(),
                                           g_shader_cache->GetColorPixelShader());
  // This is a plain pointer into the member, which is why the format is created first and kept.
  config.vertex_format = poke_vertex_format.get();
  if (PokesArePoints())
    config.rasterization_state.SetPrimitive(PrimitiveType::Points);
  color_poke = Compile(config);

  // The depth pipeline reuses the shaders, vertex layout and primitive from above. Colour writes
  // are masked off, so the colour of 0 that depth pokes carry never reaches the EFB.
  config.depth_state = RenderState::GetAlwaysWriteDepthState();
  config.blending_state = RenderState::GetNoColorWriteBlendState();
  depth_poke = Compile(config);
  return color_poke && depth_poke;
}

// Asked both here and by QueuePoke, so that the primitive always fits the vertices queued. At
// scale 3 a poke covers 3 by 3 host pixels, hence the need for large points.
bool EFBPipelines::PokesArePoints() const
{
  return g_backend_info.bSupportsLargePoints && m_layers == 1;
}

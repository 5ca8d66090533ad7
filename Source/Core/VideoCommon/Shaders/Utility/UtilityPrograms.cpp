/*
 * Compiles the utility shaders and links them into pipelines, some at startup and the rest when
 * first asked for. CreateUtilityPrograms builds the shared shaders and fixed pipelines; the
 * getters keyed by a uid or a pair of formats then link a newly generated pixel shader to one of
 * those shared vertex shaders, or compile a compute shader. Creation therefore has to come before
 * the keyed getters are used. This class keeps ownership, so the pointers it hands out last only
 * until ReleaseUtilityPrograms.
 */
#include "VideoCommon/Shaders/Utility/UtilityPrograms.h"

#include <fmt/core.h>

#include "Common/Assert.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"
#include "VideoCommon/Shaders/Utility/TextureConversionShader.h"

namespace VideoCommon
{
namespace
{
using enum ShaderStage;

std::unique_ptr<AbstractShader> Compile(ShaderStage stage, std::string_view name,
                                        std::string_view source)
{
  return g_gfx->CreateShaderFromSource(stage, source, nullptr, name);
}

// A missing vertex or pixel shader yields null, so a failed compile can be passed straight in and
// only the result tested. A null geometry shader means that the pipeline has no such stage, so a
// caller that requires one has to check it first, as CreateStereoPrograms does.
std::unique_ptr<AbstractPipeline> Link(const std::unique_ptr<AbstractShader>& vertex,
                                       const AbstractShader* geometry,
                                       const std::unique_ptr<AbstractShader>& pixel,
                                       AbstractTextureFormat format = AbstractTextureFormat::RGBA8)
{
  if (!vertex || !pixel)
    return nullptr;

  return g_gfx->CreatePipeline({
      .vertex_shader = vertex.get(),
      .geometry_shader = geometry,
      .pixel_shader = pixel.get(),
      .rasterization_state = RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles),
      .depth_state = RenderState::GetNoDepthTestingDepthState(),
      .blending_state = RenderState::GetNoBlendingBlendState(),
      .framebuffer_state = RenderState::GetColorFramebufferState(format),
      .usage = AbstractPipelineUsage::Utility,
  });
}

template <typename Map>
auto* FindOrCreate(Map& map, const typename Map::key_type& key, const auto& create)
{
  // The null entry goes into the map before create runs and stays there if create returns null,
  // which is how a failure is remembered instead of being compiled again on the next request.
  const auto [position, is_new] = map.try_emplace(key);
  if (is_new)
    position->second = create();
  return position->second.get();
}
}  // namespace

bool UtilityPrograms::CreateUtilityPrograms(const ShaderTarget& target)
{
  // Stored first because the EFB copy vertex shader and the palette shaders are generated for this
  // API during the calls below.
  m_api_type = target.api;
  // Layered copies need both geometry shaders and stereo. If one is missing, the geometry shaders
  // and m_stereo_copy stay null and creation can still succeed.
  const bool has_layers = target.host.Has(ShaderHostConfig::gpu_geometry_shaders) &&
                          target.host.Has(ShaderHostConfig::stereo);
  return CreateSharedPrograms() && (!has_layers || CreateStereoPrograms()) &&
         (!target.host.Has(ShaderHostConfig::gpu_palette_conversion) || CreatePalettePipelines());
}

bool UtilityPrograms::CreateSharedPrograms()
{
  using namespace FramebufferShaderGen;
  m_screen_quad_vs = Compile(Vertex, "Screen quad vertex shader", GenerateScreenQuadVertexShader());
  m_texture_copy_vs =
      Compile(Vertex, "Texture copy vertex shader", GenerateTextureCopyVertexShader());
  m_efb_copy_vs = Compile(Vertex, "EFB copy vertex shader",
                          TextureConverterShaderGen::GenerateVertexShader(m_api_type));
  m_texture_copy_ps = Compile(Pixel, "Texture copy pixel shader", GenerateTextureCopyPixelShader());
  m_color_ps = Compile(Pixel, "Color pixel shader", GenerateColorPixelShader());

  m_copy = Link(m_texture_copy_vs, nullptr, m_texture_copy_ps);
  // The texture copy shaders need no test of their own, since Link leaves m_copy null if either
  // failed.
  return m_screen_quad_vs && m_efb_copy_vs && m_color_ps && m_copy;
}

bool UtilityPrograms::CreateStereoPrograms()
{
  using FramebufferShaderGen::GeneratePassthroughGeometryShader;
  m_texcoord_gs = Compile(Geometry, "Texcoord passthrough geometry shader",
                          GeneratePassthroughGeometryShader(1, 0));
  m_color_gs = Compile(Geometry, "Color passthrough geometry shader",
                       GeneratePassthroughGeometryShader(0, 1));
  if (!m_texcoord_gs || !m_color_gs)
    return false;

  m_stereo_copy = Link(m_texture_copy_vs, m_texcoord_gs.get(), m_texture_copy_ps);
  return m_stereo_copy != nullptr;
}

bool UtilityPrograms::CreatePalettePipelines()
{
  for (u32 i = 0; i < NUM_PALETTE_CONVERSION_SHADERS; ++i)
  {
    // The loop counter is both the enum value and the array index, so the palette formats must run
    // from 0 to 2 without gaps.
    const auto format = TLUTFormat(i);
    const Program program =
        Compile(Pixel, fmt::format("Palette conversion pixel shader: {}", format),
                TextureConversionShader::GeneratePaletteConversionShader(format, m_api_type));
    m_palette_conversions[i] = Link(m_screen_quad_vs, nullptr, program);
    if (!m_palette_conversions[i])
      return false;
  }
  return true;
}

void UtilityPrograms::ReleaseUtilityPrograms()
{
  // Pipelines go before the shared shaders they were linked from. Clearing the maps also forgets
  // failed entries, so each key is tried afresh after another creation.
  m_decoders.clear();
  m_reinterpretations.clear();
  m_efb_to_vram.clear();
  m_efb_to_ram.clear();
  m_palette_conversions = {};
  m_stereo_copy.reset();
  m_copy.reset();

  for (Program* program : {&m_screen_quad_vs, &m_texture_copy_vs, &m_efb_copy_vs, &m_texcoord_gs,
                           &m_color_gs, &m_texture_copy_ps, &m_color_ps})
  {
    program->reset();
  }
}

const AbstractPipeline* UtilityPrograms::GetPaletteConversionPipeline(TLUTFormat format) const
{
  ASSERT(static_cast<size_t>(format) < NUM_PALETTE_CONVERSION_SHADERS);
  return IsValidTLUTFormat(format) ? m_palette_conversions[u32(format)].get() : nullptr;
}

const AbstractPipeline* UtilityPrograms::GetEFBToRAMPipeline(const EFBCopyToRAMUid& uid)
{
  return FindOrCreate(m_efb_to_ram, uid, [&] {
    using namespace TextureConversionShader;
    const Program program = Compile(Pixel, "EFB copy to RAM pixel shader: " + Describe(uid),
                                    GenerateEncodingShader(uid, m_api_type));
    // The encoder writes guest bytes into the pixels of a BGRA8 target, so Link's RGBA8 default
    // has to be overridden.
    return Link(m_screen_quad_vs, nullptr, program, AbstractTextureFormat::BGRA8);
  });
}

const AbstractPipeline* UtilityPrograms::GetEFBToVRAMPipeline(const EFBCopyToVRAMUid& uid)
{
  return FindOrCreate(m_efb_to_vram, uid, [&] {
    const Program program = Compile(Pixel, "EFB copy to VRAM pixel shader: " + uid->Describe(),
                                    TextureConverterShaderGen::GeneratePixelShader(*uid));
    // Outside stereo m_texcoord_gs is null, which Link takes as no geometry stage.
    return Link(m_efb_copy_vs, m_texcoord_gs.get(), program);
  });
}

const AbstractPipeline* UtilityPrograms::GetReinterpretPipeline(TextureFormat from,
                                                                TextureFormat to)
{
  // The return type is spelled out because nullptr and the result of Link would otherwise deduce
  // to different types. Empty source means there is no shader for this pair, and that null is kept
  // as well.
  return FindOrCreate(m_reinterpretations, {from, to}, [&]() -> Pipeline {
    const std::string source = FramebufferShaderGen::GenerateTextureReinterpretShader(from, to);
    if (source.empty())
      return nullptr;

    const std::string name = fmt::format("Texture reinterpret pixel shader: {} to {}", from, to);
    return Link(m_screen_quad_vs, nullptr, Compile(Pixel, name, source));
  });
}

const AbstractShader* UtilityPrograms::GetDecodingShader(TextureFormat format,
                                                         std::optional<TLUTFormat> palette_format)
{
  // The map's key has no empty state, so an absent palette is filed under the value-initialized
  // TLUTFormat.
  const std::pair key = {format, palette_format.value_or(TLUTFormat{})};
  return FindOrCreate(m_decoders, key, [&]() -> Program {
    const std::string source =
        TextureConversionShader::GenerateDecodingShader(format, palette_format);
    if (source.empty())
      return nullptr;

    std::string name = fmt::format("Texture decoding compute shader: {}", format);
    if (palette_format)
      name += fmt::format(", {}", *palette_format);
    return Compile(Compute, name, source);
  });
}
}  // namespace VideoCommon

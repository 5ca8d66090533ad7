/*
 * Generates vertex, pixel and geometry shaders for many random hosts and draws and links them, so
 * that disagreements between the stages appear as compile errors. Choose derives everything from a
 * seed: it fills the global capabilities, settings and registers, then reads them back into a host
 * configuration and a pipeline uid. The text methods and Link work from those members, so Choose
 * or a setup by hand must come first. The last two tests set up their own case, one to compare
 * uniform offsets with the C++ records and one for points expanded in the vertex shader.
 */
#include <cstddef>
#include <random>

#include <gmock/gmock.h>

#include "ShaderGenFixture.h"
#include "Support/AlertCapture.h"
#include "Support/GlslCompiler.h"
#include "Support/RandomGXState.h"
#include "VideoCommon/Shaders/GX/PixelShaderGen.h"
#include "VideoCommon/Shaders/GX/VertexShaderGen.h"
#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

using Support::RandomGXState;
using enum ShaderHostConfig::Flag;

namespace
{
// Indexed by the seed modulo 4, so consecutive seeds take the APIs in turn and 80 seeds give each
// of them 20 draws.
constexpr APIType ALL_APIS[] = {APIType::OpenGL, APIType::D3D, APIType::Vulkan, APIType::Metal};

// A host with random capabilities and settings, and a draw in a random state on it.
class Generators : public ShaderGenTest
{
protected:
  // The order matters: the host comes first, because the draw's uid is adjusted to its driver and
  // capabilities, and the registers are stored before ChooseDraw, because the uids and the
  // fixed-function states are read from them. A failing seed can be run again by itself, as
  // nothing else feeds the generator.
  void Choose(u32 seed, RandomGXState::Range range)
  {
    std::mt19937 random(seed);
    m_api = ALL_APIS[seed % std::size(ALL_APIS)];
    ChooseHost(random);

    const RandomGXState state = RandomGXState::Make(seed, range);
    state.StoreInRegisters();
    ChooseDraw(random, state.components);
  }

  std::string Vertex(const CustomVertexContents& custom = {}) const
  {
    return GenerateVertexShaderCode(m_api, m_host, *m_uid.vs_uid, custom).GetText();
  }

  std::string Pixel(const CustomPixelContents& custom = {}) const
  {
    return GeneratePixelShaderCode(m_api, m_host, *m_uid.ps_uid, custom).GetText();
  }

  std::string UberVertex() const
  {
    return UberShader::GenVertexShader(m_api, m_host, *UberShader::GetVertexUberShaderUid())
        .GetText();
  }

  std::string UberPixel() const
  {
    // The uid comes from the current registers. Bits that do not matter for this API and host are
    // cleared before the text is generated from it.
    UberShader::PixelShaderUid uid = UberShader::GetPixelUberShaderUid();
    UberShader::ClearUnusedPixelUberShaderUidBits(m_api, m_host, uid);
    return UberShader::GenPixelShader(m_api, m_host, *uid).GetText();
  }

  Support::CompiledProgram Link(const std::string& vertex, const std::string& pixel) const
  {
    std::vector<Support::ShaderText> stages = {{ShaderStage::Vertex, vertex},
                                               {ShaderStage::Pixel, pixel}};
    const bool is_hlsl = m_api == APIType::D3D;
    // A passthrough geometry stage is left out, as the other two link directly. For Direct3D the
    // stage is HLSL, which a GLSL link cannot take.
    if (m_host.Has(gpu_geometry_shaders) && !m_uid.gs_uid->IsPassthrough() && !is_hlsl)
    {
      stages.push_back({ShaderStage::Geometry,
                        GenerateGeometryShaderCode(m_api, m_host, *m_uid.gs_uid).GetText()});
    }
    return Support::CompileGlsl(m_api, stages);
  }

  APIType m_api = APIType::Vulkan;
  ShaderHostConfig m_host;
  VideoCommon::PipelineUid m_uid;

private:
  void ChooseHost(std::mt19937& random)
  {
    BackendInfo& info = g_backend_info;
    VideoConfig& config = g_active_video_config;
    // Each flag uses up one random number in the order of the list. Adding, removing or moving an
    // entry therefore changes every later choice for a given seed, and with it the case that the
    // seed stands for.
    for (bool* const flag : {&info.bSupportsDualSourceBlend,
                             &info.bSupportsGeometryShaders,
                             &info.bSupportsEarlyZ,
                             &info.bSupportsBBox,
                             &info.bSupportsGSInstancing,
                             &info.bSupportsClipControl,
                             &info.bSupportsSSAA,
                             &info.bSupportsDepthClamp,
                             &info.bSupportsReversedDepthRange,
                             &info.bSupportsBitfield,
                             &info.bSupportsDynamicSamplerIndexing,
                             &info.bSupportsFramebufferFetch,
                             &info.bSupportsLogicOps,
                             &info.bSupportsLodBiasInSampler,
                             &info.bSupportsDynamicVertexLoader,
                             &info.bSupportsVSLinePointExpand,
                             &info.bSupportsGLLayerInFS,
                             &info.bSupportsBindingLayout,
                             &info.bSupportsPrimitiveRestart,
                             &info.bSupportsCoarseDerivatives,
                             &info.bSupportsTextureQueryLevels,
                             &config.SSAA,
                             &config.WireFrame,
                             &config.EnablePixelLighting,
                             &config.VertexRounding,
                             &config.FastDepthCalc,
                             &config.FastTextureSampling,
                             &config.ForceTrueColor,
                             &config.PreferVSForLinePointExpansion})
    {
      *flag = random() % 2 != 0;
    }
    // Both the sample count and the resolution scale come out as 1 or 2, never 0.
    config.MSAA = 1 + random() % 2;
    config.InternalResolution = s32(1 + random() % 2);
    // Stereo is drawn only on hosts with geometry shaders. On the others no random number is used
    // here, so their later choices start one place earlier in the sequence.
    config.StereoMode = StereoMode(info.bSupportsGeometryShaders ? random() % 2 : 0);

    // Between them these drivers have the faults that the generators work around.
    constexpr std::tuple<DriverAPI, DriverVendor, DriverKind> drivers[] = {
        {DriverAPI::OpenGL, DriverVendor::Qualcomm, DriverKind::Qualcomm},
        {DriverAPI::OpenGL, DriverVendor::Imagination, DriverKind::Imagination},
        {DriverAPI::OpenGL, DriverVendor::Mesa, DriverKind::MesaIntel},
        {DriverAPI::Vulkan, DriverVendor::ARM, DriverKind::ARM},
    };
    // std::apply spreads the chosen tuple over the three parameters of UseDriver.
    std::apply(UseDriver, drivers[random() % std::size(drivers)]);

    // Takes no arguments and reflects the globals, so it must follow all the choices above. The
    // bounding box flag is then set over its result with a choice of its own.
    m_host = GetShaderHostConfig();
    m_host.Set(bbox, random() % 2 != 0);
  }

  void ChooseDraw(std::mt19937& random, u32 components)
  {
    PortableVertexDeclaration declaration;
    declaration.position.components = s32(2 + random() % 2);
    for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
    {
      // The shift binds tighter than the &, so both bits are moved to coordinate i. A coordinate
      // is enabled when it has texture coordinates, a matrix index or both.
      declaration.texcoords[i].enable = (components & (VB_HAS_UV0 | VB_HAS_TEXMTXIDX0) << i) != 0;
      // A matrix index always makes three components. With the index bit of coordinate 2 set,
      // texcoords[2] gets 3; with it clear, it gets 1 or 2 at random.
      declaration.texcoords[i].components =
          components & VB_HAS_TEXMTXIDX0 << i ? 3 : s32(1 + random() % 2);
    }
    const NativeVertexFormat format(declaration);
    const auto primitive = PrimitiveType(random() % 4);

    m_uid = VideoCommon::ApplyDriverBugs(
        {&format, GetVertexShaderUid(components), GetGeometryShaderUid(primitive),
         GetPixelShaderUid(), RasterizationState::Generate(bpmem, primitive),
         DepthState::Generate(bpmem), BlendingState::Generate(bpmem)});
    // Set before the unused bits are cleared, so that the clearing sees the final uid and has the
    // last word for this host.
    m_uid.ps_uid->SetUpdatesBoundingBox(true);
    ClearUnusedPixelShaderUidBits(m_api, m_host, m_uid.ps_uid);
  }
};
}  // namespace

// ASSERT ends the test at the first seed that fails, and the message names that seed.
TEST_F(Generators, DefinedStatesCompileWithoutReports)
{
  for (u32 seed = 0; seed < 80; ++seed)
  {
    Choose(seed, RandomGXState::Range::Comparable);
    ASSERT_EQ(Link(Vertex(), Pixel()).errors, "") << "seed " << seed;
  }
}

TEST_F(Generators, UndefinedStatesStillCompile)
{
  Support::AlertCapture reports;
  for (u32 seed = 100; seed < 180; ++seed)
  {
    Choose(seed, RandomGXState::Range::Anything);
    ASSERT_EQ(Link(Vertex(), Pixel()).errors, "") << "seed " << seed;
  }
  // Asked once for the whole run, so at least one of the 80 seeds must reach such a state. A
  // change to the seeds or to the order of random choices can lose it.
  EXPECT_TRUE(reports.Contains("has_tex_coord"));
}

// Pairs each uber shader with the specialised shader of the other stage, so both kinds must
// declare the same interface between the stages whatever the state.
TEST_F(Generators, UberShadersLinkWithSpecialisedOnes)
{
  Support::AlertCapture reports;
  for (u32 seed = 200; seed < 240; ++seed)
  {
    Choose(seed, RandomGXState::Range::Anything);
    ASSERT_EQ(Link(UberVertex(), Pixel()).errors, "") << "seed " << seed;
    ASSERT_EQ(Link(Vertex(), UberPixel()).errors, "") << "seed " << seed;
  }
}

TEST_F(Generators, CustomCodeFindsItsInterface)
{
  constexpr std::string_view uniforms = "vec4 tint;";
  // HAS_TANGENT is used as a number, so it must be defined in every state, even where there is no
  // tangent. Coordinate 7 is used whenever coordinate 0 exists, so its fields must be declared
  // even if the draw has fewer coordinates.
  constexpr std::string_view vertex = R"(
void process_vertex(in CorvaneVertexInput vertex_input, out CorvaneVertexOutput vertex_output)
{
  corvane_process_emulated_vertex(vertex_input, vertex_output);
  vertex_output.normal = vertex_input.tangent * corvane_normal_matrix() * float(HAS_TANGENT);
  vertex_output.color_1 = corvane_calculate_lighting_chn1(custom_uniforms.tint,
      vertex_input.position * corvane_position_matrix(), vertex_output.normal);
#if HAS_TEXTURE_COORD_0
  vertex_output.texture_coord_7 = corvane_transform_texcoord0(vertex_input.texture_coord_7);
#endif
})";
  // The constant indices need arrays of at least eight lights and two materials, whatever number
  // the state uses, since GLSL rejects a constant index beyond the end.
  constexpr std::string_view pixel = R"(
void process_fragment(in CorvaneFragmentInput frag_input, out CorvaneFragmentOutput frag_output)
{
  corvane_process_emulated_fragment(frag_input, frag_output);
  if (frag_input.lights_chan1_alpha[7].attenuation_type == CUSTOM_SHADER_LIGHTING_ATTENUATION_TYPE_SPOT)
    frag_output.main = ivec4(custom_uniforms.tint * frag_input.base_material[1] * time_ms);
})";

  for (u32 seed = 300; seed < 316; ++seed)
  {
    Choose(seed, RandomGXState::Range::Comparable);
    // Both stages get the same uniform declaration, and each reads it as custom_uniforms.tint.
    ASSERT_EQ(Link(Vertex({vertex, uniforms}), Pixel({pixel, uniforms})).errors, "")
        << "seed " << seed;
  }
}

TEST_F(Generators, UniformOffsetsAreThoseOfTheRecords)
{
// Builds the shader's name and the record's offset from a single word: PS(color) gives
// "PSBlock.color" and offsetof(PixelShaderConstants, color). A member must therefore be spelt
// alike in GLSL and in C++.
#define PS(member)                                                                                 \
  {                                                                                                \
    "PSBlock." #member, offsetof(PixelShaderConstants, member)                                     \
  }
#define VS(member)                                                                                 \
  {                                                                                                \
    "VSBlock." #member, offsetof(VertexShaderConstants, member)                                    \
  }
#define GS(member)                                                                                 \
  {                                                                                                \
    "GSBlock." #member, offsetof(GeometryShaderConstants, member)                                  \
  }
  // clang-format off
  std::map<std::string, int> expected = {
      PS(color), PS(k), PS(alphaRef), PS(texdim), PS(czbias), PS(cindscale), PS(cindmtx),
      PS(cfogcolor), PS(cfogi), PS(cfogf), PS(cfogrange), PS(czslope), PS(cefbscale),
      PS(bpmem_genmode), PS(bpmem_alphaTest), PS(bpmem_fogParam3), PS(bpmem_fogRangeBase),
      PS(bpmem_dstalpha), PS(bpmem_ztex_op), PS(bpmem_late_ztest), PS(bpmem_rgba6_format),
      PS(bpmem_dither), PS(bpmem_bounding_box), PS(bpmem_pack1), PS(bpmem_pack2), PS(konstLookup),
      PS(blend_enable), PS(blend_src_factor), PS(blend_src_factor_alpha), PS(blend_dst_factor),
      PS(blend_dst_factor_alpha), PS(blend_subtract), PS(blend_subtract_alpha), PS(logic_op_enable),
      PS(logic_op_mode), PS(time_ms),
      VS(components), VS(xfmem_dualTexInfo), VS(xfmem_numColorChans), VS(missing_color_hex),
      VS(missing_color_value), VS(cpnmtx), VS(cproj), VS(cmtrl), VS(ctexmtx), VS(ctrmtx), VS(cnmtx),
      VS(cpostmtx), VS(cpixelcenter), VS(cviewport), VS(xfmem_pack1), VS(cnormal), VS(ctangent),
      VS(cbinormal), VS(vertex_stride), VS(vertex_offset_rawnormal), VS(vertex_offset_rawtangent),
      VS(vertex_offset_rawbinormal), VS(vertex_offset_rawpos), VS(vertex_offset_posmtx),
      VS(vertex_offset_rawcolor0), VS(vertex_offset_rawcolor1), VS(vertex_offset_rawtex),
      GS(cstereo), GS(clinept), GS(ctexoffset), GS(vs_expand),
  };
  // clang-format on
#undef PS
#undef VS
#undef GS
  using Light = VertexShaderConstants::Light;
  const std::pair<const char*, size_t> light_members[] = {{"color", offsetof(Light, color)},
                                                          {"cosatt", offsetof(Light, cosatt)},
                                                          {"distatt", offsetof(Light, distatt)},
                                                          {"pos", offsetof(Light, pos)},
                                                          {"dir", offsetof(Light, dir)}};
  // The members of the first light are reported both with and without its index.
  for (const auto& [name, offset] : light_members)
  {
    // The offset of a member within the record is that of the array plus that within one light.
    // Light 3 then lies 3 * sizeof(Light) further on, which also checks that the shader's array
    // stride equals the C++ size.
    const size_t first = offsetof(VertexShaderConstants, clights) + offset;
    expected[fmt::format("VSBlock.clights.{}", name)] = int(first);
    for (u32 light = 0; light < NUM_XF_LIGHTS; ++light)
      expected[fmt::format("VSBlock.clights[{}].{}", light, name)] =
          int(first + light * sizeof(Light));
  }

  // Choose is not called, so m_api keeps its initial Vulkan and this flag is set by hand.
  m_host.Set(vs_expansion, true);
  const Support::CompiledProgram program = Link(UberVertex(), UberPixel());
  ASSERT_EQ(program.errors, "");
  // The maps must agree in both directions, so a member added to a block also has to be added to
  // the list above. ContainerEq names the entries that are missing or unexpected.
  EXPECT_THAT(program.uniform_offsets, testing::ContainerEq(expected));
}

// Expanding points, the vertex shader reads the vertices itself. A coordinate that holds only a
// matrix index still has its three floats in each vertex, and the index is read from them.
TEST_F(Generators, ExpandedVerticesKeepCoordinatesThatHoldOnlyAMatrixIndex)
{
  constexpr u32 TEXGENS = 2;
  // Vertex shader expansion is offered and geometry shaders are not, which leaves the vertex
  // shader to turn points into quads.
  g_backend_info.bSupportsVSLinePointExpand = true;
  g_backend_info.bSupportsGeometryShaders = false;
  // The count of coordinates is held in both register sets, and both are given the same value so
  // that the vertex and pixel uids agree on it.
  bpmem.gen_mode.SetBits<0, 4>(TEXGENS);
  xfmem.SetWord(XFAddress::TEXGEN_COUNT, TEXGENS);
  m_host = GetShaderHostConfig();

  PortableVertexDeclaration declaration;
  declaration.position.components = 3;
  // Coordinate 0 holds only a matrix index and coordinate 1 only two texture coordinates, matching
  // the component bits passed to GetVertexShaderUid below.
  declaration.texcoords[0] = {.components = 3, .enable = true};
  declaration.texcoords[1] = {.components = 2, .enable = true};
  const NativeVertexFormat format(declaration);
  m_uid = VideoCommon::ApplyDriverBugs(
      {&format, GetVertexShaderUid(VB_HAS_TEXMTXIDX0 | VB_HAS_UV0 << 1),
       GetGeometryShaderUid(PrimitiveType::Points), GetPixelShaderUid(),
       RasterizationState::Generate(bpmem, PrimitiveType::Points), DepthState::Generate(bpmem),
       BlendingState::Generate(bpmem)});
  // Checked first, because without point expansion the link would succeed without touching the
  // code this test is about.
  ASSERT_EQ(m_uid.vs_uid->Expansion(), VSExpand::Point);
  EXPECT_EQ(Link(Vertex(), Pixel()).errors, "");
}

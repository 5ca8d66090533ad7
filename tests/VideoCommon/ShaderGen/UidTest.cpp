/*
 * Writes values into the global registers, host capabilities and settings, asks for the shader and
 * pipeline uids that follow from them, and compares these with expected modes, counts or raw
 * words. The uids are computed from that shared state at the moment of the call, so registers and
 * flags have to be set before it, and the fixture's reset keeps them from leaking into the next
 * test. Two tests also send a whole pipeline uid through ApplyDriverBugs, which adapts it to what
 * the host can do. Others check cache file names and whether the uid enumerations contain the uids
 * of random states.
 */
#include <bit>
#include <set>

#include "Common/Config/ConfigStore.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "ShaderGenFixture.h"
#include "Support/LogCapture.h"
#include "Support/RandomGXState.h"
#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

using VideoCommon::PipelineUid;

namespace
{
class Uids : public ShaderGenTest
{
};

// Turns a uid into 32-bit words, so that a comparison covers its whole layout. The uid must be
// trivially copyable and its size a multiple of four: otherwise the division rounds down, the
// sizes differ and the cast doesn't compile.
template <typename Uid>
auto WordsOf(const Uid& uid)
{
  return std::bit_cast<std::array<u32, sizeof(Uid) / 4>>(uid);
}

// Reads bpmem and the other globals on the spot, so they must be final before the call. The vertex
// uid is made for no vertex components, and the format is just stored, so it may be null.
PipelineUid DescribeDraw(const NativeVertexFormat* format, PrimitiveType primitive)
{
  return {format,
          GetVertexShaderUid(0),
          GetGeometryShaderUid(primitive),
          GetPixelShaderUid(),
          RasterizationState::Generate(bpmem, primitive),
          DepthState::Generate(bpmem),
          BlendingState::Generate(bpmem)};
}
}  // namespace

TEST_F(Uids, DerivedHostBitsNeedAllTheirConditions)
{
  VideoConfig& config = g_active_video_config;
  g_backend_info.bSupportsSSAA = g_backend_info.bSupportsVSLinePointExpand = true;
  g_backend_info.bSupportsGeometryShaders = true;
  config.SSAA = config.VertexRounding = config.HiresTextures = true;
  EXPECT_EQ(GetShaderHostConfig().hex, 0x2000'4240u);

  // Together these settings add 0x1300'0023 to the earlier value and take no bit away. That is six
  // bits from four settings, since some bits wait for several conditions, part of which were
  // already met above.
  config.MSAA = 4;
  config.InternalResolution = 2;
  config.FastTextureSampling = false;
  config.PreferVSForLinePointExpansion = true;
  EXPECT_EQ(GetShaderHostConfig().hex, 0x3300'4263u);
}

TEST_F(Uids, CacheFilesStayInTheirFolder)
{
  InitConfig();
  ConfigManager::CreateInstance();
  const std::string folder = File::GetUserPath(UserPathIndex::ShaderCacheDir);

  // The slash, backslash, colon and line feed each become an underscore, which gives "..____A".
  // The two dots may stay: without a separator behind them they are part of a file name and can't
  // lead out of the folder.
  ConfigManager::GetInstance().SetRunningGameFromID("../\\:\nA");
  EXPECT_EQ(GetDiskShaderCacheFileName(APIType::Vulkan, "gs", true, true),
            folder + "Vulkan-gs-..____A-20000040.cache");
  g_backend_info.bSupportsGLLayerInFS = false;
  // With the third and fifth arguments false, neither the game's id nor the API's name is in the
  // file name. The host bits are padded to at least six digits but not cut to six, as the eight of
  // 20000040 show.
  EXPECT_EQ(GetDiskShaderCacheFileName(APIType::D3D, "gs", false, true, false),
            folder + "gs-000040.cache");
  EXPECT_TRUE(File::IsDirectory(folder));

  // Undone in the reverse order of the set-up, so that later tests find neither the instance nor
  // the config layers.
  ConfigManager::DestroyInstance();
  ClearConfigLayers();
}

// Cache files hold these bytes.
TEST_F(Uids, PixelUidHasItsStoredLayout)
{
  bpmem.SetWord(BPAddress::GEN_MODE, 0x04'0002);
  bpmem.SetWord(BPAddress::Z_MODE, 1);
  bpmem.SetWord(BPAddress::ALPHA_TEST, 0x4C'1234);
  bpmem.SetWord(BPAddress::FOG_C, 0xB0'0000);
  bpmem.SetWord(BPAddress::INDIRECT_REFERENCES, 0x37'FFFF);
  bpmem.SetWord(BPAddress::TEV_INDIRECTS, 0x203);
  bpmem.SetWord(BPAddress::TEV_ORDERS, 0xCD);
  // This register reappears unchanged as word 5 of the uid. Of the next one, 0x08'FFF4, the low
  // four bits are left out and the free top byte holds other state, which makes 0x4D08'FFF0 in
  // word 6.
  bpmem.SetWord(BPAddress::TEV_COMBINERS, 0x08'8AEF);
  bpmem.SetWord(BPAddress::TEV_COMBINERS + 1, 0x08'FFF4);
  bpmem.SetWord(BPAddress::TEV_KONST_SELECTS, 0x38C4);
  bpmem.SetWord(BPAddress::TEV_KONST_SELECTS + 1, 0xE);
  bpmem.SetWord(BPAddress::TEV_KONST_SELECTS + 2, 0x3);
  xfmem.SetWord(XFAddress::TEXGEN_CONTROLS + 1, 2);

  // The array has 87 words but lists nine; the language fills the other 78 with zeros. The test
  // thereby also demands that nothing is stored for the stages that aren't in use.
  const std::array<u32, 87> expected = {40,        0xA640'2800, 0x105,    0x80,       0x0D,
                                        0x08'8AEF, 0x4D08'FFF0, 0x8'0C01, 0x0E30'0CE4};
  EXPECT_EQ(WordsOf(GetPixelShaderUid()), expected);
}

// The registers' four bits count up to 15 texgens, of which the shaders have room for eight.
TEST_F(Uids, TexGenCountsStopAtEight)
{
  // Eight is the largest count that passes through unchanged, nine the first to be cut and 15 the
  // most that four bits hold.
  for (const u32 count : {8u, 9u, 15u})
  {
    SCOPED_TRACE(count);
    bpmem.SetWord(BPAddress::GEN_MODE, count);
    xfmem.SetWord(XFAddress::TEXGEN_COUNT, count);
    EXPECT_EQ(GetPixelShaderUid()->TexGenCount(), NUM_XF_TEXGENS);
    EXPECT_EQ(GetVertexShaderUid(VB_HAS_UVALL)->TexGenCount(), NUM_XF_TEXGENS);
    EXPECT_EQ(GetGeometryShaderUid(PrimitiveType::Lines)->TexGenCount(), NUM_XF_TEXGENS);
    EXPECT_EQ(UberShader::GetPixelUberShaderUid()->TexGenCount(), NUM_XF_TEXGENS);
    EXPECT_EQ(UberShader::GetVertexUberShaderUid()->TexGenCount(), NUM_XF_TEXGENS);
  }
}

TEST_F(Uids, VertexUidHasItsStoredLayout)
{
  // 0x12 stands for two texgens in the low four bits and one colour channel above them. The
  // transform unit has its own counts, which the next two lines set to the same numbers.
  bpmem.SetWord(BPAddress::GEN_MODE, 0x12);
  xfmem.SetWord(XFAddress::TEXGEN_COUNT, 2);
  xfmem.SetWord(XFAddress::COLOR_CHANNEL_COUNT, 1);
  xfmem.SetWord(XFAddress::DUAL_TEX_TRANSFORM, 1);
  xfmem.SetWord(XFAddress::TEXGEN_CONTROLS, 0x286);
  xfmem.SetWord(XFAddress::TEXGEN_CONTROLS + 1, 0x3'9012);
  xfmem.SetWord(XFAddress::POST_TRANSFORM_CONTROLS, 0x13D);
  xfmem.SetWord(XFAddress::POST_TRANSFORM_CONTROLS + 1, 0x13D);
  xfmem.SetWord(XFAddress::COLOR_CONTROLS, 0x7FFD);
  xfmem.SetWord(XFAddress::ALPHA_CONTROLS, 0x4746);

  // Both post-transform registers hold 0x13D, yet its packed form 0x7D, the low six bits with bit
  // 8 moved down to bit 6, appears once. The uid leaves out the register that has no effect, so
  // that equal shaders get equal uids.
  const std::array<u32, 21> expected = {0x2900'8000, 0, 0x1'0000, 0xA1,        0x404,    0, 0, 0,
                                        0,           0, 0,        0x7D,        0,        0, 0, 0,
                                        0,           0, 0,        0x0302'0441, 0x81'0000};
  EXPECT_EQ(WordsOf(GetVertexShaderUid(VB_HAS_UV0)), expected);
}

TEST_F(Uids, RegistersThatNoStageReadsChangeNothing)
{
  // Switches off the features that would make the pixel shader look at further registers, and
  // leaves the rest as they are. Anything random that still shows up in the uid would make two
  // uids out of one shader.
  const auto use_one_plain_stage = [] {
    for (const u8 address : {BPAddress::GEN_MODE, BPAddress::TEV_INDIRECTS, BPAddress::Z_MODE,
                             BPAddress::BLEND_MODE, BPAddress::PE_CONTROL, BPAddress::FOG_C,
                             BPAddress::FOG_RANGE_BASE, BPAddress::Z_TEXTURE_MODE})
    {
      bpmem.SetWord(address, 0);
    }
    bpmem.tev_combiners[0] = {};
    // Clears bits 3 to 6 of the first stage's order. The three bits below them stay random, and
    // they must not reach the uid either.
    bpmem.tev_orders[0].SetBits<3, 4>(0);
    // With Always on one side and Or between the two, the test passes whatever the second
    // comparison and the reference values are, so those may stay random.
    bpmem.alpha_test.SetBits<16, 3>(CompareMode::Always);
    bpmem.alpha_test.SetBits<22, 2>(AlphaTestOp::Or);
    return GetPixelShaderUid();
  };

  const PixelShaderUid plain = use_one_plain_stage();
  for (u32 seed = 0; seed < 20; ++seed)
  {
    // The random state has to be stored first: the lambda then clears the switches again and
    // leaves the noise in the other registers.
    Support::RandomGXState::Make(seed).StoreInRegisters();
    EXPECT_EQ(WordsOf(use_one_plain_stage()), WordsOf(plain)) << "seed " << seed;
  }
}

TEST_F(Uids, DepthModeFollowsTheRegisters)
{
  // Two comparisons of three bits each start at bit 16. 0x3F makes both 7, which always passes;
  // 0x3C makes the first one 4, which can fail.
  constexpr u32 passes = 0x3F'0000, may_fail = 0x3C'0000;
  // Early testing gives ForcedEarly even with a depth texture, whose value is then not used per
  // pixel. Frozen or slow depth needs a depth for each pixel and lowers the mode to Early. The
  // last row is the exception: with an alpha test that may fail, slow depth stays ForcedEarly and
  // the per-pixel depth is given up.
  const struct
  {
    const char* name;
    bool tests, early, fast, frozen, textured;
    u32 alpha_test;
    EmulatedZ mode;
    bool per_pixel;
  } cases[] = {
      {"no test", false, true, false, true, true, passes, EmulatedZ::Disabled, false},
      {"late", true, false, true, false, false, passes, EmulatedZ::Late, false},
      {"late with a depth texture", true, false, true, false, true, passes, EmulatedZ::Late, true},
      {"early with a depth texture", true, true, true, false, true, passes, EmulatedZ::ForcedEarly,
       false},
      {"early and frozen", true, true, true, true, false, may_fail, EmulatedZ::Early, true},
      {"slow and early", true, true, false, false, false, passes, EmulatedZ::Early, true},
      {"slow, early, alpha-tested", true, true, false, false, false, may_fail,
       EmulatedZ::ForcedEarly, false},
  };
  for (const auto& test : cases)
  {
    SCOPED_TRACE(test.name);
    bpmem.z_mode.SetBit<0>(test.tests);
    bpmem.pe_control.SetBit<6>(test.early);
    bpmem.gen_mode.SetBit<19>(test.frozen);
    bpmem.z_texture_mode.SetBit<2>(test.textured);
    bpmem.alpha_test.hex = test.alpha_test;
    g_active_video_config.FastDepthCalc = test.fast;

    EXPECT_EQ(GetPixelShaderUid()->DepthTest(), test.mode);
    EXPECT_EQ(GetPixelShaderUid()->PerPixelDepth(), test.per_pixel);
    // The uber shader's flag means ForcedEarly alone. The rows that yield plain Early expect false
    // here.
    EXPECT_EQ(UberShader::GetPixelUberShaderUid()->EarlyDepth(),
              test.mode == EmulatedZ::ForcedEarly);
    EXPECT_EQ(UberShader::GetPixelUberShaderUid()->PerPixelDepth(), test.per_pixel);
  }
}

TEST_F(Uids, EnumerationsCoverEveryState)
{
  // Sets drop duplicates, so the sizes count distinct uids. With nine texgen counts, 0 to 8, the
  // 27 geometry uids are 9 times three primitive types, and the 108 pixel uids are 9 times 12.
  std::set<UberShader::PixelShaderUid> pixel;
  std::set<UberShader::VertexShaderUid> vertex;
  std::set<GeometryShaderUid> geometry;
  UberShader::EnumeratePixelUberShaderUids([&](const auto& uid) { pixel.insert(uid); });
  UberShader::EnumerateVertexUberShaderUids([&](const auto& uid) { vertex.insert(uid); });
  EnumerateGeometryShaderUids([&](const auto& uid) { geometry.insert(uid); });
  EXPECT_EQ(std::tuple(pixel.size(), vertex.size(), geometry.size()), std::tuple(108u, 9u, 27u));

  // The remainders by 2 and 3 pair both depth settings with each primitive type over any six seeds
  // in a row. A uid missing from its set would also be missed by code that prepares shaders from
  // the enumeration.
  for (u32 seed = 0; seed < 200; ++seed)
  {
    Support::RandomGXState::Make(seed, Support::RandomGXState::Range::Anything).StoreInRegisters();
    g_active_video_config.FastDepthCalc = seed % 2 != 0;
    EXPECT_TRUE(pixel.contains(UberShader::GetPixelUberShaderUid()));
    EXPECT_TRUE(vertex.contains(UberShader::GetVertexUberShaderUid()));
    EXPECT_TRUE(geometry.contains(GetGeometryShaderUid(PrimitiveType(seed % 3))));
  }
}

TEST_F(Uids, ShadersTakeOverWhatTheHostLacks)
{
  // Bits 8 to 10 and 5 to 7 are the source and destination factors: 4 and 5 for alpha_blend, 1 and
  // 1 for add. The top four bits are the logic op, 6 or 10.
  constexpr u32 alpha_blend = 0x04B9, add = 0x0139, xor_op = 0x601A, invert_op = 0xA01A;
  enum : u32
  {
    DUAL = 1,
    FETCH = 2,
    LOGIC = 4,
    EARLY = 8,
  };
  // Fetch replaces a missing dual source just where the blend needs one: alpha_blend moves into
  // the shader, while add stays with the host. Where early depth is missing too, fetch takes over
  // even add.
  const struct
  {
    const char* name;
    u32 host, blend_mode;
    EmulatedZ depth;
    bool no_dual_source, shader_blends, host_blends;
    // Above the two low bits this is the logic op from blend_mode: 0x1A >> 2 is 6 and 0x29 >> 2 is
    // 10.
    u32 logic_bits;
    size_t warnings;
  } cases[] = {
      {"capable host", DUAL | LOGIC | EARLY, alpha_blend, EmulatedZ::ForcedEarly, false, false,
       true, 0, 0},
      {"fetch for dual source", FETCH | EARLY, alpha_blend, EmulatedZ::ForcedEarly, true, true,
       false, 0, 0},
      {"second source unused", FETCH | EARLY, add, EmulatedZ::ForcedEarly, true, false, true, 0, 0},
      {"fetch for early depth", DUAL | FETCH, add, EmulatedZ::EarlyWithFBFetch, true, true, false,
       0, 0},
      {"no early depth", DUAL, add, EmulatedZ::EarlyWithZComplocHack, false, false, true, 0, 0},
      {"fetch for logic", DUAL | FETCH | EARLY, xor_op, EmulatedZ::ForcedEarly, true, false, false,
       0x1A, 0},
      {"inexact logic", DUAL | EARLY, xor_op, EmulatedZ::ForcedEarly, false, false, true, 0, 1},
      {"exact logic", EARLY, invert_op, EmulatedZ::ForcedEarly, true, false, true, 0x29, 0},
  };

  // Depth test on, early testing on and an alpha test that passes, the same for all rows, so
  // differences in the depth column come from the host.
  bpmem.z_mode.hex = 0x17;
  bpmem.pe_control.hex = 0x41;
  bpmem.alpha_test.hex = 0x3F'0000;
  for (const auto& test : cases)
  {
    SCOPED_TRACE(test.name);
    Support::LogCapture log;
    g_backend_info.bSupportsDualSourceBlend = test.host & DUAL;
    g_backend_info.bSupportsFramebufferFetch = test.host & FETCH;
    g_backend_info.bSupportsLogicOps = test.host & LOGIC;
    g_backend_info.bSupportsEarlyZ = test.host & EARLY;
    bpmem.blend_mode.hex = test.blend_mode;

    const PipelineUid uid = ApplyDriverBugs(DescribeDraw(nullptr, PrimitiveType::Triangles));
    EXPECT_EQ(uid.ps_uid->DepthTest(), test.depth);
    EXPECT_EQ(uid.ps_uid->NoDualSource(), test.no_dual_source);
    EXPECT_EQ(uid.ps_uid->Blends(), test.shader_blends);
    EXPECT_EQ(uid.blending_state.BlendEnable(), test.host_blends);
    // No row gives a logic op to a host with LOGIC, so the host's own logic op stays off
    // throughout.
    EXPECT_FALSE(uid.blending_state.LogicOpEnable());
    EXPECT_EQ(uid.ps_uid->c.hex, test.logic_bits);
    EXPECT_EQ(log.Count("Approximating logic op"), test.warnings);
  }
}

TEST_F(Uids, PointsBecomeQuadsThatFetchTheirVertices)
{
  PortableVertexDeclaration declaration;
  declaration.position.components = 3;
  declaration.texcoords[2] = {.components = 2, .enable = true};
  const NativeVertexFormat format(declaration);
  g_backend_info.bSupportsVSLinePointExpand = g_backend_info.bSupportsDualSourceBlend = true;

  const PipelineUid triangles = DescribeDraw(&format, PrimitiveType::Triangles);
  EXPECT_TRUE(ApplyDriverBugs(triangles) == triangles);

  // Starting from the triangles' uid demands that points end up with the same remaining state,
  // geometry uid and rasterization included. The format goes away because the vertex shader now
  // fetches the attributes itself and needs their layout in its own uid.
  PipelineUid expected = triangles;
  expected.vertex_format = nullptr;
  expected.vs_uid->general.hex = 0x4000'0000;
  expected.vs_uid->position.hex = 1;
  // Two bits for each texture coordinate: two components in slot 2 give 2 << 4.
  expected.vs_uid->texcoords.hex = 0x20;
  EXPECT_EQ(WordsOf(ApplyDriverBugs(DescribeDraw(&format, PrimitiveType::Points))),
            WordsOf(expected));
}

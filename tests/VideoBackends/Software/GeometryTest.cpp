/*
 * Checks the geometry units of the software renderer by writing bpmem and xfmem directly and
 * reading back framebuffer pixels or an OutputVertex. The drawing tests hand ready OutputVertex
 * values to SetupUnit or Clipper, so no transformation takes part, while the later tests run
 * TransformUnit on an InputVertex and rasterise nothing. Registers, texture memory and the
 * framebuffer are globals: the base class clears the registers and the framebuffer, then the
 * fixture adds its own settings. What the rasterizer derives from registers is not renewed by
 * SetBP and needs a call of its own.
 */
#include <cmath>
#include <numeric>

#include "Registers.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "VideoBackends/Software/Geometry/Clipper.h"
#include "VideoBackends/Software/Geometry/SetupUnit.h"
#include "VideoBackends/Software/Geometry/TransformUnit.h"
#include "VideoBackends/Software/Pixels/Rasterizer.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace
{
using namespace SW;
using OpcodeDecoder::Primitive;

// Clip space fills the top left 64 by 64 pixels, and each pixel drawn adds 1 to its red.
class Geometry : public RegisterTest
{
protected:
  Geometry()
  {
    // At is the inverse of this viewport, so the two must change together: x = 48 becomes 48 / 32
    // - 1 = 0.5, and 0.5 * 32 + 32 is 48 again.
    xfmem.viewport = {32, -32, 1024, 32, 32, 1024};
    SetBP({{0x00, 0x10}, {0x21, 63 << 12 | 63}, {0x41, 0x139}, {0xC0, 0xFFFA}});
    // These calls take over the scissor and the constant colours from the registers, so they come
    // after SetBP.
    Rasterizer::Init();
    Rasterizer::UpdateScissorRects();
    Rasterizer::LoadKonstColors();
    g_video_stats.frame_counters = {};
  }

  // The depth runs from 0 to 1024.
  static OutputVertex At(float x, float y, float depth = 512)
  {
    OutputVertex vertex;
    vertex.projected = {x / 32 - 1, 1 - y / 32, depth / 1024 - 1, 1};
    vertex.color[0] = {1, 0, 0, 0};
    vertex.tex_coord[0] = {x, y, 1};
    return vertex;
  }

  static void Draw(Primitive primitive, std::initializer_list<OutputVertex> vertices)
  {
    SetupUnit unit;
    unit.Init(primitive);
    for (const OutputVertex& vertex : vertices)
    {
      unit.GetVertex() = vertex;
      unit.SetupVertex();
    }
  }

  static void DrawTriangle(OutputVertex a, OutputVertex b, OutputVertex c)
  {
    Clipper::ProcessTriangle(a, b, c);
  }

  // Equality finds gaps and overlaps alike: after three full layers a gap reads 2 and an overlap
  // 4, and either takes CountPixels(3) below 4096.
  static u32 CountPixels(u32 times)
  {
    u32 count = 0;
    for (u32 i = 0; i < 64 * 64; ++i)
      count += SWEfb::ReadColor(i % 64, i / 64)[RED] == times;
    return count;
  }

  // Shows an I8 texture of 8 by 4 texels that count up from 0, whose second level is 100.
  static void UseTexture()
  {
    // A tile of I8 takes 32 bytes. The second level, 4 by 2 texels, still fills a whole tile,
    // which starts at byte 32.
    std::iota(&texMem[0], &texMem[32], 0);
    std::fill_n(&texMem[32], 32, 100);
    SetBP({{0x00, 1},
           {0x28, 0x40},
           {0xC0, 0xFFF8},
           {0x41, 0x18},
           {0x88, 1 << 20 | 3 << 10 | 7},
           {0x8C, 1 << 21}});
    xfmem.texgens.hex = 1;
  }
};

// With the other winding culled, a triangle that is assembled wrongly leaves a hole.
TEST_F(Geometry, EachKindOfPrimitiveIsAssembled)
{
  SetBP({{0x00, 0x4010}, {0x22, 12}});
  Draw(Primitive::GX_DRAW_QUADS,
       {At(0, 0), At(32, 0), At(32, 64), At(0, 64), At(32, 0), At(64, 0), At(64, 64), At(32, 64)});
  Draw(Primitive::GX_DRAW_TRIANGLE_STRIP,
       {At(0, 64), At(0, 0), At(9, 64), At(30, 0), At(40, 64), At(64, 0), At(64, 64)});
  Draw(Primitive::GX_DRAW_TRIANGLE_FAN,
       {At(0, 0), At(64, 0), At(64, 20), At(64, 64), At(7, 64), At(0, 64)});
  EXPECT_EQ(CountPixels(3), 64u * 64);

  Draw(Primitive::GX_DRAW_LINE_STRIP, {At(-50, 8), At(10, 8), At(30, 8), At(500, 8), At(500, 50)});
  EXPECT_EQ(CountPixels(4), 2u * 64);
}

TEST_F(Geometry, APixelIsTestedNineSixteenthsIn)
{
  // Columns 1 to 4 and rows 2 to 5 are drawn. Column 1 is tested exactly on the left edge, which
  // counts as inside, and column 5 exactly on the right edge, which does not. Row 1 is tested 1/16
  // above the top edge.
  constexpr float ON = 9 / 16.0f, PAST = 10 / 16.0f;
  Draw(Primitive::GX_DRAW_QUADS,
       {At(1 + ON, 1 + PAST), At(5 + ON, 1 + PAST), At(5 + ON, 5 + PAST), At(1 + ON, 5 + PAST)});
  EXPECT_EQ(CountPixels(1), 16u);
  EXPECT_EQ(SWEfb::ReadColor(1, 2)[RED], 1);
  EXPECT_EQ(SWEfb::ReadColor(4, 5)[RED], 1);
}

TEST_F(Geometry, ClippingCanBeDisabledUnlessAVertexIsBehindTheEye)
{
  const OutputVertex too_near = At(0, 128, -512);
  DrawTriangle(At(0, 0), At(64, 0), too_near);
  // The counter adds up over the test. It stays at 1 while clipping is disabled and reaches 2
  // below, since a negative w is clipped all the same.
  xfmem.clip_disable.hex = 1;
  DrawTriangle(At(0, 0), At(64, 0), too_near);
  EXPECT_EQ(g_video_stats.frame_counters.num_triangles_clipped, 1);

  OutputVertex behind = too_near;
  behind.projected.w = -0.5f;
  DrawTriangle(At(0, 0), At(64, 0), behind);
  EXPECT_EQ(g_video_stats.frame_counters.num_triangles_clipped, 2);
}

TEST_F(Geometry, FrozenDepthIsThatOfTheLastTriangleThatWasNotRejected)
{
  // Bit 19 freezes the depth: the triangle at 512 is drawn with the depth plane of an earlier one.
  // The bit is cleared again so that the next triangle can set a new plane.
  const auto frozen_depth = [] {
    SetBP({{0x00, 0x80010}});
    DrawTriangle(At(0, 0), At(16, 0), At(0, 16));
    SetBP({{0x00, 0x10}});
    return SWEfb::ReadDepth(2, 2);
  };
  EXPECT_EQ(frozen_depth(), 1u);

  SetBP({{0x00, 0xC010}});
  // Cull mode 3 removes every triangle, yet this one still sets the plane. Its depth rises by 640
  // / 64 = 10 a pixel, so pixel 2, taken just short of its middle, reads 24.
  DrawTriangle(At(0, 0, 0), At(64, 0, 640), At(0, 64, 0));
  EXPECT_EQ(frozen_depth(), 24u) << "culled";

  DrawTriangle(At(70, 0), At(90, 0), At(70, 64));
  EXPECT_EQ(frozen_depth(), 24u) << "rejected";

  SetBP({{0x21, 15 << 12 | 15}});
  Rasterizer::UpdateScissorRects();
  DrawTriangle(At(40, 40, 256), At(64, 40, 256), At(40, 64, 256));
  EXPECT_EQ(frozen_depth(), 256u) << "outside the scissor";
}

TEST_F(Geometry, AnEarlyDepthTestWritesBeforeTheAlphaTestAndCountsByThrees)
{
  SWEfb::ResetPerfCounters();
  // Depth is written ahead of the stages. Both alpha comparisons are set to never, so the pixel is
  // then dropped before it reaches the blend. The square has 36 pixels, counted as 36 / 3 = 12.
  SetBP({{0x43, 0x40}, {0xF3, 0}});
  Draw(Primitive::GX_DRAW_QUADS, {At(0, 0), At(6, 0), At(6, 6), At(0, 6)});
  EXPECT_EQ(SWEfb::ReadDepth(3, 3), 512u);
  EXPECT_EQ(CountPixels(1), 0u);
  EXPECT_EQ(SWEfb::GetPerfCounter(PerfQueryType::EarlyZOutput), 12u);
  EXPECT_EQ(SWEfb::GetPerfCounter(PerfQueryType::BlendInput), 0u);
}

// s and t both grow by 1.1 texels a pixel, across and down.
TEST_F(Geometry, TheLevelOfDetailFollowsItsRegisters)
{
  // Bit 8 of the mode measures along the pixel's diagonal: 2.2 texels give log2 = 1.14 and so the
  // second level, where an edge gives 0.14 and the first. The limits are sixteenths with the
  // maximum in the high byte, so 0x0400 stops at 0.25. The bias from bit 9 counts in 1/32: 32 adds
  // a level, and 0xE0, which is -32, takes one off.
  const std::array<u32, 3> cases[] = {
      {0x020, 0xFF00, 0},   {0x120, 0x1000, 100},           {0x120, 0x0400, 0},
      {0x020, 0x1010, 100}, {0x020 | 32 << 9, 0x1000, 100}, {0x120 | 0xE0 << 9, 0x1000, 0},
  };
  UseTexture();
  OutputVertex corners[] = {At(0, 0), At(10, 0), At(0, 10)};
  corners[0].tex_coord[0] = {-2, -2, 1};
  corners[1].tex_coord[0] = corners[2].tex_coord[0] = {9, 9, 1};
  for (const auto& [mode, limits, expected] : cases)
  {
    SetBP({{0x80, mode}, {0x84, limits}});
    DrawTriangle(corners[0], corners[1], corners[2]);
    EXPECT_EQ(SWEfb::ReadColor(0, 0)[RED], expected) << std::hex << mode << ", " << limits;
  }
}

TEST_F(Geometry, PointsAndLinesCanSpanATexture)
{
  UseTexture();
  SetBP({{0x22, 5 << 19 | 4 << 16 | 24 << 8 | 24}, {0x30, 3 << 18 | 7}, {0x31, 3}});
  OutputVertex vertex = At(10, 10), end = At(30, 10);
  vertex.tex_coord[0] = end.tex_coord[0] = {0.25f, 0, 1};
  Clipper::ProcessPoint(vertex);
  // The point is 4 pixels wide, from 8 to 12, and spans the whole 8 by 4 texels. Pixel 11 is 3.5 /
  // 4 across, at texel 7, and pixel 9 is 1.5 / 4 down, in the second row of 8.
  EXPECT_EQ(SWEfb::ReadColor(11, 9)[RED], 7 + 8);
  Clipper::ProcessLine(vertex, end);
  // Across the line's width s moves by half a texture and t stays: 0.25 + 3.5 / 4 of 4 texels is
  // 3.75.
  EXPECT_EQ(SWEfb::ReadColor(20, 11)[RED], 3);
}

// Matrix 2 doubles x, triples y and moves z back by 2; the normal matrix of 34 swaps x and y and
// doubles them.
TEST_F(Geometry, PositionsAreProjectedAndNormalsTurned)
{
  const float position_matrix[] = {2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 1, -2};
  const float normal_matrix[] = {0, 2, 0, 2, 0, 0, 0, 0, 2};
  // Indices count rows of four floats, so matrix 2 starts at 8. For normals the index wraps at 32
  // and rows have three floats, so 34 starts at 2 * 3 = 6.
  std::ranges::copy(position_matrix, &xfmem.position_matrices[8]);
  std::ranges::copy(normal_matrix, &xfmem.normal_matrices[6]);
  InputVertex in;
  in.pos_matrix_index = 2;
  in.position = {1, 1, 1};
  OutputVertex out;

  xfmem.projection = {{1, 0, 1, 0, -1, 0}, ProjectionType::Perspective};
  TransformUnit::TransformPosition(in, out);
  EXPECT_EQ(out.view_position, (Vec3f{3, 3, -1}));
  EXPECT_EQ(out.projected, (Vec4f{3, 3, 0.9999999f, 1}));
  // Every type but 0 is orthographic.
  xfmem.projection = {{2, 1, 0.5f, -1, 1, 0.25f}, ProjectionType(2)};
  TransformUnit::TransformPosition(in, out);
  EXPECT_EQ(out.projected, (Vec4f{7, 0.5f, -0.75f, 1}));

  in.pos_matrix_index = 34;
  in.normal = {{{3, 4, 0}, {1, 0, 0}, {0, 0, 1}}};
  TransformUnit::TransformNormal(in, out);
  // (3, 4, 0) turns into (8, 6, 0) and is then scaled to length 1, while the tangent and binormal
  // keep their doubled length.
  EXPECT_EQ(out.normal[NORMAL], (Vec3f{0.8f, 0.6f, 0}));
  EXPECT_EQ(out.normal[TANGENT], (Vec3f{0, 2, 0}));
  EXPECT_EQ(out.normal[BINORMAL], (Vec3f{0, 0, 2}));
}

// One white light on a material of (200, 100, 50) at the origin, facing up the z axis. There is no
// ambient light unless it is the vertex's, a grey of 128.
TEST_F(Geometry, LightsAddByTheirAttenuationAndDiffuseFunctions)
{
  constexpr u32 LIT = 0x2, LIGHT_0 = 1 << 2, LIGHT_5 = 1 << 12, AMBIENT = 1 << 6;
  constexpr u32 SIGN = 1 << 7, CLAMP = 2 << 7, SPECULAR = 1 << 9, SPOT = 3 << 9;
  constexpr XFColor WHITE = {0xFFFFFFFF};
  constexpr Light FRONT = {.color = WHITE, .position = {0, 0, 5}};
  constexpr Light BEHIND = {.color = WHITE, .position = {0, 0, -5}};
  constexpr Light ASKEW = {.color = WHITE, .position = {3, 0, 4}};
  constexpr Light SPOTLIGHT = {
      .color = WHITE, .angle_attenuation = {1, 0, 0}, .position = {0, 0, 5}};
  constexpr Light HIGHLIGHT = {.color = WHITE,
                               .angle_attenuation = {0, 1, 0},
                               .distance_attenuation = {0, 0, 2},
                               .position = {0, 0, 5},
                               .direction = {0, 0.6f, 0.8f}};
  // ASKEW stands at a cosine of 0.8: 255 * 0.8 = 204, and 200 * (204 + 1) / 256 is 160. HIGHLIGHT
  // also has 0.8, which divided by 2 * 0.64 is 0.625, so a light of 159 and a red of 125. With a
  // diffuse function its distance factors are normalised first: 0.8 / 0.64 exceeds 1 and the light
  // is cut at 255. Over a divisor of 0, a positive strength counts as 1 and none as 0.
  const struct
  {
    const char* name;
    u32 control;
    u32 index;
    Light light;
    Color expected;
  } cases[] = {
      {"unlit, of the vertex's colour", 0x1, 0, FRONT, {128, 128, 128, 255}},
      {"fully lit", LIT | LIGHT_0, 0, FRONT, {200, 100, 50, 255}},
      {"at an angle", LIT | LIGHT_5 | SIGN, 5, ASKEW, {160, 80, 40, 255}},
      {"clamped behind the surface", LIT | LIGHT_0 | CLAMP, 0, BEHIND, {0, 0, 0, 255}},
      {"with the vertex's ambient", LIT | LIGHT_0 | CLAMP | AMBIENT, 0, BEHIND, {100, 50, 25, 255}},
      {"a spot that nothing divides", LIT | LIGHT_0 | SPOT, 0, SPOTLIGHT, {200, 100, 50, 255}},
      {"a spot of no strength", LIT | LIGHT_0 | SPOT, 0, FRONT, {0, 0, 0, 255}},
      {"specular over its distance", LIT | LIGHT_0 | SPECULAR, 0, HIGHLIGHT, {125, 62, 31, 255}},
      {"normalised and signed", LIT | LIGHT_0 | SPECULAR | SIGN, 0, HIGHLIGHT, {200, 100, 50, 255}},
  };
  xfmem.material_colors[0].hex = 0xC86432FF;
  InputVertex in;
  in.color[0] = {128, 128, 128, 128};
  OutputVertex out;
  out.normal[NORMAL] = {0, 0, 1};
  for (const auto& test : cases)
  {
    xfmem.lights = {};
    xfmem.lights[test.index] = test.light;
    xfmem.color_controls[0].hex = test.control;
    TransformUnit::TransformColor(in, out);
    EXPECT_EQ(out.color[0], test.expected) << test.name;
  }
}

TEST_F(Geometry, UndefinedFunctionsAreReportedAndAddNothing)
{
  const Support::AlertCapture alerts;
  const Support::LogCapture log;
  xfmem.lights[0] = {.color = {0xFFFFFFFF}, .position = {0, 0, 5}};
  xfmem.material_colors[0].hex = 0xC86432FF;
  xfmem.color_controls[0].hex = 0x2 | 1 << 2 | 3 << 7;
  xfmem.texgens.hex = 1;
  xfmem.texgen_controls[0].hex = 5 << 4;
  const InputVertex in;
  OutputVertex out;
  out.normal[NORMAL] = {0, 0, 1};
  out.tex_coord[0] = {2, 3, 1};

  TransformUnit::TransformColor(in, out);
  TransformUnit::TransformTexCoord(in, out);
  EXPECT_EQ(out.color[0], (Color{0, 0, 0, 255}));
  EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"Invalid diffusefunc: Invalid (3)"});
  EXPECT_EQ(out.tex_coord[0], (Vec3f{2, 3, 1}));
  EXPECT_EQ(log.Count("Bad tex gen type Invalid (5)"), 1u);
}

TEST_F(Geometry, BrokenTexGenChecksNameTheirFields)
{
  const Support::AlertCapture alerts;
  xfmem.texgens.hex = 2;
  xfmem.texgen_controls[0].hex = 2 << 7;         // a regular coordinate from the colour row
  xfmem.texgen_controls[1].hex = 0x30 | 1 << 2;  // the second colour, taken as ABC1
  const InputVertex in;
  OutputVertex out;
  TransformUnit::TransformTexCoord(in, out);

  const std::vector<std::string> texts = alerts.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("Condition: texinfo.sourcerow >= SourceRow::Tex0 && "
                          "texinfo.sourcerow <= SourceRow::Tex7\n"),
            std::string::npos)
      << texts[0];
  EXPECT_NE(texts[1].find("Condition: texinfo.inputform == TexInputForm::AB11\n"),
            std::string::npos)
      << texts[1];
}

// The texture matrix is the identity, and so is the one after it but for its last row.
TEST_F(Geometry, TexCoordsAreGeneratedFromEachSource)
{
  xfmem.position_matrices = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  xfmem.post_matrices = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2};
  xfmem.lights[3].position = {0, 8, 0};
  xfmem.texgens.hex = 2;
  xfmem.texgen_controls[0].hex = 5 << 7;
  SetBP({{0x30, 99}, {0x32, 9}});

  InputVertex in;
  in.position = {1, -8, 0};
  in.normal[BINORMAL] = {0, 3, 4};
  in.tex_coord = {{{1, 2}, {NAN, 3}}};
  OutputVertex out;
  out.normal = {{{}, {0, 0.5f, 0}, {0, -1, 0}}};
  out.color[1] = {255, 0, 9, 9};

  // Register 0x32 scales s of coordinate 1 by 10. With q = 0, (1, -8) is halved to (0.5, -4), cut
  // to (0.5, -1) and then scaled. The binormal becomes (0, 0.6, 0.8) before the second matrix puts
  // 2 in its last place. Embossing adds the light's products with the last two vectors of
  // out.normal to coordinate 0, without that one's scale of 100: (1 + 0.5, 2 - 1).
  const struct
  {
    const char* name;
    u32 control;
    bool dual;
    Vec3f expected;
  } cases[] = {
      {"a NaN is 1", 6 << 7, false, {10, 3, 1}},
      {"q = 0 halves and clamps", 0x6, false, {5, -1, 0}},
      {"normalised before the second matrix", 4 << 7 | 0x6, true, {0, 0.6f, 2}},
      {"embossed before it is scaled", 3 << 15 | 0x10, false, {15, 1, 1}},
      {"the second colour", 0x30, false, {10, 0, 1}},
  };
  xfmem.post_transform_controls[1].hex = 0x100;
  for (const auto& test : cases)
  {
    xfmem.texgen_controls[1].hex = test.control;
    xfmem.dual_tex_transform.hex = test.dual;
    TransformUnit::TransformTexCoord(in, out);
    EXPECT_EQ(out.tex_coord[1], test.expected) << test.name;
  }
}

// The light is right behind the surface.
TEST_F(Geometry, AlphaIsLitByItsOwnControl)
{
  xfmem.lights[7] = {.color = {0xFFFFFF40}, .angle_attenuation = {1, 0, 0}, .position = {0, 0, -5}};
  xfmem.material_colors[1].hex = 0x102030FF;
  InputVertex in;
  in.color[1][ALPHA] = 100;
  OutputVertex out;
  out.normal[NORMAL] = {0, 0, 1};

  // The ambient is 100 and the light's alpha 64, at a cosine of -1. Without a diffuse function
  // they make 164, signed 36 and clamped 100, which the material of 255 turns into 164, 35 and 99.
  // The last case is a spot of full strength.
  const std::pair<u32, u8> cases[] = {{0x000, 164}, {0x080, 35}, {0x100, 99}, {0x600, 164}};
  for (const auto& [functions, alpha] : cases)
  {
    xfmem.alpha_controls[1].hex = 0x4042 | functions;
    TransformUnit::TransformColor(in, out);
    EXPECT_EQ(out.color[1], (Color{0x10, 0x20, 0x30, alpha})) << std::hex << functions;
  }
}
}  // namespace

/*
 * Checks the pixel units of the software renderer: the combiner and the fog as plain functions,
 * TextureSampler on its own, and whole pixels that Tev draws into the embedded framebuffer, read
 * back as colour or depth. The combiner tests need no registers; the others share the texture
 * memory that the Texturing constructor fills. Texturing::Draw clears the registers, binds the
 * textures, sets up a default stage and lays the test's writes over it, so the last write to an
 * address wins and earlier draws leave no trace.
 */
#include "VideoBackends/Software/Pixels/Tev.h"

#include <numeric>

#include "Registers.h"
#include "Support/AlertCapture.h"
#include "VideoBackends/Software/Pixels/Fog.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace
{
using namespace SW;

constexpr s32 TEXEL = 128;

TEST(TevCombiner, RoundsAndWrapsLikeTheHardware)
{
  enum : u32
  {
    SUBTRACT = 1 << 18,
    CLAMP = 1 << 19,
    MINUS_HALF = 2 << 16,
    TIMES_FOUR = 2 << 20,
    HALVE = 3 << 20,
  };
  // c grows by c / 128, so 255 counts as 256 and 128 as 129. Scaling comes before the division by
  // 256: 1 * 64 * 4 / 256 = 1, plus 4 * 1, is 5, where dividing first would lose the 1. 255 - 255
  // is 0 for colour, but rounding takes alpha to -1. Without the clamp, (-1000 - 128) * 4 still
  // stops at -1024.
  const struct
  {
    const char* name;
    u32 combiner;
    s16 a, b, c, d;
    s16 color, alpha;
  } cases[] = {
      {"255 passes b", 0, 10, 77, 255, 0, 77, 77},
      {"128 weighs 129", 0, 0, 255, 128, 0, 128, 128},
      {"-1 is 255 in a, and itself in d", 0, -1, 0, 0, -1, 254, 254},
      {"subtraction rounds apart", SUBTRACT, 0, 255, 255, 255, 0, -1},
      {"halving does not round", HALVE, 0, 255, 255, 0, 127, 127},
      {"scaling keeps the fraction", TIMES_FOUR, 0, 1, 64, 1, 5, 5},
      {"the widest range", TIMES_FOUR | MINUS_HALF, 0, 0, 0, -1000, -1024, -1024},
      {"clamped", TIMES_FOUR | CLAMP, 0, 0, 0, 100, 255, 255},
  };
  for (const auto& test : cases)
  {
    const auto all = [](s16 v) { return TevColor{v, v, v, v}; };
    const TevInputs inputs = {all(test.a), all(test.b), all(test.c), all(test.d)};
    TevColor result{};
    CombineColor({test.combiner}, inputs, result);
    CombineAlpha({test.combiner}, inputs, result);
    EXPECT_EQ(result, (TevColor{test.color, test.color, test.color, test.alpha})) << test.name;
  }
}

TEST(TevCombiner, ComparesOneTwoThreeOrEachComponent)
{
  const TevInputs inputs = {{0, 1, 5, 9}, {255, 0, 6, 9}, {10, 10, 10, 10}, {1, 1, 1, 1}};
  // Bias 3 turns the combiner into d + (a > b ? c : 0), or a == b with bit 18. Red alone fails
  // with 0 > 255; green above red passes with 256 > 255; with blue on top, 5 > 6 fails. The last
  // mode goes by component: green passes as 1 > 0 and, for equality, alpha as 9 == 9.
  const std::pair<u32, TevColor> cases[] = {
      {0x030000, {1, 1, 1, 1}},  {0x130000, {11, 11, 11, 11}}, {0x230000, {1, 1, 1, 1}},
      {0x330000, {1, 11, 1, 1}}, {0x370000, {1, 1, 1, 11}},
  };
  for (const auto& [combiner, expected] : cases)
  {
    TevColor result{};
    CombineColor({combiner}, inputs, result);
    CombineAlpha({combiner}, inputs, result);
    EXPECT_EQ(result, expected) << std::hex << combiner;
  }
}

// Texture memory holds an I8 texture of 8 by 4 texels that count up from 0, then levels of 100 and
// of 200, and at line 16 one RGBA8 tile of a single colour.
class Texturing : public RegisterTest
{
protected:
  static constexpr u32 PRELOADED = 1 << 21;

  Texturing()
  {
    std::iota(&texMem[0], &texMem[32], 0);
    std::fill_n(&texMem[32], 32, 100);
    std::fill_n(&texMem[64], 32, 200);
    for (u32 i = 0; i < 32; ++i)
    {
      texMem[16 * 32 + i] = i % 2 == 0 ? 0x2D : 0x11;
      texMem[99 * 32 + i] = i % 2 == 0 ? 0x82 : 0x81;
    }
  }

  // Unit 0 has the counting texture, repeated, and unit 1 the colour (0x11, 0x82, 0x81, 0x2D).
  static void BindTextures()
  {
    SetBP({{0x80, 0x5}, {0x88, 1 << 20 | 3 << 10 | 7}, {0x8C, PRELOADED}});
    SetBP({{0x89, 6 << 20 | 3 << 10 | 3}, {0x8D, PRELOADED | 16}, {0x91, 99}});
  }

  // One stage that shows unit 0 at texel (2, 0), with unit 1 as the first indirect texture.
  static Color Draw(Writes writes, u32 z = 0)
  {
    Reset();
    BindTextures();
    SetBP({{0x00, 0x10001}, {0x27, 1}, {0x28, 0x40}, {0xC0, 0xFFF8}, {0xC1, 0xFFC0}});
    SetBP(writes);
    Tev tev;
    tev.SetKonstColors();
    tev.TexCoordIn[0] = {2 * TEXEL, 0};
    tev.TexCoordIn[1] = {7 * TEXEL, 0};
    tev.Draw(0, 0, z);
    return SWEfb::ReadColor(0, 0);
  }
};

TEST_F(Texturing, TheSamplerWrapsFiltersAndChoosesLevels)
{
  // The level of detail counts in sixteenths, so 24 is 1.5, and 20 mixes 3/4 of 100 with 1/4 of
  // 200 to 125. Filtering at 0 takes half each of texels 7 and 0, and 3.5 is cut to 3. A width of
  // 5 masks with 4, and 6 & 4 is 4.
  const struct
  {
    const char* name;
    u32 mode, width;
    s32 s;
    LevelOfDetail lod;
    u8 expected;
  } cases[] = {
      {"a width of 5 repeats by its mask", 0x01, 5, 6 * TEXEL, {}, 4},
      {"mirrored below 0", 0x02, 4, -1, {}, 0},
      {"mirrored", 0x02, 4, 5 * TEXEL, {}, 2},
      {"filtered across the seam", 0x01, 8, 0, {0, true}, 3},
      {"at a texel's middle", 0x01, 8, 3 * TEXEL + 64, {0, true}, 3},
      {"no mipmaps", 0x00, 8, 0, {24}, 0},
      {"the nearest level", 0x20, 8, 0, {23}, 100},
      {"a half rounds up", 0x20, 8, 0, {24}, 200},
      {"between two levels", 0x40, 8, 0, {20}, 125},
      {"the fourth mode rounds down", 0x60, 8, 0, {31}, 100},
  };
  for (const auto& test : cases)
  {
    BindTextures();
    SetBP({{0x80, test.mode}, {0x88, 1 << 20 | 3 << 10 | (test.width - 1)}});
    EXPECT_EQ(TextureSampler(bpmem.GetTextureUnit(0)).Sample({test.s, 64}, test.lod)[RED],
              test.expected)
        << test.name;
  }

  SetBP({{0x88, 1 << 20 | 0xFFFFF}, {0x8C, PRELOADED | 0x7FFF}});
  EXPECT_EQ(TextureSampler(bpmem.GetTextureUnit(0)).Sample({900 * TEXEL, 0}, {255, true}), Color{})
      << "beyond the end of texture memory";
}

// The offsets are S = 0x2D, T = 0x81 and U = 0x82. An element of 512 at scale 18 is a factor of 1.
TEST_F(Texturing, StagesReadWhatTheRegistersSelect)
{
  constexpr u32 MATRIX = 0x200, BIASED = 0x70, ITF_5 = 0x4, SCALE_2 = 2 << 22, SCALE_16 = 1 << 22;
  const auto red = [](Writes writes) { return int(Draw(writes)[RED]); };
  EXPECT_EQ(red({}), 2);
  EXPECT_EQ(red({{0x28, 0x48}}), 2) << "a coordinate that is not generated is the first";
  EXPECT_EQ(red({{0x28, 0x48}, {0x00, 2}}), 7);
  // Unit 1 is selected because its red is 0x11, so a 0 cannot have come from one of its texels.
  EXPECT_EQ(red({{0x00, 0}, {0x28, 0x41}}), 0) << "no coordinates at all";
  EXPECT_EQ(red({{0x00, 0x401}, {0xC2, 0xFFF8}, {0xC0, 0xFFFF}}), 2)
      << "the texel of the stage before";
  EXPECT_EQ(red({{0xC0, 0xFFFE}, {0xF6, 3 << 4}}), 159) << "five eighths";
  EXPECT_EQ(red({{0xC0, 0x84CFFF}}), 1) << "-255, cut to eight bits";

  EXPECT_EQ(red({{0x10, MATRIX | ITF_5}, {0x06, SCALE_2 | 512}, {0x08, SCALE_16}}), 2 + 5);
  // The bias of -128 makes T 1 and U 2, and the matrix sends them to s and t. A step in t skips a
  // row of 8 texels.
  EXPECT_EQ(
      red({{0x10, MATRIX | BIASED}, {0x06, SCALE_2}, {0x07, 512}, {0x08, SCALE_16 | 512 << 11}}),
      2 + 1 + 2 * 8);
  EXPECT_EQ(red({{0x10, MATRIX | 0x1000}, {0x06, SCALE_2}, {0x08, SCALE_16}}), 4)
      << "2 + 2 * 2 T / 256";
  EXPECT_EQ(red({{0x10, 6 << 13}}), 0) << "wrapped to nothing";
  EXPECT_EQ(red({{0x00, 0x401}, {0x11, 1 << 20}, {0x28, 0x40000}, {0xC2, 0xFFF8}}), 4)
      << "added to the last";
  // The lower three bits of S, which are 5, become the top of the bump alpha: 5 * 32 = 0xA0. With
  // eight-bit offsets T gives its upper five bits, 0x80, and normalising repeats the top ones
  // below them.
  EXPECT_EQ(red({{0x10, 0x80 | ITF_5}, {0x28, 5 << 7}, {0xC0, 0xFFFA}}), 0xA0) << "bump alpha";
  EXPECT_EQ(red({{0x10, 0x100}, {0x28, 6 << 7}, {0xC0, 0xFFFA}}), 0x84) << "normalised";
}

TEST_F(Texturing, ADepthTextureReplacesOrAddsModulo24Bits)
{
  // Modes 0x8 to 0xA replace the depth by alpha, by alpha and red, or by red, green and blue, plus
  // the bias. Mode 0x4 adds: 0x100 + 0xFFFFFF + 0x2D wraps to 0x12C.
  const std::array<u32, 3> cases[] = {
      {0x8, 0, 0x2D}, {0x9, 1, 0x2D12}, {0xA, 0, 0x118281}, {0x4, 0xFFFFFF, 0x12C}};
  for (const auto& [mode, bias, expected] : cases)
  {
    Draw({{0x28, 0x41}, {0xF5, mode}, {0xF4, bias}}, 0x100);
    EXPECT_EQ(SWEfb::ReadDepth(0, 0), expected) << mode;
  }
}

// The alpha is 2.
TEST_F(Texturing, TheAlphaTestJoinsTwoComparisons)
{
  const char* const passes[] = {"---+", "-+++", "-++-", "+--+"};
  for (u32 op = 0; op < 4; ++op)
  {
    for (u32 i = 0; i < 4; ++i)
    {
      // Both comparisons ask for equality: bit 0 of i makes the first reference 2 and bit 1 the
      // second, otherwise it is 0. op joins them by and, or, exclusive or and its inverse.
      Draw({{0xF3, op << 22 | 0x120000 | (i & 1) * 2 | (i & 2) << 8}}, 9);
      EXPECT_EQ(SWEfb::ReadDepth(0, 0), passes[op][i] == '+' ? 9u : 0u) << op << ", " << i;
    }
  }
}

TEST_F(Texturing, InvalidFieldsAreReportedAndThePixelIsStillDrawn)
{
  const std::tuple<u8, u32, const char*> cases[] = {
      {0x10, 0x1A00, "Invalid indirect matrix ID Invalid (3)"},
      {0x10, 7 << 13, "Invalid indirect wrap mode Invalid (7)"},
      {0x28, 3 << 7, "Invalid ras color channel: Invalid (3)"},
      {0xF5, 0xB, "Invalid ztex format Invalid (3)"},
      {0x80, 0x3, "Invalid wrap mode: Invalid (3)"},
  };
  for (const auto& [address, value, text] : cases)
  {
    const Support::AlertCapture alerts;
    // The stage puts out a constant one, so 255 shows that the pixel was drawn, whatever the
    // invalid field did to its texel.
    EXPECT_EQ(Draw({{0xC0, 0xFFFC}, {address, value}})[RED], 255) << text;
    EXPECT_EQ(alerts.Texts(), std::vector<std::string>{text});
  }
}

// Half fog in the middle. At the edge k is 0.75, which makes the distance 5 / 3 of that.
TEST_F(Texturing, FogThickensTowardsTheSides)
{
  xfmem.viewport.wd = 320;
  SetBP({{0xEE, 0x3F000},
         {0xF1, 0x500000},
         {0xE8, 0x400 | (342 + 320)},
         {0xE9, 48 << 12},
         {0xED, 100}});
  // In the middle the offset is 0 and k cancels out, leaving half of 255. At the edge sqrt(1 +
  // 0.75 * 0.75) / 0.75 = 5 / 3 of half fog is 5 / 6, and 255 / 6 is cut to 42.
  EXPECT_EQ(ApplyFog(bpmem.fog, {255, 255, 255, 9}, 320, MAX_EFB_DEPTH), (Color{127, 127, 127, 9}));
  EXPECT_EQ(ApplyFog(bpmem.fog, {255, 255, 255, 9}, 0, MAX_EFB_DEPTH)[RED], 42);
}
}  // namespace

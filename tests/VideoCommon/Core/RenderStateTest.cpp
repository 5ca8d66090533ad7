/*
 * Checks how the guest's pixel engine registers are turned into the packed words that describe
 * host pipelines and samplers, and which bugs are reported for which driver. Some fixed words are
 * compared while compiling. The other state tests fill a BPMemory or build a word by hand, call
 * the conversion and compare the whole result, so a stray bit anywhere makes them fail. The
 * approximation of logic operations is instead run through a small model of the blend equation.
 */
#include "VideoCommon/Gfx/RenderState.h"

#include <gtest/gtest.h>

#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Registers/BPMemory.h"

namespace
{
// These words are stored in pipeline caches.
static_assert(RenderState::GetNoDepthTestingDepthState().hex == 0x1C);
static_assert(RenderState::GetAlwaysWriteDepthState().hex == 0x1F);
// In terms of the constants below this is COLOR | ALPHA | Factors(1, 0, 1, 0); the next word is
// the same without the two write bits.
static_assert(RenderState::GetNoBlendingBlendState().hex == 0x20818);
static_assert(RenderState::GetNoColorWriteBlendState().hex == 0x20800);
static_assert(RenderState::GetLinearSamplerState().Hex() == 0xFF00'0000'0007);
static_assert(RenderState::GetColorFramebufferState(AbstractTextureFormat::BGRA8).hex == 0x10E01);

// The guest's blend register.
constexpr u32 BLEND = 1, LOGIC = 2, WRITE_BOTH = 0x18, SUBTRACT = 0x800;
// Each factor is a code from 0 to 7 in three bits; a larger one would spill into its neighbour.
// GuestFactors(4, 5) is 0x400 | 0xA0 = 0x4A0.
constexpr u32 GuestFactors(u32 src, u32 dst)
{
  return src << 8 | dst << 5;
}

// The host's word.
constexpr u32 COLOR = 8, ALPHA = 0x10, SUB_COLOR = 0x20, SUB_ALPHA = 0x40, DUAL = 0x80;
// The destination factor lies below the source factor in each pair, although the arguments name
// the source first. Factors(1, 0, 0, 1) is 0x800 | 0x4000 = 0x4800.
constexpr u32 Factors(u32 src, u32 dst, u32 src_alpha, u32 dst_alpha)
{
  return dst << 8 | src << 11 | dst_alpha << 14 | src_alpha << 17;
}

TEST(RenderState, BlendingFollowsThePixelEngine)
{
  enum Setup
  {
    RGBA,
    RGB,
    ConstantAlphaOn,
    AlphaTestFails,
  };
  // In the first row the colour factors 2 and 3 become their alpha counterparts 6 and 5 for the
  // alpha channel. Without stored alpha, destination alpha counts as 1, so factor 6 turns into one
  // and factor 7 into zero. The logic operation moves from bit 12 of the guest's word to bit 20 of
  // the host's.
  const struct
  {
    const char* name;
    Setup setup;
    u32 blend_register;
    u32 expected;
  } cases[] = {
      {"alpha factors read no colour", RGBA, BLEND | WRITE_BOTH | GuestFactors(2, 3),
       BLEND | COLOR | ALPHA | Factors(2, 3, 6, 5)},
      {"an EFB without alpha is opaque", RGB, BLEND | WRITE_BOTH | GuestFactors(6, 7),
       BLEND | COLOR | Factors(1, 0, 0, 1)},
      {"constant alpha replaces", ConstantAlphaOn, BLEND | WRITE_BOTH | GuestFactors(4, 5),
       BLEND | COLOR | ALPHA | Factors(4, 5, 1, 0)},
      {"subtraction ignores the factors", RGBA, BLEND | SUBTRACT | WRITE_BOTH | GuestFactors(4, 5),
       BLEND | COLOR | ALPHA | SUB_COLOR | SUB_ALPHA | Factors(1, 1, 1, 1)},
      {"constant alpha is not subtracted", ConstantAlphaOn, BLEND | SUBTRACT | WRITE_BOTH,
       BLEND | COLOR | ALPHA | SUB_COLOR | Factors(1, 1, 1, 0)},
      {"subtraction needs blending", RGBA, SUBTRACT | LOGIC | WRITE_BOTH | 6 << 12,
       LOGIC | COLOR | ALPHA | 6 << 20},
      {"blending hides the logic op", RGBA, BLEND | LOGIC | WRITE_BOTH | 6 << 12,
       BLEND | COLOR | ALPHA},
      {"NoOp writes nothing", RGBA, LOGIC | WRITE_BOTH | 5 << 12, Factors(0, 1, 0, 1)},
      {"NoOp still stores constant alpha", ConstantAlphaOn, LOGIC | WRITE_BOTH | 5 << 12,
       ALPHA | Factors(0, 1, 0, 0)},
      {"nothing passes", AlphaTestFails, BLEND | WRITE_BOTH | GuestFactors(4, 5),
       BLEND | Factors(0, 1, 0, 1)},
  };
  for (const auto& c : cases)
  {
    BPMemory bp;
    bp.blend_mode.hex = c.blend_register;
    bp.pe_control.hex = u32(c.setup == RGB ? PixelFormat::RGB8_Z24 : PixelFormat::RGBA6_Z24);
    bp.constant_alpha.hex = c.setup == ConstantAlphaOn ? ConstantAlpha::ENABLED_MASK : 0;
    // Zero makes the alpha test reject every pixel; the other value lets them through.
    bp.alpha_test.hex = c.setup == AlphaTestFails ? 0 : 0x3F0000;
    // The dual-source bit is expected in every case, so it is added here and not repeated in the
    // table.
    EXPECT_EQ(BlendingState::Generate(bp).hex, c.expected | DUAL) << c.name;
  }
}

// A channel of 0 or 1 through the host's blend equation.
int Blend(BlendingState state, int src, int dst)
{
  if (!state.BlendEnable())
    return src;
  // Indexed by factor code. With a single channel colour and alpha are the same, so codes 2 and 6
  // both give the destination.
  const int src_factors[] = {0, 1, dst, 1 - dst, src, 1 - src, dst, 1 - dst};
  const int dst_factors[] = {0, 1, src, 1 - src, src, 1 - src, dst, 1 - dst};
  const int a = src * src_factors[u32(state.SrcFactor())];
  const int b = dst * dst_factors[u32(state.DstFactor())];
  // Subtraction takes the source from the destination, and the result is clamped as in a
  // fixed-point target.
  return std::clamp(state.Subtract() ? b - a : a + b, 0, 1);
}

TEST(RenderState, ExactLogicOpApproximationsGiveTheTruthTable)
{
  int exact = 0;
  for (u32 op = 0; op < 16; ++op)
  {
    BlendingState state = {{LOGIC | DUAL | op << 20}};
    state.ApproximateLogicOpWithBlending();
    EXPECT_FALSE(state.LogicOpEnable() || state.UseDualSrc());
    if (!state.IsLogicOpApproximationExact())
      continue;

    ++exact;
    for (int row = 0; row < 4; ++row)
    {
      // An operation's number is its truth table, from (1, 1) down to (0, 0).
      const int src = row < 2, dst = row % 2 == 0, expected = op >> row & 1;
      // With shader help the pixel shader is taken to output 1 for Invert, leaving the inversion
      // to the blend factors, and the finished result for the other operations.
      const int helped = LogicOp(op) == LogicOp::Invert ? 1 : expected;
      const int output = state.LogicOpApproximationNeedsShaderHelp() ? helped : src;
      EXPECT_EQ(Blend(state, output, dst), expected) << "operation " << op;
    }
  }
  // Inexact operations are skipped above, so without this count the test would still pass if none
  // were reported as exact.
  EXPECT_EQ(exact, 6);
}

TEST(RenderState, DualSourceIsRequiredOnlyBySourceAlphaFactors)
{
  // Codes 4 and 5 read source alpha. One of them in any of the four places is enough, but only
  // while both blending and the dual-source bit are on.
  const auto requires_dual = [](u32 word) {
    return BlendingState{{word}}.RequiresDualSourceBlend();
  };
  EXPECT_TRUE(requires_dual(BLEND | DUAL | Factors(1, 0, 0, 5)));
  EXPECT_TRUE(requires_dual(BLEND | DUAL | Factors(4, 0, 0, 0)));
  EXPECT_FALSE(requires_dual(BLEND | DUAL | Factors(6, 3, 7, 1)));
  EXPECT_FALSE(requires_dual(BLEND | Factors(4, 5, 4, 5)));
  EXPECT_FALSE(requires_dual(DUAL | Factors(4, 5, 4, 5)));
}

TEST(RenderState, SamplersFollowTheirUnit)
{
  // In the second row the minimum of 0x50 is lowered to the maximum of 0x10. The bias 0xE0 is -32
  // as a signed byte, in steps of 1/32 of a level, which makes -1. Without mipmaps both the bias
  // and the LOD range drop out.
  const struct
  {
    const char* name;
    u32 mode0, mode1;
    u64 expected;
  } cases[] = {
      {"trilinear, repeat and mirror", 0xD9, 0x5010, 0x5010'0000'004F},
      {"the minimum LOD cannot pass the maximum", 0x20, 0x1050, 0x1010'0000'0000},
      {"a bias of minus one level", 0x20 | 0xE0 << 9, 0, 0x00FF'0000},
      {"no mipmaps, no LOD", 0xE0 << 9, 0x5010, 0},
      {"invalid wrap and anisotropy codes", 0xF | 3 << 19, 0, 0},
      {"anisotropy, clamp and diagonal LOD", 2 << 19 | 1 << 21 | 1 << 8, 0, 0x0500'0080},
  };
  for (const auto& c : cases)
  {
    // The registers of unit 6.
    std::array<u32, 256> registers = {};
    registers[0xA2] = c.mode0;
    registers[0xA6] = c.mode1;
    // bit_cast compiles only if BPMemory is exactly as large as the 256 words and trivially
    // copyable.
    EXPECT_EQ(SamplerState::Generate(std::bit_cast<BPMemory>(registers), 6).Hex(), c.expected)
        << c.name;
  }
}

TEST(RenderState, OnlyTrianglesAreCulled)
{
  BPMemory bp;
  // All cull bits are set. Only the triangle strip keeps them, as the low 3 in 0x1B; lines and
  // points keep just their primitive type.
  bp.gen_mode.hex = GenMode::CULL_MODE_MASK;
  EXPECT_EQ(RasterizationState::Generate(bp, PrimitiveType::TriangleStrip).hex, 0x1Bu);
  EXPECT_EQ(RasterizationState::Generate(bp, PrimitiveType::Lines).hex, 0x08u);
  EXPECT_EQ(RasterizationState::Generate(bp, PrimitiveType::Points).hex, 0u);
}

TEST(DriverBugs, AreFoundByAPIVendorDriverFamilyVersionAndSystem)
{
#ifdef _WIN32
  constexpr bool ON_WINDOWS = true;
#else
  constexpr bool ON_WINDOWS = false;
#endif
  using enum DriverAPI;
  using enum DriverBug;
  using V = DriverVendor;
  using D = DriverKind;
  // Several neighbouring rows differ in a single field, such as the version: 900 still has the
  // uniform buffer bug and 916 does not. Fields left out of a row take their defaults.
  const struct
  {
    DriverBug bug;
    bool expected;
    DriverInfo device;
  } cases[] = {
      {BrokenMultisampledClear, true, {Vulkan, V::NVIDIA, D::Unknown}},
      {BrokenMultisampledClear, false, {OpenGL, V::NVIDIA, D::Unknown}},
      {BrokenUniformBuffers, true, {OpenGL, V::Mesa, D::Nouveau, 900}},
      {BrokenUniformBuffers, false, {OpenGL, V::Mesa, D::Nouveau, 916}},
      {BrokenCopyImage, true, {OpenGL, V::Mesa, D::Unknown, 1000}},
      {BrokenGeometryShaders, true, {OpenGL, V::Mesa, D::MesaIntel, 0, DriverFamily::SandyBridge}},
      {BrokenGeometryShaders, false, {OpenGL, V::Mesa, D::MesaIntel, 0, DriverFamily::IvyBridge}},
      {BrokenDualSourceBlend, ON_WINDOWS, {OpenGL, V::ATI, D::Unknown}},
      {BrokenPinnedMemory, !ON_WINDOWS, {OpenGL, V::ATI, D::Unknown}},
      {BrokenReversedDepthRange, false, {Vulkan, V::Apple, D::AppleVulkan}},
      {SingleShaderPrecompilerThread, false, {Vulkan, V::Unknown, D::Unknown}},
  };
  for (const auto& [bug, expected, device] : cases)
  {
    // Replaces the global driver information that HasDriverBug reads, so bugs found for an earlier
    // row must not linger. The second row would fail if they did.
    InitDriverInfo(device.api, device.vendor, device.driver, device.version, device.family, "");
    EXPECT_EQ(HasDriverBug(bug), expected) << "bug " << u32(bug);
  }
}
}  // namespace

// Everything of the pixel pipeline's state that a specialised pixel shader has baked in.

#pragma once

#include <array>

#include "Common/Register.h"
#include "VideoCommon/Registers/BPFog.h"
#include "VideoCommon/Registers/BPIndirect.h"
#include "VideoCommon/Registers/BPPixel.h"
#include "VideoCommon/Registers/BPTev.h"
#include "VideoCommon/Registers/XFTexGen.h"
#include "VideoCommon/Shaders/GX/LightingUid.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"
#include "VideoCommon/Shaders/ShaderUid.h"

// When the guest tests depth, and how the host brings that about.
enum class EmulatedZ : u32
{
  // The uid keeps this in three bits, so no value may go above 7.
  Disabled,
  Early,
  Late,
  // The host must test and write depth before the shader runs, even if that discards the pixel.
  ForcedEarly,
  // Stand-ins for ForcedEarly on hosts that cannot do it.
  EarlyWithFBFetch,
  // Does not make `FetchesFramebuffer()` true, as `EarlyWithFBFetch` does.
  EarlyWithZComplocHack,
};

// One TEV stage, packed. Each getter must name the same bits as its setter. What a setter was not
// called for reads as zero, which is also a valid channel, map or selection.
struct tev_stage_uid_data
{
  // Where red, green, blue and alpha are taken from, in two bits each.
  static constexpr u32 PackSwap(const TevSwapTable& table)
  {
    // The table that changes nothing, 0, 1, 2, 3, packs to 0 + 4 + 32 + 192 = 228.
    return u32(table[0]) | u32(table[1]) << 2 | u32(table[2]) << 4 | u32(table[3]) << 6;
  }

  static constexpr TevSwapTable UnpackSwap(u32 bits)
  {
    // The last component is not masked, so `bits` must not exceed eight bits. Both callers pass a
    // field of that width.
    return {ColorComponent(bits & 3), ColorComponent(bits >> 2 & 3), ColorComponent(bits >> 4 & 3),
            ColorComponent(bits >> 6)};
  }

  constexpr TevStageCombiners Combiners() const
  {
    // The low four bits of the alpha combiner come back as zero whatever the guest had there. Take
    // the swap tables from `RasSwap` and `TexSwap` instead.
    return {{{{color.hex}}}, {{{alpha_and_texture.Bits<0, 24>()}}}};
  }
  constexpr u32 TexMap() const { return alpha_and_texture.Bits<24, 3>(); }
  constexpr u32 TexCoord() const { return alpha_and_texture.Bits<27, 3>(); }
  constexpr bool TextureEnabled() const { return alpha_and_texture.Bit<30>(); }
  constexpr RasColorChannel RasChannel() const
  {
    return RasColorChannel(channel_and_indirect.Bits<0, 3>());
  }
  constexpr TevIndirect Indirect() const { return {channel_and_indirect.Bits<10, 21>()}; }
  constexpr TevSwapTable RasSwap() const { return UnpackSwap(selections.Bits<0, 8>()); }
  constexpr TevSwapTable TexSwap() const { return UnpackSwap(selections.Bits<10, 8>()); }
  constexpr u32 KonstColor() const { return selections.Bits<18, 5>(); }
  constexpr u32 KonstAlpha() const { return selections.Bits<23, 5>(); }

  // The alpha combiner's choice of swap tables is left out: the tables themselves are kept.
  constexpr void SetCombiners(const TevStageCombiners& combiners)
  {
    color.SetBits<0, 24>(combiners.color.hex);
    // The position stays that of the guest's register, so `Combiners` can hand the bits back
    // without shifting them.
    alpha_and_texture.SetBits<4, 20>(combiners.alpha.Bits<4, 20>());
  }
  constexpr void SetTexCoord(u32 texcoord) { alpha_and_texture.SetBits<27, 3>(texcoord); }
  constexpr void SetIndirect(TevIndirect indirect)
  {
    // Keeps bits 0 to 20 of the register. Bit 20, the last, is the one that adds the previous
    // stage's coordinate.
    channel_and_indirect.SetBits<10, 21>(indirect.hex);
  }
  constexpr void SetTexture(u32 texmap, const TevSwapTable& swap)
  {
    alpha_and_texture.SetBits<24, 3>(texmap);
    // Tells a stage that samples map 0 from one that samples nothing, as both have zeros in the
    // map's bits.
    alpha_and_texture.SetBit<30>(true);
    selections.SetBits<10, 8>(PackSwap(swap));
  }
  constexpr void SetRasColor(RasColorChannel channel, const TevSwapTable& swap)
  {
    channel_and_indirect.SetBits<0, 3>(channel);
    selections.SetBits<0, 8>(PackSwap(swap));
  }
  constexpr void SetKonst(u32 color_selection, u32 alpha_selection)
  {
    selections.SetBits<18, 5>(color_selection);
    selections.SetBits<23, 5>(alpha_selection);
  }

  // The colour combiner, in the low 24 bits.
  Register32 color;
  // The alpha combiner from bit 4, then the texture map, the coordinate and the enable bit.
  Register32 alpha_and_texture;
  // The rasterised channel in bits 0 to 2 and the indirect settings from bit 10.
  Register32 channel_and_indirect;
  // Swap tables for the rasterised colour and the texture, from bits 0 and 10, then the constant
  // selections from bits 18 and 23.
  Register32 selections;
  u32 reserved = 0;
};

// The state of the whole pipeline, packed into four registers, followed by the stages. Getters and
// setters repeat the bit positions, so moving a field means changing both and checking its
// neighbours.
struct pixel_shader_uid_data
{
  constexpr bool StoresConstantAlpha() const { return a.Bit<4>(); }
  constexpr AlphaTestResult GetAlphaTestResult() const { return AlphaTestResult(a.Bits<6, 2>()); }
  // The index must be below 4, because the texgen count begins at bit 12.
  constexpr bool UsesIndirectStage(u32 index) const { return a.BitsAt(8 + index, 1) != 0; }
  constexpr u32 TexGenCount() const { return a.Bits<12, 4>(); }
  // Stored less one, so that 1 to 16 stages fit in four bits. A uid that is still empty therefore
  // reports one stage, and a count of 0 cannot be stored.
  constexpr u32 TevStageCount() const { return a.Bits<16, 4>() + 1; }
  constexpr u32 IndirectStageCount() const { return a.Bits<20, 3>(); }
  constexpr CompareMode AlphaComparison0() const { return CompareMode(a.Bits<23, 3>()); }
  constexpr CompareMode AlphaComparison1() const { return CompareMode(a.Bits<26, 3>()); }
  constexpr AlphaTestOp GetAlphaTestOp() const { return AlphaTestOp(a.Bits<29, 2>()); }
  constexpr FogProjection GetFogProjection() const { return FogProjection(a.Bits<31, 1>()); }
  constexpr FogType GetFogType() const { return FogType(b.Bits<0, 3>()); }
  constexpr bool AdjustsFogRange() const { return b.Bit<3>(); }
  constexpr ZTexOp DepthTextureOp() const { return ZTexOp(b.Bits<4, 2>()); }
  constexpr bool PerPixelDepth() const { return b.Bit<6>(); }
  constexpr EmulatedZ DepthTest() const { return EmulatedZ(b.Bits<7, 3>()); }
  constexpr bool UpdatesBoundingBox() const { return b.Bit<10>(); }
  constexpr bool FreezesDepth() const { return b.Bit<11>(); }
  constexpr u32 ColorChannelCount() const { return b.Bits<12, 2>(); }
  constexpr bool IsRGBA6() const { return b.Bit<14>(); }
  constexpr bool Dithers() const { return b.Bit<15>(); }
  constexpr bool UintOutput() const { return b.Bit<16>(); }
  constexpr u32 IndirectTexMap(u32 index) const { return Reference(index) & 7; }
  constexpr u32 IndirectTexCoord(u32 index) const { return Reference(index) >> 3; }

  // A test that always fails needs no text if nothing, not even depth, is written after it.
  constexpr bool TestsAlpha() const
  {
    // The answer depends on `DepthTest()` too, so it can change if the depth test is replaced
    // after the alpha test was stored.
    return GetAlphaTestResult() == AlphaTestResult::Undetermined ||
           (GetAlphaTestResult() == AlphaTestResult::Fail && DepthTest() == EmulatedZ::Late);
  }

  constexpr void SetStoresConstantAlpha(bool enable) { a.SetBit<4>(enable); }
  constexpr void SetAlphaTestResult(AlphaTestResult result) { a.SetBits<6, 2>(result); }
  constexpr void SetUsesIndirectStage(u32 index) { a.SetBitsAt(8 + index, 1, true); }
  constexpr void SetTexGenCount(u32 count) { a.SetBits<12, 4>(count); }
  constexpr void SetTevStageCount(u32 count) { a.SetBits<16, 4>(count - 1); }
  constexpr void SetIndirectStageCount(u32 count) { a.SetBits<20, 3>(count); }
  constexpr void SetAlphaTest(AlphaTest test)
  {
    // The two comparisons and their operator are kept, but not the reference values, which the
    // shader has to get at run time.
    a.SetBits<23, 3>(test.Comparison0());
    a.SetBits<26, 3>(test.Comparison1());
    a.SetBits<29, 2>(test.Op());
  }
  constexpr void SetFog(const FogRegisters& fog)
  {
    // Fog is split over two registers: the projection takes the last bit of `a`, the type and the
    // range adjustment the first four of `b`.
    a.SetBits<31, 1>(fog.c.Projection());
    b.SetBits<0, 3>(fog.c.Type());
    b.SetBit<3>(fog.range_base.Enabled());
  }
  constexpr void SetDepthTextureOp(ZTexOp op) { b.SetBits<4, 2>(op); }
  constexpr void SetPerPixelDepth(bool enable) { b.SetBit<6>(enable); }
  constexpr void SetDepthTest(EmulatedZ test) { b.SetBits<7, 3>(test); }
  constexpr void SetUpdatesBoundingBox(bool enable) { b.SetBit<10>(enable); }
  constexpr void SetFreezesDepth(bool enable) { b.SetBit<11>(enable); }
  constexpr void SetColorChannelCount(u32 count) { b.SetBits<12, 2>(count); }
  constexpr void SetRGBA6(bool enable) { b.SetBit<14>(enable); }
  constexpr void SetDithers(bool enable) { b.SetBit<15>(enable); }
  constexpr void SetUintOutput(bool enable) { b.SetBit<16>(enable); }
  // Texgens 0 to 7 take bits 6 to 13. An index of 8 would reach the first indirect reference.
  constexpr void SetProjection(u32 texgen, TexSize size) { c.SetBitsAt(6 + texgen, 1, size); }
  constexpr void SetIndirectReference(u32 index, u32 texmap, u32 texcoord)
  {
    // Map 5 with coordinate 2 is stored as 5 | 2 << 3 = 21, which reads back as 21 & 7 = 5 and 21
    // >> 3 = 2. References 0 to 2 begin at bits 14, 20 and 26 and fill `c` to its end, so the
    // fourth goes to `d`.
    if (index < 3)
      c.SetBitsAt(14 + index * 6, 6, texmap | texcoord << 3);
    else
      d.SetBits<0, 6>(texmap | texcoord << 3);
  }

  // What the shader takes over from the output merger of a host that cannot do it.
  constexpr bool NoDualSource() const { return a.Bit<5>(); }
  constexpr bool Blends() const { return b.Bit<17>(); }
  constexpr SrcBlendFactor SrcFactor() const { return SrcBlendFactor(b.Bits<18, 3>()); }
  constexpr SrcBlendFactor SrcFactorAlpha() const { return SrcBlendFactor(b.Bits<21, 3>()); }
  constexpr DstBlendFactor DstFactor() const { return DstBlendFactor(b.Bits<24, 3>()); }
  constexpr DstBlendFactor DstFactorAlpha() const { return DstBlendFactor(b.Bits<27, 3>()); }
  constexpr bool Subtracts() const { return b.Bit<30>(); }
  constexpr bool SubtractsAlpha() const { return b.Bit<31>(); }
  constexpr bool HelpsApproximateLogicOp() const { return c.Bit<0>(); }
  constexpr bool AppliesLogicOp() const { return c.Bit<1>(); }
  // Means something only if `HelpsApproximateLogicOp()` or `AppliesLogicOp()` is true, since 0 is
  // an operator as well.
  constexpr LogicOp GetLogicOp() const { return LogicOp(c.Bits<2, 4>()); }

  constexpr bool FetchesFramebuffer() const
  {
    return Blends() || AppliesLogicOp() || DepthTest() == EmulatedZ::EarlyWithFBFetch;
  }

  constexpr void SetNoDualSource(bool enable) { a.SetBit<5>(enable); }
  constexpr void SetColorBlending(SrcBlendFactor src, DstBlendFactor dst, bool subtract)
  {
    // This call alone turns `Blends()` on. `SetAlphaBlending` fills in its factors but leaves the
    // bit as it is, so calling just that one has no visible effect on `Blends()`.
    b.SetBit<17>(true);
    b.SetBits<18, 3>(src);
    b.SetBits<24, 3>(dst);
    b.SetBit<30>(subtract);
  }
  constexpr void SetAlphaBlending(SrcBlendFactor src, DstBlendFactor dst, bool subtract)
  {
    b.SetBits<21, 3>(src);
    b.SetBits<27, 3>(dst);
    b.SetBit<31>(subtract);
  }
  constexpr void SetApproximatedLogicOp(LogicOp op)
  {
    // Shares the operator's bits with `SetAppliedLogicOp`. Calling both sets both flags, but the
    // operator of the later call replaces the other.
    c.SetBit<0>(true);
    c.SetBits<2, 4>(op);
  }
  constexpr void SetAppliedLogicOp(LogicOp op)
  {
    c.SetBit<1>(true);
    c.SetBits<2, 4>(op);
  }

  // All bytes from this one on are zero.
  u32 used_size = 0;
  Register32 a;
  Register32 b;
  Register32 c;
  Register32 d;
  // Entries from `TevStageCount()` on stay zero.
  std::array<tev_stage_uid_data, NUM_TEV_STAGES> stages;
  // Only with per-pixel lighting.
  lighting_uid_data lighting;

private:
  constexpr u32 Reference(u32 index) const
  {
    // Mirrors the split in `SetIndirectReference`: the first three are in `c`, the fourth in `d`.
    return index < 3 ? c.BitsAt(14 + index * 6, 6) : d.Bits<0, 6>();
  }
};

// Five words make a stage, and five more precede the array. A change of layout that alters either
// size stops the build here.
static_assert(sizeof(tev_stage_uid_data) == 20 && sizeof(pixel_shader_uid_data) == 348);

using PixelShaderUid = ShaderUid<pixel_shader_uid_data>;

// For the registers and the video configuration as they are now.
PixelShaderUid GetPixelShaderUid();
// Clears what this host cannot use, so that equal programs share one uid.
void ClearUnusedPixelShaderUidBits(APIType api, ShaderHostConfig host, PixelShaderUid& uid);

// The decisions that the uber shaders' uid shares with this one.
EmulatedZ GetEmulatedZ();
bool NeedsPerPixelDepth();
// Where this is false, `ClearUnusedPixelShaderUidBits` clears the integer output.
bool NeedsUintOutputForLogicOps(APIType api, ShaderHostConfig host);

// The fixed-function state of a draw, packed into words. The words are compared and stored as they
// are, as parts of pipeline uids, so unused bits stay zero.

#pragma once

#include <functional>

#include "Common/CommonTypes.h"
#include "Common/Register.h"
#include "VideoCommon/Gfx/PrimitiveType.h"
#include "VideoCommon/Gfx/TextureConfig.h"
#include "VideoCommon/Registers/RenderEnums.h"

// Declared only, since the Generate methods take it by reference; users of the states need not
// include the register definitions.
struct BPMemory;

// The template arguments are the first bit and the width: the cull mode is in bits 0 and 1, the
// primitive in bits 3 and 4, and bit 2 is unused. Triangles without culling, for example, give 2
// << 3, or 0x10.
struct RasterizationState : Register32
{
  static RasterizationState Generate(const BPMemory& bp, PrimitiveType primitive);

  constexpr CullMode GetCullMode() const { return CullMode(Bits<0, 2>()); }
  constexpr PrimitiveType GetPrimitive() const { return PrimitiveType(Bits<3, 2>()); }

  constexpr void SetCullMode(CullMode mode) { SetBits<0, 2>(mode); }
  constexpr void SetPrimitive(PrimitiveType primitive) { SetBits<3, 2>(primitive); }
};

struct DepthState : Register32
{
  static DepthState Generate(const BPMemory& bp);

  constexpr bool TestEnable() const { return Bit<0>(); }
  constexpr bool UpdateEnable() const { return Bit<1>(); }
  constexpr CompareMode Func() const { return CompareMode(Bits<2, 3>()); }

  constexpr void SetTestEnable(bool enable) { SetBit<0>(enable); }
  constexpr void SetUpdateEnable(bool enable) { SetBit<1>(enable); }
  constexpr void SetFunc(CompareMode func) { SetBits<2, 3>(func); }
};

// Colour and alpha have separate factors, subtract flags and write flags, while blending and logic
// operations are switched for both at once. Bit 2 and the bits from 24 up are unused.
struct BlendingState : Register32
{
  static BlendingState Generate(const BPMemory& bp);

  // For hosts with neither logic operations nor framebuffer fetch.
  void ApproximateLogicOpWithBlending();
  bool IsLogicOpApproximationExact() const;
  // Whether the approximation only holds if the pixel shader replaces its output.
  bool LogicOpApproximationNeedsShaderHelp() const;
  // Depends on UseDualSrc, so the answer becomes false once that flag is cleared, as
  // ApproximateLogicOpWithBlending does.
  bool RequiresDualSourceBlend() const;

  constexpr bool BlendEnable() const { return Bit<0>(); }
  constexpr bool LogicOpEnable() const { return Bit<1>(); }
  constexpr bool ColorUpdate() const { return Bit<3>(); }
  constexpr bool AlphaUpdate() const { return Bit<4>(); }
  // Destination minus source, in place of their sum.
  constexpr bool Subtract() const { return Bit<5>(); }
  constexpr bool SubtractAlpha() const { return Bit<6>(); }
  // Factors that name the source alpha read the shader's second output.
  constexpr bool UseDualSrc() const { return Bit<7>(); }
  constexpr DstBlendFactor DstFactor() const { return DstBlendFactor(Bits<8, 3>()); }
  constexpr SrcBlendFactor SrcFactor() const { return SrcBlendFactor(Bits<11, 3>()); }
  constexpr DstBlendFactor DstFactorAlpha() const { return DstBlendFactor(Bits<14, 3>()); }
  constexpr SrcBlendFactor SrcFactorAlpha() const { return SrcBlendFactor(Bits<17, 3>()); }
  // Means something only if the logic operation was enabled. Otherwise Generate leaves it at zero,
  // which the approximation table would take for Clear. Clearing LogicOpEnable does not erase it,
  // and the approximation relies on that.
  constexpr LogicOp LogicMode() const { return LogicOp(Bits<20, 4>()); }

  constexpr void SetBlendEnable(bool enable) { SetBit<0>(enable); }
  constexpr void SetLogicOpEnable(bool enable) { SetBit<1>(enable); }
  constexpr void SetColorUpdate(bool enable) { SetBit<3>(enable); }
  constexpr void SetAlphaUpdate(bool enable) { SetBit<4>(enable); }
  constexpr void SetSubtract(bool enable) { SetBit<5>(enable); }
  constexpr void SetSubtractAlpha(bool enable) { SetBit<6>(enable); }
  constexpr void SetUseDualSrc(bool enable) { SetBit<7>(enable); }
  constexpr void SetColorFactors(SrcBlendFactor src, DstBlendFactor dst)
  {
    SetBits<8, 3>(dst);
    SetBits<11, 3>(src);
  }
  constexpr void SetAlphaFactors(SrcBlendFactor src, DstBlendFactor dst)
  {
    SetBits<14, 3>(dst);
    SetBits<17, 3>(src);
  }
  constexpr void SetLogicMode(LogicOp mode) { SetBits<20, 4>(mode); }
};

// An attachment that is absent has the format Undefined.
struct FramebufferState : Register32
{
  constexpr AbstractTextureFormat ColorTextureFormat() const
  {
    return AbstractTextureFormat(Bits<0, 8>());
  }
  constexpr AbstractTextureFormat DepthTextureFormat() const
  {
    return AbstractTextureFormat(Bits<8, 8>());
  }
  // One stands for a target without multisampling; a default state holds 0 until SetSamples is
  // called.
  constexpr u32 Samples() const { return Bits<16, 8>(); }
  constexpr bool PerSampleShading() const { return Bit<24>(); }
  // These have the format of the first colour attachment.
  constexpr u32 AdditionalColorAttachmentCount() const { return Bits<25, 3>(); }

  constexpr void SetColorTextureFormat(AbstractTextureFormat format) { SetBits<0, 8>(format); }
  constexpr void SetDepthTextureFormat(AbstractTextureFormat format) { SetBits<8, 8>(format); }
  constexpr void SetSamples(u32 samples) { SetBits<16, 8>(samples); }
  constexpr void SetPerSampleShading(bool enable) { SetBit<24>(enable); }
  // Three bits hold at most 7 further attachments, so 8 with the first.
  constexpr void SetAdditionalColorAttachmentCount(u32 count) { SetBits<25, 3>(count); }
};

// The pixel shaders that sample by hand decode the same two words.
struct SamplerState
{
  // The unit of MinLod and MaxLod. Their eight bits reach from 0 to 255 / 16 = 15.9375 levels.
  static constexpr float LOD_STEP = 1.0f / 16;
  // The unit of LodBias. Sixteen signed bits reach from -128 to just under 128 levels.
  static constexpr float LOD_BIAS_STEP = 1.0f / 256;

  static SamplerState Generate(const BPMemory& bp, u32 unit);

  constexpr bool MinLinear() const { return mode.Bit<0>(); }
  constexpr bool MagLinear() const { return mode.Bit<1>(); }
  constexpr bool MipmapLinear() const { return mode.Bit<2>(); }
  constexpr WrapMode WrapU() const { return WrapMode(mode.Bits<3, 2>()); }
  constexpr WrapMode WrapV() const { return WrapMode(mode.Bits<5, 2>()); }
  constexpr bool DiagLod() const { return mode.Bit<7>(); }
  // The field is sign-extended: a bias of -128 is stored as 0xFF80 and must read back as -128, not
  // as 65408.
  constexpr s32 LodBias() const { return mode.SignedBits<8, 16>(); }
  constexpr bool LodClamp() const { return mode.Bit<24>(); }
  // The binary logarithm of the maximum anisotropy; 0 is off.
  constexpr u32 AnisotropicFiltering() const { return mode.Bits<25, 4>(); }
  constexpr u32 MinLod() const { return lod_range.Bits<0, 8>(); }
  constexpr u32 MaxLod() const { return lod_range.Bits<8, 8>(); }

  constexpr void SetMinLinear(bool linear) { mode.SetBit<0>(linear); }
  constexpr void SetMagLinear(bool linear) { mode.SetBit<1>(linear); }
  constexpr void SetMipmapLinear(bool linear) { mode.SetBit<2>(linear); }
  constexpr void SetWrapU(WrapMode wrap) { mode.SetBits<3, 2>(wrap); }
  constexpr void SetWrapV(WrapMode wrap) { mode.SetBits<5, 2>(wrap); }
  constexpr void SetDiagLod(bool enable) { mode.SetBit<7>(enable); }
  constexpr void SetLodBias(s32 bias) { mode.SetBits<8, 16>(bias); }
  constexpr void SetLodClamp(bool enable) { mode.SetBit<24>(enable); }
  constexpr void SetAnisotropicFiltering(u32 log2) { mode.SetBits<25, 4>(log2); }
  constexpr void SetMinLod(u32 lod) { lod_range.SetBits<0, 8>(lod); }
  constexpr void SetMaxLod(u32 lod) { lod_range.SetBits<8, 8>(lod); }

  // Holds both words without loss, so equal values mean equal states. The widening to 64 bits has
  // to come before the shift, since shifting a 32-bit value by 32 is undefined. The linear sampler
  // state below has a mode of 0x7 and a range of 0xFF00, giving 0x0000FF0000000007.
  constexpr u64 Hex() const { return u64{lod_range.hex} << 32 | mode.hex; }
  constexpr bool operator==(const SamplerState&) const = default;

  Register32 mode;
  Register32 lod_range;
};

// Lets a sampler state be the key of an unordered container. It agrees with operator==, because
// both cover exactly the two words.
template <>
struct std::hash<SamplerState>
{
  size_t operator()(const SamplerState& state) const noexcept
  {
    return std::hash<u64>{}(state.Hex());
  }
};

// A data member or a virtual method added to one of these types would change the layout of
// everything that stores the words, so the sizes are pinned here.
static_assert(sizeof(RasterizationState) == 4 && sizeof(DepthState) == 4);
static_assert(sizeof(BlendingState) == 4 && sizeof(FramebufferState) == 4);
static_assert(sizeof(SamplerState) == 8);

namespace RenderState
{
// No real state equals an invalid one, so a cache that starts with it applies the first state.
constexpr RasterizationState GetInvalidRasterizationState()
{
  // The outer braces initialise the state and the inner ones its Register32 base. All ones also
  // sets the unused bits, which no generated state does.
  return {{~0u}};
}

constexpr DepthState GetInvalidDepthState()
{
  return {{~0u}};
}

constexpr BlendingState GetInvalidBlendingState()
{
  return {{~0u}};
}

// Leaves the cull field at zero, which stands for no culling. RasterizationState::Generate starts
// from this too.
constexpr RasterizationState GetNoCullRasterizationState(PrimitiveType primitive)
{
  RasterizationState state;
  state.SetPrimitive(primitive);
  return state;
}

constexpr RasterizationState GetCullBackFaceRasterizationState(PrimitiveType primitive)
{
  RasterizationState state = GetNoCullRasterizationState(primitive);
  state.SetCullMode(CullMode::Back);
  return state;
}

// The comparison is set although the test is off, so that GetAlwaysWriteDepthState has only to add
// the two flags.
constexpr DepthState GetNoDepthTestingDepthState()
{
  DepthState state;
  state.SetFunc(CompareMode::Always);
  return state;
}

constexpr DepthState GetAlwaysWriteDepthState()
{
  DepthState state = GetNoDepthTestingDepthState();
  // Host APIs write depth only while the depth test is enabled, so writing unconditionally takes
  // an enabled test that always passes.
  state.SetTestEnable(true);
  state.SetUpdateEnable(true);
  return state;
}

// The factors are those of plain replacement and blending is off. Nothing is written because both
// update flags stay clear; GetNoBlendingBlendState builds on this by setting them.
constexpr BlendingState GetNoColorWriteBlendState()
{
  BlendingState state;
  state.SetColorFactors(SrcBlendFactor::One, DstBlendFactor::Zero);
  state.SetAlphaFactors(SrcBlendFactor::One, DstBlendFactor::Zero);
  return state;
}

constexpr BlendingState GetNoBlendingBlendState()
{
  BlendingState state = GetNoColorWriteBlendState();
  state.SetColorUpdate(true);
  state.SetAlphaUpdate(true);
  return state;
}

constexpr SamplerState GetPointSamplerState()
{
  SamplerState state;
  // The largest limit the field holds, 15.9375 levels. Left at zero, it would confine sampling to
  // level 0.
  state.SetMaxLod(0xFF);
  return state;
}

constexpr SamplerState GetLinearSamplerState()
{
  SamplerState state = GetPointSamplerState();
  state.SetMinLinear(true);
  state.SetMagLinear(true);
  state.SetMipmapLinear(true);
  return state;
}

// For a target with one colour attachment, no depth and one sample.
constexpr FramebufferState GetColorFramebufferState(AbstractTextureFormat format)
{
  FramebufferState state;
  state.SetColorTextureFormat(format);
  // This must be set explicitly: zero is RGBA8, so an untouched field would claim a depth
  // attachment of that format.
  state.SetDepthTextureFormat(AbstractTextureFormat::Undefined);
  state.SetSamples(1);
  return state;
}

constexpr FramebufferState GetRGBA8FramebufferState()
{
  return GetColorFramebufferState(AbstractTextureFormat::RGBA8);
}
}  // namespace RenderState

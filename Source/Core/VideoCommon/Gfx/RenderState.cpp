/*
 * Translates the guest's BP registers into the packed host states for rasterization, depth,
 * blending and sampling. Each Generate begins with a default state and depends on nothing but its
 * arguments, so equal registers give equal words. For a host without logic operations, a caller
 * can then rewrite a generated blending state with ApproximateLogicOpWithBlending. That method and
 * the two queries about its quality read the same table, indexed by the logic operation still held
 * in the state.
 */
#include "VideoCommon/Gfx/RenderState.h"

#include <algorithm>
#include <array>

#include "VideoCommon/Registers/BPMemory.h"

namespace
{
using Src = SrcBlendFactor;
using Dst = DstBlendFactor;

// An EFB without alpha reads as opaque.
template <typename Factor>
Factor WithOpaqueDestination(Factor factor)
{
  if (factor == Factor::DstAlpha)
    return Factor::One;
  return factor == Factor::InvDstAlpha ? Factor::Zero : factor;
}

// The alpha equation never reads a colour.
Src ForAlpha(Src factor)
{
  if (factor == Src::DstColor)
    return Src::DstAlpha;
  return factor == Src::InvDstColor ? Src::InvDstAlpha : factor;
}

// The source factors can name only the destination's colour and the destination factors only the
// source's, so each type needs its own overload.
Dst ForAlpha(Dst factor)
{
  if (factor == Dst::SrcColor)
    return Dst::SrcAlpha;
  return factor == Dst::InvSrcColor ? Dst::InvSrcAlpha : factor;
}

void SetBlendEquation(BlendingState& state, BlendMode mode, bool target_has_alpha)
{
  // Subtraction ignores the factors in the register: the result is plain destination minus source,
  // with both factors at one.
  Src src = mode.Subtracts() ? Src::One : mode.SrcFactor();
  Dst dst = mode.Subtracts() ? Dst::One : mode.DstFactor();
  if (!target_has_alpha)
  {
    src = WithOpaqueDestination(src);
    dst = WithOpaqueDestination(dst);
  }

  state.SetBlendEnable(true);
  state.SetSubtract(mode.Subtracts());
  state.SetSubtractAlpha(mode.Subtracts());
  state.SetColorFactors(src, dst);
  // The alpha factors are derived from the already adjusted colour factors, so a target without
  // alpha counts as opaque in both equations.
  state.SetAlphaFactors(ForAlpha(src), ForAlpha(dst));
}

enum class Fidelity
{
  Exact,
  // Exact once the pixel shader outputs a constant or the inverse of its colour.
  NeedsShaderHelp,
  // Right at best for channels of 0 or 1. Xor blends to s(1 - d) + d(1 - s), which is 0.5 when
  // both are 0.5, where the bitwise result of equal values is 0.
  Rough,
};

struct LogicOpApproximation
{
  // An entry that sets only this does not blend: the shader's output replaces the destination.
  Fidelity fidelity;
  bool blends = false;
  Src src = Src::One;
  Dst dst = Dst::Zero;
  bool subtracts = false;
};

// clang-format off
constexpr std::array<LogicOpApproximation, 16> LOGIC_OP_APPROXIMATIONS = {{
    {Fidelity::NeedsShaderHelp},                                                 // Clear
    {Fidelity::Rough,           true, Src::DstColor,    Dst::Zero},              // And
    {Fidelity::Rough,           true, Src::One,         Dst::InvSrcColor, true}, // AndReverse
    {Fidelity::Exact},                                                           // Copy
    {Fidelity::Rough,           true, Src::DstColor,    Dst::One,         true}, // AndInverted
    {Fidelity::NeedsShaderHelp, true, Src::Zero,        Dst::One},               // NoOp
    {Fidelity::Rough,           true, Src::InvDstColor, Dst::InvSrcColor},       // Xor
    {Fidelity::Rough,           true, Src::InvDstColor, Dst::One},               // Or
    {Fidelity::Rough,           true, Src::InvDstColor, Dst::InvSrcColor},       // Nor
    {Fidelity::Rough,           true, Src::InvDstColor, Dst::Zero},              // Equiv
    {Fidelity::NeedsShaderHelp, true, Src::InvDstColor, Dst::Zero},              // Invert
    {Fidelity::Rough,           true, Src::One,         Dst::InvDstAlpha},       // OrReverse
    {Fidelity::NeedsShaderHelp},                                                 // CopyInverted
    {Fidelity::Rough,           true, Src::InvDstColor, Dst::One},               // OrInverted
    {Fidelity::Rough,           true, Src::InvDstColor, Dst::InvSrcColor},       // Nand
    {Fidelity::NeedsShaderHelp},                                                 // Set
}};
// clang-format on

const LogicOpApproximation& GetApproximation(LogicOp op)
{
  // The table has an entry for each value of the four-bit LogicMode field, so the index stays in
  // range.
  return LOGIC_OP_APPROXIMATIONS[u32(op)];
}

template <typename Factor>
bool ReadsSourceAlpha(Factor factor)
{
  return factor == Factor::SrcAlpha || factor == Factor::InvSrcAlpha;
}

WrapMode ValidWrapMode(WrapMode mode)
{
  // A value past Mirror names no wrap mode, so it falls back to Clamp.
  return mode <= WrapMode::Mirror ? mode : WrapMode::Clamp;
}
}  // namespace

RasterizationState RasterizationState::Generate(const BPMemory& bp, PrimitiveType primitive)
{
  RasterizationState state = RenderState::GetNoCullRasterizationState(primitive);
  // Points and lines have no facing, so the guest's cull mode is left out for them.
  if (primitive != PrimitiveType::Points && primitive != PrimitiveType::Lines)
    state.SetCullMode(bp.gen_mode.GetCullMode());
  return state;
}

DepthState DepthState::Generate(const BPMemory& bp)
{
  DepthState state;
  state.SetTestEnable(bp.z_mode.TestEnabled());
  state.SetUpdateEnable(bp.z_mode.UpdateEnabled());
  state.SetFunc(bp.z_mode.Function());
  return state;
}

BlendingState BlendingState::Generate(const BPMemory& bp)
{
  const BlendMode mode = bp.blend_mode;
  const bool target_has_alpha = bp.pe_control.HasAlpha();
  // If the alpha test can never pass, no pixel reaches the framebuffer, so both channels count as
  // not written.
  const bool may_pass = bp.alpha_test.Result() != AlphaTestResult::Fail;

  BlendingState state;
  state.SetColorUpdate(mode.UpdatesColor() && may_pass);
  state.SetAlphaUpdate(mode.UpdatesAlpha() && target_has_alpha && may_pass);
  state.SetUseDualSrc(true);
  // Needs the alpha update flag set above: a constant alpha matters only when alpha is written at
  // all.
  const bool stores_constant_alpha = bp.constant_alpha.Enabled() && state.AlphaUpdate();

  if (mode.BlendEnabled())
  {
    SetBlendEquation(state, mode, target_has_alpha);
    if (stores_constant_alpha)
    {
      // The constant must arrive unchanged, so the alpha equation becomes a plain replacement.
      // Colour factors that name the source alpha still work, because with dual source they read
      // the second output.
      state.SetSubtractAlpha(false);
      state.SetAlphaFactors(Src::One, Dst::Zero);
    }
  }
  else if (mode.UseLogicOp())
  {
    state.SetLogicOpEnable(true);
    state.SetLogicMode(mode.GetLogicOp());
  }
  else if (mode.LogicOpEnabled())
  {
    // The operation that changes nothing is the same as not writing.
    state.SetColorUpdate(false);
    // A constant alpha is still stored here. Blending stays off, so it replaces the destination's
    // alpha directly.
    state.SetAlphaUpdate(stores_constant_alpha);
  }

  // A channel that is not written must not ask for the second source colour.
  if (!state.ColorUpdate())
    state.SetColorFactors(Src::Zero, Dst::One);
  if (!state.AlphaUpdate())
    state.SetAlphaFactors(Src::Zero, Dst::One);
  return state;
}

// Expects a state whose logic operation is enabled; Generate sets that only when blending is off.
// For the operations that do not blend, the early return therefore leaves blending off. Invert
// shows the shader's part: with an output of 1 and a destination of 0.25, the factors give 1 x (1
// - 0.25) + 0 = 0.75.
void BlendingState::ApproximateLogicOpWithBlending()
{
  SetLogicOpEnable(false);
  SetUseDualSrc(false);

  const LogicOpApproximation& approximation = GetApproximation(LogicMode());
  if (!approximation.blends)
    return;

  SetBlendEnable(true);
  SetSubtract(approximation.subtracts);
  SetColorFactors(approximation.src, approximation.dst);
  SetAlphaFactors(approximation.src, approximation.dst);
}

bool BlendingState::IsLogicOpApproximationExact() const
{
  // True also for the operations that need the shader's help, so a caller must ask
  // LogicOpApproximationNeedsShaderHelp as well before relying on the result.
  return GetApproximation(LogicMode()).fidelity != Fidelity::Rough;
}

bool BlendingState::LogicOpApproximationNeedsShaderHelp() const
{
  return GetApproximation(LogicMode()).fidelity == Fidelity::NeedsShaderHelp;
}

bool BlendingState::RequiresDualSourceBlend() const
{
  // Unwritten channels do not count here, since Generate gave them factors of zero and one.
  return BlendEnable() && UseDualSrc() &&
         (ReadsSourceAlpha(SrcFactor()) || ReadsSourceAlpha(DstFactor()) ||
          ReadsSourceAlpha(SrcFactorAlpha()) || ReadsSourceAlpha(DstFactorAlpha()));
}

SamplerState SamplerState::Generate(const BPMemory& bp, u32 unit)
{
  constexpr u32 MAX_ANISOTROPY_LOG2 = 2;
  // The guest counts the bias in 1/32 of a level and the state in 1/256, so a guest bias of -16
  // becomes -128, half a level either way.
  constexpr s32 BIAS_STEPS_PER_GUEST_STEP = 256 / 32;

  const TextureUnit registers = bp.GetTextureUnit(unit);
  const TexMode0 mode0 = registers.mode0;

  SamplerState state;
  state.SetMinLinear(mode0.MinifiesLinearly());
  state.SetMagLinear(mode0.MagnifiesLinearly());
  state.SetMipmapLinear(mode0.GetMipMode() == MipMode::Linear);
  state.SetWrapU(ValidWrapMode(mode0.WrapS()));
  state.SetWrapV(ValidWrapMode(mode0.WrapT()));
  state.SetDiagLod(mode0.UsesDiagonalLod());
  state.SetLodClamp(mode0.ClampsLod());
  // The limit is 4x. A larger register value leaves the field at 0, which is off.
  if (mode0.AnisotropyLog2() <= MAX_ANISOTROPY_LOG2)
    state.SetAnisotropicFiltering(mode0.AnisotropyLog2());

  // Without mipmaps the bias and both limits stay zero, which keeps sampling on level 0.
  if (mode0.UsesMipmaps())
  {
    state.SetLodBias(mode0.LodBias() * BIAS_STEPS_PER_GUEST_STEP);
    state.SetMaxLod(registers.mode1.MaxLod());
    // A minimum above the maximum is lowered to it, as host APIs may reject a reversed range: 48
    // and 32 both become 32, which is level 2.
    state.SetMinLod(std::min(registers.mode1.MinLod(), registers.mode1.MaxLod()));
  }
  return state;
}

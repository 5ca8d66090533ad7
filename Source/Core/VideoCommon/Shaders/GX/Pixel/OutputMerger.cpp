/*
 * Writes the shader text that takes `prev` to the colour outputs. The specialised functions decide
 * from the uid while the text is written, whereas the uber functions write branches on run-time
 * values; both draw on the same tables and on WriteConversion. A logic operation changes `prev`,
 * so it has to come before the conversion, and blending reads `ocol0` and `ocol1`, so it has to
 * come after.
 */
#include "VideoCommon/Shaders/GX/Pixel/OutputMerger.h"

#include <string>
#include <utility>

#include "Common/EnumMap.h"
#include "VideoCommon/Shaders/GX/WriteSwitch.h"

namespace
{
// An ordered pattern of 2 by 2 pixels, for the two bits that RGBA6 drops.
constexpr std::string_view DITHER = R"(  {
    int2 parity = int2(rawpos.xy) & 1;
    prev.rgb = (prev.rgb - (prev.rgb >> 6)) + (parity.x ^ parity.y) * 2 + parity.y;
  }
)";

constexpr std::string_view READ_FRAMEBUFFER =
    "\n  int4 fb_value = iround(initial_ocol0 * 255.0);\n";

// Indexed by the numeric value of the operation, so the order has to match the enumeration. The
// inversions set bits above the low eight, which the `& 255` at the place of use clears: ~5 is -6,
// and -6 & 255 is 250.
constexpr Common::EnumMap<std::string_view, LogicOp::Set> LOGIC_OPS = {
    "int4(0, 0, 0, 0)",
    "prev & fb_value",
    "prev & ~fb_value",
    "prev",
    "~prev & fb_value",
    "fb_value",
    "prev ^ fb_value",
    "prev | fb_value",
    "~(prev | fb_value)",
    "~(prev ^ fb_value)",
    "~fb_value",
    "prev | ~fb_value",
    "~prev",
    "~prev | fb_value",
    "~(prev & fb_value)",
    "int4(255, 255, 255, 255)",
};

// The source colours with which blending gives the result of a logic operation.
struct StandIn
{
  LogicOp op;
  std::string_view color;
};

// An operation stands here at most once, and one that is not listed leaves `prev` as it is.
constexpr StandIn LOGIC_OP_STAND_INS[] = {
    {LogicOp::Clear, "int4(0, 0, 0, 0)"},          {LogicOp::NoOp, "int4(0, 0, 0, 0)"},
    {LogicOp::Invert, "int4(255, 255, 255, 255)"}, {LogicOp::CopyInverted, "prev ^ 255"},
    {LogicOp::Set, "int4(255, 255, 255, 255)"},
};

// The source alpha weighs with all its eight bits, which only the second colour holds, as it does
// when the host blends with two source colours.
constexpr Common::EnumMap<std::string_view, SrcBlendFactor::InvDstAlpha> SOURCE_FACTORS = {
    "float4(0.0)", "float4(1.0)",        "initial_ocol0",      "(1.0 - initial_ocol0)",
    "ocol1.aaaa",  "(1.0 - ocol1.aaaa)", "initial_ocol0.aaaa", "(1.0 - initial_ocol0.aaaa)",
};

// Differs from the source table in the third and fourth entries, where the source colour `ocol0`
// takes the place of the framebuffer's. The entries are four components wide so that `.rgb` and
// `.a` both apply.
constexpr Common::EnumMap<std::string_view, DstBlendFactor::InvDstAlpha> DESTINATION_FACTORS = {
    "float4(0.0)",
    "float4(1.0)",
    "ocol0",
    "(1.0 - ocol0)",
    "ocol1.aaaa",
    "(1.0 - ocol1.aaaa)",
    "initial_ocol0.aaaa",
    "(1.0 - initial_ocol0.aaaa)",
};

// The format is a constant in a specialised shader. Alpha has six bits in the framebuffer,
// but all eight in blending, which is what the second colour is for.
void WriteConversion(ShaderCode& out, const PixelOutputs& outputs, std::string_view is_rgba6,
                     std::string_view stored_alpha)
{
  // An integer target gets the values unscaled; for RGBA6 the mask clears the two low bits, so 255
  // becomes 252. `ocol1` is not written here.
  if (outputs.integers)
  {
    out.Write("\n  ocol0 = uint4({} ? prev & 0xFC : prev);\n", is_rgba6);
    return;
  }

  out.Write(R"(
  ocol0.rgb = {} ? float3(prev.rgb >> 2) / 63.0 : float3(prev.rgb) / 255.0;
  ocol0.a = float({} >> 2) / 63.0;
)",
            is_rgba6, stored_alpha);
  // Takes `prev.a` and not the stored alpha, so a constant alpha in the framebuffer does not
  // change the blend weights.
  if (outputs.HasSecondColor())
    out.Append("  ocol1 = float4(0.0, 0.0, 0.0, float(prev.a) / 255.0);\n");
}

// Blending in the program works in floating point, and the one rounding to eight bits is left to
// the framebuffer's write, as a blending unit that rounds exactly would do.
std::string BlendProduct(std::string_view channels, std::string_view op)
{
  // The destination comes first, so a minus takes the source from it: with both factors one, 0.75
  // and 0.25 give 0.5.
  return fmt::format(
      "blend_result.{0} = initial_ocol0.{0} * blend_dst.{0} {1} ocol0.{0} * blend_src.{0};",
      channels, op);
}

void WriteUberBlendFactors(ShaderCode& out, std::string_view suffix, std::string_view swizzle)
{
  WriteSwitch<SrcBlendFactor::InvDstAlpha>(
      out, fmt::format("blend_src_factor{}", suffix), 4, [&](SrcBlendFactor factor) {
        return fmt::format("blend_src.{0} = {1}.{0};", swizzle, SOURCE_FACTORS[factor]);
      });
  WriteSwitch<DstBlendFactor::InvDstAlpha>(
      out, fmt::format("blend_dst_factor{}", suffix), 4, [&](DstBlendFactor factor) {
        return fmt::format("blend_dst.{0} = {1}.{0};", swizzle, DESTINATION_FACTORS[factor]);
      });
}
}  // namespace

void WriteDithering(ShaderCode& out, const pixel_shader_uid_data& uid)
{
  // The block adds 0, 2, 3 or 1 at the parities (0,0), (1,0), (0,1) and (1,1). Taking away `prev
  // >> 6` first makes room for that: 255 becomes 252, and 3 more at the most is 255 again.
  if (uid.Dithers())
    out.Append(DITHER);
}

void WriteLogicOp(ShaderCode& out, const pixel_shader_uid_data& uid)
{
  if (uid.AppliesLogicOp())
  {
    out.Append(READ_FRAMEBUFFER);
    out.Write("  prev = ({}) & 255;\n", LOGIC_OPS[uid.GetLogicOp()]);
    return;
  }

  for (const StandIn& stand_in : LOGIC_OP_STAND_INS)
  {
    if (uid.HelpsApproximateLogicOp() && uid.GetLogicOp() == stand_in.op)
      out.Write("\n  prev = {};\n", stand_in.color);
  }
}

void WriteColor(ShaderCode& out, const pixel_shader_uid_data& uid, const PixelOutputs& outputs)
{
  WriteConversion(out, outputs, uid.IsRGBA6() ? "true" : "false",
                  uid.StoresConstantAlpha() ? "alphaRef.a" : "prev.a");
}

void WriteBlend(ShaderCode& out, const pixel_shader_uid_data& uid)
{
  // `ocol0` is a local variable with framebuffer fetch, so the real output has to be assigned even
  // without blending.
  if (!uid.Blends())
  {
    out.Append("  real_ocol0 = ocol0;\n");
    return;
  }

  const auto op = [](bool subtracts) { return subtracts ? "-" : "+"; };
  out.Write(R"(
  {{
    float4 blend_src, blend_dst, blend_result;
    blend_src.rgb = {}.rgb;
    blend_src.a = {}.a;
    blend_dst.rgb = {}.rgb;
    blend_dst.a = {}.a;
    {}
    {}
    real_ocol0 = blend_result;
  }}
)",
            SOURCE_FACTORS[uid.SrcFactor()], SOURCE_FACTORS[uid.SrcFactorAlpha()],
            DESTINATION_FACTORS[uid.DstFactor()], DESTINATION_FACTORS[uid.DstFactorAlpha()],
            BlendProduct("rgb", op(uid.Subtracts())), BlendProduct("a", op(uid.SubtractsAlpha())));
}

void WriteUberDithering(ShaderCode& out)
{
  // DITHER is a block in braces, so the condition governs it as a whole.
  out.Append("\n  if (bpmem_dither)\n");
  out.Append(DITHER);
}

void WriteUberLogicOp(ShaderCode& out, ShaderHostConfig host)
{
  const bool can_fetch = host.Has(ShaderHostConfig::gpu_framebuffer_fetch);
  if (!can_fetch && host.Has(ShaderHostConfig::gpu_logic_ops))
    return;

  if (can_fetch)
    out.Append(READ_FRAMEBUFFER);
  out.Append("\n  if (logic_op_enable)\n  {\n    switch (logic_op_mode)\n    {\n");
  if (can_fetch)
  {
    for (u32 op = 0; op < LOGIC_OPS.size(); ++op)
      out.Write("    case {}u: prev = ({}) & 255; break;\n", op, LOGIC_OPS[LogicOp(op)]);
  }
  else
  {
    for (const StandIn& stand_in : LOGIC_OP_STAND_INS)
      out.Write("    case {}u: prev = {}; break;\n", u32(stand_in.op), stand_in.color);
  }
  out.Append("    }\n  }\n");
}

void WriteUberColor(ShaderCode& out, const PixelOutputs& outputs)
{
  // The outer parentheses keep the choice together inside `float({} >> 2)`; without them the shift
  // would apply to `prev.a` alone.
  WriteConversion(out, outputs, "bpmem_rgba6_format",
                  "(bpmem_dstalpha != 0u ? int(bitfieldExtract(bpmem_dstalpha, 0, 8)) : prev.a)");
}

void WriteUberBlend(ShaderCode& out)
{
  out.Append(R"(
  real_ocol0 = ocol0;
  if (blend_enable)
  {
    float4 blend_src, blend_dst, blend_result;
)");
  WriteUberBlendFactors(out, "", "rgb");
  WriteUberBlendFactors(out, "_alpha", "a");
  for (const auto& [channels, subtracts] :
       {std::pair{"rgb", "blend_subtract"}, {"a", "blend_subtract_alpha"}})
  {
    out.Write("    if ({})\n      {}\n    else\n      {}\n", subtracts, BlendProduct(channels, "-"),
              BlendProduct(channels, "+"));
  }
  out.Append("    real_ocol0 = blend_result;\n  }\n");
}

#include "VideoCommon/Shaders/GX/Pixel/OutputMerger.h"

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
  if (outputs.HasSecondColor())
    out.Append("  ocol1 = float4(0.0, 0.0, 0.0, float(prev.a) / 255.0);\n");
}

// The host blends a framebuffer of eight bits a channel as if in those eight bits: it rounds the
// colours and the factors to eight bits, divides each of the two products by 255 the way a
// fixed-point blending unit does, as (p + p / 256 + 128) / 256, which takes a few products that
// lie next to a half down, and then adds them. A shader that blends does the same, so that its
// pixels equal those that the host's blending would have made.
constexpr std::string_view BLEND_TERMS =
    R"(    int4 stored_product = iround(initial_ocol0 * 255.0) * iround(clamp(blend_dst, 0.0, 1.0) * 255.0);
    int4 source_product = iround(clamp(ocol0, 0.0, 1.0) * 255.0) * iround(clamp(blend_src, 0.0, 1.0) * 255.0);
    int4 stored_term = (stored_product + (stored_product >> 8) + 128) >> 8;
    int4 source_term = (source_product + (source_product >> 8) + 128) >> 8;
    real_ocol0 = float4(stored_term + source_sign * source_term) / 255.0;
)";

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
  if (!uid.Blends())
  {
    out.Append("  real_ocol0 = ocol0;\n");
    return;
  }

  const auto sign = [](bool subtracts) { return subtracts ? "-1" : "1"; };
  out.Write(R"(
  {{
    float4 blend_src, blend_dst;
    blend_src.rgb = {}.rgb;
    blend_src.a = {}.a;
    blend_dst.rgb = {}.rgb;
    blend_dst.a = {}.a;
    int4 source_sign = int4(int3({}), {});
)",
            SOURCE_FACTORS[uid.SrcFactor()], SOURCE_FACTORS[uid.SrcFactorAlpha()],
            DESTINATION_FACTORS[uid.DstFactor()], DESTINATION_FACTORS[uid.DstFactorAlpha()],
            sign(uid.Subtracts()), sign(uid.SubtractsAlpha()));
  out.Append(BLEND_TERMS);
  out.Append("  }\n");
}

void WriteUberDithering(ShaderCode& out)
{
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
  WriteConversion(out, outputs, "bpmem_rgba6_format",
                  "(bpmem_dstalpha != 0u ? int(bitfieldExtract(bpmem_dstalpha, 0, 8)) : prev.a)");
}

void WriteUberBlend(ShaderCode& out)
{
  out.Append(R"(
  real_ocol0 = ocol0;
  if (blend_enable)
  {
    float4 blend_src, blend_dst;
)");
  WriteUberBlendFactors(out, "", "rgb");
  WriteUberBlendFactors(out, "_alpha", "a");
  out.Append(
      R"(    int4 source_sign = int4(int3(blend_subtract ? -1 : 1), blend_subtract_alpha ? -1 : 1);
)");
  out.Append(BLEND_TERMS);
  out.Append("  }\n");
}

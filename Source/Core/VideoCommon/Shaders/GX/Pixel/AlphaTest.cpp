/*
 * Writes the test that compares `prev.a` with two references, joins the results and rejects the
 * pixel if they fail. The specialised form fixes comparisons and connective from the uid, while
 * the uber form decodes them from `bpmem_alphaTest` in the shader. Both build on Comparison and
 * CONNECTIVES, and both drop the lowest alpha after the test: with Greater and a reference of 0,
 * an alpha of 1 passes and only then becomes 0.
 */
#include "VideoCommon/Shaders/GX/Pixel/AlphaTest.h"

#include <string>

#include "Common/EnumMap.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Shaders/GX/WriteSwitch.h"

namespace
{
constexpr Common::EnumMap<std::string_view, AlphaTestOp::Xnor> CONNECTIVES = {"&&", "||",
                                                                              "!=", "=="};

// On the hardware an alpha of 1 can pass the test, but it has no effect in blending.
constexpr std::string_view DROP_LOWEST_ALPHA = R"(
  if (prev.a == 1)
    prev.a = 0;
)";

std::string Comparison(CompareMode mode, std::string_view reference)
{
  // The table ends at GEqual, so Always has to return before the lookup.
  constexpr Common::EnumMap<std::string_view, CompareMode::GEqual> relations = {
      "", "<", "==", "<=", ">", "!=", ">="};

  if (mode == CompareMode::Never)
    return "false";
  if (mode == CompareMode::Always)
    return "true";
  // The text names `prev` directly, so `prev` must be visible inside alphaCompare too, outside
  // `main`.
  return fmt::format("(prev.a {} {})", relations[mode], reference);
}

// A host that cannot test depth early would not write the depth of a discarded pixel, as the guest
// does. There the pixel lives on, which is the lesser error.
void WriteRejection(ShaderCode& out, APIType api, ShaderHostConfig host,
                    const pixel_shader_uid_data& uid, const PixelOutputs& outputs)
{
  const std::string_view zero = outputs.integers ? "uint4(0u)" : "float4(0.0)";
  out.Write("    ocol0 = {};\n", zero);
  if (outputs.HasSecondColor())
    out.Write("    ocol1 = {};\n", zero);
  // Both values are the guest's farthest depth, since a host without the reversed range stores 1 -
  // depth.
  if (outputs.depth)
    out.Write("    depth = {};\n",
              host.Has(ShaderHostConfig::gpu_reversed_depth_range) ? "1.0" : "0.0");

  // Without a discard, the zero colours and far depth above are what the pixel outputs.
  if (uid.DepthTest() == EmulatedZ::EarlyWithZComplocHack)
    return;
  out.Append("    discard;\n");
  // A discard does not end an HLSL shader.
  if (api == APIType::D3D)
    out.Append("    return;\n");
}
}  // namespace

void WriteAlphaTest(ShaderCode& out, APIType api, ShaderHostConfig host,
                    const pixel_shader_uid_data& uid, const PixelOutputs& outputs)
{
  if (uid.TestsAlpha())
  {
    const std::string passes = fmt::format(
        "({} {} {})", Comparison(uid.AlphaComparison0(), "alphaRef.r"),
        CONNECTIVES[uid.GetAlphaTestOp()], Comparison(uid.AlphaComparison1(), "alphaRef.g"));
    if (HasDriverBug(DriverBug::NegatedBooleanCompare))
      out.Write("\n  if ({} == false)\n  {{\n", passes);
    else
      out.Write("\n  if (!{})\n  {{\n", passes);
    WriteRejection(out, api, host, uid, outputs);
    out.Append("  }\n");
  }
  out.Append(DROP_LOWEST_ALPHA);
}

void WriteUberAlphaCompareFunction(ShaderCode& out)
{
  out.Append("\nbool alphaCompare(int reference, uint compare)\n{\n");
  WriteSwitch<CompareMode::Always>(out, "compare", 2, [](CompareMode mode) {
    return fmt::format("return {};", Comparison(mode, "reference"));
  });
  out.Append("}\n");
}

// No condition is negated, because some compilers get that wrong.
void WriteUberAlphaTest(ShaderCode& out, bool early_depth, const PixelOutputs& outputs)
{
  // In this case a rejected pixel puts its initial colour back and returns, in place of a discard.
  const bool discard_loses_depth =
      early_depth && outputs.framebuffer_fetch && HasDriverBug(DriverBug::OldMacOSFramebufferFetch);
  const std::string_view rejection =
      discard_loses_depth ? "{ real_ocol0 = float4(initial_ocol0.rgb, 1.0); return; }" : "discard;";

  // A zero register skips the test, where decoding it would give two Never comparisons joined by
  // And, rejecting everything.
  out.Append(R"(
  if (bpmem_alphaTest != 0u)
  {
    bool comp0 = alphaCompare(alphaRef.r, bitfieldExtract(bpmem_alphaTest, 16, 3));
    bool comp1 = alphaCompare(alphaRef.g, bitfieldExtract(bpmem_alphaTest, 19, 3));
    switch (bitfieldExtract(bpmem_alphaTest, 22, 2))
    {
)");
  for (const AlphaTestOp op :
       {AlphaTestOp::And, AlphaTestOp::Or, AlphaTestOp::Xor, AlphaTestOp::Xnor})
  {
    out.Write("    case {:s}: if (comp0 {} comp1) break; else {} break;\n", op, CONNECTIVES[op],
              rejection);
  }
  out.Append("    }\n  }\n");
  out.Append(DROP_LOWEST_ALPHA);
}

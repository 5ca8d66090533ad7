/*
 * Writes the code that finds a pixel's depth, clamps it, and optionally replaces it or adds to it
 * from the depth texture. The host depth output is taken before the texture step for an early test
 * and after it for a late one. WriteDepth settles this from the uid; WriteUberDepth keeps both
 * values and lets the shader choose.
 */
#include "VideoCommon/Shaders/GX/Pixel/Depth.h"

#include <string>

using enum ShaderHostConfig::Flag;

namespace
{
// An interpolated depth of 1.0 scales to 0x1000000, one past 24 bits, and a frozen plane can run
// out of range at either end.
constexpr std::string_view CLAMP_DEPTH = "  zCoord = clamp(zCoord, 0, 0xFFFFFF);\n";

// A host without a reversed depth range keeps 1 - depth.
std::string_view InterpolatedDepth(ShaderHostConfig host)
{
  if (!host.Has(fast_depth))
    return "czbias[1].x + int((clipPos.z / clipPos.w) * float(czbias[1].y))";
  return host.Has(gpu_reversed_depth_range) ? "int(rawpos.z * 16777216.0)"
                                            : "int((1.0 - rawpos.z) * 16777216.0)";
}

// The plane of the last triangle before the freeze. OpenGL counts rows from the bottom.
std::string FrozenDepth(APIType api)
{
  std::string row = "rawpos.y * cefbscale.y";
  if (api == APIType::OpenGL)
    row = fmt::format("{}.0 - {}", EFB_HEIGHT, row);
  return fmt::format("int(czslope.z + czslope.x * (rawpos.x * cefbscale.x) + czslope.y * ({}))",
                     row);
}

std::string TexturedDepth(std::string_view texel, std::string_view addend)
{
  // The sum wraps instead of clamping: 0xFFFFFF plus 1 gives 0.
  return fmt::format("(idot(czbias[0], {}) + czbias[1].w + {}) & 0xFFFFFF", texel, addend);
}

void WriteDepthOutput(ShaderCode& out, ShaderHostConfig host, std::string_view value)
{
  // For 0xC00000 this writes 0.75 with a reversed depth range and 0.25 without.
  out.Write("  depth = {}float({}) / 16777216.0;\n",
            host.Has(gpu_reversed_depth_range) ? "" : "1.0 - ", value);
}
}  // namespace

// An early depth test comes before texturing, so only the fog sees the depth texture.
void WriteDepth(ShaderCode& out, APIType api, ShaderHostConfig host,
                const pixel_shader_uid_data& uid)
{
  const bool is_late = uid.DepthTest() == EmulatedZ::Late;

  out.Write("\n  int zCoord = {};\n",
            uid.FreezesDepth() ? FrozenDepth(api) : InterpolatedDepth(host));
  out.Append(CLAMP_DEPTH);
  // Must precede the texture step, which overwrites `zCoord`.
  if (uid.PerPixelDepth() && !is_late)
    WriteDepthOutput(out, host, "zCoord");

  const bool is_used = uid.PerPixelDepth() || uid.GetFogType() != FogType::Off;
  if (uid.DepthTextureOp() != ZTexOp::Disabled && is_used)
  {
    out.Write("  zCoord = {};\n",
              TexturedDepth("frag_output.last_texture",
                            uid.DepthTextureOp() == ZTexOp::Add ? "zCoord" : "0"));
  }
  if (uid.PerPixelDepth() && is_late)
    WriteDepthOutput(out, host, "zCoord");
}

void WriteUberDepth(ShaderCode& out, APIType api, ShaderHostConfig host, bool per_pixel_depth)
{
  out.Write(R"(
  bool is_frozen = bitfieldExtract(bpmem_genmode, 19, 1) != 0u;
  int zCoord = is_frozen ? {} : {};
)",
            FrozenDepth(api), InterpolatedDepth(host));
  out.Append(CLAMP_DEPTH);

  // The test's timing is known only at run time, so the depth before texturing is saved for the
  // early case.
  out.Write(R"(  int early_zCoord = zCoord;
  if (bpmem_ztex_op != {:s})
    zCoord = {};
)",
            ZTexOp::Disabled,
            TexturedDepth("rawtextemp",
                          fmt::format("(bpmem_ztex_op == {:s} ? zCoord : 0)", ZTexOp::Add)));
  if (per_pixel_depth)
    WriteDepthOutput(out, host, "bpmem_late_ztest ? zCoord : early_zCoord");
}

/*
 * Builds the text of a pixel shader that tests most register state at run time, so its uid holds
 * just the few settings that change the shape of the program. A uid is read from the current
 * registers or comes from the enumeration, and ClearUnusedPixelUberShaderUidBits folds the
 * variants that would come out equal on a host. GenPixelShader writes the helper functions first
 * and then main, step by step. ChooseOutputs decides the outputs once, so that the interface, the
 * alpha test and the colour code agree on them.
 */
#include "VideoCommon/Shaders/GX/UberShaderPixel.h"

#include <algorithm>

#include "Common/Assert.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Shaders/GX/LightingShaderGen.h"
#include "VideoCommon/Shaders/GX/Pixel/AlphaTest.h"
#include "VideoCommon/Shaders/GX/Pixel/Depth.h"
#include "VideoCommon/Shaders/GX/Pixel/Fog.h"
#include "VideoCommon/Shaders/GX/Pixel/OutputMerger.h"
#include "VideoCommon/Shaders/GX/Pixel/PixelInterface.h"
#include "VideoCommon/Shaders/GX/Pixel/UberTev.h"

using enum ShaderHostConfig::Flag;

namespace UberShader
{
namespace
{
PixelOutputs ChooseOutputs(ShaderHostConfig host, const pixel_ubershader_uid_data& uid)
{
  const bool use_dual_source = host.Has(gpu_dual_source_blend) && !uid.NoDualSource();
  const bool use_framebuffer_fetch = host.Has(gpu_framebuffer_fetch);
  // Holds for a uid that went through ClearUnusedPixelUberShaderUidBits, which sets NoDualSource
  // wherever framebuffer fetch exists. A uid with that bit clear would trip it on a host with both
  // features.
  ASSERT_MSG(Video, !(use_dual_source && use_framebuffer_fetch),
             "If you're using framebuffer fetch, you shouldn't need dual source blend!");

  return {
      .framebuffer_fetch = use_framebuffer_fetch,
      .dual_source = use_dual_source,
      .integers = uid.UintOutput() && !use_framebuffer_fetch,
      .depth = uid.PerPixelDepth(),
      .force_early_depth = uid.EarlyDepth() && host.Has(gpu_early_z),
  };
}

void WriteRasterizedColors(ShaderCode& out, ShaderHostConfig host)
{
  out.Append("\n  float4 col0 = colors_0;\n  float4 col1 = colors_1;\n");
  if (!host.Has(pixel_lighting))
    return;

  GenerateUberLightingLoop(
      out, {"WorldPos", "normalize(Normal)", "colors_0", "colors_1", "col0", "col1"});
  // With one channel col1 becomes zero, with none both do. Without pixel lighting the vertex
  // shader has already done this, hence the return above.
  out.Append(R"(  if (xfmem_numColorChans == 0u)
    col0 = float4(0.0, 0.0, 0.0, 0.0);
  if (xfmem_numColorChans != 2u)
    col1 = float4(0.0, 0.0, 0.0, 0.0);
)");
}
}  // namespace

std::string pixel_ubershader_uid_data::Describe() const
{
  return fmt::format(
      "Pixel UberShader for {} texgens{}{}{}{}", TexGenCount(), EarlyDepth() ? ", early-depth" : "",
      PerPixelDepth() ? ", per-pixel depth" : "", UintOutput() ? ", uint output" : "",
      NoDualSource() ? ", no dual-source blending" : "");
}

PixelShaderUid GetPixelUberShaderUid()
{
  PixelShaderUid uid;
  // A count above NUM_XF_TEXGENS would name a shader that the enumeration below never yields.
  uid->SetTexGenCount(std::min(xfmem.texgens.Count(), NUM_XF_TEXGENS));
  uid->SetEarlyDepth(GetEmulatedZ() == EmulatedZ::ForcedEarly);
  uid->SetPerPixelDepth(NeedsPerPixelDepth());
  uid->SetUintOutput(bpmem.blend_mode.UseLogicOp());
  return uid;
}

// Makes 9 * 3 * 2 * 2 = 108 calls. One uid object is altered from call to call, so a callback must
// copy what it wants to keep. The uids are not yet settled for a host: where neither of the last
// two bits matters, four become one and 27 remain.
void EnumeratePixelUberShaderUids(const std::function<void(const PixelShaderUid&)>& callback)
{
  // Testing early and writing depth exclude each other.
  constexpr std::pair<bool, bool> depth_modes[] = {{false, false}, {false, true}, {true, false}};

  PixelShaderUid uid;
  for (u32 texgens = 0; texgens <= NUM_XF_TEXGENS; ++texgens)
  {
    uid->SetTexGenCount(texgens);
    for (const auto& [early_depth, per_pixel_depth] : depth_modes)
    {
      uid->SetEarlyDepth(early_depth);
      uid->SetPerPixelDepth(per_pixel_depth);
      for (const bool uint_output : {false, true})
      {
        uid->SetUintOutput(uint_output);
        for (const bool no_dual_source : {false, true})
        {
          uid->SetNoDualSource(no_dual_source);
          callback(uid);
        }
      }
    }
  }
}

// Only on a driver with faulty dual-source blending is it worth having both variants.
void ClearUnusedPixelUberShaderUidBits(APIType api, ShaderHostConfig host, PixelShaderUid& uid)
{
  // ChooseOutputs yields no dual-source output on such hosts whatever the bit says, but the uids
  // would still differ, so one value is fixed.
  if (!host.Has(gpu_dual_source_blend) || host.Has(gpu_framebuffer_fetch))
    uid->SetNoDualSource(true);
  else if (!HasDriverBug(DriverBug::BrokenDualSourceBlend))
    uid->SetNoDualSource(false);

  if (!NeedsUintOutputForLogicOps(api, host))
    uid->SetUintOutput(false);
}

ShaderCode GenPixelShader(APIType api, ShaderHostConfig host, const pixel_ubershader_uid_data& uid)
{
  const PixelOutputs outputs = ChooseOutputs(host, uid);
  const bool has_bounding_box = host.Has(bbox) && host.Has(gpu_bbox);

  ShaderCode out;
  out.Write("// {}\n", uid.Describe());
  WritePixelShaderCommonHeader(out, host, has_bounding_box, SamplerSelection::Dynamic);
  WritePixelInterface(out, host, uid.TexGenCount(), outputs);
  // The condition must match the one in WriteRasterizedColors, whose lighting loop relies on this
  // function.
  if (host.Has(pixel_lighting))
    GenerateUberLightingFunction(out);
  WriteUberTev(out, api, host, uid.TexGenCount());
  WriteUberAlphaCompareFunction(out);

  WriteStartOfPixelMain(out, host, outputs);
  WriteRasterizedColors(out, host);
  out.Append("  RunTev(col0, col1, layer);\n");
  WriteUberDepth(out, api, host, uid.PerPixelDepth());
  WriteUberAlphaTest(out, uid.EarlyDepth(), outputs);
  WriteUberDithering(out);
  WriteUberFog(out);
  WriteUberLogicOp(out, host);
  WriteUberColor(out, outputs);
  if (outputs.framebuffer_fetch)
    WriteUberBlend(out);
  // The header was told of the bounding box by the same flag. The register still decides at run
  // time.
  if (has_bounding_box)
    out.Append("\n  if (bpmem_bounding_box)\n    UpdateBoundingBox(rawpos.xy);\n");
  out.Append("}\n");
  return out;
}
}  // namespace UberShader

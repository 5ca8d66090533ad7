#include "VideoCommon/Shaders/GX/Vertex/ClipSpace.h"

#include "VideoCommon/Shaders/GX/Varyings.h"

using enum ShaderHostConfig::Flag;

namespace
{
// The guest's depth runs from -w to 0. It is shrunk a little, so that rounding does not clip a
// vertex that lies on the near plane. A host that clamps depth does not clip against either plane,
// which leaves the depth range free to exceed the host's; clip distances then do the clipping.
void WriteDepthClipping(ShaderCode& out, ShaderHostConfig host)
{
  if (!host.Has(gpu_depth_clamp))
  {
    out.Append("  o.pos.z = o.pos.z * (1.0 - 1e-7);\n");
    return;
  }

  out.Append(R"(  float clipDepth = o.pos.z * (1.0 - 1e-7);
  float clipDist0 = clipDepth + o.pos.w;
  float clipDist1 = -clipDepth;
  gl_ClipDistance[0] = clipDist0;
  gl_ClipDistance[1] = clipDist1;
)");
  if (host.Has(gpu_geometry_shaders))
    out.Append("  o.clipDist0 = clipDist0;\n  o.clipDist1 = clipDist1;\n");
}

// Without clip control the host's depth runs from -w to w, not from 0.
void WriteDepthRange(ShaderCode& out, ShaderHostConfig host)
{
  out.Append("  o.pos.z = o.pos.w * cpixelcenter.w - o.pos.z * cpixelcenter.z;\n");
  if (!host.Has(gpu_clip_control))
    out.Append("  o.pos.z = o.pos.z * 2.0 - o.pos.w;\n");
}

// A viewport of negative size mirrors the picture, and the guest samples a pixel at 7/12 of it.
void WritePixelCenter(ShaderCode& out)
{
  out.Append(R"(  o.pos.xy *= sign(cpixelcenter.xy * float2(1.0, -1.0));
  o.pos.xy = o.pos.xy - o.pos.w * cpixelcenter.xy;
)");
}

// Keeps flat pictures on the guest's pixel grid at higher resolutions.
void WriteVertexRounding(ShaderCode& out)
{
  out.Append(R"(  if (o.pos.w == 1.0)
  {
    float2 half_viewport = cviewport * 0.5;
    o.pos.xy = round((o.pos.xy + 1.0) * half_viewport) / half_viewport - 1.0;
  }
)");
}
}  // namespace

void WriteProjectionFunction(ShaderCode& out)
{
  out.Append(R"(
float4 corvane_project(float4 pos)
{
  return float4(dot(cproj[0], pos), dot(cproj[1], pos), dot(cproj[2], pos), dot(cproj[3], pos));
}
)");
}

void WriteVertexHandOver(ShaderCode& out, APIType api, ShaderHostConfig host, u32 texgens)
{
  out.Append("\n");
  if (!host.Has(fast_depth))
    out.Append("  o.clipPos = o.pos;\n");
  WriteDepthClipping(out, host);
  WriteDepthRange(out, host);
  WritePixelCenter(out);
  if (host.Has(vertex_rounding))
    WriteVertexRounding(out);

  out.Append("\n");
  WriteStoreToVaryings(out, "vs", "o", texgens, host);
  WriteStorePosition(out, api, "o");
}

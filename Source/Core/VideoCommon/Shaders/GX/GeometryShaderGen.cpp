/*
 * Generates geometry shaders that widen points and lines into quads, repeat primitives for both
 * eyes in stereo, and draw outlines for wireframe. The writer appends to one text in order:
 * constants, vertex record, interface of the API, offset, then a loop over the input vertices.
 * Later pieces use names that earlier ones declare, such as offset and eye. A uid holds only the
 * primitive and the number of texture coordinates; stereo and wireframe come from the host config.
 */
#include "VideoCommon/Shaders/GX/GeometryShaderGen.h"

#include <algorithm>

#include "Common/EnumMap.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Shaders/GX/ConstantBlocks.h"
#include "VideoCommon/Shaders/GX/Varyings.h"
#include "VideoCommon/Shaders/GX/Vertex/Expansion.h"
#include "VideoCommon/VideoConfig.h"

using enum ShaderHostConfig::Flag;

namespace
{
struct Topology
{
  std::string_view glsl_input;
  std::string_view hlsl_input;
  u32 vertices_in;
  // The limit for one input primitive and one eye, without the vertex that closes a wireframe.
  u32 vertices_out;
};

// Indexed by PrimitiveType, so the rows must follow the order of that enum.
constexpr Common::EnumMap<Topology, PrimitiveType::TriangleStrip> TOPOLOGIES = {{{
    {"points", "point", 1, 4},
    {"lines", "line", 2, 4},
    {"triangles", "triangle", 3, 4},
    {"triangles", "triangle", 3, 3},
}}};

class GeometryShaderWriter
{
public:
  GeometryShaderWriter(APIType api, ShaderHostConfig host, geometry_shader_uid_data uid)
      : m_api(api), m_host(host), m_primitive(uid.GetPrimitive()),
        m_topology(TOPOLOGIES[m_primitive]), m_texgens(uid.TexGenCount())
  {
  }

  // Moves the text out, so a writer serves for one call.
  ShaderCode Write() &&
  {
    WriteGeometryConstants(m_out, IsHLSL());
    WriteVertexOutputRecord(m_out, m_api, m_texgens, m_host, ShaderStage::Geometry);
    if (IsHLSL())
      WriteHLSLInterface();
    else
      WriteGLSLInterface();

    WriteOffset();
    // Where instancing exists, each run of the shader handles one eye; elsewhere one run loops
    // over both. Without stereo no eye is declared, so code that uses it must test for stereo too.
    if (LoopsOverEyes())
      m_out.Append("  for (int eye = 0; eye < 2; ++eye)\n  {\n");
    else if (m_host.Has(stereo))
      m_out.Append("  int eye = InstanceID;\n");
    WritePrimitive();
    if (LoopsOverEyes())
      m_out.Append("  }\n");
    m_out.Append("}\n");
    return std::move(m_out);
  }

private:
  bool IsHLSL() const { return m_api == APIType::D3D; }
  bool LoopsOverEyes() const { return m_host.Has(stereo) && !m_host.Has(gpu_gs_instancing); }
  u32 Instances() const { return m_host.Has(stereo) ? 2 : 1; }

  u32 MaxVertices() const
  {
    // A wireframe line with a loop over both eyes needs (4 + 1) * 2 = 10. With instancing the
    // limit holds for each run, so it stays at 5.
    return (m_topology.vertices_out + (m_host.Has(wireframe) ? 1 : 0)) * (LoopsOverEyes() ? 2 : 1);
  }

  void WriteGLSLInterface()
  {
    if (m_host.Has(gpu_gs_instancing))
    {
      m_out.Write("\nlayout({}, invocations = {}) in;\n", m_topology.glsl_input, Instances());
      // HLSL has a parameter of this name, so the line in Write that sets eye suits both
      // languages.
      m_out.Append("#define InstanceID gl_InvocationID\n");
    }
    else
    {
      m_out.Write("\nlayout({}) in;\n", m_topology.glsl_input);
    }
    m_out.Write("layout({}_strip, max_vertices = {}) out;\n",
                m_host.Has(wireframe) ? "line" : "triangle", MaxVertices());

    WriteVaryings(m_out, m_texgens, m_host, VaryingDirection::In,
                  fmt::format("vs[{}]", m_topology.vertices_in));
    WriteVaryings(m_out, m_texgens, m_host, VaryingDirection::Out, "ps");
    WriteLayerVarying(m_out, m_texgens, m_host, VaryingDirection::Out);
    m_out.Append("\nvoid main()\n{\n");
  }

  void WriteHLSLInterface()
  {
    const bool is_instanced = m_host.Has(gpu_gs_instancing);

    m_out.Append("\nstruct VertexData\n{\n  VS_OUTPUT o;\n");
    if (m_host.Has(stereo))
      m_out.Append("  uint layer : SV_RenderTargetArrayIndex;\n");
    m_out.Append("  float4 posout : SV_Position;\n};\n");

    m_out.Write("\n[maxvertexcount({})]\n", MaxVertices());
    if (is_instanced)
      m_out.Write("[instance({})]\n", Instances());
    m_out.Write("void main({} VS_OUTPUT vs[{}], inout {}Stream<VertexData> output{})\n",
                m_topology.hlsl_input, m_topology.vertices_in,
                m_host.Has(wireframe) ? "Line" : "Triangle",
                is_instanced ? ", in uint InstanceID : SV_GSInstanceID" : "");
    m_out.Append("{\n  VertexData ps;\n");
  }

  void WriteOffset()
  {
    // A point's offset is multiplied by w here, because it is added to clip coordinates and the
    // perspective divide takes the factor out again. For lines WriteLineEnd does this, as the two
    // ends can differ in w. Triangles need no offset.
    if (m_primitive == PrimitiveType::Lines)
      WriteLineOffsetCode(m_out, "vs[0].pos", "vs[1].pos");
    else if (m_primitive == PrimitiveType::Points)
      m_out.Append(
          "  float2 offset = float2(1.0, -1.0) * clinept.ww / clinept.xy * vs[0].pos.w;\n");
  }

  // A wireframe returns to its first vertex.
  void WritePrimitive()
  {
    if (m_host.Has(wireframe))
      m_out.Append("  VS_OUTPUT first;\n");

    m_out.Write("  for (int i = 0; i < {}; ++i)\n  {{\n", m_topology.vertices_in);
    WriteLoadVertex();
    // A line emits left and right for each end, in the order l0, r0, l1, r1, which a strip joins
    // into two triangles. A point emits its four corners in a single round.
    if (m_primitive == PrimitiveType::Lines)
      WriteLineEnd();
    else if (m_primitive == PrimitiveType::Points)
      WritePoint();
    else
      WriteEmitVertex("f", true);
    m_out.Append("  }\n");

    if (m_host.Has(wireframe))
      WriteEmitVertex("first");
    // Ends the strip, so that in a loop over the eyes the second image isn't joined to the first.
    m_out.Append(IsHLSL() ? "  output.RestartStrip();\n" : "  EndPrimitive();\n");
  }

  // The two eyes see the same at the depth of convergence.
  void WriteLoadVertex()
  {
    m_out.Append("  VS_OUTPUT f;\n");
    CopyVertexOutputMembers(m_out, "f", "vs[i]", m_texgens, m_host);
    // This follows the copy so that the built-in clip distances replace whatever it stored.
    if (!IsHLSL() && m_host.Has(gpu_depth_clamp) && HasDriverBug(DriverBug::CopyClipDistances))
    {
      m_out.Append(R"(  f.clipDist0 = gl_in[i].gl_ClipDistance[0];
  f.clipDist1 = gl_in[i].gl_ClipDistance[1];
)");
    }
    // With an eye value of 0.1 and cstereo.z at 10, a vertex at w = 30 moves by 0.1 * 20 = 2, one
    // at w = 10 stays, and one at w = 5 moves by -0.5.
    if (m_host.Has(stereo))
      m_out.Append("  f.pos.x += (eye == 0 ? cstereo.x : cstereo.y) * (f.pos.w - cstereo.z);\n");
  }

  void WriteLineEnd()
  {
    m_out.Append(R"(
  VS_OUTPUT l = f;
  VS_OUTPUT r = f;
  l.pos.xy -= offset * l.pos.w;
  r.pos.xy += offset * r.pos.w;
)");
    // Only r is passed on, so l keeps the texture coordinates of the vertex.
    WriteLineTexOffsetCode(m_out, "r", m_texgens);
    WriteEmitVertex("l", true);
    WriteEmitVertex("r");
  }

  void WritePoint()
  {
    m_out.Append("  VS_OUTPUT corner;\n");
    for (const std::string_view corner :
         {"float2(0.0, 0.0)", "float2(1.0, 0.0)", "float2(0.0, 1.0)", "float2(1.0, 1.0)"})
    {
      // Each corner starts from f again, so offsets don't add up. The factors 0 and 1 become -1
      // and 1: float2(1.0, 0.0) moves by +offset.x and -offset.y.
      m_out.Write("\n  corner = f;\n  corner.pos.xy += ({} * 2.0 - 1.0) * offset;\n", corner);
      WritePointTexOffsetCode(m_out, "corner", corner, m_texgens);
      // This string must equal the first in the list, or a wireframe would not close at its first
      // corner.
      WriteEmitVertex("corner", corner == "float2(0.0, 0.0)");
    }
  }

  void WriteEmitVertex(std::string_view vertex, bool is_first = false)
  {
    // The flag marks a call that may emit the first vertex, but the call sits in the shader's
    // loop, so the shader itself also checks for round 0.
    if (m_host.Has(wireframe) && is_first)
      m_out.Write("  if (i == 0)\n    first = {};\n", vertex);
    if (IsHLSL())
      WriteHLSLEmit(vertex);
    else
      WriteGLSLEmit(vertex);
  }

  void WriteHLSLEmit(std::string_view vertex)
  {
    m_out.Write("  ps.o = {0};\n  ps.posout = {0}.pos;\n", vertex);
    if (m_host.Has(stereo))
      m_out.Append("  ps.layer = eye;\n");
    m_out.Append("  output.Append(ps);\n");
  }

  void WriteGLSLEmit(std::string_view vertex)
  {
    // In GLSL, outputs are undefined after EmitVertex, so all of them, the layer included, are
    // written again for each vertex.
    WriteStorePosition(m_out, m_api, vertex);
    if (m_host.Has(gpu_depth_clamp))
    {
      m_out.Write("  gl_ClipDistance[0] = {0}.clipDist0;\n  gl_ClipDistance[1] = {0}.clipDist1;\n",
                  vertex);
    }
    CopyVertexOutputMembers(m_out, "ps", vertex, m_texgens, m_host);
    if (m_host.Has(stereo))
      m_out.Append("  gl_Layer = eye;\n");
    if (PassesLayerAsVarying(m_host))
      m_out.Append("  layer = eye;\n");
    m_out.Append("  EmitVertex();\n");
  }

  const APIType m_api;
  const ShaderHostConfig m_host;
  const PrimitiveType m_primitive;
  const Topology m_topology;
  const u32 m_texgens;
  ShaderCode m_out;
};

GeometryShaderUid MakeUid(PrimitiveType primitive, u32 texgens)
{
  GeometryShaderUid uid;
  uid->SetPrimitive(primitive);
  uid->SetTexGenCount(texgens);
  return uid;
}
}  // namespace

bool geometry_shader_uid_data::IsPassthrough() const
{
  // The comparison relies on points and lines coming before the triangle types in the enum. The
  // answer also depends on the current video config, so it can change for the same uid.
  return GetPrimitive() >= PrimitiveType::Triangles && !g_active_video_config.IsStereo() &&
         !g_active_video_config.WireFrame;
}

std::string geometry_shader_uid_data::Describe() const
{
  return fmt::format("passthrough: {}, {} tex gens, primitive type {}", IsPassthrough(),
                     TexGenCount(), u32(GetPrimitive()));
}

GeometryShaderUid GetGeometryShaderUid(PrimitiveType primitive)
{
  // The clamp keeps the count within the range that EnumerateGeometryShaderUids covers.
  return MakeUid(primitive, std::min(xfmem.texgens.Count(), NUM_XF_TEXGENS));
}

void EnumerateGeometryShaderUids(const std::function<void(const GeometryShaderUid&)>& callback)
{
  const PrimitiveType triangles = g_backend_info.bSupportsPrimitiveRestart
                                      ? PrimitiveType::TriangleStrip
                                      : PrimitiveType::Triangles;
  // Only the triangle type that suits the host is listed. As a count of 0 is included, the
  // callback runs 3 * (NUM_XF_TEXGENS + 1) times.
  for (const PrimitiveType primitive : {triangles, PrimitiveType::Lines, PrimitiveType::Points})
  {
    for (u32 texgens = 0; texgens <= NUM_XF_TEXGENS; ++texgens)
      callback(MakeUid(primitive, texgens));
  }
}

ShaderCode GenerateGeometryShaderCode(APIType api, ShaderHostConfig host,
                                      const geometry_shader_uid_data& uid)
{
  return GeometryShaderWriter(api, host, uid).Write();
}

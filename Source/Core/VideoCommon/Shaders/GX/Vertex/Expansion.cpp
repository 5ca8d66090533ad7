/*
 * Writes shader text that moves a vertex sideways to a corner of a quad and shifts its texture
 * coordinates to match. The offset and texture functions take variable names, while the two
 * expansion functions apply them to `o` and need is_right, is_bottom and corvane_project to be
 * declared before.
 */
#include "VideoCommon/Shaders/GX/Vertex/Expansion.h"

// The hardware widens a line along the screen axis that lies more across it, not at right angles.
void WriteLineOffsetCode(ShaderCode& out, std::string_view start, std::string_view end)
{
  // With clinept.xy of 640 and 480 and a difference of (0.1, 0.2), 96 exceeds 64, so the line is
  // steep and widens horizontally. A tie, or a line of no length, widens vertically.
  out.Write(R"(  float2 to = abs({0}.xy / {0}.w - {1}.xy / {1}.w);
  float2 offset = float2(0.0, -clinept.z / clinept.y);
  if (clinept.y * to.y > clinept.x * to.x)
    offset = float2(clinept.z / clinept.x, 0.0);
)",
            start, end);
}

void WriteLineTexOffsetCode(ShaderCode& out, std::string_view vertex, u32 texgens)
{
  for (u32 i = 0; i < texgens; ++i)
  {
    // The test for zero guards the division. A mask of 5 moves tex0 and tex2.
    out.Write(R"(  if (ctexoffset[2] != 0 && ((ctexoffset[0] >> {1}) & 1) != 0)
    {0}.tex{1}.x += 1.0 / float(ctexoffset[2]);
)",
              vertex, i);
  }
}

void WritePointTexOffsetCode(ShaderCode& out, std::string_view vertex, std::string_view corner,
                             u32 texgens)
{
  for (u32 i = 0; i < texgens; ++i)
  {
    out.Write(R"(  if (ctexoffset[3] != 0 && ((ctexoffset[1] >> {1}) & 1) != 0)
    {0}.tex{1}.xy += {2} / float(ctexoffset[3]);
)",
              vertex, i, corner);
  }
}

void WriteCornerCode(ShaderCode& out)
{
  out.Append(R"(
  bool is_right = (gl_VertexID & 1) != 0;
  bool is_bottom = (gl_VertexID & 2) != 0;
)");
}

void WriteLineExpansionCode(ShaderCode& out, u32 texgens)
{
  // Both ends must be projected before the offset code divides by w.
  out.Append("  other_pos = corvane_project(other_pos);\n");
  WriteLineOffsetCode(out, "o.pos", "other_pos");
  out.Append("  o.pos.xy += (is_right ? offset : -offset) * o.pos.w;\n");
  out.Append("  if (is_right)\n  {\n");
  WriteLineTexOffsetCode(out, "o", texgens);
  out.Append("  }\n");
}

void WritePointExpansionCode(ShaderCode& out, u32 texgens)
{
  // Multiplying by w cancels the later perspective division, so the size on screen does not depend
  // on depth.
  out.Append(R"(  float2 expand_sign = float2(is_right ? 1.0 : -1.0, is_bottom ? -1.0 : 1.0);
  o.pos.xy += expand_sign * clinept.ww / clinept.xy * o.pos.w;
)");
  WritePointTexOffsetCode(out, "o", "float2(is_right, is_bottom)", texgens);
}

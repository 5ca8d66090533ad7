/*
 * Decides on the CPU whether a whole draw can be skipped. The vertices are transformed to clip
 * space into a buffer, and the draw counts as culled only if each of its triangles faces away or
 * lies beyond one side of the view. Init must run first, as it picks the transform functions.
 */
#include "VideoCommon/Vertices/CPUCull.h"

#include <bit>
#include <span>

#include "Common/Assert.h"
#include "Core/System.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace
{
using OpcodeDecoder::Primitive;
using Vertex = TransformedVertex;

// The corners (0, 0), (1, 0) and (0, 1) with w = 1 give a winding of 1, which Back culls. A
// triangle without area is culled in every mode.
bool FacesAway(CullMode mode, const Vertex& a, const Vertex& b, const Vertex& c)
{
  // The determinant of the rows (x, y, w): it has the sign of the area on the screen.
  const float winding =
      (a.x * c.w - a.w * c.x) * b.y + (a.y * c.x - a.x * c.y) * b.w + (a.w * c.y - a.y * c.w) * b.x;
  if (mode == CullMode::Back)
    return winding >= 0;
  return mode == CullMode::Front ? winding <= 0 : winding == 0;
}

// One bit for each side of the view that the vertex lies beyond.
u32 GetOutsideSides(const Vertex& v)
{
  // The caller ANDs the bits of three corners: a shared bit means that the triangle is wholly
  // beyond that side.
  return u32{v.x < -v.w} | u32{v.y < -v.w} << 1 | u32{v.x >= v.w} << 2 | u32{v.y >= v.w} << 3;
}

// Stops at the first triangle for which the test fails.
template <typename Test>
bool AllTriangles(Primitive primitive, u32 count, Test test)
{
  for (u32 i = 2; i < count; ++i)
  {
    bool passes = true;
    switch (primitive)
    {
    case Primitive::GX_DRAW_TRIANGLES:
      passes = i % 3 != 2 || test(i - 2, i - 1, i);
      break;
    case Primitive::GX_DRAW_TRIANGLE_STRIP:
      // Every other triangle of a strip winds the other way, so two corners are swapped to
      // compensate.
      passes = i % 2 == 0 ? test(i - 2, i - 1, i) : test(i - 2, i, i - 1);
      break;
    case Primitive::GX_DRAW_TRIANGLE_FAN:
      passes = test(0, i - 1, i);
      break;
    default:
      // A quad is a fan of four vertices.
      passes = i % 4 < 2 || test(i - i % 4, i - 1, i);
      break;
    }
    if (!passes)
      return false;
  }
  return true;
}

// A viewport that turns the picture upside down turns the faces round, too.
CullMode GetEffectiveCullMode()
{
  const CullMode mode = bpmem.gen_mode.GetCullMode();
  if (!(xfmem.viewport.ht > 0) || mode == CullMode::None || mode == CullMode::All)
    return mode;
  return mode == CullMode::Back ? CullMode::Front : CullMode::Back;
}
}  // namespace

void CPUCull::Init()
{
  m_transforms = ClipTransform::SelectFunctions();
}

bool CPUCull::AreAllVerticesCulled(const PortableVertexDeclaration& declaration,
                                   Primitive primitive, const u8* vertices, u32 count)
{
  ASSERT_MSG(Video, primitive < OpcodeDecoder::Primitive::GX_DRAW_LINES,
             "CPUCull should not be called on lines or points");
  if (!IsPolygon(primitive))
    return false;

  const CullMode mode = GetEffectiveCullMode();
  if (mode == CullMode::All)
    return true;

  Core::System& system = Core::System::GetInstance();
  VertexShaderManager& shader_manager = system.GetVertexShaderManager();
  // Brings the projection up to date before the constants are handed to the transform.
  shader_manager.SetProjectionMatrix(system.GetXFStateManager());

  // Grows to a power of two, 100 vertices to 128, so that slightly larger draws need no new
  // allocation.
  if (m_buffer.size() < count)
    m_buffer.resize(std::bit_ceil(count));
  const ClipTransform::Input input = {vertices, u32(declaration.stride),
                                      g_main_cp_state.matrix_index_a.PositionNormal(),
                                      shader_manager.constants.cproj};
  const bool has_z = declaration.position.components >= 3;
  m_transforms[has_z][declaration.posmtx.enable](input, std::span(m_buffer).first(count));

  return AllTriangles(primitive, count, [this, mode](u32 first, u32 second, u32 third) {
    const Vertex &a = m_buffer[first], &b = m_buffer[second], &c = m_buffer[third];
    return FacesAway(mode, a, b, c) ||
           (GetOutsideSides(a) & GetOutsideSides(b) & GetOutsideSides(c)) != 0;
  });
}

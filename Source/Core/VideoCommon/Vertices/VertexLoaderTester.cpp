/*
 * Runs two loaders over the same vertices and asserts that they agree in the number of vertices,
 * in the bytes written and in the caches left behind. Both write to buffers of the tester's own,
 * and the first one's output is then passed on as the result. Since loaders also read and change
 * the global caches, these are put back between the two runs. Loaders whose formats differ are not
 * run at all.
 */
#include "VideoCommon/Vertices/VertexLoaderTester.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "VideoCommon/Vertices/VertexLoaderState.h"

namespace
{
// By bit patterns: equal NaNs match, and the two zeros do not.
bool SameComponents(const float4& a, const float4& b, u32 count)
{
  return std::memcmp(a.data(), b.data(), count * sizeof(float)) == 0;
}

template <typename Values>
std::string Join(const Values& values)
{
  return fmt::format("{}", fmt::join(values, ", "));
}

// The declarations themselves are not compared, because the table-driven loader also describes
// disabled attributes there. Size, components and stride suffice to compare the output byte by
// byte.
bool SameFormat(const VertexLoaderBase& a, const VertexLoaderBase& b)
{
  return a.GetVertexSize() == b.GetVertexSize() && a.GetComponents() == b.GetComponents() &&
         a.GetStride() == b.GetStride();
}
}  // namespace

VertexLoaderTester::VertexLoaderTester(const VertexDescriptor& descriptor,
                                       const VertexAttributeTable& table,
                                       std::unique_ptr<VertexLoaderBase> a,
                                       std::unique_ptr<VertexLoaderBase> b)
    : VertexLoaderBase(descriptor, table)
{
  ASSERT(a && b);
  // Execution can go on after a failed assertion, and the code below dereferences both.
  if (!a || !b)
    return;

  if (SameFormat(*a, *b))
  {
    // The tester's own stride sizes the buffers and the final copy, so it has to match that of the
    // two loaders as well.
    m_comparable = SameFormat(*this, *a);
    ASSERT(m_comparable);
  }
  else
  {
    ALERT_WARNING("Can't compare vertex loaders that expect different vertex formats!\n"
                  "a: m_vertex_size {}, m_native_components {:#010x}, stride {}\n"
                  "b: m_vertex_size {}, m_native_components {:#010x}, stride {}",
                  a->GetVertexSize(), a->GetComponents(), a->GetStride(), b->GetVertexSize(),
                  b->GetComponents(), b->GetStride());
  }
  m_a = std::move(a);
  m_b = std::move(b);
}

u32 VertexLoaderTester::RunVertices(const u8* source, u8* destination, u32 count)
{
  m_num_loaded_vertices += count;
  // Nothing is written, and a count of 0 tells the caller so.
  if (!m_comparable)
    return 0;

  // The spare bytes are for loaders that write past their last vertex: three vertices with a
  // stride of 16 need 52 bytes.
  m_buffer_a.resize(count * GetStride() + SPARE_BYTES);
  m_buffer_b.resize(count * GetStride() + SPARE_BYTES);

  const VertexCaches caches_before = g_vertex_caches;
  const u32 count_a = m_a->RunVertices(source, m_buffer_a.data(), count);
  // Keeps what the first loader left and gives the second the same start. Vertices without normals
  // take theirs from the caches, so the second would otherwise begin with other values.
  const VertexCaches caches_a = std::exchange(g_vertex_caches, caches_before);
  const u32 count_b = m_b->RunVertices(source, m_buffer_b.data(), count);

  ASSERT_MSG(Video, count_a == count_b,
             "The two vertex loaders have loaded a different amount of vertices (a: {}, b: {}).",
             count_a, count_b);
  // If the counts differ, only the vertices that both have written are compared.
  const size_t common_size = std::min(count_a, count_b) * GetStride();
  ASSERT_MSG(Video, std::memcmp(m_buffer_a.data(), m_buffer_b.data(), common_size) == 0,
             "The two vertex loaders have loaded different data.  Configuration:\nVertex "
             "desc:\n{}\n\nVertex attr:\n{}",
             Describe(m_VtxDesc), Describe(m_VtxAttr));
  CompareCaches(caches_a, g_vertex_caches);

  // The vertices come from the first loader, while the global caches stay as the second one left
  // them.
  std::memcpy(destination, m_buffer_a.data(), count_a * GetStride());
  return count_a;
}

void VertexLoaderTester::CompareCaches(const VertexCaches& a, const VertexCaches& b) const
{
  ASSERT_MSG(Video, a.position_matrix_indices == b.position_matrix_indices,
             "Expected matching position matrix caches after loading (a: {}; b: {})",
             Join(a.position_matrix_indices), Join(b.position_matrix_indices));

  const bool same_positions =
      std::ranges::equal(a.positions, b.positions, [this](const float4& x, const float4& y) {
        // Only the components that the format has are compared: for positions of two components
        // the other floats of an entry may differ.
        return SameComponents(x, y, CountOf(m_VtxAttr.PosElements()));
      });
  ASSERT_MSG(Video, same_positions,
             "Expected matching position caches after loading (a: {} / {} / {}; b: {} / {} / {})",
             Join(a.positions[0]), Join(a.positions[1]), Join(a.positions[2]), Join(b.positions[0]),
             Join(b.positions[1]), Join(b.positions[2]));

  constexpr std::array names = {"normal", "tangent", "binormal"};
  // This also holds for a format without normals: both loaders began with the same caches, so any
  // difference means that one of them changed its own. The fourth float of an entry is ignored.
  for (u32 i = 0; i < names.size(); ++i)
  {
    ASSERT_MSG(Video, SameComponents(a.normals[i], b.normals[i], 3),
               "Expected matching {} caches after loading (a: {}; b: {})", names[i],
               Join(a.normals[i]), Join(b.normals[i]));
  }
}

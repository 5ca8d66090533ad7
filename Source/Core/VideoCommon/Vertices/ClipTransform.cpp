#include "VideoCommon/Vertices/ClipTransform.h"

#include <cstring>

#include <immintrin.h>

#include "Common/X64/HostCpuInfo.h"
#include "VideoCommon/Registers/XFMemory.h"

// Every form multiplies the columns of a matrix by the components of a vector, and adds the
// products from the last to the first. Where vertices choose their own matrix, it is transposed
// again only when the choice changes.

namespace ClipTransform
{
namespace
{
struct Columns
{
  __m128 x, y, z, w;
};

inline Columns Transpose(const float* row0, const float* row1, const float* row2, __m128 row3)
{
  Columns columns = {_mm_loadu_ps(row0), _mm_loadu_ps(row1), _mm_loadu_ps(row2), row3};
  _MM_TRANSPOSE4_PS(columns.x, columns.y, columns.z, columns.w);
  return columns;
}

inline Columns LoadProjection(const std::array<float4, 4>& rows)
{
  return Transpose(rows[0].data(), rows[1].data(), rows[2].data(), _mm_loadu_ps(rows[3].data()));
}

inline Columns LoadPositionMatrix(u32 index)
{
  const XFMemory::Matrix3x4 matrix = xfmem.PositionMatrix(index);
  return Transpose(&matrix[0], &matrix[4], &matrix[8], _mm_setr_ps(0, 0, 0, 1));
}

// Walks over loaded vertices.
template <bool HasZ, bool HasIndex>
class Vertices
{
public:
  explicit Vertices(const Input& input)
      : m_input(input), m_matrix_index(input.matrix_index),
        m_matrix(LoadPositionMatrix(input.matrix_index))
  {
  }

  const Columns& Matrix(size_t vertex)
  {
    if (const u32 index = *Data(vertex); HasIndex && index != m_matrix_index)
    {
      m_matrix_index = index;
      m_matrix = LoadPositionMatrix(index);
    }
    return m_matrix;
  }

  __m128 Position(size_t vertex) const
  {
    const u8* position = Data(vertex) + (HasIndex ? sizeof(u32) : 0);
    float4 components{};
    std::memcpy(components.data(), position, (HasZ ? 3 : 2) * sizeof(float));
    return _mm_setr_ps(components[0], components[1], components[2], 0);
  }

private:
  const u8* Data(size_t vertex) const { return m_input.vertices + vertex * m_input.stride; }

  const Input& m_input;
  u32 m_matrix_index;
  Columns m_matrix;
};

// The point's w counts as 1.
inline __m128 Transform(const Columns& matrix, __m128 point)
{
  __m128 sum = matrix.z * _mm_shuffle_ps(point, point, 0xAA) + matrix.w;
  sum = matrix.y * _mm_shuffle_ps(point, point, 0x55) + sum;
  return matrix.x * _mm_shuffle_ps(point, point, 0x00) + sum;
}

template <bool HasZ, bool HasIndex>
void TransformSSE(const Input& input, std::span<TransformedVertex> output)
{
  const Columns projection = LoadProjection(input.projection);
  Vertices<HasZ, HasIndex> vertices(input);
  for (size_t i = 0; i < output.size(); ++i)
  {
    const __m128 view = Transform(vertices.Matrix(i), vertices.Position(i));
    _mm_store_ps(&output[i].x, Transform(projection, view));
  }
}

// Two matrices, one in each half.
struct ColumnPairs
{
  __m256 x, y, z, w;
};

[[gnu::target("avx")]] inline ColumnPairs Pair(const Columns& low, const Columns& high)
{
  return {_mm256_set_m128(high.x, low.x), _mm256_set_m128(high.y, low.y),
          _mm256_set_m128(high.z, low.z), _mm256_set_m128(high.w, low.w)};
}

// The instruction set of the AVX forms does not include FMA, which keeps the compiler from using
// it for hosts that lack it; so the fused form spells out its one instruction.
template <bool Fused>
[[gnu::target("avx")]] inline __m256 MultiplyAdd(__m256 a, __m256 b, __m256 sum)
{
  if constexpr (!Fused)
    return a * b + sum;
  asm("vfmadd231ps %2, %1, %0" : "+x"(sum) : "x"(a), "x"(b));
  return sum;
}

template <bool Fused>
[[gnu::target("avx")]] inline __m256 Transform(const ColumnPairs& matrices, __m256 points)
{
  __m256 sum = MultiplyAdd<Fused>(matrices.z, _mm256_permute_ps(points, 0xAA), matrices.w);
  sum = MultiplyAdd<Fused>(matrices.y, _mm256_permute_ps(points, 0x55), sum);
  return MultiplyAdd<Fused>(matrices.x, _mm256_permute_ps(points, 0x00), sum);
}

// Two vertices a step; the last of an odd number takes both halves.
template <bool Fused, bool HasZ, bool HasIndex>
[[gnu::target("avx"), gnu::flatten]] void TransformAVX(const Input& input,
                                                       std::span<TransformedVertex> output)
{
  const Columns single_projection = LoadProjection(input.projection);
  const ColumnPairs projection = Pair(single_projection, single_projection);
  Vertices<HasZ, HasIndex> vertices(input);
  for (size_t low = 0; low < output.size(); low += 2)
  {
    const size_t high = low + 1 < output.size() ? low + 1 : low;
    const Columns low_matrix = vertices.Matrix(low);
    const __m256 points = _mm256_set_m128(vertices.Position(high), vertices.Position(low));
    const __m256 view = Transform<Fused>(Pair(low_matrix, vertices.Matrix(high)), points);
    _mm256_storeu2_m128(&output[high].x, &output[low].x, Transform<Fused>(projection, view));
  }
}

template <bool HasZ, bool HasIndex>
Function SelectFunction()
{
  if (!cpu_info.bAVX)
    return TransformSSE<HasZ, HasIndex>;
  return cpu_info.bFMA ? &TransformAVX<true, HasZ, HasIndex> : &TransformAVX<false, HasZ, HasIndex>;
}
}  // namespace

Table SelectFunctions()
{
  return {{{SelectFunction<false, false>(), SelectFunction<false, true>()},
           {SelectFunction<true, false>(), SelectFunction<true, true>()}}};
}
}  // namespace ClipTransform

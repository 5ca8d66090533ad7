#include "Common/Math/Matrix.h"

namespace
{
// The product of an N x N matrix and an N x COLUMNS one.
template <int N, int COLUMNS>
std::array<float, N * COLUMNS> Product(const std::array<float, N * N>& a,
                                       const std::array<float, N * COLUMNS>& b)
{
  // Unrolled whole, each sum kept in a register, and added up in the order of k.
  std::array<float, N * COLUMNS> result;
#pragma GCC unroll 4
  for (int row = 0; row < N; ++row)
  {
#pragma GCC unroll 4
    for (int column = 0; column < COLUMNS; ++column)
    {
      float sum = 0;
#pragma GCC unroll 4
      for (int k = 0; k < N; ++k)
        sum += a[row * N + k] * b[k * COLUMNS + column];
      result[row * COLUMNS + column] = sum;
    }
  }
  return result;
}
}  // namespace

Matrix3x3 Matrix3x3::RotateX(float angle)
{
  const float s = std::sin(angle), c = std::cos(angle);
  return {{1, 0, 0, 0, c, -s, 0, s, c}};
}

Matrix3x3 Matrix3x3::RotateY(float angle)
{
  const float s = std::sin(angle), c = std::cos(angle);
  return {{c, 0, s, 0, 1, 0, -s, 0, c}};
}

Matrix3x3 Matrix3x3::RotateZ(float angle)
{
  const float s = std::sin(angle), c = std::cos(angle);
  return {{c, -s, 0, s, c, 0, 0, 0, 1}};
}

Matrix3x3 Matrix3x3::FromQuaternion(const Quaternionf& q)
{
  const auto [x, y, z, w] = q;
  // clang-format off
  return {{
      1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w,     2 * x * z + 2 * y * w,
      2 * x * y + 2 * z * w,     1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w,
      2 * x * z - 2 * y * w,     2 * y * z + 2 * x * w,     1 - 2 * x * x - 2 * y * y,
  }};
  // clang-format on
}

Matrix3x3 Matrix3x3::Multiply(const Matrix3x3& a, const Matrix3x3& b)
{
  return {Product<3, 3>(a.data, b.data)};
}

Vec3f Matrix3x3::Transform(const Vec3f& vector) const
{
  const auto [x, y, z] = Product<3, 1>(data, {vector.x, vector.y, vector.z});
  return {x, y, z};
}

Matrix4x4 Matrix4x4::FromMatrix3x3(const Matrix3x3& m)
{
  Matrix4x4 result = Identity();
  for (int row = 0; row < 3; ++row)
  {
    for (int column = 0; column < 3; ++column)
      result.data[4 * row + column] = m.At(row, column);
  }
  return result;
}

Matrix4x4 Matrix4x4::FromQuaternion(const Quaternionf& q)
{
  return FromMatrix3x3(Matrix3x3::FromQuaternion(q));
}

Matrix4x4 Matrix4x4::Perspective(float vertical_field_of_view, float aspect_ratio, float z_near,
                                 float z_far)
{
  const float t = std::tan(vertical_field_of_view / 2);
  const float depth = z_far - z_near;
  // clang-format off
  return {{
      1 / (t * aspect_ratio), 0,     0,                         0,
      0,                      1 / t, 0,                         0,
      0,                      0,     -(z_near + z_far) / depth, -(2 * z_far * z_near) / depth,
      0,                      0,     -1,                        0,
  }};
  // clang-format on
}

Matrix4x4 Matrix4x4::Multiply(const Matrix4x4& a, const Matrix4x4& b)
{
  return {Product<4, 4>(a.data, b.data)};
}

Vec4f Matrix4x4::Transform(const Vec4f& vector) const
{
  const auto [x, y, z, w] = Product<4, 1>(data, {vector.x, vector.y, vector.z, vector.w});
  return {x, y, z, w};
}

Vec3f Matrix4x4::TransformPoint(const Vec3f& point, float w) const
{
  const Vec4f result = Transform({point.x, point.y, point.z, w});
  return {result.x, result.y, result.z};
}

// Row-major matrices that act on column vectors. Angles are in radians.

#pragma once

#include <array>

#include "Common/Math/Quaternion.h"
#include "Common/Math/Vector.h"

struct Matrix3x3
{
  static constexpr Matrix3x3 Identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }
  static Matrix3x3 RotateX(float angle);
  static Matrix3x3 RotateY(float angle);
  static Matrix3x3 RotateZ(float angle);
  static Matrix3x3 FromQuaternion(const Quaternionf& q);

  static Matrix3x3 Multiply(const Matrix3x3& a, const Matrix3x3& b);
  Matrix3x3 operator*(const Matrix3x3& b) const { return Multiply(*this, b); }

  Vec3f Transform(const Vec3f& vector) const;

  constexpr float At(int row, int column) const { return data[3 * row + column]; }

  std::array<float, 9> data{};
};

struct Matrix4x4
{
  static constexpr Matrix4x4 Identity() { return Translate({}); }
  static constexpr Matrix4x4 Translate(const Vec3f& v)
  {
    return {{1, 0, 0, v.x, 0, 1, 0, v.y, 0, 0, 1, v.z, 0, 0, 0, 1}};
  }
  static Matrix4x4 FromMatrix3x3(const Matrix3x3& m);
  static Matrix4x4 FromQuaternion(const Quaternionf& q);
  static Matrix4x4 Perspective(float vertical_field_of_view, float aspect_ratio, float z_near,
                               float z_far);

  static Matrix4x4 Multiply(const Matrix4x4& a, const Matrix4x4& b);
  Matrix4x4 operator*(const Matrix4x4& b) const { return Multiply(*this, b); }

  Vec4f Transform(const Vec4f& vector) const;

  // Without the perspective division.
  Vec3f TransformPoint(const Vec3f& point, float w) const;

  constexpr float At(int row, int column) const { return data[4 * row + column]; }

  std::array<float, 16> data{};
};

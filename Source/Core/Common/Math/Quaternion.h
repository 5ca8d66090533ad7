// Rotations as unit quaternions. Angles are in radians, and nothing normalises unless it says so.

#pragma once

#include "Common/Math/Vector.h"

struct Quaternionf
{
  static constexpr Quaternionf Identity() { return {0, 0, 0, 1}; }
  static Quaternionf FromAxisAngle(float angle, const Vec3f& axis);
  static Quaternionf RotateX(float angle) { return FromAxisAngle(angle, {1, 0, 0}); }
  static Quaternionf RotateY(float angle) { return FromAxisAngle(angle, {0, 1, 0}); }
  static Quaternionf RotateZ(float angle) { return FromAxisAngle(angle, {0, 0, 1}); }

  // The vector's direction is the axis and its length the angle.
  static Quaternionf FromRotationVector(const Vec3f& rotation);

  // The rotation b followed by the rotation a.
  static Quaternionf Multiply(const Quaternionf& a, const Quaternionf& b);
  void MultiplyInPlace(const Quaternionf& b) { *this = Multiply(*this, b); }
  Quaternionf operator*(const Quaternionf& b) const { return Multiply(*this, b); }

  constexpr Quaternionf Conjugate() const { return {-x, -y, -z, w}; }
  Quaternionf Normalized() const;
  Quaternionf NormalizedInverse() const { return Conjugate().Normalized(); }

  Vec3f Rotate(const Vec3f& vector) const;
  Vec3f ToEulerAngles() const;

  float x = 0;
  float y = 0;
  float z = 0;
  float w = 1;
};

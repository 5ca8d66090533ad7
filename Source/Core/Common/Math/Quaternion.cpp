#include "Common/Math/Quaternion.h"

#include <numbers>

Quaternionf Quaternionf::FromAxisAngle(float angle, const Vec3f& axis)
{
  const Vec3f v = axis * std::sin(angle / 2);
  return {v.x, v.y, v.z, std::cos(angle / 2)};
}

Quaternionf Quaternionf::FromRotationVector(const Vec3f& rotation)
{
  const float angle = rotation.Length();
  return angle == 0 ? Identity() : FromAxisAngle(angle, rotation / angle);
}

Quaternionf Quaternionf::Multiply(const Quaternionf& a, const Quaternionf& b)
{
  return {
      a.x * b.w + a.w * b.x + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.x * b.y + a.w * b.z - a.y * b.x + a.z * b.w,
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
  };
}

Quaternionf Quaternionf::Normalized() const
{
  const float norm = std::sqrt(x * x + y * y + z * z + w * w);
  return {x / norm, y / norm, z / norm, w / norm};
}

Vec3f Quaternionf::Rotate(const Vec3f& vector) const
{
  const Quaternionf rotated = *this * Quaternionf{vector.x, vector.y, vector.z, 0} * Conjugate();
  return {rotated.x, rotated.y, rotated.z};
}

Vec3f Quaternionf::ToEulerAngles() const
{
  // Rounding can push the sine beyond 1 at the poles.
  const float sine = 2 * (w * y - z * x);
  const float about_y =
      std::abs(sine) >= 1 ? std::copysign(std::numbers::pi_v<float> / 2, sine) : std::asin(sine);
  return {std::atan2(2 * (z * y + w * x), 1 - 2 * (x * x + y * y)), about_y,
          std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z))};
}

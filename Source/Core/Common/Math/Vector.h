// Short vectors with element-wise arithmetic.

#pragma once

#include <cmath>

template <typename T>
struct Vec2
{
  constexpr T Dot(const Vec2& other) const { return x * other.x + y * other.y; }
  T Length() const { return std::sqrt(Dot(*this)); }

  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2 operator+(const Vec2& other) const { return {x + other.x, y + other.y}; }
  constexpr Vec2 operator-(const Vec2& other) const { return {x - other.x, y - other.y}; }
  constexpr Vec2 operator*(T factor) const { return {x * factor, y * factor}; }
  constexpr Vec2 operator/(T divisor) const { return {x / divisor, y / divisor}; }
  constexpr Vec2& operator+=(const Vec2& other) { return *this = *this + other; }
  constexpr Vec2& operator-=(const Vec2& other) { return *this = *this - other; }
  constexpr Vec2& operator*=(T factor) { return *this = *this * factor; }
  constexpr Vec2& operator/=(T divisor) { return *this = *this / divisor; }
  constexpr bool operator==(const Vec2&) const = default;

  T x{};
  T y{};
};

template <typename T>
struct Vec3
{
  constexpr T Dot(const Vec3& other) const { return x * other.x + y * other.y + z * other.z; }
  constexpr Vec3 Cross(const Vec3& other) const
  {
    return {y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x};
  }
  constexpr T LengthSquared() const { return Dot(*this); }
  T Length() const { return std::sqrt(LengthSquared()); }
  Vec3 Normalized() const { return *this / Length(); }

  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator+(const Vec3& b) const { return {x + b.x, y + b.y, z + b.z}; }
  constexpr Vec3 operator-(const Vec3& b) const { return {x - b.x, y - b.y, z - b.z}; }
  constexpr Vec3 operator*(const Vec3& b) const { return {x * b.x, y * b.y, z * b.z}; }
  constexpr Vec3 operator*(T factor) const { return {x * factor, y * factor, z * factor}; }
  constexpr Vec3 operator/(T divisor) const { return {x / divisor, y / divisor, z / divisor}; }
  constexpr Vec3& operator+=(const Vec3& other) { return *this = *this + other; }
  constexpr Vec3& operator-=(const Vec3& other) { return *this = *this - other; }
  constexpr Vec3& operator*=(T factor) { return *this = *this * factor; }
  constexpr Vec3& operator/=(T divisor) { return *this = *this / divisor; }
  constexpr bool operator==(const Vec3&) const = default;

  T x{};
  T y{};
  T z{};
};

using Vec2f = Vec2<float>;
using Vec2d = Vec2<double>;
using Vec3f = Vec3<float>;
using Vec3d = Vec3<double>;

struct Vec4f
{
  constexpr bool operator==(const Vec4f&) const = default;

  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;
};

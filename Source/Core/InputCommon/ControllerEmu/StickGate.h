// The shapes of the openings in which sticks move. Angles are in radians, counter-clockwise from
// the right, and never negative.

#pragma once

#include <cmath>
#include <numbers>
#include <optional>

#include "Common/CommonTypes.h"

namespace ControllerEmu
{
class StickGate
{
public:
  virtual ~StickGate() = default;

  virtual double GetRadiusAtAngle(double angle) const = 0;
  // So many evenly spread points describe the shape exactly.
  virtual std::optional<u32> GetIdealCalibrationSampleCount() const { return std::nullopt; }
};

// Its corners lie on the axes and on the diagonals.
class OctagonStickGate final : public StickGate
{
public:
  explicit OctagonStickGate(double radius) : m_radius(radius) {}

  // The law of sines, in the triangle of the center, the last corner and the point on the edge.
  double GetRadiusAtAngle(double angle) const override
  {
    using std::numbers::pi;
    constexpr double HALF_CORNER = 3 * pi / 8;
    return std::sin(HALF_CORNER) * m_radius / std::sin(pi - std::fmod(angle, pi / 4) - HALF_CORNER);
  }

  std::optional<u32> GetIdealCalibrationSampleCount() const override { return 8; }

private:
  double m_radius;
};

// What four keys can reach.
class SquareStickGate final : public StickGate
{
public:
  explicit SquareStickGate(double half_width) : m_half_width(half_width) {}

  double GetRadiusAtAngle(double angle) const override
  {
    using std::numbers::pi;
    return m_half_width / std::cos(std::fmod(angle + pi / 4, pi / 2) - pi / 4);
  }

  std::optional<u32> GetIdealCalibrationSampleCount() const override { return 8; }

private:
  double m_half_width;
};
}  // namespace ControllerEmu

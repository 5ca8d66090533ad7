// The shapes of the openings in which sticks move. Angles are in radians, counter-clockwise from
// the right, and never negative.
//
// A gate's radius is its size over a term of the angle alone, which takes a remainder and a sine to
// work out; the last one is kept, since a stick at rest asks for the same angle at every update and
// a reshaping asks twice. Like the groups that hold them, gates are read under the controllers'
// state lock.

#pragma once

#include <cmath>
#include <numbers>
#include <optional>

#include "Common/CommonTypes.h"
#include "Common/KeptResult.h"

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
    return std::sin(HALF_CORNER) * m_radius / m_edge_sine.Of(angle, EdgeSine);
  }

  std::optional<u32> GetIdealCalibrationSampleCount() const override { return 8; }

private:
  static constexpr double HALF_CORNER = 3 * std::numbers::pi / 8;

  // Of the triangle's angle at the point on the edge.
  static double EdgeSine(double angle)
  {
    using std::numbers::pi;
    return std::sin(pi - std::fmod(angle, pi / 4) - HALF_CORNER);
  }

  double m_radius;
  mutable Common::KeptResult<double, double> m_edge_sine;
};

// What four keys can reach.
class SquareStickGate final : public StickGate
{
public:
  explicit SquareStickGate(double half_width) : m_half_width(half_width) {}

  double GetRadiusAtAngle(double angle) const override
  {
    return GetRadiusAtAngle(angle, m_half_width);
  }
  // Of a square of another size, at the cost of a division once the angle's term is known.
  double GetRadiusAtAngle(double angle, double half_width) const
  {
    return half_width / m_edge_cosine.Of(angle, EdgeCosine);
  }

  std::optional<u32> GetIdealCalibrationSampleCount() const override { return 8; }

private:
  // Of the angle from the middle of the nearest side.
  static double EdgeCosine(double angle)
  {
    using std::numbers::pi;
    return std::cos(std::fmod(angle + pi / 4, pi / 2) - pi / 4);
  }

  double m_half_width;
  mutable Common::KeptResult<double, double> m_edge_cosine;
};
}  // namespace ControllerEmu

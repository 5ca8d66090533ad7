// The value of a control is a double, nominally from 0 to 1. These rules hold for all of them.

#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ciface
{
constexpr double PRESS_THRESHOLD = 0.5;
constexpr double FULL_TURN = 2 * std::numbers::pi;

constexpr bool RoundsToPressed(double state)
{
  return state >= PRESS_THRESHOLD;
}

inline double WithoutNaN(double state)
{
  return std::isnan(state) ? 0.0 : state;
}

constexpr double DegreesToRadians(double degrees)
{
  return degrees * FULL_TURN / 360;
}

// Ignores magnitudes up to the dead zone, and stretches the rest over the whole range.
template <typename T>
T ApplyDeadzone(T value, T deadzone)
{
  if (deadzone >= 1)
    return 0;
  return std::copysign(std::max(T(0), std::abs(value) - deadzone) / (1 - deadzone), value);
}
}  // namespace ciface

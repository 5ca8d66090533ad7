// The arithmetic of one TEV stage: d + a blend of a and b by c, or d + c if a comparison holds.

#pragma once

#include <array>

#include "VideoBackends/Software/Color.h"
#include "VideoCommon/Registers/BPTev.h"

namespace SW
{
// Results that are not clamped range from -1024 to 1023.
using TevColor = std::array<s16, 4>;

// Of a, b and c only the low eight bits count, and of d eleven.
struct TevInputs
{
  TevColor a, b, c, d;
};

// These set their own components of the result and leave the others.
void CombineColor(TevCombiner combiner, const TevInputs& inputs, TevColor& result);
void CombineAlpha(TevCombiner combiner, const TevInputs& inputs, TevColor& result);
}  // namespace SW

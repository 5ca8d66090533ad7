/*
 * Works out a stage's result one component at a time. Combine takes either the blend or the
 * comparison, as the combiner's settings say, and then limits the sum to eight unsigned bits or to
 * the signed range of a register. CombineColor does this for red, green and blue, and CombineAlpha
 * for alpha.
 */
#include "VideoBackends/Software/Pixels/TevCombiner.h"

#include <algorithm>

#include "VideoBackends/Software/Arithmetic.h"

namespace SW
{
namespace
{
constexpr int REGISTER_BITS = 11;
constexpr s32 REGISTER_MAX = (1 << (REGISTER_BITS - 1)) - 1;
// There are three entries because only Blend reads them, and Combine calls it just for combiners
// that do not compare.
constexpr std::array<s32, 3> BIASES = {0, 128, -128};

s32 Blend(TevCombiner combiner, const TevInputs& inputs, Component i)
{
  const bool halves = combiner.Scale() == TevScale::Half;
  const bool subtracts = combiner.Op() == TevOp::Subtract;
  const u32 scale = halves ? 0 : u32(combiner.Scale());
  const s32 rounding = halves ? 0 : subtracts ? 127 : 128;

  const s32 weight = ToWeight(u8(inputs.c[i]));
  // Scales before the fraction is dropped, which changes the rounding. With a = 3, b = 4, a weight
  // of 128 and a shift of 1, 1792 + 128 gives 7, where doubling the rounded blend would give 8.
  const s32 sum =
      ((u8(inputs.a[i]) * (256 - weight) + u8(inputs.b[i]) * weight) << scale) + rounding;
  // Alpha is negated before it loses its fraction and colour after, so they round apart.
  const s32 blend = !subtracts ? sum >> 8 : i == ALPHA ? -sum >> 8 : -(sum >> 8);

  const s32 d = SignExtend<REGISTER_BITS>(inputs.d[i]) + BIASES[u32(combiner.Bias())];
  // Halving comes last and covers d as well. It rounds down, so 5 becomes 2 and -5 becomes -3.
  return ((d << scale) + blend) >> halves;
}

u32 GetComparand(TevCompareMode mode, const TevColor& input, Component i)
{
  switch (mode)
  {
  case TevCompareMode::R8:
    return u8(input[RED]);
  case TevCompareMode::GR16:
    // Green outweighs red: green 1 with red 0 is 256 and beats green 0 with red 255.
    return u8(input[GREEN]) << 8 | u8(input[RED]);
  case TevCompareMode::BGR24:
    return u8(input[BLUE]) << 16 | u8(input[GREEN]) << 8 | u8(input[RED]);
  default:
    return u8(input[i]);
  }
}

s32 AddIfTrue(TevCombiner combiner, const TevInputs& inputs, Component i)
{
  const u32 a = GetComparand(combiner.GetCompareMode(), inputs.a, i);
  const u32 b = GetComparand(combiner.GetCompareMode(), inputs.b, i);
  // In the wide modes the comparands do not depend on the component, so one outcome decides for
  // all of them, while c is still added component by component.
  const bool holds = combiner.Comparison() == TevComparison::Greater ? a > b : a == b;
  return SignExtend<REGISTER_BITS>(inputs.d[i]) + (holds ? u8(inputs.c[i]) : 0);
}

s16 Combine(TevCombiner combiner, const TevInputs& inputs, Component i)
{
  const s32 result =
      combiner.Compares() ? AddIfTrue(combiner, inputs, i) : Blend(combiner, inputs, i);
  return s16(combiner.Clamps() ? std::clamp(result, 0, 255)
                               : std::clamp(result, -REGISTER_MAX - 1, REGISTER_MAX));
}
}  // namespace

[[gnu::flatten]] void CombineColor(TevCombiner combiner, const TevInputs& inputs, TevColor& result)
{
  result = {Combine(combiner, inputs, RED), Combine(combiner, inputs, GREEN),
            Combine(combiner, inputs, BLUE), result[ALPHA]};
}

[[gnu::flatten]] void CombineAlpha(TevCombiner combiner, const TevInputs& inputs, TevColor& result)
{
  result[ALPHA] = Combine(combiner, inputs, ALPHA);
}
}  // namespace SW

// How a finished pixel joins the one that is stored: blending, logic operations and dithering.

#include <algorithm>
#include <bit>

#include "VideoBackends/Software/Arithmetic.h"
#include "VideoBackends/Software/Framebuffer/SWEfb.h"
#include "VideoCommon/Registers/BPMemory.h"

namespace SW::SWEfb
{
namespace
{
// Both kinds of factor come in the same pairs of a value and its inverse. `other` is the component
// of the colour that the factor does not weigh.
s32 GetWeight(u32 factor, u8 other, const Color& source, const Color& stored)
{
  const u8 value = std::array<u8, 4>{0, other, source[ALPHA], stored[ALPHA]}[factor / 2];
  return ToWeight(factor % 2 == 0 ? value : u8(~value));
}

Color Blend(BlendMode mode, const Color& source, const Color& stored)
{
  Color result;
  for (const Component c : RGBA)
  {
    const s32 sum = source[c] * GetWeight(u32(mode.SrcFactor()), stored[c], source, stored) +
                    stored[c] * GetWeight(u32(mode.DstFactor()), source[c], source, stored);
    result[c] = u8(mode.Subtracts() ? std::max(stored[c] - source[c], 0) : std::min(sum >> 8, 255));
  }
  return result;
}

// The operation's number is its truth table.
Color ApplyLogicOp(LogicOp operation, const Color& source, const Color& stored)
{
  const u32 s = std::bit_cast<u32>(source);
  const u32 d = std::bit_cast<u32>(stored);
  const std::array cases = {s & d, s & ~d, ~s & d, ~s & ~d};

  u32 result = 0;
  for (u32 i = 0; i < cases.size(); ++i)
    result |= (u32(operation) >> i & 1) != 0 ? cases[i] : 0;
  return std::bit_cast<Color>(result);
}

void Dither(Color& color, u32 x, u32 y)
{
  constexpr u8 PATTERN[2][2] = {{0, 2}, {3, 1}};
  for (const Component c : RGB)
    color[c] = (color[c] - (color[c] >> 6) + PATTERN[y % 2][x % 2]) & 0xFC;
}
}  // namespace

void BlendAndWrite(u32 x, u32 y, const Color& color)
{
  const BlendMode mode = bpmem.blend_mode;
  Color result = color;
  if (mode.BlendEnabled())
    result = Blend(mode, color, ReadColor(x, y));
  else if (mode.LogicOpEnabled())
    result = ApplyLogicOp(mode.GetLogicOp(), color, ReadColor(x, y));

  if (bpmem.constant_alpha.Enabled())
    result[ALPHA] = bpmem.constant_alpha.Alpha();
  if (mode.Dithers() && bpmem.pe_control.HasAlpha())
    Dither(result, x, y);
  WriteColor(x, y, result);
}
}  // namespace SW::SWEfb

// Indirect texturing: the texel of one texture displaces the coordinate of another.

#include <optional>

#include "Common/Assert.h"
#include "VideoBackends/Software/Pixels/Tev.h"
#include "VideoBackends/Software/UnitCounts.h"

namespace SW
{
namespace
{
// The offsets S, T and U are a texel's alpha, blue and green.
constexpr std::array OFFSET_COMPONENTS = {ALPHA, BLUE, GREEN};
using Offsets = std::array<s32, 3>;

// How many low bits of each component are not part of the offset, by format.
constexpr std::array<int, 4> SPARE_BITS = {0, 3, 4, 5};

// The bump alpha is made of the spare bits; the format that has none gives its top five.
u8 GetBumpAlpha(TevIndirect command, const Color& texel)
{
  if (command.BumpAlpha() == IndTexBumpAlpha::Off)
    return 0;
  const u8 value = texel[OFFSET_COMPONENTS[u32(command.BumpAlpha()) - u32(IndTexBumpAlpha::S)]];
  if (command.Format() == IndTexFormat::ITF_8)
    return value & 0xF8;
  // Moves the spare bits to the top and lets the cast drop the rest. With three of them, 0xB5 ends
  // in 101 and gives 0xA0.
  return u8(value << (8 - SPARE_BITS[u32(command.Format())]));
}

Offsets GetOffsets(TevIndirect command, const Color& texel)
{
  // The bias centres the eight-bit offsets on zero, so 0 to 255 becomes -128 to 127. The shorter
  // formats are only raised by one.
  const s32 bias = command.Format() == IndTexFormat::ITF_8 ? -128 : 1;
  Offsets offsets;
  for (u32 axis = 0; axis < offsets.size(); ++axis)
  {
    offsets[axis] = texel[OFFSET_COMPONENTS[axis]] >> SPARE_BITS[u32(command.Format())];
    // The lowest bit stands for S, the next for T and the third for U.
    if ((command.BiasedAxes() >> axis & 1) != 0)
      offsets[axis] += bias;
  }
  return offsets;
}

// The elements have ten fraction bits, of which a coordinate keeps seven.
TexCoord Multiply(const IndirectMatrix& matrix, const Offsets& offsets)
{
  TexCoord sum;
  for (u32 axis = 0; axis < offsets.size(); ++axis)
    sum += TexCoord{matrix.columns[axis].Upper(), matrix.columns[axis].Lower()} * offsets[axis];
  // Shifts after the sum, so that the fractions of the three columns add up first. An element of
  // 512 is one half: with an offset of 4 it gives 2048, and 2048 >> 3 is 256, or two texels.
  return {sum.x >> 3, sum.y >> 3};
}

TexCoord Scale(const IndirectMatrix& matrix, TexCoord value)
{
  // The scale can enlarge or reduce. The two cases are kept apart because shifting by a negative
  // count is undefined.
  const s32 shift = matrix.Scale() - IndirectMatrix::UNIT_SCALE;
  if (shift > 0)
    return {value.x << shift, value.y << shift};
  return {value.x >> -shift, value.y >> -shift};
}

// Zero and no value differ: with zero, Indirect still moves the stage to its own coordinate, while
// with no value the coordinate of the stage before stays in place.
std::optional<TexCoord> GetDisplacement(TevIndirect command, const Color& texel,
                                        TexCoord coordinate)
{
  if (command.MatrixIndex() == IndMtxIndex::Off)
  {
    ASSERT(command.MatrixId() == IndMtxId::Indirect);
    return TexCoord{};
  }

  const IndirectMatrix& matrix =
      bpmem.indirect_matrices[u32(command.MatrixIndex()) - u32(IndMtxIndex::Matrix0)];
  const Offsets offsets = GetOffsets(command, texel);
  switch (command.MatrixId())
  {
  case IndMtxId::Indirect:
    return Scale(matrix, Multiply(matrix, offsets));
  case IndMtxId::S:
    // Here the coordinate itself is scaled by the offset, and of the matrix only the scale counts.
    // A coordinate of 1280, ten texels, with an offset of 64 gives 320, or two and a half.
    return Scale(matrix, coordinate * offsets[0] / 256);
  case IndMtxId::T:
    return Scale(matrix, coordinate * offsets[1] / 256);
  }
  ALERT_WARNING("Invalid indirect matrix ID {}", command.MatrixId());
  return std::nullopt;
}

s32 WrapIndirectCoord(s32 coordinate, IndTexWrap mode)
{
  if (mode == IndTexWrap::Off)
    return coordinate;
  if (mode < IndTexWrap::Zero)
  {
    // Each mode after the first halves the range. For 128 texels the mask is 128 * 128 - 1 =
    // 16383, which keeps the fraction and brings -1 round to 16383.
    const s32 texels = 256 >> (u32(mode) - u32(IndTexWrap::Wrap256));
    return coordinate & ((texels << TEXEL_FRACTION_BITS) - 1);
  }
  if (mode != IndTexWrap::Zero)
    ALERT_WARNING("Invalid indirect wrap mode {}", mode);
  return 0;
}
}  // namespace

void Tev::SampleIndirectStages()
{
  for (u32 stage = 0; stage < CountIndirectStages(); ++stage)
  {
    const auto [s, t] = GetTexCoord(bpmem.indirect_references.TexCoord(stage));
    // Two neighbouring stages share a pair, so stages 2 and 3 both use the second.
    const IndirectScalePair scales = bpmem.indirect_scales[stage / 2];
    m_indirect_texels[stage] =
        GetSampler(bpmem.indirect_references.TexMap(stage))
            .Sample({s >> scales.ShiftS(stage), t >> scales.ShiftT(stage)}, IndLod[stage]);
  }
}

void Tev::Indirect(TevIndirect command, TexCoord coordinate)
{
  const Color& texel = m_indirect_texels[command.IndirectStage()];
  m_alpha_bump = GetBumpAlpha(command, texel);

  const std::optional<TexCoord> displacement = GetDisplacement(command, texel, coordinate);
  if (!displacement)
    return;
  // Only the stage's own coordinate is wrapped, so the displacement may lead out of the wrapped
  // range. With the wrap mode Zero the displacement stands alone.
  const TexCoord wrapped = {WrapIndirectCoord(coordinate.x, command.WrapS()),
                            WrapIndirectCoord(coordinate.y, command.WrapT())};
  // The previous coordinate is read before it is replaced, so displacements can build up over
  // several stages.
  m_stage_coord =
      Narrow(wrapped + *displacement + (command.AddsPrevious() ? m_stage_coord : TexCoord{}));
}
}  // namespace SW

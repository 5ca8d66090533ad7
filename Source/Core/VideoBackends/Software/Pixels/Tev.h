// The texture environment (TEV) in the hardware's own integer arithmetic, and everything that
// follows it until a pixel is stored. What a stage does not set, such as the texel of a stage
// without a texture, is left over from the stage or the pixel before.

#pragma once

#include <array>
#include <optional>

#include "VideoBackends/Software/Arithmetic.h"
#include "VideoBackends/Software/Pixels/TevCombiner.h"
#include "VideoBackends/Software/Pixels/TextureSampler.h"
#include "VideoCommon/Registers/BPIndirect.h"
#include "VideoCommon/Registers/XFLighting.h"
#include "VideoCommon/Registers/XFTexGen.h"

namespace SW
{
class Tev
{
public:
  // Coordinates have 24 bits.
  static constexpr TexCoord Narrow(TexCoord coordinate)
  {
    return {SignExtend<24>(coordinate.x), SignExtend<24>(coordinate.y)};
  }

  // Begins a batch: takes the konstants, and the colours that each pixel's registers start with.
  void SetKonstColors();
  void Draw(s32 x, s32 y, u32 z);

  // The rasteriser's inputs.
  std::array<Color, NUM_XF_COLOR_CHANNELS> ChannelColor{};
  std::array<TexCoord, NUM_XF_TEXGENS> TexCoordIn;
  std::array<LevelOfDetail, NUM_INDIRECT_STAGES> IndLod;
  std::array<LevelOfDetail, NUM_TEV_STAGES> StageLod;

private:
  using Registers = std::array<TevColor, NUM_TEV_REGISTERS>;

  const TextureSampler& GetSampler(u32 tex_map);
  TexCoord GetTexCoord(u32 index) const;
  void SampleIndirectStages();
  void Indirect(TevIndirect command, TexCoord coordinate);

  Color RunStages();
  void SampleTexture(u32 stage, TevOrder order, u32 swap_table);
  void SetStageKonst(u32 stage);
  void SetRasColor(RasColorChannel channel, u32 swap_table);
  TevColor GetInput(TevColorArg color, TevAlphaArg alpha) const;
  void Combine(const TevStageCombiners& combiners);

  u32 ApplyDepthTexture(u32 z) const;

  Registers m_initial_registers{};
  Registers m_registers{};
  std::array<TevColor, KonstSelection::COUNT> m_konst_table{};
  std::array<std::optional<TextureSampler>, NUM_TEXTURE_UNITS> m_samplers;

  std::array<Color, NUM_INDIRECT_STAGES> m_indirect_texels{};
  TexCoord m_stage_coord;
  u8 m_alpha_bump = 0;

  // The last texel, before and after its swap table.
  Color m_raw_tex_color{};
  TevColor m_tex_color{};
  TevColor m_ras_color{};
  TevColor m_stage_konst{};
};
}  // namespace SW

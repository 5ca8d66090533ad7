/*
 * Takes one pixel from its interpolated inputs to the framebuffer. Draw samples the indirect
 * textures, runs the combiner stages in order, and passes the result through the alpha test, depth
 * texture, fog and late depth test before it is blended. Stages hand data on through members: the
 * registers, stage coordinate, texel and bump alpha carry over from one to the next, so their
 * order matters. SetKonstColors has to run before the first pixel of a batch, as it drops the old
 * samplers and takes the colours that each pixel starts from.
 */
#include "VideoBackends/Software/Pixels/Tev.h"

#include "Common/Assert.h"
#include "Core/System.h"
#include "VideoBackends/Software/Framebuffer/SWEfb.h"
#include "VideoBackends/Software/Pixels/Fog.h"
#include "VideoBackends/Software/SWBoundingBox.h"
#include "VideoBackends/Software/UnitCounts.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Statistics.h"

namespace SW
{
namespace
{
constexpr TevColor Splat(s32 value)
{
  return {s16(value), s16(value), s16(value), s16(value)};
}

TevColor ToTevColor(const int4& color)
{
  return {s16(color[RED]), s16(color[GREEN]), s16(color[BLUE]), s16(color[ALPHA])};
}

// The table names, for each component of the result, the source component that feeds it. One that
// reads red, red, red, alpha spreads red over the whole colour.
TevColor Swap(const Color& color, u32 table)
{
  const auto [red, green, blue, alpha] = bpmem.GetSwapTable(table);
  return {color[u32(red)], color[u32(green)], color[u32(blue)], color[u32(alpha)]};
}

bool PassesAlphaTest(u8 alpha)
{
  const AlphaTest test = bpmem.alpha_test;
  const bool first = Compare(test.Comparison0(), alpha, test.Reference0());
  const bool second = Compare(test.Comparison1(), alpha, test.Reference1());
  switch (test.Op())
  {
  case AlphaTestOp::And:
    return first && second;
  case AlphaTestOp::Or:
    return first || second;
  case AlphaTestOp::Xor:
    return first != second;
  // What is left passes when both comparisons agree, whether they hold or fail.
  default:
    return first == second;
  }
}

u32 GetTexelDepth(const Color& texel, ZTexFormat format)
{
  switch (format)
  {
  case ZTexFormat::U8:
    return texel[ALPHA];
  case ZTexFormat::U16:
    // Alpha is the high byte: alpha 0x12 and red 0x34 make 0x1234.
    return texel[ALPHA] << 8 | texel[RED];
  case ZTexFormat::U24:
    return texel[RED] << 16 | texel[GREEN] << 8 | texel[BLUE];
  }
  ALERT_WARNING("Invalid ztex format {}", format);
  return 0;
}

bool PassesLateDepthTest(s32 x, s32 y, u32 z)
{
  if (!bpmem.UsesLateDepthTest())
    return true;
  // Counted only once the late test is known to apply, and again as output only if the pixel
  // passes.
  SWEfb::CountQuad(PerfQueryType::LateZInput);
  if (!SWEfb::DepthTest(x, y, z))
    return false;
  SWEfb::CountQuad(PerfQueryType::LateZOutput);
  return true;
}
}  // namespace

void Tev::SetKonstColors()
{
  // A sampler keeps its unit's registers and image, so one left from the last batch would miss a
  // change to either.
  m_samplers = {};

  const auto& constants = Core::System::GetInstance().GetPixelShaderManager().constants;
  // The fractions fill the front of the table. Each entry holds its value in all four components,
  // so one table serves both colour and alpha selections.
  std::ranges::transform(KonstSelection::FRACTIONS, m_konst_table.begin(), Splat);
  for (u32 i = 0; i < NUM_TEV_REGISTERS; ++i)
  {
    m_initial_registers[i] = ToTevColor(constants.color[i]);

    TevColor konst = ToTevColor(constants.k[i]);
    // Has to come before the alpha is cleared below, or the entry for the alpha component would be
    // zero too.
    for (const Component c : RGBA)
      m_konst_table[KonstSelection::OfComponent(i, ColorComponent(c))] = Splat(konst[c]);
    // An alpha combiner that selects a whole colour gets nothing.
    konst[ALPHA] = 0;
    m_konst_table[KonstSelection::OfColor(i)] = konst;
  }
}

void Tev::Draw(s32 x, s32 y, u32 z)
{
  ASSERT(x >= 0 && x < s32(EFB_WIDTH));
  ASSERT(y >= 0 && y < s32(EFB_HEIGHT));
  // As unsigned numbers, negative coordinates become huge, so one comparison per axis rejects both
  // sides.
  if (u32(x) >= EFB_WIDTH || u32(y) >= EFB_HEIGHT)
    return;
  ++g_video_stats.frame_counters.tev_pixels_in;

  SampleIndirectStages();
  Color color = RunStages();
  // A pixel that fails goes no further, so the late depth test, the bounding box and the blend
  // never see it.
  if (!PassesAlphaTest(color[ALPHA]))
    return;

  // Fog and the late depth test both use the depth that results, so this precedes them.
  if (bpmem.z_texture_mode.Op() != ZTexOp::Disabled)
    z = ApplyDepthTexture(z);
  if (bpmem.fog.c.Type() != FogType::Off)
    color = ApplyFog(bpmem.fog, color, x, z);
  if (!PassesLateDepthTest(x, y, z))
    return;

  // The box grows by whole blocks of two by two.
  SWBoundingBox::Extend(u16(x & ~1), u16(x | 1), u16(y & ~1), u16(y | 1));
  ++g_video_stats.frame_counters.tev_pixels_out;
  SWEfb::CountQuad(PerfQueryType::BlendInput);
  SWEfb::BlendAndWrite(x, y, color);
}

// Makes the sampler when a batch first needs it. The reference points into m_samplers and holds
// until SetKonstColors clears them.
const TextureSampler& Tev::GetSampler(u32 tex_map)
{
  std::optional<TextureSampler>& sampler = m_samplers[tex_map];
  return sampler ? *sampler : sampler.emplace(bpmem.GetTextureUnit(tex_map));
}

TexCoord Tev::GetTexCoord(u32 index) const
{
  // An index beyond the coordinates in use falls back to the first: with two in use, index 5 reads
  // coordinate 0.
  return TexCoordIn[index < CountRasterizedTexCoords() ? index : 0];
}

// The last stage's results are the pixel, whichever registers they went to. They are cut to eight
// bits, not clamped.
Color Tev::RunStages()
{
  m_registers = m_initial_registers;
  for (u32 stage = 0; stage < bpmem.gen_mode.TevStageCount(); ++stage)
  {
    const TevOrder order = bpmem.GetTevOrder(stage);
    const TevStageCombiners& combiners = bpmem.tev_combiners[stage];
    // Runs even for a stage without a texture, because a later stage may add to the coordinate it
    // leaves. It also sets the bump alpha, so it has to precede SetRasColor as well as
    // SampleTexture.
    Indirect(bpmem.tev_indirects[stage], GetTexCoord(order.TexCoord()));
    if (order.TextureEnabled())
      SampleTexture(stage, order, combiners.alpha.TexSwapTable());
    SetStageKonst(stage);
    SetRasColor(order.ColorChannel(), combiners.alpha.RasSwapTable());
    Combine(combiners);
  }

  const TevStageCombiners& last = bpmem.tev_combiners[bpmem.gen_mode.LastTevStage()];
  const TevColor& color = m_registers[u32(last.color.Destination())];
  const TevColor& alpha = m_registers[u32(last.alpha.Destination())];
  // Where the last stage does not clamp, 256 becomes 0 and -1 becomes 255.
  return {u8(color[RED]), u8(color[GREEN]), u8(color[BLUE]), u8(alpha[ALPHA])};
}

void Tev::SampleTexture(u32 stage, TevOrder order, u32 swap_table)
{
  // With no coordinates in use the texel is zero, not left over. The raw texel is kept because the
  // depth texture reads it without the swap.
  m_raw_tex_color = CountRasterizedTexCoords() == 0
                        ? Color{}
                        : GetSampler(order.TexMap()).Sample(m_stage_coord, StageLod[stage]);
  m_tex_color = Swap(m_raw_tex_color, swap_table);
}

void Tev::SetStageKonst(u32 stage)
{
  // This sets all four components, so the alpha's own selection has to follow it.
  m_stage_konst = m_konst_table[bpmem.GetKonstColorSelection(stage)];
  m_stage_konst[ALPHA] = m_konst_table[bpmem.GetKonstAlphaSelection(stage)][ALPHA];
}

void Tev::SetRasColor(RasColorChannel channel, u32 swap_table)
{
  switch (channel)
  {
  case RasColorChannel::Color0:
  case RasColorChannel::Color1:
    m_ras_color = Swap(ChannelColor[u32(channel)], swap_table);
    break;
  case RasColorChannel::AlphaBump:
    m_ras_color = Splat(m_alpha_bump);
    break;
  case RasColorChannel::NormalizedAlphaBump:
    // Repeats the top three bits at the bottom, so that the largest bump alpha reaches full scale:
    // 248 >> 5 is 7, and 248 | 7 is 255.
    m_ras_color = Splat(m_alpha_bump | m_alpha_bump >> 5);
    break;
  default:
    ALERT_WARNING("Invalid ras color channel: {}", channel);
    [[fallthrough]];
  case RasColorChannel::Zero:
    m_ras_color = {};
  }
}

// The colour inputs come in pairs, a colour and its alpha; the alpha inputs follow the same order.
TevColor Tev::GetInput(TevColorArg color, TevAlphaArg alpha) const
{
  const auto source = [this](u32 index) -> const TevColor& {
    if (index < NUM_TEV_REGISTERS)
      return m_registers[index];
    return TevAlphaArg(index) == TevAlphaArg::Tex ? m_tex_color : m_ras_color;
  };

  TevColor input;
  // Even arguments take a source's colour and odd ones spread its alpha: argument 3 halves to
  // source 1 and gives that register's alpha in every component.
  if (color < TevColorArg::One)
    input = u32(color) % 2 == 0 ? source(u32(color) / 2) : Splat(source(u32(color) / 2)[ALPHA]);
  else if (color == TevColorArg::Konst)
    input = m_stage_konst;
  else
    input = Splat(color == TevColorArg::One ? 255 : color == TevColorArg::Half ? 128 : 0);

  // Replaces whatever alpha the colour argument brought along, so it has to come last.
  if (alpha < TevAlphaArg::Konst)
    input[ALPHA] = source(u32(alpha))[ALPHA];
  else
    input[ALPHA] = alpha == TevAlphaArg::Konst ? m_stage_konst[ALPHA] : 0;
  return input;
}

void Tev::Combine(const TevStageCombiners& combiners)
{
  const auto& [color, alpha] = combiners;
  // All inputs are copied before either result is stored. The alpha combiner therefore still sees
  // the old registers, even if the colour combiner writes to one that it reads.
  const TevInputs inputs = {GetInput(color.A(), alpha.A()), GetInput(color.B(), alpha.B()),
                            GetInput(color.C(), alpha.C()), GetInput(color.D(), alpha.D())};
  CombineColor(color, inputs, m_registers[u32(color.Destination())]);
  CombineAlpha(alpha, inputs, m_registers[u32(alpha.Destination())]);
}

u32 Tev::ApplyDepthTexture(u32 z) const
{
  const ZTextureMode mode = bpmem.z_texture_mode;
  // Uses the last texel that a stage sampled, whichever stage that was.
  const u32 depth = bpmem.z_texture_bias.Bias() + GetTexelDepth(m_raw_tex_color, mode.Format());
  // The mask drops the overflow, so a sum beyond the largest depth wraps round and does not stay
  // at the top.
  return (mode.Op() == ZTexOp::Add ? depth + z : depth) & MAX_EFB_DEPTH;
}
}  // namespace SW

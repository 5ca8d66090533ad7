/*
 * Unrolls the TEV into straight-line shader text, with the choices of the uid already made. A
 * stage forms its coordinate, samples, picks its rasterised and konstant colours, copies the four
 * inputs, and then runs the colour and alpha combiners. The stages pass results on through the
 * registers `prev`, `c0`, `c1` and `c2`, so they must be written in order. At the end the
 * registers that the last stage wrote are gathered in `prev`.
 */
#include "VideoCommon/Shaders/GX/Pixel/Tev.h"

#include <string>

#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Shaders/GX/Pixel/Indirect.h"
#include "VideoCommon/Shaders/GX/Pixel/TevNames.h"

namespace
{
// The components that a combiner works on.
struct Lanes
{
  std::string_view swizzle;
  // Serves as a constructor in the text, so that a scalar fills the three colour components.
  std::string_view type;
};

constexpr Lanes COLOR = {"rgb", "int3"};
constexpr Lanes ALPHA = {"a", "int"};

constexpr std::string_view COMPONENT_LETTERS = "rgba";

std::string Swizzle(const TevSwapTable& table)
{
  std::string letters;
  for (const ColorComponent component : table)
    letters += COMPONENT_LETTERS[u32(component)];
  return letters;
}

std::string_view RasColor(RasColorChannel channel)
{
  switch (channel)
  {
  case RasColorChannel::Color0:
    return "iround(col0 * 255.0)";
  case RasColorChannel::Color1:
    return "iround(col1 * 255.0)";
  case RasColorChannel::AlphaBump:
    return "int4(alphabump)";
  // Copies the top three of the five bits into the low three: 248 becomes 248 | 7 = 255.
  case RasColorChannel::NormalizedAlphaBump:
    return "int4(alphabump | (alphabump >> 5))";
  default:
    return "int4(0, 0, 0, 0)";
  }
}

// A whole konstant register can be selected only as a colour.
std::string Konst(u32 selection, const Lanes& lanes)
{
  using namespace KonstSelection;
  // The register varies fastest and the component slowest, so FIRST_COMPONENT + NUM_TEV_REGISTERS
  // reads green of k[0]. The remainder is right as long as the ranges of colours and components
  // start at multiples of NUM_TEV_REGISTERS.
  const u32 konst_register = selection % NUM_TEV_REGISTERS;

  if (selection < FIRST_ZERO)
    return fmt::format("{}({})", lanes.type, FRACTIONS[selection]);
  if (selection >= FIRST_COMPONENT)
  {
    return fmt::format("{}(k[{}].{})", lanes.type, konst_register,
                       COMPONENT_LETTERS[(selection - FIRST_COMPONENT) / NUM_TEV_REGISTERS]);
  }
  if (selection >= FIRST_COLOR && lanes.swizzle == COLOR.swizzle)
    return fmt::format("k[{}].rgb", konst_register);
  // Reached by the range of zeros, and by the alpha combiner when a whole register is selected.
  return fmt::format("{}(0)", lanes.type);
}

void WriteTexture(ShaderCode& out, const pixel_shader_uid_data& uid,
                  const tev_stage_uid_data& stage)
{
  if (uid.TexGenCount() == 0)
  {
    out.Append("  textemp = int4(0, 0, 0, 0);\n");
  }
  else if (!stage.TextureEnabled())
  {
    out.Append("  textemp = int4(255, 255, 255, 255);\n");
  }
  else
  {
    // `rawtextemp` keeps the texel from before the swap, and a later stage that does not sample
    // leaves it alone.
    out.Write("  rawtextemp = sampleTextureWrapper({}u, tevcoord, layer);\n", stage.TexMap());
    out.Write("  textemp = rawtextemp.{};\n", Swizzle(stage.TexSwap()));
  }
}

// Only D sees all eleven bits of a register.
void WriteInputs(ShaderCode& out, const TevStageCombiners& combiners)
{
  // The mask turns a register's -1 into 255 and its 256 into 0. Both forms give the same values;
  // the first masks colour and alpha separately.
  const auto write_masked = [&out](char name, TevColorArg color, TevAlphaArg alpha) {
    if (HasDriverBug(DriverBug::MaskedTevInputs))
    {
      out.Write("  tevin_{} = int4({} & 255, {} & 255);\n", name, TEV_COLOR_INPUTS[color],
                TEV_ALPHA_INPUTS[alpha]);
    }
    else
    {
      out.Write("  tevin_{} = int4({}, {}) & int4(255, 255, 255, 255);\n", name,
                TEV_COLOR_INPUTS[color], TEV_ALPHA_INPUTS[alpha]);
    }
  };

  const auto& [color, alpha] = combiners;
  write_masked('a', color.A(), alpha.A());
  write_masked('b', color.B(), alpha.B());
  write_masked('c', color.C(), alpha.C());
  out.Write("  tevin_d = int4({}, {});\n", TEV_COLOR_INPUTS[color.D()],
            TEV_ALPHA_INPUTS[alpha.D()]);
}

// (D + bias ± lerp(A, B, C)) * scale. C is stretched from 255 to 256. The lerp is scaled up before
// it is rounded, whereas halving comes last and is not rounded. Subtracted, the colour's lerp loses
// its fraction before it is negated and the alpha's after, so that alpha rounds towards minus
// infinity.
std::string Blend(TevCombiner combiner, const Lanes& lanes)
{
  constexpr Common::EnumMap<std::string_view, TevBias::SubtractHalf> biases = {"", " + 128",
                                                                               " - 128"};
  constexpr Common::EnumMap<std::string_view, TevScale::Half> shifts = {"", " << 1", " << 2", ""};

  const bool subtracts = combiner.Op() == TevOp::Subtract;
  const bool halves = combiner.Scale() == TevScale::Half;
  const std::string_view rounding = halves ? "" : subtracts ? " + 127" : " + 128";

  // With A = 0, B = 255 and C = 255 at scale one, C becomes 256, the sum is 65280, and (65280 +
  // 128) >> 8 gives back 255.
  const std::string lerp = fmt::format("((((tevin_a.{0} << 8) + (tevin_b.{0} - tevin_a.{0}) * "
                                       "(tevin_c.{0} + (tevin_c.{0} >> 7))){1}){2})",
                                       lanes.swizzle, shifts[combiner.Scale()], rounding);
  // With A = 0, B = 2 and C = 128 at scale one, the rounded sum is 2 * 129 + 127 = 385: colour
  // subtracts 385 >> 8 = 1, while alpha adds -385 >> 8 = -2.
  const std::string term = !subtracts                       ? fmt::format(" + ({} >> 8)", lerp)
                           : lanes.swizzle == ALPHA.swizzle ? fmt::format(" + ((-{}) >> 8)", lerp)
                                                            : fmt::format(" - ({} >> 8)", lerp);
  return fmt::format("(((tevin_d.{0}{1}){2}){3}){4}", lanes.swizzle, biases[combiner.Bias()],
                     shifts[combiner.Scale()], term, halves ? " >> 1" : "");
}

// D + C where A and B compare as asked. Except by component, both combiners compare colours.
std::string Compare(TevCombiner combiner, const Lanes& lanes)
{
  const bool is_equality = combiner.Comparison() == TevComparison::Equal;
  const std::string_view relation = is_equality ? "==" : ">";

  std::string condition;
  switch (combiner.GetCompareMode())
  {
  case TevCompareMode::R8:
    condition = fmt::format("tevin_a.r {} tevin_b.r", relation);
    break;
  case TevCompareMode::GR16:
    // The weights in `comp16` make one number of red and green, with green counting 256 times: red
    // 5 and green 1 give 261.
    condition = fmt::format("idot(tevin_a.rgb, comp16) {} idot(tevin_b.rgb, comp16)", relation);
    break;
  case TevCompareMode::BGR24:
    condition = fmt::format("idot(tevin_a.rgb, comp24) {} idot(tevin_b.rgb, comp24)", relation);
    break;
  case TevCompareMode::PerComponent:
    // True converts to 1, so C is added where its own component passes.
    return fmt::format("tevin_d.{0} + tevin_c.{0} * int4({1}(tevin_a, tevin_b)).{0}", lanes.swizzle,
                       is_equality ? "equal" : "greaterThan");
  }
  return fmt::format("tevin_d.{0} + ({1} ? tevin_c.{0} : {2}(0))", lanes.swizzle, condition,
                     lanes.type);
}

void WriteCombiner(ShaderCode& out, TevCombiner combiner, const Lanes& lanes)
{
  // An unclamped result keeps to the signed eleven-bit range of a register.
  out.Write("  {}.{} = clamp({}, {});\n", TEV_REGISTERS[combiner.Destination()], lanes.swizzle,
            combiner.Compares() ? Compare(combiner, lanes) : Blend(combiner, lanes),
            combiner.Clamps() ? "0, 255" : "-1024, 1023");
}

void WriteStage(ShaderCode& out, const pixel_shader_uid_data& uid, u32 index)
{
  const tev_stage_uid_data& stage = uid.stages[index];
  const TevStageCombiners combiners = stage.Combiners();

  out.Write("\n  // TEV stage {}\n", index);
  // Has to come first: WriteTexture samples at `tevcoord`, and the text from RasColor may read
  // `alphabump`.
  WriteStageCoordinate(out, uid, stage);
  WriteTexture(out, uid, stage);
  if (combiners.ReadsRasColor())
    out.Write("  rastemp = {}.{};\n", RasColor(stage.RasChannel()), Swizzle(stage.RasSwap()));
  if (combiners.ReadsKonst())
  {
    out.Write("  konsttemp = int4({}, {});\n", Konst(stage.KonstColor(), COLOR),
              Konst(stage.KonstAlpha(), ALPHA));
  }
  // The inputs are copied before either combiner writes. The alpha combiner may compare colours,
  // and would otherwise see a register that the colour combiner has just changed.
  WriteInputs(out, combiners);
  WriteCombiner(out, combiners.color, COLOR);
  WriteCombiner(out, combiners.alpha, ALPHA);
}
}  // namespace

void WriteTev(ShaderCode& out, const pixel_shader_uid_data& uid)
{
  out.Append(TEV_VARIABLES);
  out.Append("  int4 tevin_a, tevin_b, tevin_c, tevin_d;\n");
  out.Append(LOAD_TEV_REGISTERS);
  WriteIndirectLookups(out, uid);
  // The count must be at least one, as the last stage is read below with the index TevStageCount()
  // - 1.
  for (u32 stage = 0; stage < uid.TevStageCount(); ++stage)
    WriteStage(out, uid, stage);

  // The pixel is what the last stage wrote, in whichever register.
  const TevStageCombiners last = uid.stages[uid.TevStageCount() - 1].Combiners();
  out.Write("\n  prev = int4({}.rgb, {}.a);\n", TEV_REGISTERS[last.color.Destination()],
            TEV_REGISTERS[last.alpha.Destination()]);
}

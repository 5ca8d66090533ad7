/*
 * Turns the indirect texturing setup of a TEV stage into shader text. The lookups come first: they
 * declare the fixed-point coordinates, `indcoord`, `indtevtrans` and an `iindtex` for an indirect
 * stage in use. The text of a stage names those variables, so it has to follow the lookups in the
 * same function. `tevcoord` and `alphabump` carry over from one stage to the next, which makes the
 * order of the stages matter.
 */
#include "VideoCommon/Shaders/GX/Pixel/Indirect.h"

#include <algorithm>
#include <string>

#include "Common/Assert.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Shaders/GX/Pixel/TevNames.h"
#include "VideoCommon/Shaders/GX/Pixel/TextureSampling.h"

namespace
{
// The top bits of an indirect texel are the offset; the bits below them are the bump alpha.
struct TexelSplit
{
  // With {3, 5, 1} a texel of 181 gives the offset 181 >> 3 = 22 and the bump alpha (181 << 5) &
  // 248 = 160.
  u32 offset_shift;
  u32 bump_shift;
  // Added to an offset component whose bias is switched on; -128 moves the range 0 to 255 to -128
  // to 127.
  s32 bias;
};

constexpr Common::EnumMap<TexelSplit, IndTexFormat::ITF_3> TEXEL_SPLITS = {{{
    {0, 0, -128},
    {3, 5, 1},
    {4, 4, 1},
    {5, 3, 1},
}}};

// A coordinate that is not generated reads as the first.
std::string Coordinate(const pixel_shader_uid_data& uid, u32 index)
{
  return fmt::format("fixpoint_uv{}", index < uid.TexGenCount() ? index : 0);
}

// Subtracting `S` makes the selector a component index of `iindtex`, so `Off` must be ruled out
// first, as WriteStageCoordinate does. The mask leaves the five top bits of a byte.
void WriteBumpAlpha(ShaderCode& out, TevIndirect tevind)
{
  out.Write("  alphabump = (iindtex{}[{}] << {}) & 248;\n", tevind.IndirectStage(),
            u32(tevind.BumpAlpha()) - u32(IndTexBumpAlpha::S),
            TEXEL_SPLITS[tevind.Format()].bump_shift);
}

// The shift in `w` is signed: 2 shifts right by two bits, -3 shifts left by three. GLSL leaves a
// shift by a negative count undefined, hence the two branches.
void WriteMatrixScale(ShaderCode& out, u32 row)
{
  if (HasDriverBug(DriverBug::IndirectMatrixShiftTemp))
  {
    out.Write(R"(  {{
    int inverse_shift = -cindmtx[{0}].w;
    if (cindmtx[{0}].w >= 0) indtevtrans >>= cindmtx[{0}].w;
    else indtevtrans <<= inverse_shift;
  }}
)",
              row);
    return;
  }

  out.Write(R"(  if (cindmtx[{0}].w >= 0) indtevtrans >>= cindmtx[{0}].w;
  else indtevtrans <<= -cindmtx[{0}].w;
)",
            row);
}

void WriteMatrixProduct(ShaderCode& out, const pixel_shader_uid_data& uid,
                        const tev_stage_uid_data& stage)
{
  const TevIndirect tevind = stage.Indirect();
  const TexelSplit split = TEXEL_SPLITS[tevind.Format()];
  // A matrix takes two rows of `cindmtx`, so an index two above `Matrix0` starts at row 4. `Off`
  // has no rows, and WriteDisplacement returns before it gets here.
  const u32 row = (u32(tevind.MatrixIndex()) - u32(IndMtxIndex::Matrix0)) * 2;

  out.Write("  indcoord = (iindtex{} >> {}) + int3({}, {}, {});\n", tevind.IndirectStage(),
            split.offset_shift, tevind.BiasesS() * split.bias, tevind.BiasesT() * split.bias,
            tevind.BiasesU() * split.bias);

  if (tevind.MatrixId() == IndMtxId::Indirect)
  {
    out.Write("  indtevtrans = "
              "int2(idot(cindmtx[{}].xyz, indcoord), idot(cindmtx[{}].xyz, indcoord)) >> 3;\n",
              row, row + 1);
  }
  else
  {
    const bool has_tex_coord = stage.TexCoord() < uid.TexGenCount();
    ASSERT(has_tex_coord);
    out.Write("  indtevtrans = ({} * indcoord.{}) >> 8;\n", Coordinate(uid, stage.TexCoord()),
              tevind.MatrixId() == IndMtxId::S ? "xx" : "yy");
  }
  WriteMatrixScale(out, row);
}

// Tells whether the stage's coordinate is displaced at all, by `indtevtrans`.
bool WriteDisplacement(ShaderCode& out, const pixel_shader_uid_data& uid,
                       const tev_stage_uid_data& stage)
{
  const TevIndirect tevind = stage.Indirect();
  if (tevind.MatrixIndex() == IndMtxIndex::Off)
  {
    ASSERT(tevind.MatrixId() == IndMtxId::Indirect);
    return false;
  }
  if (tevind.IndirectStage() >= uid.IndirectStageCount())
    return false;

  const bool is_valid_matrix = tevind.MatrixId() <= IndMtxId::T;
  ASSERT(is_valid_matrix);
  if (is_valid_matrix)
    WriteMatrixProduct(out, uid, stage);
  return is_valid_matrix;
}

std::string Wrap(IndTexWrap wrap, std::string_view coordinate, char axis)
{
  if (wrap == IndTexWrap::Off)
    return fmt::format("{}.{}", coordinate, axis);
  if (wrap >= IndTexWrap::Zero)
    return "0";

  // Coordinates have seven fraction bits, so wrapping at 128 texels keeps the bits of (128 << 7) -
  // 1 = 16383.
  const u32 texels = 256 >> (u32(wrap) - u32(IndTexWrap::Wrap256));
  return fmt::format("{}.{} & (({} << 7) - 1)", coordinate, axis, texels);
}
}  // namespace

void WriteIndirectLookups(ShaderCode& out, const pixel_shader_uid_data& uid)
{
  out.Append("\n  int3 indcoord;\n  int2 indtevtrans;\n");
  // Coordinate falls back to index 0, so this variable must exist even without texture
  // coordinates.
  if (uid.TexGenCount() == 0)
    out.Append("  int2 fixpoint_uv0 = int2(0, 0);\n");
  for (u32 i = 0; i < uid.TexGenCount(); ++i)
  {
    out.Write("  int2 fixpoint_uv{} = {};\n", i,
              FixedPointTexCoord(fmt::format("frag_input.tex{}", i), i));
  }

  for (u32 i = 0; i < std::min(uid.IndirectStageCount(), NUM_INDIRECT_STAGES); ++i)
  {
    if (!uid.UsesIndirectStage(i))
      continue;
    // Two stages share a vector of `cindscale`: stage 1 reads [0].zw and stage 2 reads [1].xy.
    out.Write("  int3 iindtex{} = sampleTextureWrapper({}u, {} >> cindscale[{}].{}, layer).abg;\n",
              i, uid.IndirectTexMap(i), Coordinate(uid, uid.IndirectTexCoord(i)), i / 2,
              i % 2 == 0 ? "xy" : "zw");
  }
}

void WriteStageCoordinate(ShaderCode& out, const pixel_shader_uid_data& uid,
                          const tev_stage_uid_data& stage)
{
  const TevIndirect tevind = stage.Indirect();
  if (tevind.BumpAlpha() != IndTexBumpAlpha::Off &&
      tevind.IndirectStage() < uid.IndirectStageCount())
    WriteBumpAlpha(out, tevind);
  const bool is_displaced = WriteDisplacement(out, uid, stage);

  const std::string coordinate = Coordinate(uid, stage.TexCoord());
  out.Write("  tevcoord {} int2({}, {}){};\n", tevind.AddsPrevious() ? "+=" : "=",
            Wrap(tevind.WrapS(), coordinate, 'x'), Wrap(tevind.WrapT(), coordinate, 'y'),
            is_displaced ? " + indtevtrans" : "");
  out.Append(TRUNCATE_TEV_COORDINATE);
}

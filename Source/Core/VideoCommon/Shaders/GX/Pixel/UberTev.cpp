/*
 * Writes the shader text of a TEV interpreter: the generated `RunTev` reads the guest's register
 * values at run time and works through the stages in a loop, with no state baked in but the number
 * of texgens. The generated helpers share globals: `FetchTexture` sets `textemp`, `rawtextemp` and
 * `tevcoord`, `Displace` sets `alphabump`, and `storeColor` and `storeAlpha` write the registers
 * that later stages can read. Shader functions must be defined before they are called, so
 * `WriteUberTev` emits the pieces callee first. Without texgens the texture half is left out
 * altogether.
 */
#include "VideoCommon/Shaders/GX/Pixel/UberTev.h"

#include "VideoCommon/Shaders/GX/Pixel/TevNames.h"
#include "VideoCommon/Shaders/GX/Pixel/TextureSampling.h"
#include "VideoCommon/Shaders/GX/WriteSwitch.h"

namespace
{
// A coordinate that is not generated reads as the first.
void WriteCoordinateSelection(ShaderCode& out, APIType api, u32 texgens)
{
  const auto statement = [](u32 index) {
    return fmt::format("return {};", FixedPointTexCoord(fmt::format("tex{}", index), index));
  };

  out.Append("\nint2 selectTexCoord(uint index)\n{\n");
  if (api == APIType::D3D)
  {
    // The return after the switch catches an index without a case, so every path gives a value.
    out.Append("  switch (index)\n  {\n");
    for (u32 i = 0; i < texgens; ++i)
      out.Write("  case {}u: {}\n", i, statement(i));
    out.Write("  }}\n  {}\n", statement(0));
  }
  else
  {
    // The tree covers 0 to texgens - 1, so the index is brought into that range first. With 3
    // texgens, index 5 becomes 0 and reads `tex0`.
    out.Write("  if (index >= {}u)\n    index = 0u;\n", texgens);
    WriteDecisionTree(out, "index", 0, texgens, 2, statement);
  }
  out.Append("}\n");
}

// A swap table spans two registers, red and green in the even one, blue and alpha in the odd one,
// so table 1 is in registers 2 and 3. Low bits of 4 and 14 leave a colour as it is: they unpack to
// components 0, 1 and 2, 3.
void WriteSwapTables(ShaderCode& out)
{
  out.Append(R"(
int4 Swizzle(uint table, int4 value)
{
  uint red_green = bpmem_tevksel(table * 2u);
  uint blue_alpha = bpmem_tevksel(table * 2u + 1u);
  return int4(value[bitfieldExtract(red_green, 0, 2)], value[bitfieldExtract(red_green, 2, 2)],
              value[bitfieldExtract(blue_alpha, 0, 2)], value[bitfieldExtract(blue_alpha, 2, 2)]);
}
)");
}

// `Displace` gives the offset that an indirect texel adds to a stage's coordinate, and sets
// `alphabump` on the way. When it returns early, or the stage has no bump axis, `alphabump` keeps
// the value of an earlier stage, which `getRasColor` can still read.
void WriteIndirect(ShaderCode& out)
{
  // `Wrap` works in 128ths of a texel: mode 1 masks with 0x7fff, which is 256 texels, and mode 5
  // with 0x7ff, which is 16. The `.abg` order makes bump axis 1 alpha, 2 blue and 3 green. Texel
  // formats 1 to 3 have 3 to 5 low bits: in format 1 a component of 171 gives the offset 171 >> 3
  // = 21 and the bump (171 << 5) & 248 = 96. Matrix indices 1 to 3 start at rows 0, 2 and 4, and a
  // negative shift in `w` turns into a left shift.
  out.Append(R"(
int Wrap(int coord, uint mode)
{
  if (mode == 0u)
    return coord;
  return mode < 6u ? coord & (0xfffe >> mode) : 0;
}

int3 SampleIndirectStage(uint index, int layer)
{
  uint reference = bpmem_iref(index);
  int4 shifts = cindscale[index >> 1];
  int2 uv = selectTexCoord(bitfieldExtract(reference, 0, 3)) >> ((index & 1u) == 0u ? shifts.xy : shifts.zw);
  return sampleTextureWrapper(bitfieldExtract(reference, 8, 3), uv, layer).abg;
}

int2 MultiplyByIndirectMatrix(uint row, uint kind, int3 indcoord, int2 uv)
{
  int2 product = int2(0, 0);
  if (kind == 0u)
    product = int2(idot(cindmtx[row].xyz, indcoord), idot(cindmtx[row + 1u].xyz, indcoord)) >> 3;
  else if (kind == 1u)
    product = (uv * indcoord.xx) >> 8;
  else if (kind == 2u)
    product = (uv * indcoord.yy) >> 8;

  int shift = cindmtx[row].w;
  return shift >= 0 ? product >> shift : product << (-shift & 31);
}

// The top bits of an indirect texel are the offset; the bits below them are the bump alpha.
int2 Displace(uint tevind, int2 uv, int layer)
{
  uint indirect_stage = bitfieldExtract(tevind, 0, 2);
  uint bump_axis = bitfieldExtract(tevind, 7, 2);
  uint matrix_index = bitfieldExtract(tevind, 9, 2);
  if (bpmem_iref(indirect_stage) == 0u || (bump_axis | matrix_index) == 0u)
    return int2(0, 0);

  int3 texel = SampleIndirectStage(indirect_stage, layer);
  int texel_format = int(bitfieldExtract(tevind, 2, 2));
  int low_bits = texel_format == 0 ? 0 : texel_format + 2;
  if (bump_axis != 0u)
    alphabump = (texel[bump_axis - 1u] << ((8 - low_bits) & 7)) & 248;
  if (matrix_index == 0u)
    return int2(0, 0);

  int3 is_biased = (int3(bitfieldExtract(tevind, 4, 3)) >> int3(0, 1, 2)) & 1;
  int3 indcoord = (texel >> low_bits) + is_biased * (texel_format == 0 ? -128 : 1);
  return MultiplyByIndirectMatrix(2u * (matrix_index - 1u), bitfieldExtract(tevind, 11, 2), indcoord, uv);
}
)");
}

// `Displace` gets the coordinate from before wrapping, because the matrix kinds 1 and 2 multiply
// by it. `tevcoord` is stored even if the stage samples nothing, since the next stage may add it
// to its own. A stage with its texture disabled sees white in `textemp`, while `rawtextemp` keeps
// the texel of the last stage that did sample.
void WriteTextureFetch(ShaderCode& out)
{
  out.Append(R"(
void FetchTexture(uint tevind, uint order, uint swap_table, int layer)
{
  int2 uv = selectTexCoord(bitfieldExtract(order, 3, 3));
  if (tevind != 0u)
  {
    int2 wrapped = int2(Wrap(uv.x, bitfieldExtract(tevind, 13, 3)), Wrap(uv.y, bitfieldExtract(tevind, 16, 3)));
    uv = wrapped + Displace(tevind, uv, layer);
    bool adds_previous = bitfieldExtract(tevind, 20, 1) != 0u;
    if (adds_previous)
      uv += tevcoord;
  }
  tevcoord = uv;
)");
  // Must stand between the assignment of `tevcoord` and the fetch, so that the sample and the next
  // stage's sum both use the truncated coordinate.
  out.Append(TRUNCATE_TEV_COORDINATE);
  out.Append(R"(
  textemp = int4(255, 255, 255, 255);
  bool is_enabled = bitfieldExtract(order, 6, 1) != 0u;
  if (is_enabled)
  {
    rawtextemp = sampleTextureWrapper(bitfieldExtract(order, 0, 3), tevcoord, layer);
    textemp = Swizzle(swap_table, rawtextemp);
  }
}
)");
}

void WriteRasAndKonst(ShaderCode& out)
{
  // The comparison with `Color1` relies on the two colour channels having the lowest numbers. A
  // bump alpha has five significant bits; the normalised one copies its top three into the empty
  // low bits, so 248 becomes 255 and 0 stays 0. This text goes through the formatter, hence the
  // doubled braces.
  out.Write(R"(
int4 getRasColor(uint order, uint swap_table, float4 col0, float4 col1)
{{
  uint channel = bitfieldExtract(order, 7, 3);
  if (channel <= {:s})
    return Swizzle(swap_table, iround((channel == {:s} ? col0 : col1) * 255.0));
  if (channel == {:s})
    return int4(alphabump);
  if (channel == {:s})
    return int4(alphabump | (alphabump >> 5));
  return int4(0, 0, 0, 0);
}}
)",
            RasColorChannel::Color1, RasColorChannel::Color0, RasColorChannel::AlphaBump,
            RasColorChannel::NormalizedAlphaBump);
  // Two stages share a register, ten bits apart, above the four bits that `Swizzle` reads. Stage 5
  // takes register 2 shifted right by 10. Colour and alpha are selected separately and may come
  // from different entries.
  out.Append(R"(
int4 getKonstColor(uint stage)
{
  uint selections = bpmem_tevksel(stage >> 1) >> ((stage & 1u) * 10u);
  return int4(konstLookup[bitfieldExtract(selections, 4, 5)].rgb,
              konstLookup[bitfieldExtract(selections, 9, 5)].a);
}
)");
}

void WriteRegisterAccess(ShaderCode& out)
{
  // The index is the raw field of a combiner register, so the enumerators must have the guest's
  // numbers.
  out.Append("\nint3 selectColorInput(uint index)\n{\n");
  WriteSwitch<TevColorArg::Zero>(out, "index", 2, [](TevColorArg input) {
    return fmt::format("return {};", TEV_COLOR_INPUTS[input]);
  });
  out.Append("}\n\nint selectAlphaInput(uint index)\n{\n");
  WriteSwitch<TevAlphaArg::Zero>(out, "index", 2, [](TevAlphaArg input) {
    return fmt::format("return {};", TEV_ALPHA_INPUTS[input]);
  });
  // Colour and alpha are stored by separate functions because the two combiners of a stage each
  // name their own destination.
  out.Append("}\n\nvoid storeColor(uint index, int3 value)\n{\n");
  WriteSwitch<TevOutput::Color2>(out, "index", 2, [](TevOutput output) {
    return fmt::format("{}.rgb = value;", TEV_REGISTERS[output]);
  });
  out.Append("}\n\nvoid storeAlpha(uint index, int value)\n{\n");
  WriteSwitch<TevOutput::Color2>(out, "index", 2, [](TevOutput output) {
    return fmt::format("{}.a = value;", TEV_REGISTERS[output]);
  });
  out.Append("}\n");
}

// A and B are the inputs of both combiners, because the alpha combiner can compare colours.
// Subtracted, the colour's lerp loses its fraction before it is negated and the alpha's after.
void WriteCombiner(ShaderCode& out, std::string_view name, std::string_view type,
                   std::string_view swizzle, std::string_view subtraction)
{
  // Bias 3 marks a comparison, and then `scale` is its mode and `op` chooses equality. Otherwise C
  // + (C >> 7) stretches 255 to 256, so that a full C gives exactly B. With A = 100, B = 200 and C
  // = 128 the blend is 25600 + 100 * 129 = 38500, and adding 128 and dropping eight bits gives
  // 150. Scale 3 halves, which is done on the sum, without the rounding term.
  out.Write(R"(
{type} {name}(uint combiner, int4 A, int4 B, {type} C, {type} D)
{{
  uint bias = bitfieldExtract(combiner, 16, 2);
  bool op = bitfieldExtract(combiner, 18, 1) != 0u;
  bool clamps = bitfieldExtract(combiner, 19, 1) != 0u;
  uint scale = bitfieldExtract(combiner, 20, 2);

  {type} result;
  if (bias == 3u)
  {{
    result = D + C * tevCompare(scale, op, A, B).{lanes};
  }}
  else
  {{
    if (bias != 0u)
      D += bias == 1u ? 128 : -128;
    {type} blend = (A.{lanes} << 8) + (B.{lanes} - A.{lanes}) * (C + (C >> 7));
    if (scale != 3u)
    {{
      blend = (blend << scale) + (op ? 127 : 128);
      D <<= scale;
    }}
    result = op ? {subtraction} : D + (blend >> 8);
    if (scale == 3u)
      result >>= 1;
  }}
  return clamps ? clamp(result, 0, 255) : clamp(result, -1024, 1023);
}}
)",
            fmt::arg("name", name), fmt::arg("type", type), fmt::arg("lanes", swizzle),
            fmt::arg("subtraction", subtraction));
}

void WriteCombiners(ShaderCode& out)
{
  // Outside mode 3 each side is reduced to one weighted sum, copied to all components, so colour
  // and alpha get the same verdict. In mode 3 each component is compared with its counterpart.
  out.Append(R"(
// One in the components for which the comparison holds, zero in the others.
int4 tevCompare(uint mode, bool is_equality, int4 A, int4 B)
{
  if (mode != 3u)
  {
    int3 weights = mode == 0u ? int3(1, 0, 0) : mode == 1u ? comp16 : comp24;
    A = int4(idot(A.rgb, weights));
    B = int4(idot(B.rgb, weights));
  }
  return is_equality ? int4(equal(A, B)) : int4(greaterThan(A, B));
}
)");
  WriteCombiner(out, "combineColor", "int3", "rgb", "D - (blend >> 8)");
  // Right shifts round down, so the place of the minus sign matters: for a blend of 300 the colour
  // form subtracts 1, and this one 2.
  WriteCombiner(out, "combineAlpha", "int", "a", "D + ((-blend) >> 8)");
  out.Append(R"(
// Only D sees all eleven bits of a register.
int4 Combine(uint cc, uint ac)
{
  int4 A = int4(selectColorInput(bitfieldExtract(cc, 12, 4)), selectAlphaInput(bitfieldExtract(ac, 13, 3))) & 255;
  int4 B = int4(selectColorInput(bitfieldExtract(cc, 8, 4)), selectAlphaInput(bitfieldExtract(ac, 10, 3))) & 255;
  int4 C = int4(selectColorInput(bitfieldExtract(cc, 4, 4)), selectAlphaInput(bitfieldExtract(ac, 7, 3))) & 255;
  int4 D = int4(selectColorInput(bitfieldExtract(cc, 0, 4)), selectAlphaInput(bitfieldExtract(ac, 4, 3)));
  return int4(combineColor(cc, A, B, C.rgb, D.rgb), combineAlpha(ac, A, B, C.a, D.a));
}
)");
}

// The stage count is stored less one, so the loop includes `last_stage` and runs at least once. An
// order register holds two stages, twelve bits apart.
void WriteStageLoop(ShaderCode& out, bool has_textures)
{
  out.Append("\nvoid RunTev(float4 col0, float4 col1, int layer)\n{");
  out.Append(LOAD_TEV_REGISTERS);
  out.Append(R"(
  int4 result = int4(0, 0, 0, 0);
  uint last_stage = bitfieldExtract(bpmem_genmode, 10, 4);
  for (uint stage = 0u; stage <= last_stage; stage++)
  {
    uint cc = bpmem_combiners(stage).x;
    uint ac = bpmem_combiners(stage).y;
    uint order = bpmem_tevorder(stage >> 1) >> ((stage & 1u) * 12u);

)");
  // `FetchTexture` does not exist in a shader without texgens, so the call must go too. Where it
  // is present it comes before `getRasColor`, which may read the `alphabump` that this stage has
  // just set.
  if (has_textures)
    out.Append("    FetchTexture(bpmem_tevind(stage), order, bitfieldExtract(ac, 2, 2), layer);\n");
  // Both combiners have finished before either result is stored, so the alpha combiner does not
  // see the colour that its own stage writes.
  out.Append(R"(    rastemp = getRasColor(order, bitfieldExtract(ac, 0, 2), col0, col1);
    konsttemp = getKonstColor(stage);

    result = Combine(cc, ac);
    storeColor(bitfieldExtract(cc, 22, 2), result.rgb);
    storeAlpha(bitfieldExtract(ac, 22, 2), result.a);
  }

  // The pixel is what the last stage wrote, in whichever register.
  prev = result & 255;
}
)");
}
}  // namespace

void WriteUberTev(ShaderCode& out, APIType api, ShaderHostConfig host, u32 texgens)
{
  out.Append(TEV_VARIABLES);
  WriteSwapTables(out);
  // `selectTexCoord` has to return some coordinate, and with no texgens there is not even a
  // `tex0`. The same condition goes to `WriteStageLoop`, and the two must agree.
  if (texgens != 0)
  {
    WriteCoordinateSelection(out, api, texgens);
    WriteDynamicSamplerSelection(out, host);
    WriteIndirect(out);
    WriteTextureFetch(out);
  }
  WriteRasAndKonst(out);
  WriteRegisterAccess(out);
  WriteCombiners(out);
  WriteStageLoop(out, texgens != 0);
}

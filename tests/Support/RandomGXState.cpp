#include "Support/RandomGXState.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <random>

#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace Support
{
namespace
{
// Distributions differ between libraries and the order of evaluation between compilers, so numbers
// come straight from the engine, one to a statement.
class StateMaker
{
public:
  StateMaker(u32 seed, RandomGXState::Range range)
      : m_engine(seed), m_comparable(range == RandomGXState::Range::Comparable)
  {
  }

  RandomGXState Make() &&
  {
    ChooseCounts();
    ChooseComponents();
    ChooseLighting();
    ChooseTexGens();
    ChooseIndirectStages();
    for (u32 pair = 0; pair < NUM_TEV_STAGES / 2; ++pair)
      ChooseTevStagePair(pair);
    ChooseTevColors();
    ChooseTests();
    ChooseFog();
    return std::move(m_state);
  }

private:
  u32 Below(u32 limit) { return u32(m_engine() % limit); }
  bool OneIn(u32 cases) { return Below(cases) == 0; }
  Register32 Noise() { return {u32(m_engine()) & BPMemory::VALUE_MASK}; }
  float Between(float low, float high) { return low + (high - low) * float(Below(1025)) / 1024; }
  u32 TexCoord() { return m_comparable && m_texgens != 0 ? Below(m_texgens) : Below(8); }

  void BP(u32 address, u32 value) { m_state.bp.push_back({address, value}); }
  void XF(u32 address, u32 value) { m_state.xf.push_back({address, value}); }
  void XFFloats(u32 address, u32 count, float low, float high)
  {
    for (u32 i = 0; i < count; ++i)
      XF(address + i, std::bit_cast<u32>(Between(low, high)));
  }

  // The shaders take the direction of a light at unit length, the software renderer as it stands,
  // so that comparable lights point as games have them point: with a direction of length 1.
  void LightDirection(u32 address)
  {
    std::array<float, 3> direction;
    std::ranges::generate(direction, [this] { return Between(-1.0f, 1.0f); });
    const float length = std::hypot(direction[0], direction[1], direction[2]);
    for (u32 i = 0; i < direction.size(); ++i)
    {
      const bool is_unit = m_comparable && length != 0.0f;
      XF(address + i, std::bit_cast<u32>(is_unit ? direction[i] / length : direction[i]));
    }
  }

  void ChooseCounts()
  {
    m_texgens = Below(!m_comparable && OneIn(4) ? 16 : 9);
    m_indirect_stages = m_comparable && m_texgens == 0 ? 0 : Below(m_comparable ? 5 : 8);
    m_channels = m_comparable ? (OneIn(4) ? 0 : 1 + Below(2)) : Below(4);
    m_last_stage = Below(OneIn(4) ? NUM_TEV_STAGES : 4);
    const bool freezes_depth = !m_comparable && OneIn(4);

    BP(BPAddress::GEN_MODE, m_texgens | m_channels << 4 | m_last_stage << 10 |
                                m_indirect_stages << 16 | u32(freezes_depth) << 19);
    XF(XFAddress::TEXGEN_COUNT, m_texgens);
    XF(XFAddress::COLOR_CHANNEL_COUNT, m_channels);
  }

  // The uber shaders stand in for missing colours and tangents in their own way.
  void ChooseComponents()
  {
    constexpr u32 shading =
        VB_HAS_NORMAL | VB_HAS_TANGENT | VB_HAS_BINORMAL | VB_HAS_COL0 | VB_HAS_COL1;
    const u32 noise = Noise().hex;
    m_state.components =
        m_comparable ? shading | VB_HAS_UVALL
                     : noise & (shading | VB_HAS_UVALL | VB_HAS_POSMTXIDX | VB_HAS_TEXMTXIDXALL);
  }

  void ChooseLighting()
  {
    for (u32 part = 0; part < NUM_XF_COLOR_CHANNELS * 2; ++part)
    {
      Register32 control = {Noise().Bits<0, 15>()};
      if (m_comparable)
      {
        control.SetBits<7, 2>(Below(u32(DiffuseFunc::Clamp) + 1));
        // Colours from the vertices vary over the square; those from registers do not.
        control.SetBit<0>(!OneIn(4));
      }
      XF(XFAddress::COLOR_CONTROLS + part, control.hex);
      XF(XFAddress::AMBIENT_COLORS + part, u32(m_engine()));
    }

    for (u32 light = 0; light < NUM_XF_LIGHTS; ++light)
    {
      const u32 base = XFAddress::LIGHTS + light * u32(sizeof(Light) / sizeof(u32));
      const auto at = [base](size_t offset) { return base + u32(offset / sizeof(u32)); };
      XF(at(offsetof(Light, color)), u32(m_engine()) & 0x3F3F'3F3F);
      XFFloats(at(offsetof(Light, angle_attenuation)), 3, 0.0f, 1.0f);
      XFFloats(at(offsetof(Light, distance_attenuation)), 3, 0.25f, 1.0f);
      XFFloats(at(offsetof(Light, position)), 3, -4.0f, 4.0f);
      LightDirection(at(offsetof(Light, direction)));
    }
  }

  // The uber shaders post-transform every type of texgen, the specialised ones only regular ones.
  Register32 DefinedTexGen(u32 index, bool post_transforms)
  {
    auto type = TexGenType(post_transforms || OneIn(2) ? 0 : Below(4));
    if (type == TexGenType::EmbossMap && index == 0)
      type = TexGenType::Regular;
    auto row = SourceRow(Below(u32(SourceRow::Tex7) + 1));
    if (type == TexGenType::Color0 || type == TexGenType::Color1)
      row = SourceRow::Colors;
    else if (row == SourceRow::Colors)
      row = SourceRow::Tex0;

    Register32 control = {Noise().Bits<0, 18>()};
    control.SetBits<4, 3>(type);
    control.SetBits<7, 5>(row);
    if (row == SourceRow::Colors)
      control.SetBit<2>(bool(TexInputForm::AB11));
    control.SetBits<12, 3>(index == 0 ? 0 : Below(index));
    return control;
  }

  void ChooseTexGens()
  {
    constexpr u32 first_row = 30;
    const bool post_transforms = OneIn(2);
    XF(XFAddress::DUAL_TEX_TRANSFORM, post_transforms);

    u64 matrix_indices = 0;
    for (u32 i = 0; i < NUM_XF_TEXGENS; ++i)
    {
      const bool is_defined = m_comparable || OneIn(2);
      XF(XFAddress::TEXGEN_CONTROLS + i,
         is_defined ? DefinedTexGen(i, post_transforms).hex : Noise().hex);
      const u32 post_row = m_comparable ? Below(20) * 3 : Below(64);
      XF(XFAddress::POST_TRANSFORM_CONTROLS + i, post_row | u32(OneIn(2)) << 8);
      matrix_indices |= u64{first_row + i * 3} << (i * 6);
    }
    XF(XFAddress::MATRIX_INDEX_A, u32(matrix_indices & 0xFF'FFFF) << 6);
    XF(XFAddress::MATRIX_INDEX_B, u32(matrix_indices >> 24));
    // A coordinate moves by a texture's width or so over the square: more would alias. The
    // constant term of each matrix's third row, q, outweighs the others, so that no projection
    // comes near q = 0, where the least difference in rounding moves a texel far.
    const auto matrix_rows = [this](u32 address, u32 rows, float low, float high) {
      for (u32 row = 0; row < rows; ++row)
      {
        XFFloats(address + row * 4, 3, low, high);
        XFFloats(address + row * 4 + 3, 1, row % 3 == 2 ? 3.5f : low, row % 3 == 2 ? 4.5f : high);
      }
    };
    matrix_rows(XFMemory::PositionMatrixAddress(first_row), NUM_XF_TEXGENS * 3, 0.1f, 0.4f);
    matrix_rows(XFAddress::POST_MATRICES,
                (XFAddress::POST_MATRICES_END - XFAddress::POST_MATRICES) / 4, 0.25f, 1.0f);
    XFFloats(XFAddress::NORMAL_MATRICES, 9, -1.0f, 1.0f);
  }

  u32 IndirectCommand(u32 stage)
  {
    TevIndirect command = {Noise().Bits<0, 21>()};
    if (!m_comparable)
      return command.hex;
    if (m_indirect_stages == 0 || OneIn(2))
      return 0;

    command.SetBits<0, 2>(Below(m_indirect_stages));
    command.SetBits<11, 2>(command.MatrixIndex() == IndMtxIndex::Off ? 0 : Below(3));
    command.SetBits<13, 3>(Below(u32(IndTexWrap::Zero) + 1));
    command.SetBits<16, 3>(Below(u32(IndTexWrap::Zero) + 1));
    // The first stage has no previous coordinate to add.
    command.SetBit<20>(stage != 0 && command.AddsPrevious());
    m_has_bump_alpha[stage] = command.BumpAlpha() != IndTexBumpAlpha::Off;
    return command.hex;
  }

  void ChooseIndirectStages()
  {
    Register32 references = Noise();
    for (u32 stage = 0; stage < NUM_INDIRECT_STAGES; ++stage)
      references.SetBitsAt(stage * 6 + 3, 3, TexCoord());
    BP(BPAddress::INDIRECT_REFERENCES, references.hex);
    for (u32 pair = 0; pair < NUM_INDIRECT_STAGES / 2; ++pair)
      BP(BPAddress::INDIRECT_SCALES + pair, Noise().hex & 0x3333);

    for (u32 matrix = 0; matrix < NUM_INDIRECT_MATRICES; ++matrix)
    {
      const u32 scale = IndirectMatrix::UNIT_SCALE - 6 + Below(8);
      for (u32 column = 0; column < 3; ++column)
      {
        Register32 word = Noise();
        word.SetBits<22, 2>(scale >> (column * 2));
        BP(BPAddress::INDIRECT_MATRICES + matrix * 3 + column, word.hex);
      }
    }
    for (u32 stage = 0; stage < NUM_TEV_STAGES; ++stage)
      BP(BPAddress::TEV_INDIRECTS + stage, IndirectCommand(stage));
  }

  void ChooseTevStagePair(u32 pair)
  {
    constexpr u32 bump_channels[] = {u32(RasColorChannel::AlphaBump),
                                     u32(RasColorChannel::NormalizedAlphaBump),
                                     u32(RasColorChannel::Zero)};

    Register32 orders = Noise();
    for (const u32 first_bit : {0, 12})
    {
      orders.SetBitsAt(first_bit + 3, 3, TexCoord());
      if (!m_comparable)
        continue;

      // What a stage reads from a texture that is off, or a channel that is absent, is undefined.
      const bool is_lit = m_channels != 0 && !OneIn(4);
      const u32 channel = is_lit ? Below(m_channels) : bump_channels[Below(3)];
      const bool is_absent = channel < NUM_XF_COLOR_CHANNELS
                                 ? channel >= m_channels
                                 : !m_has_bump_alpha[pair * 2 + first_bit / 12];
      orders.SetBitsAt(first_bit + 6, 1, 1);
      orders.SetBitsAt(first_bit + 7, 3, is_absent ? u32(RasColorChannel::Zero) : channel);
      m_is_rasterised[pair * 2 + first_bit / 12] =
          !is_absent && channel != u32(RasColorChannel::Zero);
    }
    BP(BPAddress::TEV_ORDERS + pair, orders.hex);
    BP(BPAddress::TEV_KONST_SELECTS + pair, Noise().hex);
    for (const u32 stage : {pair * 2, pair * 2 + 1})
    {
      BP(BPAddress::TEV_COMBINERS + stage * 2, Combiner(stage, COLOR_INPUTS).hex);
      BP(BPAddress::TEV_COMBINERS + stage * 2 + 1, Combiner(stage, ALPHA_INPUTS).hex);
    }
  }

  // Where the arguments of a colour or an alpha combiner lie, and those of them that vary over the
  // square: texture, rasterised colour and the previous stage's result.
  struct CombinerInputs
  {
    u32 first_bit;
    u32 bits;
    u32 texture;
    u32 rasterised;
    u32 zero;
  };
  static constexpr CombinerInputs COLOR_INPUTS = {
      0, 4, u32(TevColorArg::TexColor), u32(TevColorArg::RasColor), u32(TevColorArg::Zero)};
  static constexpr CombinerInputs ALPHA_INPUTS = {4, 3, u32(TevAlphaArg::Tex),
                                                  u32(TevAlphaArg::Ras), u32(TevAlphaArg::Zero)};
  static constexpr u32 PREVIOUS = 0;

  u32 VaryingInput(u32 stage, const CombinerInputs& inputs)
  {
    std::array<u32, 3> choices;
    u32 count = 0;
    if (m_texgens != 0)
      choices[count++] = inputs.texture;
    if (m_is_rasterised[stage])
      choices[count++] = inputs.rasterised;
    if (stage != 0 || count == 0)
      choices[count++] = PREVIOUS;
    return choices[Below(count)];
  }

  // Of combiners made of noise most pass on a constant, or saturate, and the picture has one
  // colour. Comparable ones mostly read what varies, pass it on in `prev`, and add gently.
  Register32 Combiner(u32 stage, const CombinerInputs& inputs)
  {
    constexpr TevBias biases[] = {TevBias::Zero,    TevBias::Zero,    TevBias::Zero,
                                  TevBias::Zero,    TevBias::AddHalf, TevBias::SubtractHalf,
                                  TevBias::Compare, TevBias::Compare};
    Register32 combiner = Noise();
    if (!m_comparable || OneIn(8))
      return combiner;

    // D, C, B and A, in that order from the lowest bits. D carries the previous stages' work on.
    // Between equal A and B, C would choose nothing.
    const auto argument_at = [&](u32 argument) {
      return combiner.BitsAt(inputs.first_bit + argument * inputs.bits, inputs.bits);
    };
    for (u32 argument = 0; argument < 4; ++argument)
    {
      if (argument == 0 || OneIn(2))
        combiner.SetBitsAt(inputs.first_bit + argument * inputs.bits, inputs.bits,
                           VaryingInput(stage, inputs));
    }
    if (argument_at(3) == argument_at(2))
      combiner.SetBitsAt(inputs.first_bit + 2 * inputs.bits, inputs.bits, inputs.zero);
    const TevBias bias = biases[Below(std::size(biases))];
    combiner.SetBits<16, 2>(u32(bias));
    if (bias != TevBias::Compare)
    {
      combiner.SetBit<18>(OneIn(4));
      combiner.SetBits<20, 2>(OneIn(4) ? Below(4) : u32(TevScale::One));
    }
    if (stage < m_last_stage && !OneIn(4))
      combiner.SetBits<22, 2>(u32(TevOutput::Prev));
    return combiner;
  }

  // Konstants have eight bits, colour registers eleven.
  void ChooseTevColors()
  {
    constexpr u32 konst = 1 << 23;
    for (u32 word = 0; word < NUM_TEV_REGISTERS * 2; ++word)
    {
      const u32 mask = OneIn(4) ? 0x7F'F7FF : 0x0F'F0FF;
      BP(BPAddress::TEV_COLORS + word, Noise().hex & mask);
      BP(BPAddress::TEV_COLORS + word, (Noise().hex & 0x0F'F0FF) | konst);
    }
  }

  // A test that fails whatever the pixel would leave nothing to compare.
  void ChooseTests()
  {
    constexpr u32 always_passes = 0x3F'0000;
    AlphaTest alpha_test = {Noise()};
    if (m_comparable)
    {
      // Alphas run through the middle of their range more often than they reach its ends.
      alpha_test.SetBits<0, 8>(32 + Below(192));
      alpha_test.SetBits<8, 8>(32 + Below(192));
    }
    if (OneIn(2) || (m_comparable && alpha_test.Result() == AlphaTestResult::Fail))
      alpha_test.hex = always_passes;
    BP(BPAddress::ALPHA_TEST, alpha_test.hex);

    ZMode z_mode = {Noise().Bits<0, 5>()};
    BlendMode blend_mode = {Noise().Bits<0, 16>()};
    if (m_comparable)
    {
      z_mode.SetBits<1, 3>(CompareMode::Always);
      blend_mode.SetBit<3>(true);
    }
    BP(BPAddress::Z_MODE, z_mode.hex);
    BP(BPAddress::BLEND_MODE, blend_mode.hex);
    BP(BPAddress::CONSTANT_ALPHA, Noise().Bits<0, 9>());

    const auto format = OneIn(2) ? PixelFormat::RGB8_Z24 : PixelFormat::RGBA6_Z24;
    BP(BPAddress::PE_CONTROL, u32(format) | u32(OneIn(2)) << 6);
    const u32 depth_texture_op = OneIn(2) ? 0 : Below(m_comparable ? 3 : 4);
    BP(BPAddress::Z_TEXTURE_MODE, Below(3) | depth_texture_op << 2);
    BP(BPAddress::Z_TEXTURE_BIAS, Noise().hex);
  }

  void ChooseFog()
  {
    constexpr u32 defined_types[] = {0, 0, 0, 2, 4, 5, 6, 7};
    const auto fog_float = [](float value) { return std::bit_cast<u32>(value) >> 12; };

    const u32 type = m_comparable ? defined_types[Below(8)] : Below(8);
    const u32 projection = Below(2);
    BP(BPAddress::FOG_A, fog_float(Between(0.1f, 1.0f)));
    BP(BPAddress::FOG_B_MAGNITUDE, 0xC0'0000 + Below(0x40'0000));
    BP(BPAddress::FOG_B_SHIFT, 1 + Below(3));
    BP(BPAddress::FOG_C, fog_float(Between(0.0f, 0.5f)) | projection << 20 | type << 21);
    BP(BPAddress::FOG_COLOR, Noise().hex);

    BP(BPAddress::FOG_RANGE_BASE, (FogRangeBase::SCREEN_ORIGIN + EFB_WIDTH / 2) | u32(OneIn(4))
                                                                                      << 10);
    for (u32 pair = 0; pair < FogRegisters::NUM_RANGE_FACTORS / 2; ++pair)
      BP(BPAddress::FOG_RANGE_FACTORS + pair, (Noise().hex & 0x0F'F0FF) | 0x10'0100);
  }

  std::mt19937 m_engine;
  const bool m_comparable;
  u32 m_texgens = 0;
  u32 m_channels = 0;
  u32 m_last_stage = 0;
  std::array<bool, NUM_TEV_STAGES> m_has_bump_alpha = {};
  std::array<bool, NUM_TEV_STAGES> m_is_rasterised = {};
  u32 m_indirect_stages = 0;
  RandomGXState m_state;
};
}  // namespace

RandomGXState RandomGXState::Make(u32 seed, Range range)
{
  return StateMaker(seed, range).Make();
}

GpuCommands RandomGXState::Commands() const
{
  GpuCommands commands;
  for (const RegisterWrite& write : bp)
    commands.BP(write.address, write.value);
  for (const RegisterWrite& write : xf)
    commands.XF(write.address, write.value);
  return commands;
}

void RandomGXState::StoreInRegisters() const
{
  for (const RegisterWrite& write : bp)
    bpmem.SetWord(u8(write.address), write.value);
  for (const RegisterWrite& write : xf)
    xfmem.SetWord(write.address, write.value);
}
}  // namespace Support

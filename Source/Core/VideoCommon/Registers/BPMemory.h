// The image of the GPU's BP register block: 256 words of 24 bits that control everything behind
// the transform unit, from rasterisation to copies out of the embedded framebuffer.

#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "Common/CommonTypes.h"
#include "VideoCommon/Registers/BPCopy.h"
#include "VideoCommon/Registers/BPFog.h"
#include "VideoCommon/Registers/BPIndirect.h"
#include "VideoCommon/Registers/BPPixel.h"
#include "VideoCommon/Registers/BPRaster.h"
#include "VideoCommon/Registers/BPTev.h"
#include "VideoCommon/Registers/BPTexture.h"

// Register addresses; a name in the plural is that of the first of a run.
namespace BPAddress
{
// Unscoped, so that the names convert to integers: effects subtract the first address of a run
// from the written one to get an index.
enum : u8
{
  GEN_MODE = 0x00,
  INDIRECT_MATRICES = 0x06,
  TEV_INDIRECTS = 0x10,
  SCISSOR_TOP_LEFT = 0x20,
  SCISSOR_BOTTOM_RIGHT = 0x21,
  LINE_POINT_SIZE = 0x22,
  INDIRECT_SCALES = 0x25,
  INDIRECT_REFERENCES = 0x27,
  TEV_ORDERS = 0x28,
  // Two words for each coordinate, S at the even address and T at the odd one.
  TEXCOORD_SCALES = 0x30,
  Z_MODE = 0x40,
  BLEND_MODE = 0x41,
  CONSTANT_ALPHA = 0x42,
  PE_CONTROL = 0x43,
  DRAW_DONE = 0x45,
  TOKEN = 0x47,
  INTERRUPT_TOKEN = 0x48,
  COPY_ORIGIN = 0x49,
  COPY_SIZE = 0x4A,
  COPY_DESTINATION = 0x4B,
  COPY_STRIDE = 0x4D,
  COPY_Y_SCALE = 0x4E,
  CLEAR_ALPHA_RED = 0x4F,
  CLEAR_GREEN_BLUE = 0x50,
  CLEAR_DEPTH = 0x51,
  COPY_TRIGGER = 0x52,
  COPY_FILTERS = 0x53,
  BOUNDING_BOX_PAIRS = 0x55,
  CLEAR_PIXEL_COUNTERS = 0x57,
  SCISSOR_OFFSET = 0x59,
  PRELOAD_SOURCE = 0x60,
  PRELOAD_EVEN_DESTINATION = 0x61,
  PRELOAD_ODD_DESTINATION = 0x62,
  PRELOAD_TRIGGER = 0x63,
  PALETTE_SOURCE = 0x64,
  PALETTE_LOAD_TRIGGER = 0x65,
  INVALIDATE_TEXTURES = 0x66,
  PERFORMANCE_SELECT = 0x67,
  // Two banks of 32 words each, up to TEV_COMBINERS.
  TEXTURE_BANKS = 0x80,
  TEV_COMBINERS = 0xC0,
  TEV_COLORS = 0xE0,
  FOG_RANGE_BASE = 0xE8,
  FOG_RANGE_FACTORS = 0xE9,
  FOG_A = 0xEE,
  FOG_B_MAGNITUDE = 0xEF,
  FOG_B_SHIFT = 0xF0,
  FOG_C = 0xF1,
  FOG_COLOR = 0xF2,
  ALPHA_TEST = 0xF3,
  Z_TEXTURE_BIAS = 0xF4,
  Z_TEXTURE_MODE = 0xF5,
  TEV_KONST_SELECTS = 0xF6,
  WRITE_MASK = 0xFE,
};
}  // namespace BPAddress

// The position of a member is its register's address: the word at index 0x40 is z_mode because
// Z_MODE is 0x40. Members must therefore consist of whole 32-bit words and stay in address order,
// with fillers in the gaps. A new register takes its space from a filler.
struct BPMemory
{
  static constexpr u32 NUM_REGISTERS = 256;
  static constexpr u32 VALUE_MASK = 0xFF'FFFF;

  // Copies the bytes, since the members have many different types. No range check is needed, as a
  // u8 cannot go past the 256 words.
  u32 Word(u8 address) const
  {
    u32 value;
    std::memcpy(&value, reinterpret_cast<const u8*>(this) + address * sizeof(u32), sizeof(u32));
    return value;
  }

  // Stores the word as given: it applies no write mask and starts none of the effects of a
  // register write.
  void SetWord(u8 address, u32 value)
  {
    std::memcpy(reinterpret_cast<u8*>(this) + address * sizeof(u32), &value, sizeof(u32));
  }

  // The result is a value put together from the bank, so changing it does not change the
  // registers.
  constexpr TextureUnit GetTextureUnit(u32 unit) const
  {
    return texture_banks[unit / TextureUnitBank::UNITS].GetUnit(unit % TextureUnitBank::UNITS);
  }

  // One register serves two stages, so stage 5 is found in tev_orders[2]. ForStage() receives the
  // full stage number, not the remainder.
  constexpr TevOrder GetTevOrder(u32 stage) const { return tev_orders[stage / 2].ForStage(stage); }

  constexpr u32 GetKonstColorSelection(u32 stage) const
  {
    return tev_konst_selects[stage / 2].ColorSelection(stage);
  }

  constexpr u32 GetKonstAlphaSelection(u32 stage) const
  {
    return tev_konst_selects[stage / 2].AlphaSelection(stage);
  }

  // A swap table is split over two neighbouring registers, red and green in the first, blue and
  // alpha in the second. Table 3 thus comes from registers 6 and 7, the last two. These words also
  // hold the konst selections of the stages.
  constexpr TevSwapTable GetSwapTable(u32 table) const
  {
    const TevKonstSelect red_green = tev_konst_selects[table * 2];
    const TevKonstSelect blue_alpha = tev_konst_selects[table * 2 + 1];
    return {red_green.FirstSwapSource(), red_green.SecondSwapSource(), blue_alpha.FirstSwapSource(),
            blue_alpha.SecondSwapSource()};
  }

  // At most one of this and UsesLateDepthTest() is true, and neither is if the depth test is off.
  constexpr bool UsesEarlyDepthTest() const
  {
    return z_mode.TestEnabled() && pe_control.TestsDepthEarly();
  }

  constexpr bool UsesLateDepthTest() const
  {
    return z_mode.TestEnabled() && !pe_control.TestsDepthEarly();
  }

  // Without an alpha channel in the framebuffer, or with alpha updates off, the constant has
  // nowhere to go, whatever its own enable bit says.
  constexpr bool StoresConstantAlpha() const
  {
    return constant_alpha.Enabled() && blend_mode.UpdatesAlpha() && pe_control.HasAlpha();
  }

  GenMode gen_mode;
  // Fillers carry the address of their first word: this one spans 0x01 to 0x05. Writes to them are
  // stored like those to other registers.
  std::array<u32, 5> unused_01{};
  // Three matrices of three words fill 0x06 to 0x0E, which leaves one filler before the TEV stages
  // at 0x10.
  std::array<IndirectMatrix, NUM_INDIRECT_MATRICES> indirect_matrices;
  u32 unused_0f = 0;
  std::array<TevIndirect, NUM_TEV_STAGES> tev_indirects;
  ScissorCorner scissor_top_left;
  ScissorCorner scissor_bottom_right;
  LinePointSize line_point_size;
  std::array<u32, 2> unused_23{};
  std::array<IndirectScalePair, NUM_INDIRECT_STAGES / 2> indirect_scales;
  IndirectReferences indirect_references;
  std::array<TevOrderPair, NUM_TEV_STAGES / 2> tev_orders;
  std::array<TexCoordScales, 8> texcoord_scales;

  ZMode z_mode;
  BlendMode blend_mode;
  ConstantAlpha constant_alpha;
  PixelEngineControl pe_control;
  u32 unused_44 = 0;
  DrawDone draw_done;
  u32 unused_46 = 0;
  u32 token = 0;
  u32 interrupt_token = 0;

  CopyOrigin copy_origin;
  CopySize copy_size;
  LineCount copy_destination;
  u32 unused_4c = 0;
  LineCount copy_stride;
  // In 256ths.
  u32 copy_y_scale = 0;
  // Forms the upper half of the ARGB clear colour, with clear_green_blue as the lower half.
  ClearAlphaRed clear_alpha_red;
  ClearGreenBlue clear_green_blue;
  u32 clear_depth = 0;
  CopyTrigger copy_trigger;
  CopyFilter copy_filter;

  std::array<BoundingBoxPair, 2> bounding_box;
  // Its first word is CLEAR_PIXEL_COUNTERS, where the write itself matters and not the value. The
  // same holds for no field here, so it needs no member of its own.
  std::array<u32, 2> unused_57{};
  ScissorOffset scissor_offset;
  std::array<u32, 6> unused_5a{};

  TmemLoadRegisters tmem;
  // Starts with PERFORMANCE_SELECT and runs to the end of 0x7F, just before the texture banks.
  std::array<u32, 25> unused_67{};
  std::array<TextureUnitBank, NUM_TEXTURE_UNITS / TextureUnitBank::UNITS> texture_banks;

  std::array<TevStageCombiners, NUM_TEV_STAGES> tev_combiners;
  std::array<TevColorRegister, NUM_TEV_REGISTERS> tev_colors;
  // Eleven words, from FOG_RANGE_BASE to FOG_COLOR.
  FogRegisters fog;
  AlphaTest alpha_test;
  ZTextureBias z_texture_bias;
  ZTextureMode z_texture_mode;
  std::array<TevKonstSelect, NUM_TEV_STAGES / 2> tev_konst_selects;

  // The bits that the next write may change.
  u32 write_mask = 0;
  u32 unused_ff = 0;
};

// The size alone would miss a word too few in one place that is made up for by one too many in
// another, so the offsets below pin down members along the whole block.
static_assert(sizeof(BPMemory) == BPMemory::NUM_REGISTERS * sizeof(u32));
static_assert(offsetof(BPMemory, tev_indirects) == BPAddress::TEV_INDIRECTS * sizeof(u32));
static_assert(offsetof(BPMemory, tev_orders) == BPAddress::TEV_ORDERS * sizeof(u32));
static_assert(offsetof(BPMemory, z_mode) == BPAddress::Z_MODE * sizeof(u32));
static_assert(offsetof(BPMemory, copy_origin) == BPAddress::COPY_ORIGIN * sizeof(u32));
static_assert(offsetof(BPMemory, copy_trigger) == BPAddress::COPY_TRIGGER * sizeof(u32));
static_assert(offsetof(BPMemory, scissor_offset) == BPAddress::SCISSOR_OFFSET * sizeof(u32));
static_assert(offsetof(BPMemory, tmem) == BPAddress::PRELOAD_SOURCE * sizeof(u32));
static_assert(offsetof(BPMemory, texture_banks) == BPAddress::TEXTURE_BANKS * sizeof(u32));
static_assert(offsetof(BPMemory, tev_combiners) == BPAddress::TEV_COMBINERS * sizeof(u32));
static_assert(offsetof(BPMemory, fog) == BPAddress::FOG_RANGE_BASE * sizeof(u32));
static_assert(offsetof(BPMemory, alpha_test) == BPAddress::ALPHA_TEST * sizeof(u32));
static_assert(offsetof(BPMemory, write_mask) == BPAddress::WRITE_MASK * sizeof(u32));

// Belongs to the thread that executes GPU commands.
inline constinit BPMemory bpmem;

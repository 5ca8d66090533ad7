// The texture environment (TEV): up to sixteen stages that work out the colour of a pixel.

#pragma once

#include "runtime/gfx/color.h"

// An alpha combiner reads the alpha of its inputs, and has no IN_HALF and IN_ONE.
typedef enum
{
  IN_ZERO,
  IN_KONST,
  IN_HALF,
  IN_ONE,
  IN_CHANNEL_ALPHA,
  IN_CHANNEL,
  IN_TEXTURE_ALPHA,
  IN_TEXTURE,
  IN_REGISTER2_ALPHA,
  IN_REGISTER2,
  IN_REGISTER1_ALPHA,
  IN_REGISTER1,
  IN_REGISTER0_ALPHA,
  IN_REGISTER0,
  IN_PREVIOUS_ALPHA,
  IN_PREVIOUS,
} TevInput;

typedef enum
{
  PREVIOUS,
  REGISTER0,
  REGISTER1,
  REGISTER2,
} TevRegister;

typedef enum
{
  BIAS_NONE,
  BIAS_PLUS_HALF,
  BIAS_MINUS_HALF,
} TevBias;

typedef enum
{
  SCALE_ONE,
  SCALE_TWO,
  SCALE_FOUR,
  SCALE_HALF,
} TevScale;

// Which parts of a and b are compared, as one number or each by itself.
typedef enum
{
  NO_COMPARISON,
  R_GREATER,
  R_EQUAL,
  GR_GREATER,
  GR_EQUAL,
  BGR_GREATER,
  BGR_EQUAL,
  EACH_GREATER,
  EACH_EQUAL,
} TevComparison;

// (d + (a (1 - c) + b c) + bias) * scale. With a comparison: d, plus c if it holds.
typedef struct
{
  TevInput a, b, c, d;
  // The blend of a and b is taken from d.
  bool subtract;
  TevBias bias;
  TevScale scale;
  TevComparison comparison;
  // The result may range from -4 to 4.
  bool unclamped;
  TevRegister output;
} TevCombiner;

typedef struct
{
  TevCombiner color;
  TevCombiner alpha;
  // What IN_TEXTURE, IN_CHANNEL and IN_KONST stand for.
  u32 unit;
  u32 channel;
  u32 konst;
  u32 texture_swap_table;
  u32 channel_swap_table;
  // The texture coordinate is displaced as gfx_set_warp says.
  bool warped;
} TevStage;

// The colour of channel 0, that of texture unit 0, and their product.
extern const TevStage STAGE_CHANNEL;
extern const TevStage STAGE_TEXTURE;
extern const TevStage STAGE_MODULATE;

void gfx_set_stages(const TevStage* stages, u32 count);
void gfx_set_tev_register(TevRegister tev_register, Color color);
void gfx_set_konst(u32 index, Color color);
// Where the four parts of a texel or of a channel are taken from. There are four tables.
void gfx_set_swap_table(u32 table, ColorPart red, ColorPart green, ColorPart blue, ColorPart alpha);

// Warped stages move by so many texels in s and in t for each step that the alpha and the blue of
// the unit's texture lie above 128. The factors lie between -1 and 1.
void gfx_set_warp(u32 unit, float s_factor, float t_factor);

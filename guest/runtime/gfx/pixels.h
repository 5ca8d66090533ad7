// What becomes of a pixel once it has its colour: fog, the two tests and blending.

#pragma once

#include "runtime/gfx/color.h"

typedef enum
{
  NEVER,
  LESS,
  EQUAL,
  LESS_OR_EQUAL,
  GREATER,
  NOT_EQUAL,
  GREATER_OR_EQUAL,
  ALWAYS,
} Comparison;

typedef enum
{
  FOG_OFF = 0,
  FOG_LINEAR = 2,
  FOG_EXPONENTIAL = 4,
  FOG_EXPONENTIAL_SQUARED = 5,
  FOG_BACKWARDS = 6,
  FOG_BACKWARDS_SQUARED = 7,
} FogCurve;

// The other colour is the framebuffer's for the new pixel, and the new pixel's for the framebuffer.
typedef enum
{
  FACTOR_ZERO,
  FACTOR_ONE,
  FACTOR_OTHER_COLOR,
  FACTOR_INVERSE_OTHER_COLOR,
  FACTOR_ALPHA,
  FACTOR_INVERSE_ALPHA,
  FACTOR_STORED_ALPHA,
  FACTOR_INVERSE_STORED_ALPHA,
} BlendFactor;

typedef enum
{
  LOGIC_AND = 1,
  LOGIC_XOR = 6,
  LOGIC_OR = 7,
  LOGIC_INVERT = 10,
} LogicOperation;

typedef enum
{
  PIXELS_RGB8,
  PIXELS_RGBA6,
  PIXELS_RGB565,
  // For copies of the depth alone.
  PIXELS_DEPTH,
} PixelFormat;

// Between two distances from the camera. Set the projection first.
void gfx_set_fog(FogCurve curve, float start, float end, Color color);
void gfx_set_alpha_test(Comparison comparison, u8 reference);
void gfx_set_depth_test(Comparison comparison, bool write);

// Each of these three ends the others.
void gfx_set_blending(BlendFactor new_pixel, BlendFactor framebuffer);
void gfx_set_subtraction(void);
void gfx_set_logic_operation(LogicOperation operation);

void gfx_set_color_writes(bool color, bool alpha);
void gfx_set_pixel_format(PixelFormat format);

// Straight from the embedded framebuffer. Call gfx_finish first.
Color gfx_peek_color(u32 x, u32 y);
u32 gfx_peek_depth(u32 x, u32 y);

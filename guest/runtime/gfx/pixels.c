/*
 * Sets what happens to a pixel after shading: fog, alpha and depth tests, blending and write
 * switches, all as queued register loads. The peek functions instead read the embedded framebuffer
 * directly from the CPU, so gfx_finish has to come first if they are to see the latest drawing.
 */
#include "runtime/gfx/pixels.h"

#include "runtime/gfx/commands.h"
#include "runtime/gfx/transform.h"

// Pixels are 4 bytes apart and rows 4096, so x 3 and y 2 are at 0xC800200C.
#define EFB_COLOR(x, y) REG32(0xC8000000 | (y) << 12 | (x) << 2)
#define EFB_DEPTH(x, y) REG32(0xC8400000 | (y) << 12 | (x) << 2)

#define DEPTH_TEST_ENABLE 0x01
#define BLEND_ENABLE 0x0001
#define BLEND_LOGIC 0x0002
#define BLEND_SUBTRACT 0x0800
#define BLEND_FUNCTION_MASK 0xFFE3
// Expands to two arguments, the first bit and the width.
#define BLEND_WRITES 3, 2

// The top twenty bits of a float.
static u32 fog_float(float value)
{
  const union
  {
    float number;
    u32 bits;
  } word = {value};
  // Sign, exponent and eleven bits of fraction remain: 1.0 is 0x3F800000 and gives 0x3F800.
  return word.bits >> 12;
}

// The fog unit turns a depth z between 0 and 1 back into a distance: A / (B - z) in perspective,
// else A z. It then subtracts C.
void gfx_set_fog(FogCurve curve, float start, float end, Color color)
{
  // The range is read once, so fog must be set again after the depth range changes.
  const DepthRange range = gfx_depth_range();
  const float depth = range.far - range.near;
  const float thickness = end - start;

  // With near 1 and far 5, A and B are both 1.25: z = 0 gives 1 and z = 1 gives 5. Dividing by the
  // thickness makes the result 0 at start and 1 at end, which must therefore differ.
  float a = (range.orthographic ? depth : range.near * range.far / depth) / thickness;
  float b = range.orthographic ? 0 : range.far / depth;
  const float c = (range.orthographic ? start - range.near : start) / thickness;
  u32 shift = 0;
  // B must fit a fraction of at most 1. Here 1.25 becomes 0.625 with a shift of 1, and A is halved
  // along with it.
  for (; b > 1; b /= 2, a /= 2)
    ++shift;

  gfx_load_bp(BP_FOG_A, fog_float(a));
  gfx_load_bp(BP_FOG_B_MAGNITUDE, b * FARTHEST_DEPTH);
  gfx_load_bp(BP_FOG_B_SHIFT, shift);
  gfx_load_bp(BP_FOG_C, curve << 21 | range.orthographic << 20 | fog_float(c));
  gfx_load_bp(BP_FOG_COLOR, color >> 8);
}

void gfx_set_alpha_test(Comparison comparison, u8 reference)
{
  // The second comparison always passes, which leaves the decision to the first.
  gfx_load_bp(BP_ALPHA_TEST, ALWAYS << 19 | comparison << 16 | reference);
}

void gfx_set_depth_test(Comparison comparison, bool write)
{
  gfx_load_bp(BP_DEPTH_MODE, write << 4 | comparison << 1 | DEPTH_TEST_ENABLE);
}

static void set_blend_function(u32 function)
{
  // Leaves out bits 2 to 4, so the colour and alpha write switches survive a change of blending.
  gfx_load_bp(BP_WRITE_MASK, BLEND_FUNCTION_MASK);
  gfx_load_bp(BP_BLEND_MODE, function);
}

void gfx_set_blending(BlendFactor new_pixel, BlendFactor framebuffer)
{
  // One and zero simply replace the pixel, so the blender stays off.
  const bool replaces = new_pixel == FACTOR_ONE && framebuffer == FACTOR_ZERO;
  set_blend_function(new_pixel << 8 | framebuffer << 5 | (replaces ? 0 : BLEND_ENABLE));
}

void gfx_set_subtraction(void)
{
  set_blend_function(BLEND_SUBTRACT | BLEND_ENABLE);
}

void gfx_set_logic_operation(LogicOperation operation)
{
  set_blend_function(operation << 12 | BLEND_LOGIC);
}

void gfx_set_color_writes(bool color, bool alpha)
{
  gfx_load_bp_field(BP_BLEND_MODE, BLEND_WRITES, alpha << 1 | color);
}

void gfx_set_pixel_format(PixelFormat format)
{
  gfx_load_bp(BP_PIXEL_CONTROL, format);
}

Color gfx_peek_color(u32 x, u32 y)
{
  const u32 argb = EFB_COLOR(x, y);
  // Rotates ARGB into RGBA: 0xFF112233 becomes 0x112233FF.
  return argb << 8 | argb >> 24;
}

u32 gfx_peek_depth(u32 x, u32 y)
{
  return EFB_DEPTH(x, y);
}

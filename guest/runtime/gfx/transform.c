/*
 * Loads what takes a vertex to the screen: matrices, projection, viewport, scissor rectangle and
 * texture coordinate generation. Position and texture matrices share one memory of rows, laid out
 * by MATRIX_ROW and TEXTURE_ROW. gfx_set_texgens fills the texture rows, and gfx_use_matrix
 * selects them together with a position slot, so both calls are needed before generated
 * coordinates come out right. The one state kept here is the depth range of the last projection.
 */
#include "runtime/gfx/transform.h"

#include "runtime/gfx/commands.h"

// The rasteriser's coordinates begin this far outside the framebuffer, as a guard band.
#define SCREEN_ORIGIN 342
#define SIZE_UNITS_PER_PIXEL 6

// The matrices of the eight texture coordinates follow those of the positions.
#define MATRIX_ROW(slot) ((slot)*3)
// Coordinate 0 begins at row 30 and coordinate 7 at row 51, which still fits the six bits of an
// index.
#define TEXTURE_ROW(coordinate) MATRIX_ROW(MATRIX_SLOTS + (coordinate))
#define ROW_INDICES(a, b, c, d) ((a) | (b) << 6 | (c) << 12 | (d) << 18)

#define TEXGEN_THREE_ROWS 0x2
#define TEXGEN_THREE_INPUTS 0x4
#define TEXGEN_SOURCE(row) ((row) << 7)

enum
{
  ROW_POSITION = 0,
  ROW_NORMAL = 1,
  ROW_TEXCOORDS = 5,
};

static DepthRange s_depth_range;

static void load_rows(u32 address, const Matrix* matrix, u32 columns)
{
  // The announced length must match the floats that follow. With three columns the translation is
  // left out, as normals need.
  gfx_begin_xf(address, 3 * columns);
  for (u32 row = 0; row < 3; ++row)
  {
    for (u32 column = 0; column < columns; ++column)
      gfx_float(matrix->rows[row][column]);
  }
}

void gfx_load_matrix(u32 slot, Matrix matrix)
{
  // Position rows have four words and normal rows three, so slot 2 begins at word 24 here and at
  // word 18 below.
  load_rows(XF_MATRICES + MATRIX_ROW(slot) * 4, &matrix, 4);
  load_rows(XF_NORMAL_MATRICES + MATRIX_ROW(slot) * 3, &matrix, 3);
}

void gfx_use_matrix(u32 slot)
{
  // The position's row takes the lowest six bits, which moves the texture rows up by six.
  const u32 a = MATRIX_ROW(slot) |
                ROW_INDICES(TEXTURE_ROW(0), TEXTURE_ROW(1), TEXTURE_ROW(2), TEXTURE_ROW(3)) << 6;
  const u32 b = ROW_INDICES(TEXTURE_ROW(4), TEXTURE_ROW(5), TEXTURE_ROW(6), TEXTURE_ROW(7));
  // The command processor and the transform unit each hold a copy of the indices, and the two must
  // agree.
  gfx_load_cp(CP_MATRIX_INDICES_A, a);
  gfx_load_cp(CP_MATRIX_INDICES_B, b);
  gfx_load_xf(XF_MATRIX_INDICES_A, a);
  gfx_load_xf(XF_MATRIX_INDICES_B, b);
}

// Clip space has its near plane at z = -w and its far plane at z = 0.
static void set_projection(const float parameters[6], DepthRange range)
{
  gfx_begin_xf(XF_PROJECTION, 7);
  for (u32 i = 0; i < 6; ++i)
    gfx_float(parameters[i]);
  gfx_u32(range.orthographic);
  s_depth_range = range;
}

void gfx_set_perspective(float vertical_angle, float aspect_ratio, float near, float far)
{
  const float focus = cosine(vertical_angle / 2) / sine(vertical_angle / 2);
  const float depth = far - near;
  // With near 1 and far 11 the last two are -0.1 and -1.1: z = -1 gives -1, which is -w, and z =
  // -11 gives 0.
  set_projection((float[]){focus / aspect_ratio, 0, focus, 0, -near / depth, -near * far / depth},
                 (DepthRange){false, near, far});
}

void gfx_set_orthographic(float left, float right, float top, float bottom, float near, float far)
{
  const float width = right - left;
  const float height = top - bottom;
  const float depth = far - near;
  // Here w is 1: left and right map to -1 and 1, bottom and top likewise, near to -1 and far to 0.
  set_projection((float[]){2 / width, -(right + left) / width, 2 / height, -(top + bottom) / height,
                           -1 / depth, -far / depth},
                 (DepthRange){true, near, far});
}

DepthRange gfx_depth_range(void)
{
  return s_depth_range;
}

void gfx_set_viewport(float x, float y, float width, float height)
{
  gfx_begin_xf(XF_VIEWPORT, 6);
  gfx_float(width / 2);
  // Negative because y points up in clip space and down on the screen.
  gfx_float(-height / 2);
  // As both scale and offset, this takes a depth of -1 to 0 and a depth of 0 to FARTHEST_DEPTH.
  gfx_float(FARTHEST_DEPTH);
  gfx_float(SCREEN_ORIGIN + x + width / 2);
  gfx_float(SCREEN_ORIGIN + y + height / 2);
  gfx_float(FARTHEST_DEPTH);
}

static u32 scissor_corner(u32 x, u32 y)
{
  return (SCREEN_ORIGIN + x) << 12 | (SCREEN_ORIGIN + y);
}

void gfx_set_scissor(u32 x, u32 y, u32 width, u32 height)
{
  gfx_load_bp(BP_SCISSOR_TOP_LEFT, scissor_corner(x, y));
  // The corner is inclusive: 640 by 480 pixels at the origin end at 981 and 821 with the guard
  // band. Neither size may be 0.
  gfx_load_bp(BP_SCISSOR_BOTTOM_RIGHT, scissor_corner(x + width - 1, y + height - 1));
  // Takes the guard band off again, in units of two pixels, so SCREEN_ORIGIN has to stay even.
  gfx_load_bp(BP_SCISSOR_OFFSET, SCREEN_ORIGIN / 2 << 10 | SCREEN_ORIGIN / 2);
}

void gfx_set_culling(Culling culling)
{
  gfx_load_bp_field(BP_MODE, MODE_CULLING, culling);
}

void gfx_set_line_and_point_size(float line_width, float point_size)
{
  // The line width has eight bits: 1.5 pixels become 9, but 43 would become 258 and run into the
  // point size.
  gfx_load_bp(BP_LINE_AND_POINT_SIZE, (u32)(point_size * SIZE_UNITS_PER_PIXEL) << 8 |
                                          (u32)(line_width * SIZE_UNITS_PER_PIXEL));
}

static u32 texgen_source(TexGenSource source)
{
  // Relies on the texture coordinates coming first in TexGenSource: FROM_TEXCOORD2 reads row 7.
  if (source < FROM_POSITION)
    return TEXGEN_SOURCE(ROW_TEXCOORDS + source);
  return TEXGEN_SOURCE(source == FROM_POSITION ? ROW_POSITION : ROW_NORMAL) | TEXGEN_THREE_INPUTS;
}

void gfx_set_texgens(const TexGen* texgens, u32 count)
{
  const Matrix identity = matrix_identity();
  for (u32 i = 0; i < count; ++i)
  {
    const TexGen* const texgen = &texgens[i];
    load_rows(XF_MATRICES + TEXTURE_ROW(i) * 4, texgen->matrix ? texgen->matrix : &identity, 4);
    gfx_load_xf(XF_TEXGENS + i,
                texgen_source(texgen->source) | (texgen->projective ? TEXGEN_THREE_ROWS : 0));
  }
  // The transform unit and the rasteriser's mode register must be given the same count.
  gfx_load_xf(XF_TEXGEN_COUNT, count);
  gfx_load_bp_field(BP_MODE, MODE_TEXGENS, count);
}

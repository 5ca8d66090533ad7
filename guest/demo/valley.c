/*
 * Draws the scene in passes whose order makes the reflection. The mirrored gears come first, then
 * the translucent floor is blended over them, and the horizon and the upright gears follow. Each
 * pass starts from begin_pass, because the drawing before it has changed the GPU's state.
 */
#include "demo/valley.h"

#include "demo/assets.h"
#include "demo/clockwork.h"

// The pixels are narrower than they are tall.
#define PICTURE_ASPECT 1.216f
#define CAMERA_DISTANCE 10.5f
#define HORIZON_SEGMENTS 96
// The nearest range stands one unit inside this radius and starts just below the floor, which
// covers the floor's edge.
#define FLOOR_RADIUS 60.0f
#define SLAB_PAIR 4.0f

#define HAZE RGB(112, 66, 84)

typedef struct
{
  float radius;
  float bottom;
  float top;
  // How far the peaks rise and fall.
  float ruggedness;
  Color bottom_color;
  Color top_color;
} Band;

// From far to near: the sky, and three ranges of mountains.
static const Band HORIZON[] = {
    {120, 22, 70, 0, RGB(92, 52, 96), RGB(10, 12, 40)},
    {120, 9, 22, 0, RGB(236, 132, 84), RGB(92, 52, 96)},
    {120, -1, 9, 0, RGB(255, 206, 130), RGB(236, 132, 84)},
    {100, -1, 8, 2.6f, RGB(214, 128, 100), RGB(150, 84, 96)},
    {78, -1, 4, 1.7f, RGB(150, 86, 92), RGB(98, 56, 86)},
    {FLOOR_RADIUS - 1, -0.1f, 1.5f, 0.7f, HAZE, RGB(66, 42, 72)},
};

// The factors of the angle are whole numbers, so the line meets itself after a full turn. The
// radius serves as a phase, which gives each range its own shape. The sines add up to at most
// 1.85: a ruggedness of 2.6 moves the top by less than 4.81. With 0 the edge is flat, as the sky's
// bands need in order to join.
static float skyline(const Band* band, float angle)
{
  const float shift = band->radius;
  return band->top +
         band->ruggedness * (sine(5 * angle + shift) + 0.55f * sine(13 * angle + 2 * shift) +
                             0.3f * sine(31 * angle));
}

static void draw_band(const Band* band)
{
  gfx_begin(TRIANGLE_STRIP, 2 * (HORIZON_SEGMENTS + 1));
  for (u32 i = 0; i <= HORIZON_SEGMENTS; ++i)
  {
    // The modulo brings the last pair of points back to exactly angle 0, so rounding leaves no
    // seam.
    const float angle = 2 * PI * (i % HORIZON_SEGMENTS) / HORIZON_SEGMENTS;
    const float x = band->radius * sine(angle), z = band->radius * cosine(angle);
    gfx_position(x, band->bottom, z);
    gfx_color(band->bottom_color);
    gfx_position(x, skyline(band, angle), z);
    gfx_color(band->top_color);
  }
}

static void floor_corner(float x, float z)
{
  gfx_position(x, 0, z);
  gfx_texcoord(x / SLAB_PAIR, z / SLAB_PAIR);
}

// What has been drawn below it shines through, as a reflection.
static void draw_floor(void)
{
  gfx_set_vertex_format(&(VertexFormat){.position = {DIRECT}, .texcoords = {{DIRECT}}});
  gfx_set_texgens(&(TexGen){.source = FROM_TEXCOORD0}, 1);
  gfx_bind_texture(0, &FLOOR_TEXTURE);
  // Where the texture is opaque, an alpha of 195 lets 60/255 of the reflection through, a little
  // under a quarter.
  gfx_set_channels(&(Channel){.material = RGBA(255, 255, 255, 195)}, 1);
  gfx_set_stages(&STAGE_MODULATE, 1);
  gfx_set_blending(FACTOR_ALPHA, FACTOR_INVERSE_ALPHA);
  gfx_set_fog(FOG_LINEAR, 8, 55, RGB(140, 82, 98));

  // The centre, and one rim point more than there are segments, to close the circle.
  gfx_begin(TRIANGLE_FAN, HORIZON_SEGMENTS + 2);
  floor_corner(0, 0);
  for (u32 i = 0; i <= HORIZON_SEGMENTS; ++i)
  {
    const float angle = 2 * PI * (i % HORIZON_SEGMENTS) / HORIZON_SEGMENTS;
    floor_corner(FLOOR_RADIUS * sine(angle), FLOOR_RADIUS * cosine(angle));
  }
}

static void begin_pass(Matrix view)
{
  gfx_reset_state();
  gfx_set_perspective(0.75f, PICTURE_ASPECT, 1, 200);
  gfx_load_matrix(0, view);
}

void valley_draw(Camera camera, u32 frame)
{
  const Vector eye = {CAMERA_DISTANCE * sine(camera.bearing), camera.height,
                      CAMERA_DISTANCE * cosine(camera.bearing)};
  const Matrix view = matrix_look_at(eye, (Vector){0, 2.1f, 0}, (Vector){0, 1, 0});
  gfx_set_clear_color(RGB(20, 16, 34));

  begin_pass(view);
  // The scale applies to the world before the view does, so the gears flip about the floor at y =
  // 0. That also reverses the winding of their triangles, hence the `true`.
  clockwork_draw(matrix_multiply(view, matrix_scale(1, -1, 1)), frame, true);
  begin_pass(view);
  draw_floor();

  begin_pass(view);
  for (u32 i = 0; i < COUNT_OF(HORIZON); ++i)
    draw_band(&HORIZON[i]);
  clockwork_draw(view, frame, false);
}

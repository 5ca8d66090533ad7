// Scenes about what happens to a pixel once it has its colour.

#include "scenes.h"

#define NAVY RGB(0, 0, 128)

static void draw_white_quad(const Vector corners[4])
{
  gfx_set_vertex_format(&(VertexFormat){.position = {DIRECT}, .colors = {{DIRECT}}});
  gfx_begin(QUADS, 4);
  for (u32 i = 0; i < 4; ++i)
  {
    gfx_position(corners[i].x, corners[i].y, corners[i].z);
    gfx_color(WHITE);
  }
}

void draw_fogged(void)
{
  static const struct
  {
    FogCurve curve;
    float depth;
  } CASES[] = {
      {FOG_LINEAR, 0.1f},
      {FOG_LINEAR, 0.501f},
      {FOG_LINEAR, 0.9f},
      {FOG_EXPONENTIAL, 0.376f},
      {FOG_EXPONENTIAL_SQUARED, 0.501f},
      {FOG_BACKWARDS, 0.626f},
      {FOG_BACKWARDS_SQUARED, 0.501f},
  };
  // The fog runs from 0.25 to 0.75, so a depth of 0.1 lies before it, 0.9 lies beyond it, and
  // 0.501 is (0.501 - 0.25) / 0.5 of the way through, just over half.
  for (u32 i = 0; i < COUNT_OF(CASES); ++i)
  {
    gfx_set_fog(CASES[i].curve, 0.25f, 0.75f, NAVY);
    draw_patch(&(Patch){i, 0, WHITE, .depth = CASES[i].depth});
  }

  // A wall halfway through the fog, on a floor that begins behind the camera.
  gfx_set_perspective(PI / 2, 1, 1, 100);
  gfx_set_fog(FOG_LINEAR, 10, 50, NAVY);
  draw_white_quad((Vector[]){{-5, 5, -30.1f}, {5, 5, -30.1f}, {5, -8, -30.1f}, {-5, -8, -30.1f}});
  draw_white_quad((Vector[]){{-20, -8, 5}, {20, -8, 5}, {20, -8, -90}, {-20, -8, -90}});
}

static void draw_backgrounds(Color color)
{
  for (u32 column = 0; column < VIDEO_WIDTH / CELL_SIZE; ++column)
    draw_patch(&(Patch){column, 0, color, .depth = 0.75f});
}

static void draw_over(u32 column, Color color)
{
  draw_patch(&(Patch){column, 0, color, .depth = 0.5f});
}

void draw_blended(void)
{
  const Color glass = RGBA(200, 100, 50, 128);
  draw_backgrounds(RGB(100, 150, 200));
  // An alpha of 128 is about half, so glass and background mix to about (150, 125, 125).
  gfx_set_blending(FACTOR_ALPHA, FACTOR_INVERSE_ALPHA);
  draw_over(0, glass);
  gfx_set_blending(FACTOR_ONE, FACTOR_ONE);
  draw_over(1, glass);
  // Multiplies the glass by what is already there: red becomes 200 * 100 / 255, about 78.
  gfx_set_blending(FACTOR_OTHER_COLOR, FACTOR_ZERO);
  draw_over(2, glass);
  gfx_set_subtraction();
  draw_over(3, glass);
  gfx_set_logic_operation(LOGIC_XOR);
  draw_over(4, glass);

  // Back to plain writes, so that the next two columns show the alpha test alone. The glass has an
  // alpha of exactly 128: it fails the first test, which leaves the background, and passes the
  // second.
  gfx_set_blending(FACTOR_ONE, FACTOR_ZERO);
  gfx_set_alpha_test(GREATER, 128);
  draw_over(5, glass);
  gfx_set_alpha_test(GREATER_OR_EQUAL, 128);
  draw_over(6, glass);
  // The glass still passes the alpha test, but its colour is held back and the background stays in
  // view.
  gfx_set_color_writes(false, true);
  draw_over(7, glass);
}

// The second patch gets another alpha before it is blended.
void draw_stored_alpha(void)
{
  // The RGB8 format that main sets before each scene keeps no alpha to blend by.
  gfx_set_pixel_format(PIXELS_RGBA6);
  draw_backgrounds(RGBA(100, 152, 200, 64));
  gfx_set_color_writes(false, true);
  draw_over(1, BLACK);

  gfx_set_color_writes(true, true);
  // White is weighed by the alpha already in the framebuffer: 64 of 255 lets in about a quarter of
  // it on the first patch.
  gfx_set_blending(FACTOR_STORED_ALPHA, FACTOR_INVERSE_STORED_ALPHA);
  draw_over(0, WHITE);
  draw_over(1, WHITE);
}

static void draw_copy(u32 column, TextureFormat format, CopyOptions options)
{
  const u32 size = options & COPY_HALVED ? PATCH_SIZE / 2 : PATCH_SIZE;
  // Four bytes a texel is enough for RGBA8, the largest format here: 16384 bytes for a full patch,
  // 4096 for a halved one.
  const Texture copy = {allocate_texels(size * size * 4), size, size, .format = format};
  gfx_copy_to_texture(&copy, PATCH_EDGE(0), PATCH_EDGE(0), options);
  gfx_bind_texture(0, &copy);
  draw_patch(&(Patch){column, 1, WHITE, .depth = 0.5f});
}

// The patch in the corner is copied into the row below, and cleared by the last copy.
void draw_copied(void)
{
  const Texture quarters = make_quarters(TEXTURE_RGBA8);
  gfx_bind_texture(0, &quarters);
  gfx_set_texgens(&(TexGen){.source = FROM_TEXCOORD0}, 1);
  gfx_set_stages(&STAGE_TEXTURE, 1);
  draw_patch(&(Patch){0, 0, WHITE, .depth = 0.5f});

  draw_copy(0, TEXTURE_RGBA8, COPY_PLAIN);
  draw_copy(1, TEXTURE_RGB565, COPY_PLAIN);
  draw_copy(2, TEXTURE_I8, COPY_PLAIN);
  draw_copy(3, TEXTURE_RGB5A3, COPY_HALVED);
  // The clear that goes with the last copy uses this colour. It is put back afterwards because
  // main sets it only once, for all scenes.
  gfx_set_clear_color(NAVY);
  draw_copy(4, TEXTURE_RGBA8, COPY_CLEAR);
  gfx_set_clear_color(RGBA(0, 0, 0, 0));
}

// Scenes about the colour that a pixel gets.

#include "scenes.h"

// So far that the rays are all but parallel, and each patch is lit at nearly the same angle
// wherever its column is.
#define FAR_AWAY 100000

static void draw_lit_patch(u32 column, Color color, Vector normal, Channel channel)
{
  gfx_set_channels(&channel, 1);
  draw_patch(&(Patch){column, 0, color, 0.5f, .normal = normal});
}

void draw_lit(void)
{
  const Vector ahead = {0, 0, FAR_AWAY};
  const Vector onto_screen = {0, 0, -1};
  gfx_set_light(0, &(Light){RGB(201, 101, 51), ahead, onto_screen, {0, 0, 1}, {1, 0, 0}});
  // The last three numbers weigh 1, the distance and its square: at 100000 they add up to 1 + 1 +
  // 2 = 4, so a quarter of this light arrives.
  gfx_set_light(1, &(Light){RGB(252, 127, 52), ahead, onto_screen, {0, 0, 1}, {1, 1e-5f, 2e-10f}});
  gfx_set_light(5, &(Light){RGB(201, 0, 251), .position = {0, FAR_AWAY, 0}});

  // Once normalised, it has 0.8 towards the lights ahead and 0.6 towards the other.
  const Vector tilted = {0, 3, 4};
  const Color dim = RGB(10, 20, 30);
  // Red comes to 10 + 0.8 * 201, about 171.
  draw_lit_patch(0, BLACK, tilted, (Channel){WHITE, .ambient = dim, .lights = LIGHT(0)});
  // This normal points straight away from the light.
  draw_lit_patch(1, BLACK, onto_screen, (Channel){WHITE, .ambient = dim, .lights = LIGHT(0)});
  // Red adds up to 10 + 0.8 * 201 + 0.6 * 201, about 291, and so saturates before the vertex
  // colour scales it.
  draw_lit_patch(2, RGB(128, 64, 255), tilted,
                 (Channel){.vertex_colors = true, .ambient = dim, .lights = LIGHT(0) | LIGHT(5)});
  draw_lit_patch(3, BLACK, tilted,
                 (Channel){WHITE, .lights = LIGHT(1), .attenuation = ATTENUATION_SPOT});
  draw_lit_patch(4, BLACK, tilted,
                 (Channel){WHITE, .lights = LIGHT(0), .attenuation = ATTENUATION_SPECULAR});

  // The vertices are black and the first channel is white, so (12, 34, 56) can only come from the
  // second channel, which has no lights.
  gfx_set_channels((Channel[]){{.material = WHITE}, {.material = RGB(12, 34, 56)}}, 2);
  gfx_set_stages(&(TevStage){.color = {.d = IN_CHANNEL}, .channel = 1}, 1);
  draw_patch(&(Patch){5, 0, BLACK, .depth = 0.5f});
}

static void draw_texture(u32 column, u32 row, const Texture* texture, float overhang)
{
  gfx_bind_texture(0, texture);
  draw_patch(&(Patch){column, row, WHITE, 0.5f, .overhang = overhang});
}

static Color paint_levels(u32, u32, u32 level)
{
  // The shift moves the full byte from red to green to blue at levels 0, 1 and 2, and the low byte
  // keeps the texel opaque.
  return 0xFF000000 >> 8 * level | 0xFF;
}

static void draw_formats(void)
{
  static const TextureFormat FORMATS[] = {TEXTURE_RGBA8, TEXTURE_RGB565, TEXTURE_RGB5A3,
                                          TEXTURE_I8,    TEXTURE_I4,     TEXTURE_IA8,
                                          TEXTURE_IA4,   TEXTURE_C8};
  // Only three entries are filled. Their indices are the red parts that occur in the colours of
  // make_quarters: 255, 0 and 200.
  static const u16 PALETTE[256] DMA_ALIGNED = {[0] = 0x83FF, [200] = 0xFFE0, [255] = 0xFC1F};
  for (u32 i = 0; i < COUNT_OF(FORMATS); ++i)
  {
    Texture texture = make_quarters(FORMATS[i]);
    texture.palette = FORMATS[i] == TEXTURE_C8 ? PALETTE : NULL;
    draw_texture(i, 0, &texture, 0);
  }
}

// From the viewport's bottom edge, at a distance of 2, to one of 6. Half of the texture is reached
// at a distance of 4, which is three quarters of the way up the trapezium.
static void draw_receding(const Texture* texture)
{
  gfx_bind_texture(0, texture);
  gfx_set_viewport(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT);
  gfx_set_perspective(PI / 2, 1, 1, 100);
  gfx_set_vertex_format(
      &(VertexFormat){.position = {DIRECT}, .colors = {{DIRECT}}, .texcoords = {{DIRECT}}});
  gfx_begin(TRIANGLE_STRIP, 4);
  for (u32 i = 0; i < 4; ++i)
  {
    // In a view of 90 degrees, height over distance is -1 at the near edge and -1/3 at the far
    // one. At a distance of 4 it is -1/2, which is 0.5 of the 0.667 between them. Without
    // perspective correction the middle of the texture would sit halfway up instead.
    gfx_position(i % 2 ? 1 : -1, -2, i / 2 ? -2 : -6);
    gfx_color(WHITE);
    gfx_texcoord(i % 2, i / 2);
  }
}

void draw_textured(void)
{
  gfx_set_texgens(&(TexGen){.source = FROM_TEXCOORD0}, 1);
  gfx_set_stages(&STAGE_TEXTURE, 1);
  draw_formats();

  Texture quarters = make_quarters(TEXTURE_RGBA8);
  // The wrap mode also serves as the column, so this counts on the modes having consecutive values
  // from 0. An overhang of 1 runs the coordinates to 2, past the texture's edge.
  for (quarters.wrap = WRAP_CLAMP; quarters.wrap <= WRAP_MIRROR; ++quarters.wrap)
    draw_texture(quarters.wrap, 1, &quarters, 1);
  // The loop leaves the mode one past the last valid value.
  quarters.wrap = WRAP_CLAMP;
  quarters.smooth = true;
  draw_texture(3, 1, &quarters, 0);

  // Each block has columns of red, blue and the two colours between them.
  static u32 s_blocks[] DMA_ALIGNED = {0xF800001F, 0x1B1B1B1B, 0xF800001F, 0x1B1B1B1B,
                                       0xF800001F, 0x1B1B1B1B, 0xF800001F, 0x1B1B1B1B};
  draw_texture(4, 1, &(Texture){s_blocks, 8, 8, .format = TEXTURE_CMPR}, 0);

  // At 0.5, 2.3 and 4.6 texels a pixel.
  const Texture levels = {allocate_texels(4096), 32, 32, TEXTURE_RGB565, WRAP_REPEAT, .mipmaps = 2};
  gfx_paint_texture(&levels, paint_levels);
  // A patch of 64 pixels spans 32 * (1 + overhang) texels, so an overhang of 3.6 gives 2.3 a
  // pixel. The three patches lie nearest to levels 0, 1 and 2, and so to red, green and blue.
  draw_texture(5, 1, &levels, 0);
  draw_texture(6, 1, &levels, 3.6f);
  draw_texture(7, 1, &levels, 8.2f);

  quarters.smooth = false;
  // Has to come last, because it replaces the projection that draw_patch needs.
  draw_receding(&quarters);
}

static void draw_with_stages(u32 column, Color color, const TevStage* stages, u32 count)
{
  gfx_set_stages(stages, count);
  // Only the last column of draw_stages reads the normal, as a texture coordinate.
  draw_patch(&(Patch){column, 0, color, 0.5f, .normal = {1.5f, 0.5f, 2}});
}

static void draw_arithmetic(void)
{
  const Color brown = RGB(100, 60, 20);
  gfx_set_konst(2, RGB(50, 20, 60));
  const TevStage chain[] = {
      {.color = {.d = IN_CHANNEL, .scale = SCALE_TWO, .output = REGISTER1}},
      {.color = {.a = IN_KONST, .d = IN_REGISTER1, .subtract = true, .unclamped = true},
       .konst = 2},
      {.color = {.d = IN_PREVIOUS, .bias = BIAS_PLUS_HALF, .scale = SCALE_HALF}},
  };
  // Doubling gives (200, 120, 40), and the subtraction (150, 100, -20). The last stage adds 128
  // and halves: (139, 114, 54). Had the second stage clamped, blue would end at 64.
  draw_with_stages(0, brown, chain, COUNT_OF(chain));

  gfx_set_tev_register(REGISTER0, RGB(50, 60, 70));
  const TevStage comparison = {
      .color = {IN_CHANNEL, IN_REGISTER0, IN_ONE, IN_HALF, .comparison = EACH_GREATER}};
  // Against (50, 60, 70), red is greater, green equal and blue less. Only red has one added to its
  // half, and saturates.
  draw_with_stages(1, brown, &comparison, 1);

  TevStage sums[16];
  for (u32 i = 0; i < COUNT_OF(sums); ++i)
    sums[i] = (TevStage){.color = {.a = IN_CHANNEL, .d = i == 0 ? IN_ZERO : IN_PREVIOUS}};
  // Each of the 16 stages adds the colour once more, which ends at (48, 80, 112).
  draw_with_stages(2, RGB(3, 5, 7), sums, COUNT_OF(sums));
}

static Color paint_offset(u32, u32, u32)
{
  // Offsets count from a middle value of 128, so each texel asks for the same shift of 8 in both
  // directions.
  return RGBA(0, 0, 128 + 8, 128 + 8);
}

void draw_stages(void)
{
  draw_arithmetic();

  Texture quarters = make_quarters(TEXTURE_RGBA8);
  quarters.wrap = WRAP_REPEAT;
  gfx_bind_texture(0, &quarters);
  gfx_bind_texture(1, &quarters);
  // Turns coordinates from 0 to 1 into 0 to -1, which the repeat wrap set above brings back as the
  // picture turned upside down. Column 5 adds that to the upright one, so red meets orange in the
  // upper left.
  const Matrix half_turn = matrix_scale(-1, -1, 1);
  gfx_set_texgens((TexGen[]){{.source = FROM_TEXCOORD0}, {FROM_TEXCOORD0, .matrix = &half_turn}},
                  2);
  draw_with_stages(3, RGB(128, 255, 64), &STAGE_MODULATE, 1);

  // Swaps red and blue, so the red quarter comes out blue.
  gfx_set_swap_table(1, BLUE_PART, GREEN_PART, RED_PART, ALPHA_PART);
  draw_with_stages(4, WHITE, &(TevStage){.color = {.d = IN_TEXTURE}, .texture_swap_table = 1}, 1);
  draw_with_stages(
      5, WHITE,
      (TevStage[]){STAGE_TEXTURE, {.color = {.a = IN_TEXTURE, .d = IN_PREVIOUS}, .unit = 1}}, 2);

  const Texture offsets = {allocate_texels(256), 8, 8, .format = TEXTURE_RGBA8};
  gfx_paint_texture(&offsets, paint_offset);
  // Takes the unit over from the quarters, so column 5 has to be drawn before this.
  gfx_bind_texture(1, &offsets);
  gfx_set_warp(1, 0.5f, 0.5f);
  draw_with_stages(6, WHITE, &(TevStage){.color = {.d = IN_TEXTURE}, .warped = true}, 1);

  // Divides the normal (1.5, 0.5, 2) by its last part: the whole patch reads the texture at (0.75,
  // 0.25), in the green quarter.
  gfx_set_texgens(&(TexGen){FROM_NORMAL, .projective = true}, 1);
  draw_with_stages(7, WHITE, &STAGE_TEXTURE, 1);
}

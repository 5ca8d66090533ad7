/*
 * Draws strings as textured quads from a font whose cells start at the space. text_draw relies on
 * the state that text_begin sets, so text_begin has to come first.
 */
#include "demo/text.h"

#include "demo/assets.h"
#include "runtime/string.h"

#define CELL 8
#define CELLS_PER_ROW 16
#define ADVANCE 6

void text_begin(void)
{
  gfx_reset_state();
  gfx_set_vertex_format(
      &(VertexFormat){.position = {DIRECT}, .colors = {{DIRECT}}, .texcoords = {{DIRECT}}});
  gfx_set_texgens(&(TexGen){.source = FROM_TEXCOORD0}, 1);
  gfx_bind_texture(0, &FONT_TEXTURE);
  gfx_set_stages(&STAGE_MODULATE, 1);
  gfx_set_blending(FACTOR_ALPHA, FACTOR_INVERSE_ALPHA);
  gfx_set_depth_test(ALWAYS, false);
}

static void draw_row(const char* text, u32 left, u32 top, u32 scale, Color color)
{
  /* A quad takes only the left six of a cell's eight columns. */
  static const u8 CORNERS[4][2] = {{0, 0}, {ADVANCE, 0}, {ADVANCE, CELL}, {0, CELL}};

  gfx_begin(QUADS, 4 * strlen(text));
  for (; *text; ++text, left += ADVANCE * scale)
  {
    /* 'A' is 65 - 32 = 33: column 1 of row 2, at texel (8, 16). */
    const u32 cell = *text - ' ';
    for (u32 i = 0; i < 4; ++i)
    {
      const u32 x = CORNERS[i][0], y = CORNERS[i][1];
      gfx_position(left + x * scale, top + y * scale, 0);
      gfx_color(color);
      gfx_texcoord((float)(cell % CELLS_PER_ROW * CELL + x) / FONT_TEXTURE.width,
                   (float)(cell / CELLS_PER_ROW * CELL + y) / FONT_TEXTURE.height);
    }
  }
}

void text_draw(const char* text, u32 top, u32 scale, Color color)
{
  /* The last letter's spacing doesn't count: nine letters at scale 5 are (9 * 6 - 1) * 5 = 265
     wide. */
  const u32 left = (VIDEO_WIDTH - (strlen(text) * ADVANCE - 1) * scale) / 2;
  /* Half the scale, rounded up: 1 for 2, and 3 for 5. */
  const u32 shadow = (scale + 1) / 2;
  draw_row(text, left + shadow, top + shadow, scale, RGBA(10, 6, 20, 170));
  draw_row(text, left, top, scale, color);
}

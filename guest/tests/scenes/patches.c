/*
 * Draws the flat quads that the scenes are made of, and supplies texture memory and a small test
 * texture. Both drawing functions set a vertex format and then walk CORNERS, which go around the
 * quad in order, as QUADS needs. make_quarters takes its texels from allocate_texels, whose one
 * heap serves every caller for the whole run.
 */
#include "runtime/console.h"
#include "scenes.h"

static const u8 CORNERS[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

void draw_patch(const Patch* patch)
{
  gfx_set_vertex_format(&(VertexFormat){
      .position = {DIRECT}, .normal = {DIRECT}, .colors = {{DIRECT}}, .texcoords = {{DIRECT}}});
  gfx_begin(QUADS, 4);
  for (u32 i = 0; i < 4; ++i)
  {
    const u32 x = CORNERS[i][0], y = CORNERS[i][1];
    gfx_position(PATCH_EDGE(patch->column) + x * PATCH_SIZE,
                 PATCH_EDGE(patch->row) + y * PATCH_SIZE, -patch->depth);
    gfx_normal(patch->normal.x, patch->normal.y, patch->normal.z);
    gfx_color(patch->color);
    gfx_texcoord(x * (1 + patch->overhang), y * (1 + patch->overhang));
  }
}

void draw_rectangle(float x, float y, float width, float height, Color color)
{
  gfx_set_vertex_format(&(VertexFormat){.position = {DIRECT}, .colors = {{DIRECT}}});
  gfx_begin(QUADS, 4);
  for (u32 i = 0; i < 4; ++i)
  {
    gfx_position(x + CORNERS[i][0] * width, y + CORNERS[i][1] * height, -0.5f);
    gfx_color(color);
  }
}

void* allocate_texels(u32 size)
{
  static u8 s_heap[128 * 1024] DMA_ALIGNED;
  static u32 s_used;
  void* const texels = s_heap + s_used;
  /* Nothing is ever given back, so the sizes of all scenes add up. Rounding to whole cache lines
     keeps the next texels aligned as the heap is. */
  s_used += align_to_line(size);
  CHECK(s_used <= sizeof(s_heap));
  return texels;
}

static Color paint_quarters(u32 x, u32 y, u32)
{
  static const Color COLORS[2][2] = {{RGB(255, 0, 0), RGB(0, 255, 0)}, {RGB(0, 0, 255), ORANGE}};
  return COLORS[y / 4][x / 4];
}

Texture make_quarters(TextureFormat format)
{
  const Texture texture = {
      .texels = allocate_texels(8 * 8 * 4), .width = 8, .height = 8, .format = format};
  gfx_paint_texture(&texture, paint_quarters);
  return texture;
}

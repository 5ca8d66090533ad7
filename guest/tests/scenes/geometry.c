// Scenes about which pixels are drawn.

#include "scenes.h"

typedef struct
{
  u8 x, y;
} Point;

static void draw_shape(u32 column, u32 row, Primitive primitive, const Point* points, u32 count)
{
  gfx_begin(primitive, count);
  for (u32 i = 0; i < count; ++i)
  {
    gfx_position(PATCH_EDGE(column) + points[i].x, PATCH_EDGE(row) + points[i].y, -0.5f);
    gfx_color(ORANGE);
  }
}

// All but the lines and points fill their patch, with triangles that wind clockwise.
static void draw_shapes(u32 row)
{
  draw_shape(0, row, QUADS, (Point[]){{0, 0}, {64, 0}, {64, 64}, {0, 64}}, 4);
  draw_shape(1, row, TRIANGLES, (Point[]){{0, 0}, {64, 0}, {0, 64}, {64, 0}, {64, 64}, {0, 64}}, 6);
  draw_shape(2, row, TRIANGLE_STRIP,
             (Point[]){{0, 64}, {0, 0}, {20, 64}, {40, 0}, {64, 64}, {64, 0}}, 6);
  draw_shape(3, row, TRIANGLE_FAN, (Point[]){{30, 20}, {0, 0}, {64, 0}, {64, 64}, {0, 64}, {0, 0}},
             6);
  draw_shape(4, row, LINES, (Point[]){{0, 10}, {64, 10}, {10, 64}, {10, 20}}, 4);
  draw_shape(5, row, LINE_STRIP, (Point[]){{0, 10}, {50, 10}, {50, 64}}, 3);
  draw_shape(6, row, POINTS, (Point[]){{10, 10}, {50, 40}}, 2);
}

// One display list of fixed-point vertices from arrays, placed by the matrices of two slots.
static void draw_indexed(u32 row)
{
  static const s16 POSITIONS[][3] = {{0, 0, -8}, {1024, 0, -8}, {1024, 1024, -8}, {0, 1024, -8}};
  static const Color COLORS[] = {RGB(0, 0, 255), RGB(255, 0, 255)};
  static u8 s_buffer[4 * CACHE_LINE] DMA_ALIGNED;

  gfx_begin_list(s_buffer, sizeof(s_buffer));
  gfx_begin(QUADS, 4);
  for (u32 i = 0; i < 4; ++i)
  {
    gfx_u16(i);
    gfx_u8(POSITIONS[i][0] != 0);
  }
  const DisplayList list = gfx_end_list();

  gfx_set_vertex_format(
      &(VertexFormat){.position = {INDEX16, TYPE_S16, 4, POSITIONS, sizeof(POSITIONS[0])},
                      .colors = {{.input = INDEX8, .array = COLORS, .stride = sizeof(Color)}}});
  for (u32 slot = 1; slot <= 2; ++slot)
  {
    gfx_load_matrix(slot, matrix_translation(PATCH_EDGE(slot - 1), PATCH_EDGE(row), 0));
    gfx_use_matrix(slot);
    gfx_call_list(list);
  }
  gfx_use_matrix(0);
}

// The right side follows another matrix than the left, and so spans two cells.
static void draw_skinned(u32 row)
{
  gfx_load_matrix(3, matrix_translation(PATCH_EDGE(2), PATCH_EDGE(row), 0));
  gfx_load_matrix(9, matrix_translation(PATCH_EDGE(3) + PATCH_SIZE, PATCH_EDGE(row), 0));
  gfx_set_vertex_format(
      &(VertexFormat){.matrix_slots = true, .position = {DIRECT}, .colors = {{DIRECT}}});
  gfx_begin(TRIANGLE_STRIP, 4);
  for (u32 i = 0; i < 4; ++i)
  {
    gfx_matrix_slot(i < 2 ? 3 : 9);
    gfx_position(0, i % 2 * PATCH_SIZE, -0.5f);
    gfx_color(ORANGE);
  }
}

// An orange patch before, level with and behind a white one, under each comparison.
static void draw_depths(u32 first_row)
{
  for (Comparison comparison = NEVER; comparison <= ALWAYS; ++comparison)
  {
    for (u32 i = 0; i < 3; ++i)
    {
      gfx_set_depth_test(ALWAYS, true);
      draw_patch(&(Patch){comparison, first_row + i, WHITE, .depth = 0.5f});
      gfx_set_depth_test(comparison, true);
      draw_patch(&(Patch){comparison, first_row + i, ORANGE, .depth = 0.25f * (i + 1)});
    }
  }
}

void draw_primitives(void)
{
  gfx_set_line_and_point_size(4, 8);
  gfx_set_culling(CULL_COUNTERCLOCKWISE);
  draw_shapes(0);
  gfx_set_culling(CULL_CLOCKWISE);
  draw_shapes(1);
  gfx_set_culling(CULL_NONE);
  draw_indexed(2);
  draw_skinned(2);
  draw_depths(3);
}

void draw_scissored(void)
{
  gfx_set_scissor(101, 53, 200, 100);
  draw_rectangle(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT, ORANGE);

  gfx_set_scissor(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT);
  gfx_set_viewport(400, 200, 100, 50);
  draw_rectangle(-300, -300, 2000, 2000, WHITE);
}

enum
{
  MESH_COLUMNS = 24,
  MESH_ROWS = 18,
  MESH_STEP = 34,
  MESH_MARGIN = 70,
};

// Every node is pushed aside by 16ths of a pixel, and has a distance of its own.
static void write_mesh_node(u32 column, u32 row)
{
  const u32 noise = (column * 73 + row * 151 + column * row) * 2654435761u;
  const float x = (float)column * MESH_STEP - MESH_MARGIN + (noise >> 24) / 16.0f;
  const float y = (float)row * MESH_STEP - MESH_MARGIN + (noise >> 16 & 0xFF) / 16.0f;
  const float distance = 2 + (noise >> 12 & 0xF);
  gfx_position((2 * x / VIDEO_WIDTH - 1) * distance, (1 - 2 * y / VIDEO_HEIGHT) * distance,
               -distance);
  gfx_color(RGB(20, 40, 60));
}

// Triangles of both windings that tile more than the screen. A pixel drawn twice would be brighter.
void draw_mesh(void)
{
  gfx_set_perspective(PI / 2, 1, 1, 100);
  gfx_set_depth_test(ALWAYS, false);
  gfx_set_blending(FACTOR_ONE, FACTOR_ONE);
  for (u32 row = 0; row < MESH_ROWS; ++row)
  {
    gfx_begin(TRIANGLE_STRIP, 2 * (MESH_COLUMNS + 1));
    for (u32 column = 0; column <= MESH_COLUMNS; ++column)
    {
      write_mesh_node(column, row + row % 2);
      write_mesh_node(column, row + 1 - row % 2);
    }
  }
}

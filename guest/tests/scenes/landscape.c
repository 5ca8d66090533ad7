/*
 * Draws a checkered floor that fades into haze beneath a sky, and a lit ring over it.
 * prepare_landscape has to run first, since it paints the floor's texture and records the ring
 * into a display list, which draw_ring replays under a new matrix for each angle. draw_floor has
 * to come before draw_ring, which sets its own matrix, lighting and stages but no projection.
 */
#include "scenes.h"

#define HAZE RGB(150, 180, 220)

enum
{
  TILES_SIZE = 32,
  RING_SEGMENTS = 32,
  RING_SIDES = 16,
  RING_VERTEX_BYTES = 6 * sizeof(float),
  // Three bytes open a strip, and 34 vertices of 24 bytes follow: 819 bytes.
  RING_STRIP_BYTES = 3 + 2 * (RING_SIDES + 1) * RING_VERTEX_BYTES,
};

static u8 s_tile_texels[4096] DMA_ALIGNED;
static const Texture TILES = {s_tile_texels, TILES_SIZE,     TILES_SIZE,  TEXTURE_RGB565,
                              WRAP_REPEAT,   .smooth = true, .mipmaps = 3};

static u8 s_ring_commands[RING_SEGMENTS * RING_STRIP_BYTES + 3 * CACHE_LINE] DMA_ALIGNED;
static DisplayList s_ring;

static Color paint_tiles(u32 x, u32 y, u32 level)
{
  // Tiles halve with each level as the texture does, from 16 texels to 8 and so on, so that each
  // level shows the same picture.
  const u32 tile = TILES_SIZE / 2 >> level;
  return (x / tile + y / tile) % 2 ? RGB(70, 120, 80) : RGB(200, 210, 170);
}

static void write_ring_vertex(u32 segment, u32 side)
{
  // The remainder turns segment 32 back into 0, so that the last strip ends on exactly the
  // vertices where the first began and leaves no crack.
  const float around = 2 * PI * (segment % RING_SEGMENTS) / RING_SEGMENTS;
  const float across = 2 * PI * (side % RING_SIDES) / RING_SIDES;
  const Vector outwards = {cosine(around), sine(around), 0};
  const Vector normal =
      vector_add(vector_scale(outwards, cosine(across)), (Vector){0, 0, sine(across)});
  const Vector position = vector_add(outwards, vector_scale(normal, 0.4f));
  gfx_position(position.x, position.y, position.z);
  gfx_normal(normal.x, normal.y, normal.z);
}

void prepare_landscape(void)
{
  gfx_paint_texture(&TILES, paint_tiles);

  gfx_begin_list(s_ring_commands, sizeof(s_ring_commands));
  for (u32 segment = 0; segment < RING_SEGMENTS; ++segment)
  {
    gfx_begin(TRIANGLE_STRIP, 2 * (RING_SIDES + 1));
    for (u32 side = 0; side <= RING_SIDES; ++side)
    {
      write_ring_vertex(segment, side);
      write_ring_vertex(segment + 1, side);
    }
  }
  s_ring = gfx_end_list();
}

static Matrix camera(void)
{
  return matrix_look_at((Vector){1.5f, 1, 4}, (Vector){0, 0, 0}, (Vector){0, 1, 0});
}

static void draw_sky(void)
{
  // Placed in pixels, so this has to be drawn before draw_floor sets the perspective.
  gfx_begin(TRIANGLE_STRIP, 4);
  for (u32 i = 0; i < 4; ++i)
  {
    gfx_position(i % 2 * VIDEO_WIDTH, i / 2 * 160, -0.9999f);
    gfx_color(i / 2 ? HAZE : RGB(40, 80, 170));
  }
}

void draw_floor(void)
{
  draw_sky();

  gfx_set_perspective(PI / 3, 4.0f / 3, 1, 200);
  gfx_set_fog(FOG_LINEAR, 4, 24, HAZE);
  gfx_load_matrix(0, camera());
  const Matrix from_above = {{{0.5f, 0, 0, 0}, {0, 0, 0.5f, 0}}};
  gfx_set_texgens(&(TexGen){FROM_POSITION, .matrix = &from_above}, 1);
  gfx_bind_texture(0, &TILES);
  gfx_set_stages(&STAGE_TEXTURE, 1);

  gfx_begin(TRIANGLE_STRIP, 4);
  for (u32 i = 0; i < 4; ++i)
  {
    gfx_position(i % 2 ? 80 : -80, -1.5f, i / 2 ? 80 : -80);
    gfx_color(WHITE);
  }
}

// Keeps the floor's projection and fog.
void draw_ring(float angle)
{
  const Vector to_sun = vector_normalize((Vector){-1, 2, 2});
  // A surface that faces halfway between the sun and the viewer shines brightest. The light's last
  // row makes a divisor of 24 - 23 * c * c, which is 1 at a cosine of 1 but about 5.4 at 0.9, and
  // so keeps the highlight small.
  const Vector halfway = vector_normalize(vector_add(to_sun, (Vector){0, 0, 1}));
  gfx_set_light(0, &(Light){RGB(230, 220, 200),
                            vector_scale(to_sun, 10000),
                            vector_scale(halfway, -1),
                            {0, 0, 1},
                            {24, 0, -23}});
  gfx_set_channels((Channel[]){{RGB(230, 110, 40), .ambient = RGB(60, 60, 90), .lights = LIGHT(0)},
                               {WHITE, .lights = LIGHT(0), .attenuation = ATTENUATION_SPECULAR}},
                   2);
  gfx_set_texgens(NULL, 0);
  gfx_set_stages(
      (TevStage[]){STAGE_CHANNEL, {.color = {.a = IN_CHANNEL, .d = IN_PREVIOUS}, .channel = 1}}, 2);

  const Matrix turn = matrix_multiply(matrix_rotation_y(angle), matrix_rotation_x(-0.7f));
  gfx_load_matrix(0, matrix_multiply(camera(), turn));
  gfx_set_culling(CULL_CLOCKWISE);
  // The list holds bare vertices, so this has to match what write_ring_vertex sends.
  gfx_set_vertex_format(&(VertexFormat){.position = {DIRECT}, .normal = {DIRECT}});
  gfx_call_list(s_ring);
}

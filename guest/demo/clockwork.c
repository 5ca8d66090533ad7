/*
 * Draws a train of five meshing gears. Positions and angles follow from the frame number alone, so
 * only the display lists last from one frame to the next; clockwork_init builds them and has to
 * run first. clockwork_draw then walks the table in order and places each gear by its driver.
 */
#include "demo/clockwork.h"

#include "demo/assets.h"
#include "demo/gear.h"

#define FRAMES_PER_TOOTH 24

typedef struct
{
  u32 teeth;
  u32 spokes;
  // The earlier gear that drives this one, and the direction in which this one lies from it.
  u32 driver;
  float direction;
  Color tint;
} Gear;

#define POLISHED RGB(255, 255, 255)
#define COPPER RGB(255, 176, 170)
#define AGED RGB(200, 214, 225)

// A driver has to stand before the gears it drives, because its centre and angle are computed
// first. The first gear's driver and direction are not used.
static const Gear TRAIN[] = {
    {30, 6, 0, 0, POLISHED},       {18, 5, 0, 0.14f * PI, COPPER}, {22, 4, 0, 1.03f * PI, AGED},
    {12, 3, 1, -0.42f * PI, AGED}, {12, 3, 2, 0.45f * PI, COPPER},
};
static const Vector FIRST_CENTRE = {0.25f, 2.2f, 0};

static DisplayList s_lists[COUNT_OF(TRAIN)];

void clockwork_init(void)
{
  for (u32 i = 0; i < COUNT_OF(TRAIN); ++i)
    s_lists[i] = build_gear(TRAIN[i].teeth, TRAIN[i].spokes);
}

static void set_lamp(u32 index, Matrix view, Vector position, Color color)
{
  gfx_set_light(index, &(Light){.color = color, .position = matrix_apply(view, position)});
}

static void set_material(Matrix view)
{
  set_lamp(0, view, (Vector){4, 6, 5}, RGB(255, 238, 205));
  set_lamp(1, view, (Vector){-7, 1, 3}, RGB(96, 84, 130));
  set_lamp(2, view, (Vector){-2, 3, -9}, RGB(255, 170, 110));
  gfx_set_vertex_format(&GEAR_FORMAT);
  gfx_set_texgens(&(TexGen){.source = FROM_TEXCOORD0}, 1);
  gfx_bind_texture(0, &BRASS_TEXTURE);
  gfx_set_stages(&STAGE_MODULATE, 1);
}

void clockwork_draw(Matrix view, u32 frame, bool mirrored)
{
  set_material(view);
  // A reflection reverses the winding of each triangle, so the other side has to be culled.
  gfx_set_culling(mirrored ? CULL_COUNTERCLOCKWISE : CULL_CLOCKWISE);

  // Every gear has come round after this many teeth, which keeps the angles small and exact.
  const u32 period = 1980 * FRAMES_PER_TOOTH;
  Vector centres[COUNT_OF(TRAIN)] = {FIRST_CENTRE};
  // The first gear takes 30 * 24 = 720 frames for a turn, so frame 180 gives a quarter turn.
  float angles[COUNT_OF(TRAIN)] = {2 * PI * (frame % period) / (FRAMES_PER_TOOTH * TRAIN[0].teeth)};

  for (u32 i = 0; i < COUNT_OF(TRAIN); ++i)
  {
    const Gear* gear = &TRAIN[i];
    if (i > 0)
    {
      // Where the two touch, a tooth of the driver lies in a gap of this one.
      const u32 driver_teeth = TRAIN[gear->driver].teeth;
      // Takes the pitch radius to be proportional to the teeth, so that the radius for the sum is
      // the distance between the centres.
      const float reach = gear_pitch_radius(driver_teeth + gear->teeth);
      const Vector offset = {reach * cosine(gear->direction), reach * sine(gear->direction), 0};
      // How far the driver's tooth is from the point of contact, scaled so that 2 * PI is one
      // tooth.
      const float rolled = (gear->direction - angles[gear->driver]) * driver_teeth;
      centres[i] = vector_add(centres[gear->driver], offset);
      // Direction plus PI faces the driver, and PI / teeth adds half a tooth. As the driver's
      // angle grows this one falls: 30 teeth turn 18 backwards 1.67 times as fast.
      angles[i] = gear->direction + PI + (rolled + PI) / gear->teeth;
    }

    const Matrix place = matrix_translation(centres[i].x, centres[i].y, 0);
    gfx_load_matrix(0, matrix_multiply(view, matrix_multiply(place, matrix_rotation_z(angles[i]))));
    gfx_set_channels(&(Channel){.material = gear->tint,
                                .ambient = RGB(52, 40, 44),
                                .lights = LIGHT(0) | LIGHT(1) | LIGHT(2)},
                     1);
    gfx_call_list(s_lists[i]);
  }
}

/*
 * Builds each gear once, as a display list of flat polygons extruded along z around an axle at the
 * origin. build_gear first sets the texture scale that all vertices share, then opens a list in
 * the next static buffer. It fills the list through tooth, spoke and cylinder, which break their
 * shapes down into faces and walls and finally into calls of vertex.
 */
#include "demo/gear.h"

#define TOOTH_SIZE 0.13f
#define RIM_WIDTH 0.2f
#define HUB_SEGMENTS 16
#define LIST_CAPACITY (96 * 1024)
#define MAX_GEARS 8

const VertexFormat GEAR_FORMAT = {
    .position = {DIRECT}, .normal = {DIRECT}, .texcoords = {{DIRECT}}};

// Each call of build_gear uses up one buffer for good, so at most MAX_GEARS gears can be built in
// a run.
static u8 s_lists[MAX_GEARS][LIST_CAPACITY] DMA_ALIGNED;
static u32 s_list_count;

// The texture is centred on the axle and reaches to the tips of the teeth.
static float s_texture_scale;

static Vector polar(float radius, float angle)
{
  return (Vector){radius * cosine(angle), radius * sine(angle), 0};
}

static void vertex(Vector point, float z, Vector normal)
{
  gfx_position(point.x, point.y, z);
  gfx_normal(normal.x, normal.y, normal.z);
  gfx_texcoord(0.5f + point.x * s_texture_scale, 0.5f + point.y * s_texture_scale);
}

// Both faces of a convex outline that runs counterclockwise.
static void faces(const Vector* outline, u32 count, float half_depth)
{
  gfx_begin(TRIANGLE_FAN, count);
  for (u32 i = 0; i < count; ++i)
    vertex(outline[i], half_depth, (Vector){0, 0, 1});
  gfx_begin(TRIANGLE_FAN, count);
  // Going backwards keeps the winding counterclockwise as seen from behind. The test precedes the
  // decrement, so index 0 is still drawn although i is unsigned.
  for (u32 i = count; i-- > 0;)
    vertex(outline[i], -half_depth, (Vector){0, 0, -1});
}

// It faces to the right of the way from one point to the other.
static void wall(Vector from, Vector to, float half_depth)
{
  // The direction turned clockwise by a quarter. On a counterclockwise outline that points
  // outwards: from (1, 0) to (0, 1) it gives (1, 1) before normalizing.
  const Vector normal = vector_normalize((Vector){to.y - from.y, from.x - to.x, 0});
  gfx_begin(QUADS, 4);
  vertex(from, half_depth, normal);
  vertex(from, -half_depth, normal);
  vertex(to, -half_depth, normal);
  vertex(to, half_depth, normal);
}

static void prism(const Vector* outline, u32 count, float half_depth)
{
  faces(outline, count, half_depth);
  for (u32 i = 0; i < count; ++i)
    wall(outline[i], outline[(i + 1) % count], half_depth);
}

// One tooth, with the stretch of the rim from it to the next.
static void tooth(float pitch_radius, float angle, float step)
{
  const float half_depth = 0.13f;
  // The root lies 1.05 below the pitch circle but the tip only 0.85 above it, so meshing teeth
  // keep a clearance of 0.2 * 0.13 = 0.026.
  const float tip = pitch_radius + 0.85f * TOOTH_SIZE;
  const float root = pitch_radius - 1.05f * TOOTH_SIZE;
  const float inside = root - RIM_WIDTH;
  // The tooth's foot takes 0.6 of the step and the gap 0.4. `next` is the start of the following
  // tooth, so the pieces close up into a ring.
  const float start = angle - 0.3f * step, end = angle + 0.3f * step, next = start + step;

  const Vector edge[] = {polar(inside, start),
                         polar(root, start),
                         polar(tip, angle - 0.13f * step),
                         polar(tip, angle + 0.13f * step),
                         polar(root, end),
                         polar(inside, end)};
  const Vector gap[] = {edge[5], edge[4], polar(root, next), polar(inside, next)};
  faces(edge, COUNT_OF(edge), half_depth);
  faces(gap, COUNT_OF(gap), half_depth);
  // Only the two flanks and the tip get walls here. The radial sides of edge and gap touch their
  // neighbours and would never be seen.
  for (u32 i = 1; i < 4; ++i)
    wall(edge[i], edge[i + 1], half_depth);
  wall(gap[1], gap[2], half_depth);
  // These two run clockwise around the axle, so their normals face it and close the inside of the
  // rim.
  wall(gap[3], gap[0], half_depth);
  wall(edge[5], edge[0], half_depth);
}

static void spoke(float length, float angle)
{
  const Vector end = polar(length, angle);
  // Half the spoke's width as a vector across it: 0.12 at the axle, tapering to 0.072 at the rim.
  const Vector wide = polar(0.12f, angle + PI / 2), narrow = vector_scale(wide, 0.6f);
  const Vector outline[] = {vector_scale(wide, -1), vector_subtract(end, narrow),
                            vector_add(end, narrow), wide};
  prism(outline, COUNT_OF(outline), 0.06f);
}

static void cylinder(float radius, float half_depth)
{
  Vector outline[HUB_SEGMENTS];
  for (u32 i = 0; i < HUB_SEGMENTS; ++i)
    outline[i] = polar(radius, 2 * PI * i / HUB_SEGMENTS);
  prism(outline, HUB_SEGMENTS, half_depth);
}

float gear_pitch_radius(u32 teeth)
{
  // The circumference grows by the same PI * TOOTH_SIZE for each tooth, so teeth are equally
  // spaced on gears of any size. 20 teeth give a radius of 1.3.
  return teeth * TOOTH_SIZE / 2;
}

DisplayList build_gear(u32 teeth, u32 spokes)
{
  const float radius = gear_pitch_radius(teeth);
  s_texture_scale = 0.5f / (radius + TOOTH_SIZE);

  gfx_begin_list(s_lists[s_list_count++], LIST_CAPACITY);
  for (u32 i = 0; i < teeth; ++i)
    tooth(radius, 2 * PI * i / teeth, 2 * PI / teeth);
  // A spoke ends 0.23 inside the pitch circle, about the middle of the rim, where the thicker rim
  // hides its end.
  for (u32 i = 0; i < spokes; ++i)
    spoke(radius - TOOTH_SIZE - RIM_WIDTH / 2, 2 * PI * i / spokes);
  cylinder(0.14f + 0.1f * radius, 0.18f);
  cylinder(0.09f, 0.32f);
  return gfx_end_list();
}

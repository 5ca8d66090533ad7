/*
 * Loads lights and colour channels into the transform unit. The two are set independently: a
 * channel refers to lights by the bits of its mask, and whatever those lights hold when vertices
 * are drawn applies.
 */
#include "runtime/gfx/lighting.h"

#include "runtime/gfx/commands.h"

#define LIGHT_WORDS 16
#define LIGHT_RESERVED_WORDS 3

#define CONTROL_VERTEX_MATERIAL 0x001
#define CONTROL_LIT 0x002
#define CONTROL_CLAMPED_DIFFUSE 0x100
#define CONTROL_SPECULAR 0x200
#define CONTROL_DIRECTIONAL 0x400
#define CONTROL_SPOT 0x600
// The mask is split, with lights 0 to 3 from bit 2 and 4 to 7 from bit 11. Lights 0 and 5, 0x21,
// give 0x1004.
#define CONTROL_LIGHTS(mask) (((mask)&0xF) << 2 | (mask) >> 4 << 11)

static void write_vector(Vector v)
{
  gfx_float(v.x);
  gfx_float(v.y);
  gfx_float(v.z);
}

void gfx_set_light(u32 index, const Light* light)
{
  // Light 2 starts at word 2 * 16 + 3 = 35. The 13 words announced must match what follows, a
  // colour and four triples, or later commands would be taken for data.
  gfx_begin_xf(XF_LIGHTS + index * LIGHT_WORDS + LIGHT_RESERVED_WORDS,
               LIGHT_WORDS - LIGHT_RESERVED_WORDS);
  gfx_u32(light->color);
  for (u32 i = 0; i < 3; ++i)
    gfx_float(light->by_angle[i]);
  for (u32 i = 0; i < 3; ++i)
    gfx_float(light->by_distance[i]);
  write_vector(light->position);
  // The hardware looks from the vertex towards the light.
  write_vector(vector_scale(light->direction, -1));
}

static u32 lighting_control(const Channel* channel)
{
  static const u32 FUNCTIONS[] = {
      [ATTENUATION_NONE] = CONTROL_DIRECTIONAL | CONTROL_CLAMPED_DIFFUSE,
      [ATTENUATION_SPOT] = CONTROL_SPOT | CONTROL_CLAMPED_DIFFUSE,
      [ATTENUATION_SPECULAR] = CONTROL_SPECULAR,
  };
  // Without the lit bit the material passes through alone, and the ambient colour is ignored.
  if (!channel->lights)
    return 0;
  return CONTROL_LIT | CONTROL_LIGHTS(channel->lights) | FUNCTIONS[channel->attenuation];
}

void gfx_set_channels(const Channel* channels, u32 count)
{
  for (u32 i = 0; i < count; ++i)
  {
    const Channel* const channel = &channels[i];
    const u32 material = channel->vertex_colors ? CONTROL_VERTEX_MATERIAL : 0;
    gfx_load_xf(XF_AMBIENT_COLORS + i, channel->ambient);
    gfx_load_xf(XF_MATERIAL_COLORS + i, channel->material);
    gfx_load_xf(XF_COLOR_CONTROLS + i, material | lighting_control(channel));
    // Alpha gets no light bits, so it stays the material's.
    gfx_load_xf(XF_ALPHA_CONTROLS + i, material);
  }
  gfx_load_xf(XF_CHANNEL_COUNT, count);
  // The count is kept in two units, and both must be given the same one.
  gfx_load_bp_field(BP_MODE, MODE_CHANNELS, count);
}

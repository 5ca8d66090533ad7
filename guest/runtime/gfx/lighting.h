// The eight lights, and the two colour channels that are lit vertex by vertex.

#pragma once

#include "runtime/gfx/color.h"
#include "runtime/math.h"

#define LIGHT(index) (1 << (index))

// In the coordinates of the view. Its strength is divided by a quadratic in its distance d, and
// multiplied by one in the cosine c of the angle off its direction: k[0] + k[1] c + k[2] c c.
typedef struct
{
  Color color;
  Vector position;
  // Of unit length; where the light shines to.
  Vector direction;
  float by_angle[3];
  float by_distance[3];
} Light;

typedef enum
{
  // The lights' two quadratics play no part.
  ATTENUATION_NONE,
  ATTENUATION_SPOT,
  // Both quadratics are in the cosine between the normal and the light's direction, which is to be
  // the opposite of the half-angle vector.
  ATTENUATION_SPECULAR,
} Attenuation;

// The channel's colour is material * (ambient + lights), or the material alone while it has no
// lights. Its alpha is the material's.
typedef struct
{
  Color material;
  // The material is the vertex's colour of the same number.
  bool vertex_colors;
  Color ambient;
  // LIGHT(0) | LIGHT(1) ...
  u32 lights;
  Attenuation attenuation;
} Channel;

void gfx_set_light(u32 index, const Light* light);
void gfx_set_channels(const Channel* channels, u32 count);

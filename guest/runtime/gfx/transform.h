// From a vertex to the screen: matrices, projection, viewport, culling and texture coordinates.

#pragma once

#include "runtime/hardware.h"
#include "runtime/math.h"

#define MATRIX_SLOTS 10

typedef struct
{
  bool orthographic;
  float near;
  float far;
} DepthRange;

// As seen on the screen.
typedef enum
{
  CULL_NONE,
  CULL_COUNTERCLOCKWISE,
  CULL_CLOCKWISE,
  CULL_ALL,
} Culling;

typedef enum
{
  FROM_TEXCOORD0,
  FROM_TEXCOORD1,
  FROM_TEXCOORD2,
  FROM_TEXCOORD3,
  FROM_POSITION,
  FROM_NORMAL,
} TexGenSource;

// Makes the coordinate at which the texture unit of the same number is sampled.
typedef struct
{
  TexGenSource source;
  // Null leaves the source as it is.
  const Matrix* matrix;
  // s and t are divided by the matrix's third row, pixel by pixel.
  bool projective;
} TexGen;

// From a model to the view. It also turns the normals, so it should scale all axes alike.
void gfx_load_matrix(u32 slot, Matrix matrix);
// For vertices that name no slot of their own.
void gfx_use_matrix(u32 slot);

// Near and far are distances along the negative z axis.
void gfx_set_perspective(float vertical_angle, float aspect_ratio, float near, float far);
void gfx_set_orthographic(float left, float right, float top, float bottom, float near, float far);
DepthRange gfx_depth_range(void);

void gfx_set_viewport(float x, float y, float width, float height);
void gfx_set_scissor(u32 x, u32 y, u32 width, u32 height);
void gfx_set_culling(Culling culling);
void gfx_set_line_and_point_size(float line_width, float point_size);

void gfx_set_texgens(const TexGen* texgens, u32 count);

// Vertex formats and primitives. After gfx_begin, each vertex is written attribute by attribute in
// the order of VertexFormat: with the functions below, or with gfx_u8 and gfx_u16 for indices and
// integer components.

#pragma once

#include "runtime/gfx/color.h"
#include "runtime/gfx/commands.h"

#define MAX_VERTEX_TEXCOORDS 4

typedef enum
{
  ABSENT,
  DIRECT,
  INDEX8,
  INDEX16,
} AttributeInput;

typedef enum
{
  TYPE_FLOAT,
  TYPE_U8,
  TYPE_S8,
  TYPE_U16,
  TYPE_S16,
} ComponentType;

// Positions and normals have three components and texture coordinates two; a colour is a Color.
typedef struct
{
  AttributeInput input;
  ComponentType type;
  // Of integer positions and texture coordinates. Signed normals always have 6 or 14.
  u32 fraction_bits;
  // For an indexed input. It must have been flushed from the cache.
  const void* array;
  u32 stride;
} Attribute;

typedef struct
{
  // Each vertex begins with gfx_matrix_slot.
  bool matrix_slots;
  Attribute position;
  Attribute normal;
  // A tangent and a binormal follow the normal.
  bool tangents;
  Attribute colors[2];
  Attribute texcoords[MAX_VERTEX_TEXCOORDS];
} VertexFormat;

typedef enum
{
  QUADS = 0x80,
  TRIANGLES = 0x90,
  TRIANGLE_STRIP = 0x98,
  TRIANGLE_FAN = 0xA0,
  LINES = 0xA8,
  LINE_STRIP = 0xB0,
  POINTS = 0xB8,
} Primitive;

void gfx_set_vertex_format(const VertexFormat* format);

static inline void gfx_begin(Primitive primitive, u32 vertex_count)
{
  gfx_u8(primitive);
  gfx_u16(vertex_count);
}

static inline void gfx_matrix_slot(u32 slot)
{
  gfx_u8(slot * 3);
}

static inline void gfx_position(float x, float y, float z)
{
  gfx_float(x);
  gfx_float(y);
  gfx_float(z);
}

static inline void gfx_normal(float x, float y, float z)
{
  gfx_position(x, y, z);
}

static inline void gfx_color(Color color)
{
  gfx_u32(color);
}

static inline void gfx_texcoord(float s, float t)
{
  gfx_float(s);
  gfx_float(t);
}

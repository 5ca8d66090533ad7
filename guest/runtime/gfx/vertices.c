/*
 * Tells the hardware how to read the vertices that follow gfx_begin. gfx_set_vertex_format gathers
 * how each attribute arrives, registers the arrays of indexed ones, loads the component formats
 * and finally gives the transform unit its attribute counts. The vertices written afterwards must
 * match this description exactly, since nothing in the stream marks where an attribute begins.
 */
#include "runtime/gfx/vertices.h"

enum
{
  ARRAY_POSITIONS = 0,
  ARRAY_NORMALS = 1,
  ARRAY_COLORS = 2,
  ARRAY_TEXCOORDS = 4,
};

#define HARDWARE_FLOAT 4
#define FORMAT_RGBA8 0xB
#define FORMAT_SCALES_INTEGERS 0x40000000
#define FORMAT_USES_VERTEX_CACHE 0x80000000

static u32 type_code(const Attribute* attribute)
{
  // The hardware counts the integer types from 0 and puts float after them, so TYPE_S16 becomes 3.
  return attribute->type == TYPE_FLOAT ? HARDWARE_FLOAT : attribute->type - TYPE_U8;
}

// Nine bits, the lowest of which asks for the longer form: xyz, or st.
static u32 coordinate_format(const Attribute* attribute)
{
  // S16 with 8 fraction bits gives 1 | 3 << 1 | 8 << 4 = 0x87. More than 31 fraction bits would
  // run into the next field.
  return 1 | type_code(attribute) << 1 | attribute->fraction_bits << 4;
}

static void set_array(u32 array, const Attribute* attribute)
{
  // Absent and direct attributes have no array, so their pointer and stride are not looked at.
  if (attribute->input < INDEX8)
    return;
  gfx_load_cp(CP_ARRAY_BASES + array, physical_address(attribute->array));
  gfx_load_cp(CP_ARRAY_STRIDES + array, attribute->stride);
}

static void set_component_formats(const VertexFormat* format)
{
  const Attribute* const texcoords = format->texcoords;
  gfx_load_cp(CP_FORMATS_A, coordinate_format(&format->position) | format->tangents << 9 |
                                type_code(&format->normal) << 10 | FORMAT_RGBA8 << 13 |
                                FORMAT_RGBA8 << 17 | coordinate_format(&texcoords[0]) << 21 |
                                FORMAT_SCALES_INTEGERS);
  gfx_load_cp(CP_FORMATS_B, coordinate_format(&texcoords[1]) |
                                coordinate_format(&texcoords[2]) << 9 |
                                coordinate_format(&texcoords[3]) << 18 | FORMAT_USES_VERTEX_CACHE);
}

void gfx_set_vertex_format(const VertexFormat* format)
{
  // Each input takes two bits, so the values of AttributeInput go in unchanged.
  u32 low = format->matrix_slots | format->position.input << 9 | format->normal.input << 11;
  set_array(ARRAY_POSITIONS, &format->position);
  set_array(ARRAY_NORMALS, &format->normal);

  u32 colors = 0;
  for (u32 i = 0; i < COUNT_OF(format->colors); ++i)
  {
    low |= format->colors[i].input << (13 + 2 * i);
    colors += format->colors[i].input != ABSENT;
    set_array(ARRAY_COLORS + i, &format->colors[i]);
  }

  u32 high = 0;
  u32 texcoords = 0;
  for (u32 i = 0; i < MAX_VERTEX_TEXCOORDS; ++i)
  {
    high |= format->texcoords[i].input << 2 * i;
    texcoords += format->texcoords[i].input != ABSENT;
    set_array(ARRAY_TEXCOORDS + i, &format->texcoords[i]);
  }

  gfx_load_cp(CP_INPUTS_LOW, low);
  gfx_load_cp(CP_INPUTS_HIGH, high);
  set_component_formats(format);
  // Counts sets of vectors: 0 without a normal, 1 with one, and 2 when tangent and binormal
  // follow. Tangents without a normal count for nothing.
  const u32 normals = format->normal.input == ABSENT ? 0 : 1 + format->tangents;
  gfx_load_xf(XF_INPUTS, colors | normals << 2 | texcoords << 4);
}

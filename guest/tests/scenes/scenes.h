// Scenes whose pixels can be worked out by hand. Each starts from the default state and a black
// framebuffer. Most consist of square patches, each in the middle of a cell of a grid.

#pragma once

#include "runtime/gfx.h"

#define CELL_SIZE 80
#define PATCH_SIZE 64
#define PATCH_EDGE(cell) ((cell)*CELL_SIZE + (CELL_SIZE - PATCH_SIZE) / 2)

#define ORANGE RGB(200, 100, 50)

typedef struct
{
  u32 column;
  u32 row;
  Color color;
  // From 0 to 1.
  float depth;
  Vector normal;
  // The texture coordinates run from 0 to 1 plus this.
  float overhang;
} Patch;

// These two set a vertex format of their own.
void draw_patch(const Patch* patch);
void draw_rectangle(float x, float y, float width, float height, Color color);

// Eight by eight texels in quarters: red and green above, blue and orange below.
Texture make_quarters(TextureFormat format);
void* allocate_texels(u32 size);

void draw_primitives(void);
void draw_scissored(void);
void draw_mesh(void);
void draw_lit(void);
void draw_textured(void);
void draw_stages(void);
void draw_fogged(void);
void draw_blended(void);
void draw_stored_alpha(void);
void draw_copied(void);

// A ring above a foggy floor: everything at once, and nothing that is easy to work out.
void prepare_landscape(void);
void draw_floor(void);
void draw_ring(float angle);

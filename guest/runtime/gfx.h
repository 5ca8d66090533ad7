// Drawing with the GPU. State is described by structures whose zero is the plain choice:
//
//   gfx_init();
//   for (;;)
//   {
//     gfx_set_perspective(PI / 3, 4.0f / 3, 1, 100);
//     gfx_set_vertex_format(&(VertexFormat){.position = {DIRECT}, .colors = {{DIRECT}}});
//     gfx_begin(TRIANGLES, 3);
//     gfx_position(0, 1, -3);
//     gfx_color(RGB(255, 0, 0));
//     ...
//     gfx_present();
//   }

#pragma once

#include "runtime/gfx/commands.h"
#include "runtime/gfx/copy.h"
#include "runtime/gfx/lighting.h"
#include "runtime/gfx/pixels.h"
#include "runtime/gfx/tev.h"
#include "runtime/gfx/texture.h"
#include "runtime/gfx/transform.h"
#include "runtime/gfx/vertices.h"
#include "runtime/video.h"

// Starts the television picture and the GPU, with a black framebuffer and the default state.
void gfx_init(void);

// The default state draws vertices of a position and a colour, in that colour, on the whole screen.
// x and y count pixels from the top left, and z runs from 0 (near) to -1. The depth test passes
// what is not farther; nothing is culled, blended or fogged. The clear colour and the pixel format
// are no part of it.
void gfx_reset_state(void);

// Shows what has been drawn from the next field on, and waits for that. The next frame begins with
// a cleared framebuffer and the default state.
void gfx_present(void);

// Draws each scene, and prints its name while it is in the embedded framebuffer.

#include "runtime/console.h"
#include "scenes.h"

static void draw_landscape(void)
{
  prepare_landscape();
  draw_floor();
  draw_ring(0.6f);
}

static const struct
{
  const char* name;
  void (*draw)(void);
} SCENES[] = {
    {"primitives", draw_primitives},
    {"scissored", draw_scissored},
    {"mesh", draw_mesh},
    {"lit", draw_lit},
    {"textured", draw_textured},
    {"stages", draw_stages},
    {"fogged", draw_fogged},
    {"blended", draw_blended},
    {"stored_alpha", draw_stored_alpha},
    {"copied", draw_copied},
    {"landscape", draw_landscape},
};

// What the processor reads of one pixel, for the host to hold against its own reading.
static void print_peek(void)
{
  enum
  {
    X = 200,
    Y = 200
  };
  print("peek %08x %06x\n", gfx_peek_color(X, Y), gfx_peek_depth(X, Y));
}

int main(void)
{
  gfx_init();
  // No bit is set, so this is black in whichever pixel format the next scene reads it.
  gfx_set_clear_color(RGBA(0, 0, 0, 0));
  video_wait_for_field();

  for (u32 i = 0; i < COUNT_OF(SCENES); ++i)
  {
    gfx_set_pixel_format(PIXELS_RGB8);
    SCENES[i].draw();
    gfx_finish();
    print_peek();
    print("%s\n", SCENES[i].name);
    video_wait_for_field();
    gfx_present();
  }
  return 0;
}

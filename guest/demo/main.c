// The program on the demo disc. It stands in for the game and uses the whole console: the drive,
// the GPU, a controller, the DSP and a memory card. Its picture depends only on the frame's number,
// the controller and the count of its runs.

#include "demo/assets.h"
#include "demo/clockwork.h"
#include "demo/text.h"
#include "demo/valley.h"
#include "runtime/console.h"

#define GOLD RGB(255, 214, 110)
#define CREAM RGB(240, 228, 210)

int main(void)
{
  load_textures();
  gfx_init();
  clockwork_init();

  Camera camera = {.bearing = 0.42f, .height = 2.6f};
  for (u32 frame = 0;; ++frame)
  {
    valley_draw(camera, frame);
    text_begin();
    text_draw("BRASSVALE", 28, 5, GOLD);
    text_draw("STICK: LOOK AROUND    A: RING THE BELL", 444, 2, CREAM);
    gfx_present();
  }
}

// The program on the demo disc. It stands in for the game and uses the whole console: the drive,
// the GPU, a controller, the DSP and a memory card. Its picture depends only on the frame's number,
// the controller and the count of its runs.

#include "demo/assets.h"
#include "demo/clockwork.h"
#include "demo/music.h"
#include "demo/text.h"
#include "demo/valley.h"
#include "runtime/card.h"
#include "runtime/console.h"
#include "runtime/pad.h"
#include "runtime/string.h"

#define GOLD RGB(255, 214, 110)
#define CREAM RGB(240, 228, 210)

#define DISC_ID ((const char*)0x80000000)
#define SAVE_NAME "runs"

#define TURN_SPEED 0.03f
#define CLIMB_SPEED 0.08f
#define LOWEST_CAMERA 0.6f
#define HIGHEST_CAMERA 8.0f

// This run's number, or 0 without a memory card.
static u32 count_run(void)
{
  static u32 save[CARD_BLOCK_SIZE / sizeof(u32)] DMA_ALIGNED;
  if (!card_mount(DISC_ID))
    return 0;
  card_read(SAVE_NAME, save, 1);
  ++save[0];
  return card_write(SAVE_NAME, save, 1) ? save[0] : 0;
}

static const char* describe_run(u32 run)
{
  if (run == 0)
    return "NO MEMORY CARD";

  static char text[sizeof("RUN 4294967295")];
  char* start = text + sizeof(text) - 1;
  for (; run != 0; run /= 10)
    *--start = '0' + run % 10;
  return memcpy(start - strlen("RUN "), "RUN ", strlen("RUN "));
}

static void steer(Camera* camera, Pad pad)
{
  camera->bearing += TURN_SPEED * pad.stick_x / 128;
  camera->height += CLIMB_SPEED * pad.stick_y / 128;
  if (camera->height < LOWEST_CAMERA)
    camera->height = LOWEST_CAMERA;
  if (camera->height > HIGHEST_CAMERA)
    camera->height = HIGHEST_CAMERA;
}

int main(void)
{
  load_textures();
  gfx_init();
  pad_init();
  clockwork_init();
  const char* const run = describe_run(count_run());
  print("%s\n", run);
  music_start();

  Camera camera = {.bearing = 0.42f, .height = 2.6f};
  u16 held_buttons = 0;
  for (u32 frame = 0;; ++frame)
  {
    const Pad pad = pad_read(0);
    steer(&camera, pad);
    if (pad.buttons & ~held_buttons & PAD_A)
      music_ring_bell();
    if ((pad.buttons ^ held_buttons) & PAD_A)
      pad_rumble(0, pad.buttons & PAD_A);
    held_buttons = pad.buttons;

    valley_draw(camera, frame);
    text_begin();
    text_draw("BRASSVALE", 24, 5, GOLD);
    text_draw(run, 420, 2, GOLD);
    text_draw("STICK: LOOK AROUND    A: RING THE BELL", 444, 2, CREAM);
    gfx_present();
  }
}

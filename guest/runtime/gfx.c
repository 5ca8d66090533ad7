/*
 * Joins video, FIFO and drawing state into a frame loop over two framebuffers used in turn. The
 * FIFO has to be started before any state is set, because that state travels through it as
 * commands.
 */
#include "runtime/gfx.h"

static Framebuffer s_framebuffers[2];
static u32 s_frames;

void gfx_init(void)
{
  video_init();
  gfx_start_fifo();
  gfx_reset_state();
  gfx_set_pixel_format(PIXELS_RGB8);
  gfx_set_clear_color(BLACK);
  /* This copy is made for its clearing, which prepares the first frame. The first gfx_present then
     uses framebuffer 0. */
  gfx_copy_to_framebuffer(&s_framebuffers[1], COPY_CLEAR);
}

void gfx_reset_state(void)
{
  gfx_set_vertex_format(&(VertexFormat){.position = {DIRECT}, .colors = {{DIRECT}}});
  gfx_load_matrix(0, matrix_identity());
  gfx_use_matrix(0);
  gfx_set_orthographic(0, VIDEO_WIDTH, 0, VIDEO_HEIGHT, 0, 1);
  gfx_set_viewport(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT);
  gfx_set_scissor(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT);
  gfx_set_culling(CULL_NONE);
  gfx_set_line_and_point_size(1, 1);
  gfx_set_channels(&(Channel){.vertex_colors = true}, 1);
  gfx_set_texgens(NULL, 0);
  gfx_set_swap_table(0, RED_PART, GREEN_PART, BLUE_PART, ALPHA_PART);
  gfx_set_stages(&STAGE_CHANNEL, 1);
  gfx_set_fog(FOG_OFF, 0, 1, BLACK);
  gfx_set_alpha_test(ALWAYS, 0);
  gfx_set_depth_test(LESS_OR_EQUAL, true);
  gfx_set_blending(FACTOR_ONE, FACTOR_ZERO);
  gfx_set_color_writes(true, true);
}

void gfx_present(void)
{
  Framebuffer* const framebuffer = &s_framebuffers[s_frames++ % COUNT_OF(s_framebuffers)];
  /* The clear only reaches colour and depth whose writes are on, and the frame's drawing may have
     turned them off. */
  gfx_reset_state();
  gfx_copy_to_framebuffer(framebuffer, COPY_CLEAR);
  /* The copy is only queued until here; showing the framebuffer sooner could show an unfinished
     picture. */
  gfx_finish();
  video_show(framebuffer);
  video_wait_for_field();
}

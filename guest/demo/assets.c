/*
 * Reads three textures from the disc into static buffers. The constant descriptors point at these
 * from the start, so load_textures has to run before anything is drawn with them.
 */
#include "demo/assets.h"

#include "runtime/console.h"
#include "runtime/disc.h"

#define SIZE 128
#define MIPMAPS 5
#define FONT_HEIGHT 32

// All smaller levels together take a third of the first.
static u16 s_brass[SIZE * SIZE * 4 / 3] DMA_ALIGNED;
static u16 s_floor[SIZE * SIZE * 4 / 3] DMA_ALIGNED;
static u8 s_font[SIZE * FONT_HEIGHT] DMA_ALIGNED;

const Texture BRASS_TEXTURE = {
    s_brass, SIZE, SIZE, TEXTURE_RGB565, WRAP_CLAMP, .smooth = true, .mipmaps = MIPMAPS};
const Texture FLOOR_TEXTURE = {
    s_floor, SIZE, SIZE, TEXTURE_RGB565, WRAP_REPEAT, .smooth = true, .mipmaps = MIPMAPS};
const Texture FONT_TEXTURE = {s_font, SIZE, FONT_HEIGHT, .format = TEXTURE_I8};

u32 load_file(const char* name, void* buffer, u32 capacity)
{
  const DiscFile file = disc_find(name);
  // Whole lines are read, so the rounded size has to fit the buffer, while the caller gets the
  // true size back.
  const u32 size = align_to_line(file.size);
  if (size == 0 || size > capacity || !disc_read(buffer, file.offset, size))
  {
    print("%s cannot be read; the demo has to be started from its disc\n", name);
    exit(1);
  }
  return file.size;
}

void load_textures(void)
{
  load_file("brass.tex", s_brass, sizeof(s_brass));
  load_file("floor.tex", s_floor, sizeof(s_floor));
  load_file("font.tex", s_font, sizeof(s_font));
}

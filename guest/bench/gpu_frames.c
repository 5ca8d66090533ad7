// A heavy frame in every field: 2,000 objects, each with a matrix and a colour of its own, drawn by
// display lists of 100 indexed vertices.

#include "runtime/console.h"
#include "runtime/interrupts.h"
#include "runtime/video.h"

#define CP_REGISTER(offset) REG16(0xCC000000 + (offset))
#define PE_CONTROL REG16(0xCC00100A)
#define PI_FIFO(word) REG32(0xCC00300C + 4 * (word))
#define PIPE 0xCC008000

enum
{
  OBJECTS = 2000,
  MODELS = 200,
  STRIPS = 4,
  STRIP_VERTICES = 25,
  ATTRIBUTES = 4,
  ELEMENTS = MODELS * STRIPS * STRIP_VERTICES,
  // Four strips of 203 bytes make 812, rounded up to 832 for whole blocks of 32. The 20 bytes left
  // over stay zero.
  LIST_SIZE = (STRIPS * (3 + STRIP_VERTICES * ATTRIBUTES * 2) + 31) / 32 * 32,
};

// The attributes of a vertex lie side by side, so one index serves all four and the size of this
// struct is the stride of each array.
typedef struct
{
  float position[3];
  s16 normal[3];
  s16 coordinate[2];
  u32 color;
} Element;

static u8 s_fifo[256 * 1024] DMA_ALIGNED;
static u8 s_lists[MODELS][LIST_SIZE] DMA_ALIGNED;
static Element s_elements[ELEMENTS] DMA_ALIGNED;
static float s_matrices[OBJECTS][12] DMA_ALIGNED;
static Framebuffer s_framebuffer;
// Counted up in the interrupt handler while main waits on it, hence volatile.
static volatile u32 s_frames_finished;

// The address takes the top byte, so the value has to fit in 24 bits.
static void load_bp(u32 address, u32 value)
{
  REG8(PIPE) = 0x61;
  REG32(PIPE) = address << 24 | value;
}

static void load_cp(u8 address, u32 value)
{
  REG8(PIPE) = 0x08;
  REG8(PIPE) = address;
  REG32(PIPE) = value;
}

static void load_xf(u32 address, u32 value)
{
  REG8(PIPE) = 0x10;
  REG32(PIPE) = address;
  REG32(PIPE) = value;
}

static void set_array(u32 array, const void* first, u32 stride)
{
  load_cp(0xA0 + array, physical_address(first));
  load_cp(0xB0 + array, stride);
}

static void on_finish(void)
{
  PE_CONTROL = 0xA;
  ++s_frames_finished;
}

static void start_fifo(void)
{
  const u32 base = physical_address(s_fifo);
  // Names the last block of 32 bytes in the buffer, not the byte after it.
  const u32 end = base + sizeof(s_fifo) - 32;
  // Base, end, the two watermarks, distance, write pointer and read pointer.
  const u32 pointers[] = {base, end, sizeof(s_fifo), 0, 0, base, base};
  // Each value goes out as two halves of 16 bits, the low one first: the write pointer, at i = 5,
  // goes to 0x34 and 0x36.
  for (u32 i = 0; i < COUNT_OF(pointers); ++i)
  {
    CP_REGISTER(0x20 + 4 * i) = pointers[i];
    CP_REGISTER(0x22 + 4 * i) = pointers[i] >> 16;
  }
  // The side that fills the buffer gets the same base, end and write position as the side that
  // drains it. They have to agree before the first command enters the pipe.
  PI_FIFO(0) = base;
  PI_FIFO(1) = end;
  PI_FIFO(2) = base;
  CP_REGISTER(0x02) = 0x11;
  PE_CONTROL = 0xA;
  interrupt_set_handler(INTERRUPT_GPU_FINISH, on_finish);
}

// Numbers the vertices straight through all models, 20000 in all, which fits the 16-bit indices.
static void build_models(void)
{
  u32 index = 0;
  for (u32 model = 0; model < MODELS; ++model)
  {
    u8* list = s_lists[model];
    for (u32 strip = 0; strip < STRIPS; ++strip)
    {
      *list++ = 0x98;
      *list++ = 0;
      *list++ = STRIP_VERTICES;
      for (s32 i = 0; i < STRIP_VERTICES; ++i, ++index)
      {
        // Halving i and taking its remainder zigzags along the strip: (0, 0), (0, 1), (1, 0), (1,
        // 1), (2, 0). The index doubles as a colour, so no two vertices share one.
        s_elements[index] = (Element){{i / 2, i % 2, -1}, {0, 0, 16384}, {i, strip}, index};
        for (u32 attribute = 0; attribute < ATTRIBUTES; ++attribute, list += 2)
          *(u16*)list = index;
      }
    }
  }
  for (s32 object = 0; object < OBJECTS; ++object)
  {
    float* const matrix = s_matrices[object];
    // The rest is zero from the start, which leaves an identity that moves its object along x by
    // its number.
    matrix[0] = matrix[5] = matrix[10] = 1;
    matrix[3] = object;
  }
  // The GPU reads main memory and does not see what is still in the processor's cache.
  flush_data_cache(s_lists, sizeof(s_lists));
  flush_data_cache(s_elements, sizeof(s_elements));
  flush_data_cache(s_matrices, sizeof(s_matrices));
}

static void set_up_state(void)
{
  // Float positions, short normals, RGBA8888 and short coordinates, all by 16-bit indices.
  load_cp(0x50, 0x7E00);
  load_cp(0x60, 0x3);
  load_cp(0x70, 0x50E16C09);
  set_array(0, s_elements[0].position, sizeof(Element));
  set_array(1, s_elements[0].normal, sizeof(Element));
  set_array(2, &s_elements[0].color, sizeof(Element));
  set_array(4, s_elements[0].coordinate, sizeof(Element));
  set_array(12, s_matrices, sizeof(s_matrices[0]));

  // One colour and one coordinate, all the way through.
  load_xf(0x1008, 0x15);
  load_xf(0x1009, 1);
  load_xf(0x103F, 1);
  load_bp(0x00, 0x11);

  load_bp(0x4A, (VIDEO_HEIGHT - 1) << 10 | (VIDEO_WIDTH - 1));
  // The address goes in as a count of 32-byte blocks, so the buffer has to be aligned to that.
  load_bp(0x4B, physical_address(&s_framebuffer) / 32);
  load_bp(0x4D, VIDEO_LINE_BYTES / 32);
  load_bp(0x4E, 256);
}

static void draw_frame(void)
{
  for (u32 object = 0; object < OBJECTS; ++object)
  {
    REG8(PIPE) = 0x20;
    REG32(PIPE) = object << 16 | 11 << 12;
    load_bp(0xE2, object & 0xFF);
    REG8(PIPE) = 0x40;
    // Ten objects share each list: object 1234 draws list 34 with its own matrix.
    REG32(PIPE) = physical_address(s_lists[object % MODELS]);
    REG32(PIPE) = LIST_SIZE;
  }

  load_bp(0x52, 1 << 14 | 1 << 11);
  load_bp(0x45, 2);
  // The pipe passes data on in blocks of 32 bytes. Without this padding the end of the frame could
  // stay behind in it, and main would wait for good.
  for (u32 i = 0; i < 8; ++i)
    REG32(PIPE) = 0;
}

int main(void)
{
  build_models();
  // The buffer has to stand before set_up_state, which already writes to the pipe.
  start_fifo();
  set_up_state();
  video_init();
  video_show(&s_framebuffer);
  video_wait_for_field();

  // A frame that missed its field would make the machine look faster than it is.
  for (u32 frame = 0;; ++frame)
  {
    const u32 field = video_field_count();
    draw_frame();
    // The counter equals this frame's number until the frame is finished, so each frame has to
    // raise it exactly once.
    wait_while_equal(&s_frames_finished, frame);
    CHECK_EQUAL(video_field_count(), field);
    video_wait_for_field();
  }
}

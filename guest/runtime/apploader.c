// The loader on our discs. The boot calls it again and again, and each time it names one range of
// the disc to read: the disc header, the executable's header, its sections, the file table.

#include "runtime/hardware.h"

enum
{
  LAYOUT_OFFSET = 0x420,
  SECTION_COUNT = 18,
  MEMORY_END = 0x81800000,
};

#define ARENA_TOP REG32(0x80000034)
#define FILE_TABLE_ADDRESS REG32(0x80000038)
#define FILE_TABLE_CAPACITY REG32(0x8000003C)

// Matches the disc's bytes at LAYOUT_OFFSET, so order and sizes are fixed. The unused words fill
// it up to 32 bytes.
typedef struct
{
  u32 executable_offset;
  u32 file_table_offset;
  u32 file_table_size;
  u32 file_table_capacity;
  u32 unused[4];
} DiscLayout;

// The first 256 bytes of the executable. A section's offset counts from the executable's start,
// not the disc's.
typedef struct
{
  u32 offsets[SECTION_COUNT];
  u32 addresses[SECTION_COUNT];
  u32 sizes[SECTION_COUNT];
  u32 bss_address;
  u32 bss_size;
  u32 entry;
  u32 unused[7];
} ExecutableHeader;

typedef struct
{
  void* address;
  u32 size;
  u32 offset;
} Read;

typedef enum
{
  READ_LAYOUT,
  READ_HEADER,
  READ_SECTIONS,
  FINISHED,
} Stage;

typedef void (*Report)(const char* format, ...);

static DiscLayout s_layout DMA_ALIGNED;
static ExecutableHeader s_header DMA_ALIGNED;
static Stage s_stage;
// The next section to look at, kept here because each call hands out only one range.
static int s_section;
static Report s_report;

static Read place_file_table(void)
{
  // Room is kept for the capacity, which may exceed this table's size. A capacity of 0x1234 rounds
  // up to 0x1240 and puts the table at 0x817FEDC0. The arena's top moves down to the same address,
  // which keeps the arena clear of it.
  const u32 address = MEMORY_END - align_to_line(s_layout.file_table_capacity);
  ARENA_TOP = address;
  FILE_TABLE_ADDRESS = address;
  FILE_TABLE_CAPACITY = s_layout.file_table_capacity;
  return (Read){(void*)address, align_to_line(s_layout.file_table_size),
                s_layout.file_table_offset};
}

static Read next_read(void)
{
  switch (s_stage)
  {
  case READ_LAYOUT:
    // The data arrives only after this call has returned, so a stage may use just what earlier
    // stages asked for. READ_HEADER needs the layout, and the sections need the header.
    s_stage = READ_HEADER;
    return (Read){&s_layout, sizeof(s_layout), LAYOUT_OFFSET};
  case READ_HEADER:
    s_stage = READ_SECTIONS;
    return (Read){&s_header, sizeof(s_header), s_layout.executable_offset};
  default:
    while (s_section < SECTION_COUNT)
    {
      // Counted on before returning, so the next call resumes behind this section. Empty sections
      // are passed over without a read.
      const int i = s_section++;
      if (s_header.sizes[i] != 0)
      {
        return (Read){(void*)s_header.addresses[i], s_header.sizes[i],
                      s_layout.executable_offset + s_header.offsets[i]};
      }
    }
    s_stage = FINISHED;
    return place_file_table();
  }
}

static void loader_init(Report report)
{
  s_report = report;
  s_stage = READ_LAYOUT;
  s_section = 0;
}

static int loader_main(void** address, u32* size, u32* offset)
{
  if (s_stage == FINISHED)
    return 0;

  const Read read = next_read();
  // The drive writes to memory behind the cache's back. Old lines left there could hide the new
  // data or be written back over it.
  invalidate_data_cache(read.address, read.size);
  *address = read.address;
  *size = read.size;
  *offset = read.offset;
  return 1;
}

static u32 loader_close(void)
{
  s_report("Apploader: starting at %08x\n", s_header.entry);
  return s_header.entry;
}

void apploader_entry(void** init, void** step, void** close)
{
  *init = loader_init;
  *step = loader_main;
  *close = loader_close;
}

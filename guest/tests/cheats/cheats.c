// Reports what the game patches, the Action Replay codes and the Gecko codes of its game settings
// have changed, and that the code handler leaves every register as it found it. The codes are in
// tests/Core/Cheats; each writes its slot of a table in free memory.

#include "runtime/console.h"
#include "runtime/video.h"

#ifndef HELD_FIELDS
#define HELD_FIELDS 300
#endif

#define SLOT(offset) (*(volatile u32*)(0x81200000 + (offset)))
#define HOOK ((volatile u32*)0x81210000)

enum
{
  LOAD_1 = 0x38600001,
  BLR = 0x4E800020,
  PATCH_SITE = 0x80003100,
  WAIT_FIELDS = 120,
  FIELD_COUNTER = 0x78,
};

u32 patch_site(void);
u32 hold_registers(const volatile u32* field_count, u32 fields);

typedef struct
{
  u32 offset;
  u32 initial;
  u32 expected;
  const char* name;
} Slot;

static const Slot SLOTS[] = {
    {0x00, 0, 0x11111111, "game patch"},
    {0x04, 0x00010000, 0x22220000, "conditional game patch"},
    {0x10, 0, 0xA0A0A0A0, "Action Replay write"},
    {0x14, 0, 0xABABABAB, "Action Replay byte fill"},
    {0x18, 0, 0x00001818, "Action Replay condition that holds"},
    {0x1C, 5, 5, "Action Replay condition's operand"},
    {0x20, 0, 7, "Action Replay add once"},
    {0x30, 0, 0x6E6E6E6E, "Gecko write"},
    {0x34, 0, 0x5A5A5A5A, "Gecko byte fill"},
    {0x38, 0, 0xBEEFBEEF, "Gecko half fill"},
    {0x3C, 0, 1, "Gecko condition that holds"},
    {0x40, 0x12345678, 0x12345678, "Gecko conditions' operand"},
    {0x44, 0, 0, "Gecko condition that fails"},
    {0x48, 0, 0x600D, "Gecko else"},
    {0x4C, 0, 0x16, "Gecko masked condition"},
    {0x50, 0, 0xBA, "Gecko write from the base address"},
    {0x54, 0x81200100, 0x81200100, "Gecko pointer"},
    {0x58, 0, 0x77, "Gecko code run"},
    {0x5C, 0, 0x4765636B, "Gecko string"},
    {0x60, 0, 0x6F210000, "Gecko string's end"},
    {0x64, 0, 1, "Gecko serial write 1"},
    {0x68, 0, 2, "Gecko serial write 2"},
    {0x6C, 0, 3, "Gecko serial write 3"},
    {0x70, 0, 4, "Gecko serial write 4"},
    {0x74, 0, 0, "Gecko serial write's end"},
    {0x110, 0, 0xF, "Gecko write through the pointer"},
};
enum
{
  SLOT_COUNT = sizeof(SLOTS) / sizeof(SLOTS[0])
};

static u32 hooked(void)
{
  return ((u32(*)(void))HOOK)();
}

static bool all_applied(void)
{
  if (patch_site() != 2 || hooked() != 7)
    return false;
  for (u32 i = 0; i < SLOT_COUNT; ++i)
  {
    if (SLOT(SLOTS[i].offset) != SLOTS[i].expected)
      return false;
  }
  return true;
}

static void flush_code(volatile u32* address)
{
  __asm__ volatile("dcbst 0, %0; sync; icbi 0, %0; isync" : : "r"(address) : "memory");
}

int main(void)
{
  CHECK_EQUAL((u32)patch_site, PATCH_SITE);
  for (u32 i = 0; i < SLOT_COUNT; ++i)
    SLOT(SLOTS[i].offset) = SLOTS[i].initial;
  HOOK[0] = LOAD_1;
  HOOK[1] = BLR;
  flush_code(HOOK);
  video_init();

  for (u32 field = 0; field < WAIT_FIELDS && !all_applied(); ++field)
    video_wait_for_field();
  for (u32 i = 0; i < SLOT_COUNT; ++i)
  {
    if (SLOT(SLOTS[i].offset) != SLOTS[i].expected)
      print("%s: %x where %x was expected\n", SLOTS[i].name, SLOT(SLOTS[i].offset),
            SLOTS[i].expected);
  }
  CHECK_EQUAL(patch_site(), 2);
  CHECK_EQUAL(hooked(), 7);
  CHECK(all_applied());
  // The two branches that the handler wrote, for a disassembler to read.
  const u32 inserted = (u32)HOOK + ((s32)(HOOK[0] << 6) >> 6);
  print("branch %x %x\n", (u32)HOOK, HOOK[0]);
  print("branch %x %x\n", inserted + 4, *(volatile u32*)(inserted + 4));
  print("cheats applied\n");

  // An Action Replay code counts the fields.
  CHECK_EQUAL(hold_registers(&SLOT(FIELD_COUNTER), HELD_FIELDS), 0);
  return 0;
}

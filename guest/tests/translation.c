// Address translation as an operating system uses it: BATs, a hashed page table, and the DSI, ISI
// and alignment exceptions. It needs the MMU setting.

#include "runtime/console.h"
#include "runtime/cpu.h"
#include "runtime/exceptions.h"
#include "runtime/string.h"

// Tests load, store and call at translated addresses and compare the outcome with the same memory
// seen through CACHED, which does not depend on the page table built here. The exception handlers
// record a fault in s_fault and s_fault_count and then resume the program, so a test makes its
// accesses and lets take_faults say how many faults they cost. main installs the handlers, clears
// the table and points SDR1 at it before the tests run. The tests share one segment register and
// one table, so a page left mapped or a segment left changed affects those that follow.
#define CACHED(physical) (0x80000000 + (physical))
#define PAGE_SIZE 0x1000
#define BLOCK_SIZE 0x20000

// 2048 groups of eight 8-byte entries. SDR1 needs the table aligned to its own size, and the
// frames and BAT blocks used by the tests end below it.
#define PAGE_TABLE 0x00F00000
#define PAGE_TABLE_SIZE 0x20000
#define FRAME(index) (0x00800000 + (index)*PAGE_SIZE)
#define PAGE(index) (0x24400000 + (index)*PAGE_SIZE)
#define VSID 0x12345

#define BAT_VALID 0x2
#define BAT_256_KIB 0x4
#define READ_WRITE 0x2
#define SEGMENT_NO_EXECUTE 0x10000000
#define SEGMENT_DIRECT_STORE 0x80000000
#define ENTRY_VALID 0x80000000
#define ENTRY_SECONDARY 0x40
#define REFERENCED 0x100
#define CHANGED 0x80

#define DSISR_LOAD_FAULT 0x40000000
#define DSISR_STORE_FAULT 0x42000000
#define SRR1_FETCH_FAULT 0x40000000

#define LI_R3(value) (0x38600000 | (value))
#define BLR 0x4E800020

// Enough rounds for a compiling core to have settled on its fast paths.
#define ROUNDS 3

typedef volatile struct
{
  u32 tag;
  u32 frame;
} Entry;

static volatile u32 s_fault_count;
static ExceptionContext s_fault;

static void note_fault(const ExceptionContext* context)
{
  s_fault = *context;
  ++s_fault_count;
}

static void skip_instruction(ExceptionContext* context)
{
  note_fault(context);
  context->pc += 4;
}

// After a failed fetch pc + 4 would lie in the same unmapped page, so this resumes at the link
// register, as if the function had returned 0.
static void return_to_caller(ExceptionContext* context)
{
  note_fault(context);
  context->pc = context->lr;
  context->gpr[3] = 0;
}

static u32 take_faults(void)
{
  // s_fault is not volatile, so the barrier makes the compiler read it afresh after a fault that
  // it cannot see.
  __asm__ volatile("" : : : "memory");
  const u32 count = s_fault_count;
  s_fault_count = 0;
  return count;
}

// One load and one store serve every test, so the same compiled code meets every kind of address.
static __attribute__((noipa)) u32 load(u32 address)
{
  // A load that faults and is skipped leaves this value in place. The "b" constraint avoids r0,
  // which as a base register would mean zero.
  u32 value = 0xDEAD;
  __asm__ volatile("lwz %0, 0(%1)" : "+r"(value) : "b"(address) : "memory");
  return value;
}

static __attribute__((noipa)) void store(u32 address, u32 value)
{
  __asm__ volatile("stw %0, 0(%1)" : : "r"(value), "b"(address) : "memory");
}

static u32 call(u32 address)
{
  return ((u32(*)(void))address)();
}

static void write_function(u32 physical, u32 result)
{
  REG32(CACHED(physical)) = LI_R3(result);
  REG32(CACHED(physical) + 4) = BLR;
  publish_code((void*)CACHED(physical), 8);
}

static void set_segment(u32 address, u32 value)
{
  __asm__ volatile("mtsrin %0, %1; isync" : : "r"(value), "r"(address) : "memory");
}

static void forget_page(u32 address)
{
  __asm__ volatile("sync; tlbie %0; tlbsync; sync" : : "r"(address) : "memory");
}

static Entry* map_in_slot(u32 address, u32 physical, bool secondary, u32 slot)
{
  const u32 hash = VSID ^ (address >> 12 & 0xFFFF);
  // For PAGE(0) the hash is 0x12345 ^ 0x4400 = 0x16745, which puts the primary group at offset
  // 0x1D140; the complement puts the secondary group at 0x2E80.
  const u32 group = (secondary ? ~hash : hash) * 64 % PAGE_TABLE_SIZE;
  Entry* entry = (Entry*)CACHED(PAGE_TABLE + group) + slot;
  // The valid bit is in the tag, so the tag is written last. This write also clears REFERENCED and
  // CHANGED.
  entry->frame = physical | READ_WRITE;
  entry->tag = ENTRY_VALID | VSID << 7 | (secondary ? ENTRY_SECONDARY : 0) | (address >> 22 & 0x3F);
  forget_page(address);
  return entry;
}

// Slot 0 is enough because PAGE(0) to PAGE(255) differ in the low eight bits of the page number
// and so hash to different groups.
static Entry* map(u32 address, u32 physical)
{
  return map_in_slot(address, physical, false, 0);
}

static void unmap(Entry* entry, u32 address)
{
  entry->tag = 0;
  forget_page(address);
}

static void bats_map_blocks(void)
{
  const u32 window = 0x50000000;
  for (u32 round = 1; round <= ROUNDS; ++round)
  {
    const u32 physical = 0x00A00000 + round * 2 * BLOCK_SIZE;
    WRITE_SPR(SPR_DBAT_LOWER(2), physical | READ_WRITE);
    WRITE_SPR(SPR_DBAT_UPPER(2), window | BAT_256_KIB | BAT_VALID);
    WRITE_SPR(SPR_IBAT_LOWER(2), physical | READ_WRITE);
    WRITE_SPR(SPR_IBAT_UPPER(2), window | BAT_VALID);

    // The word starts two bytes before the 128 KiB mark and ends beyond it, which the 256 KiB data
    // BAT must allow.
    store(window + BLOCK_SIZE - 2, 0x11223300 + round);
    CHECK_EQUAL(load(CACHED(physical + BLOCK_SIZE - 2)), 0x11223300 + round);
    write_function(physical, round);
    CHECK_EQUAL(call(window), round);
    CHECK_EQUAL(take_faults(), 0);

    // The data BAT ends at 256 KiB but the instruction BAT at 128 KiB, so the two faults come at
    // different offsets.
    load(window + 2 * BLOCK_SIZE);
    call(window + BLOCK_SIZE);
    CHECK_EQUAL(take_faults(), 2);
  }

  WRITE_SPR(SPR_DBAT_UPPER(2), 0);
  WRITE_SPR(SPR_IBAT_UPPER(2), 0);
  load(window);
  call(window);
  CHECK_EQUAL(take_faults(), 2);
}

static void use_marks_pages(void)
{
  for (u32 round = 0; round < ROUNDS; ++round)
  {
    REG32(CACHED(FRAME(round) + 8)) = 0x1000 + round;
    // The same page moves to another frame each round, so a translation kept from the last round
    // would return the old frame's value.
    Entry* entry = map(PAGE(0), FRAME(round));
    CHECK_EQUAL(entry->frame & (REFERENCED | CHANGED), 0);
    CHECK_EQUAL(load(PAGE(0) + 8), 0x1000 + round);
    CHECK_EQUAL(load(PAGE(0) + 8), 0x1000 + round);
    CHECK_EQUAL(entry->frame & (REFERENCED | CHANGED), REFERENCED);
    store(PAGE(0) + 12, 0x2000 + round);
    CHECK_EQUAL(entry->frame & (REFERENCED | CHANGED), REFERENCED | CHANGED);
    CHECK_EQUAL(load(CACHED(FRAME(round) + 12)), 0x2000 + round);
    unmap(entry, PAGE(0));
  }
  CHECK_EQUAL(take_faults(), 0);
}

static void primary_entries_win(void)
{
  for (u32 i = 0; i < 3; ++i)
    REG32(CACHED(FRAME(i))) = i;
  // All three entries match PAGE(1). The primary group is searched in slot order and then the
  // secondary, so removing them in this order uncovers the values 0, 1 and 2.
  Entry* entries[] = {map_in_slot(PAGE(1), FRAME(0), false, 3),
                      map_in_slot(PAGE(1), FRAME(1), false, 7),
                      map_in_slot(PAGE(1), FRAME(2), true, 0)};
  for (u32 i = 0; i < 3; ++i)
  {
    CHECK_EQUAL(load(PAGE(1)), i);
    unmap(entries[i], PAGE(1));
  }
  CHECK_EQUAL(take_faults(), 0);
}

static void accesses_cross_pages(void)
{
  Entry* first = map(PAGE(2), FRAME(9));
  Entry* second = map(PAGE(3), FRAME(4));
  for (u32 round = 0; round < ROUNDS; ++round)
  {
    // Neighbouring pages lie in distant frames: byte 0xA1 goes to the end of FRAME(9), the other
    // three to the start of FRAME(4).
    store(PAGE(3) - 1, 0xA1B2C300 + round);
    CHECK_EQUAL(REG8(CACHED(FRAME(10) - 1)), 0xA1);
    CHECK_EQUAL(REG32(CACHED(FRAME(4))) >> 8, 0xB2C300 + round);
    CHECK_EQUAL(load(PAGE(3) - 1), 0xA1B2C300 + round);
  }
  unmap(first, PAGE(2));
  unmap(second, PAGE(3));
  CHECK_EQUAL(take_faults(), 0);
}

static void check_data_fault(u32 address, u32 dsisr)
{
  CHECK_EQUAL(take_faults(), 1);
  CHECK_EQUAL(s_fault.dar, address);
  CHECK_EQUAL(s_fault.dsisr, dsisr);
  CHECK_EQUAL(s_fault.msr, read_msr());
}

static void missing_pages_fault(void)
{
  for (u32 round = 0; round < ROUNDS; ++round)
  {
    CHECK_EQUAL(load(PAGE(0) + 4 * round), 0xDEAD);
    check_data_fault(PAGE(0) + 4 * round, DSISR_LOAD_FAULT);
    CHECK(s_fault.pc - (u32)load < 32);
    store(PAGE(1), 1);
    check_data_fault(PAGE(1), DSISR_STORE_FAULT);

    // An update-form load that faults must change neither its target nor its base register.
    u32 base = PAGE(2), value = 7;
    __asm__ volatile("lwzu %0, 8(%1)" : "+r"(value), "+b"(base) : : "memory");
    check_data_fault(PAGE(2) + 8, DSISR_LOAD_FAULT);
    CHECK(base == PAGE(2) && value == 7);

    call(PAGE(5));
    CHECK_EQUAL(take_faults(), 1);
    CHECK_EQUAL(s_fault.pc, PAGE(5));
    CHECK_EQUAL(s_fault.msr, read_msr() | SRR1_FETCH_FAULT);
  }
}

static void segments_decide(void)
{
  write_function(FRAME(6), 66);
  Entry* entry = map(PAGE(6), FRAME(6));

  set_segment(PAGE(6), VSID | SEGMENT_NO_EXECUTE);
  CHECK_EQUAL(load(PAGE(6)), LI_R3(66));
  CHECK_EQUAL(call(PAGE(6)), 0);
  CHECK_EQUAL(take_faults(), 1);

  set_segment(PAGE(6), VSID + 1);
  load(PAGE(6));
  CHECK_EQUAL(take_faults(), 1);

  set_segment(PAGE(6), VSID | SEGMENT_DIRECT_STORE);
  forget_page(PAGE(6));
  load(PAGE(6));
  CHECK_EQUAL(take_faults(), 1);

  // The entry stayed in the table throughout, so restoring the segment is enough to bring the page
  // back.
  set_segment(PAGE(6), VSID);
  CHECK_EQUAL(call(PAGE(6)), 66);
  unmap(entry, PAGE(6));
}

// Leaves pc alone, so the faulting access runs again and finds its page. The XOR scatters the
// pages without leaving the 256 frames: PAGE(3) gets FRAME(0x16).
static void page_in(ExceptionContext* context)
{
  note_fault(context);
  const u32 index = (context->dar - PAGE(0)) / PAGE_SIZE;
  map(PAGE(index), FRAME(index ^ 0x15));
}

// More pages than the TLB holds, each mapped by the handler and the instruction then run again.
static void pages_come_on_demand(void)
{
  const u32 pages = 256, words = pages * PAGE_SIZE / 4, step = 61;
  exception_set_handler(EXCEPTION_DSI, page_in);

  volatile u32* data = (volatile u32*)PAGE(0);
  for (u32 i = 0; i < words; i += step)
    data[i] = i;
  for (u32 i = 0; i < words; i += step)
  {
    CHECK_EQUAL(data[i], i);
    CHECK_EQUAL(REG32(CACHED(FRAME(0)) + (i * 4 ^ 0x15 * PAGE_SIZE)), i);
  }
  // One fault a page: a translation pushed out of the TLB is found again in the table. The count
  // relies on earlier tests having unmapped their pages.
  CHECK_EQUAL(take_faults(), pages);
}

static void misaligned_reservations_fault(void)
{
  const u32 address = CACHED(FRAME(0)) + 2;
  u32 value = 7;
  __asm__ volatile("lwarx %0, 0, %1" : "+r"(value) : "r"(address) : "memory");
  CHECK_EQUAL(take_faults(), 1);
  CHECK_EQUAL(s_fault.dar, address);
  CHECK_EQUAL(value, 7);
}

int main(void)
{
  exception_set_handler(EXCEPTION_DSI, skip_instruction);
  exception_set_handler(EXCEPTION_ALIGNMENT, skip_instruction);
  exception_set_handler(EXCEPTION_ISI, return_to_caller);

  memset((void*)CACHED(PAGE_TABLE), 0, PAGE_TABLE_SIZE);
  set_segment(PAGE(0), VSID);
  WRITE_SPR(SPR_SDR1, PAGE_TABLE | (PAGE_TABLE_SIZE - 1) >> 16);

  bats_map_blocks();
  use_marks_pages();
  primary_entries_win();
  accesses_cross_pages();
  missing_pages_fault();
  segments_decide();
  // This replaces the DSI handler and leaves its pages mapped, so the tests that expect skipped
  // data faults must come before it.
  pages_come_on_demand();
  misaligned_reservations_fault();
  return 0;
}

// The binary interface between the emulator and a recompiled guest module. The two are built
// separately, so every offset here is fixed; docs/recompiled-module.md tells how it is used.

#pragma once

#include <cstddef>

#include "Common/CommonTypes.h"

constexpr u32 STATICRECOMP_ABI_VERSION = 3;
constexpr u32 STATICRECOMP_CPU_ABI_VERSION = 4;

// Bits of CPUState::pending_exception. A program exception has its SRR1 reason in the high half.
enum : u64
{
  PENDING_PROGRAM = 1 << 0,
  PENDING_SYSTEM_CALL = 1 << 3,
  PENDING_MACHINE_CHECK = 1 << 4,
  PENDING_FPU_UNAVAILABLE = 1 << 5,
};

// The kinds of CPUState::cache_op.
enum : u8
{
  CACHE_OP_DCBST = 0,
  CACHE_OP_DCBF = 1,
  CACHE_OP_DCBI = 2,
  CACHE_OP_ICBI = 3,
};

// Where guest RAM lies for the module, which does no address translation.
constexpr u32 CACHED_MEM1_BASE = 0x8000'0000;
constexpr u32 CACHED_EXRAM_BASE = 0x9000'0000;

// The guest's registers during native execution, and the services of the host. The host owns the
// block. Any callback may be null.
struct CPUState
{
  static constexpr u32 LOCKED_LINES = 512;

  u32 gpr[32];
  u64 ps0[32];
  u64 ps1[32];
  u32 pc;
  u32 lr;
  u32 ctr;
  u32 cr;
  u32 xer;
  u32 fpscr;
  u32 msr;
  u32 srr0;
  u32 srr1;
  u32 dar;
  u32 dsisr;
  u32 ear;
  u32 hid2;
  u32 reserved_2b4;
  u64 time_base;
  u32 sr[16];
  u32 gqr[8];
  // The exceptions that have been entered during this dispatch.
  u64 pending_exception;
  u8 reserved_328[24];
  u32 reserve_address;
  u8 reserve_valid;
  u8 reserved_345[3];

  // The lines that `dcbz_l` has allocated. They are the module's alone.
  u32 locked_line_tag[LOCKED_LINES];
  u8 locked_line_state[LOCKED_LINES];

  u64 (*read_memory)(CPUState* state, u32 address, u8 size);
  void (*write_memory)(CPUState* state, u32 address, u64 value, u8 size);
  u32 (*read_u32)(CPUState* state, u32 address);
  void (*write_u32)(CPUState* state, u32 address, u32 value);
  // Executes an instruction that the module has not translated, and sets pc.
  void (*fallback)(CPUState* state, u32 instruction, u32 pc);
  // Asked before every dispatch; true when the host has dealt with the address itself.
  bool (*dispatch_hook)(CPUState* state, u32 pc);
  void* host_context;
  u8* mem1_base;
  u32 mem1_size;
  u32 reserved_d8c;
  u8* (*locked_cache_pointer)(CPUState* state, u32 address, u32 size);
  // Counts down from 0 during a dispatch.
  s64 cycles;
  u64 reserved_da0;
  u8* exram_base;
  u32 exram_size;
  u32 reserved_db4;
  u32 (*mfspr)(CPUState* state, u32 spr, u32 pc);
  void (*mtspr)(CPUState* state, u32 spr, u32 value, u32 pc);
  void (*cache_op)(CPUState* state, u8 kind, u32 address, u32 pc);
};
static_assert(sizeof(CPUState) == 3536 && alignof(CPUState) == 8);
static_assert(offsetof(CPUState, ps0) == 0x080 && offsetof(CPUState, ps1) == 0x180);
static_assert(offsetof(CPUState, pc) == 0x280 && offsetof(CPUState, lr) == 0x284);
static_assert(offsetof(CPUState, fpscr) == 0x294 && offsetof(CPUState, hid2) == 0x2B0);
static_assert(offsetof(CPUState, time_base) == 0x2B8 && offsetof(CPUState, gqr) == 0x300);
static_assert(offsetof(CPUState, pending_exception) == 0x320);
static_assert(offsetof(CPUState, reserve_address) == 0x340);
static_assert(offsetof(CPUState, locked_line_tag) == 0x348);
static_assert(offsetof(CPUState, locked_line_state) == 0xB48);
static_assert(offsetof(CPUState, read_memory) == 0xD48 && offsetof(CPUState, fallback) == 0xD68);
static_assert(offsetof(CPUState, mem1_base) == 0xD80 && offsetof(CPUState, cycles) == 0xD98);
static_assert(offsetof(CPUState, exram_base) == 0xDA8 && offsetof(CPUState, cache_op) == 0xDC8);

// The guest addresses from `start` up to but not including `end`.
struct StaticRecompRange
{
  constexpr bool Contains(u32 address) const { return address >= start && address < end; }
  constexpr u32 Size() const { return end - start; }

  u32 start;
  u32 end;
};
static_assert(sizeof(StaticRecompRange) == 8);

struct StaticRecompRelSection
{
  u32 module_id;
  u32 section_index;
  // The address for which the section was translated.
  u32 address;
  u32 size;
};
static_assert(sizeof(StaticRecompRelSection) == 16);

// A relocatable module (REL) that the game loads at run time, and whose code the chunks cover too.
struct StaticRecompRelModule
{
  u32 module_id;
  u32 version;
  u32 num_sections;
  u32 section_info_offset;
  // A section offset below this has not been relocated yet.
  u32 relative_limit;
  u32 reserved_14;
  const StaticRecompRelSection* section_ranges;
  u32 section_range_count;
  u32 reserved_24;
};
static_assert(sizeof(StaticRecompRelModule) == 40);
static_assert(offsetof(StaticRecompRelModule, section_ranges) == 0x18);

// The module record. Only the low 32 bits of a count are used.
struct StaticRecompModuleInfo
{
  u32 abi_version;
  u32 cpu_abi_version;
  u32 cpu_state_size;
  char game_id[8];
  u32 entry;
  // False when the module does not cover the address.
  bool (*dispatch)(CPUState* state, u32 pc);
  // May be null.
  void (*sync_fpscr)(CPUState* state);
  const StaticRecompRange* code_ranges;
  u64 code_range_count;
  const StaticRecompRange* smc_ranges;
  u64 smc_range_count;
  const StaticRecompRange* chunk_ranges;
  u64 chunk_range_count;
  // A hash of 0 is learned from guest memory.
  const u64* chunk_hashes;
  const StaticRecompRelModule* rel_modules;
  u64 rel_module_count;
};
static_assert(sizeof(StaticRecompModuleInfo) == 112);
static_assert(offsetof(StaticRecompModuleInfo, entry) == 0x14);
static_assert(offsetof(StaticRecompModuleInfo, code_ranges) == 0x28);
static_assert(offsetof(StaticRecompModuleInfo, chunk_hashes) == 0x58);

// 64-bit FNV-1a over the guest bytes of a chunk.
constexpr u64 HashChunk(const u8* bytes, size_t size)
{
  u64 hash = 0xCBF2'9CE4'8422'2325;
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ bytes[i]) * 0x100'0000'01B3;
  return hash;
}

// Called before the module stores to MEM1.
using MemWriteJournalFn = void (*)(u64 offset, u64 size, void* context);

// The types of the two exports, staticrecomp_get_module and ppc_set_mem_write_journal.
using GetModuleFunction = const StaticRecompModuleInfo*();
using SetMemWriteJournalFunction = void(MemWriteJournalFn callback, void* context);

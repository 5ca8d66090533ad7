// The console's physical address map, and the 128 KiB blocks in which addresses are looked up.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

namespace Memory
{
constexpr u32 MEM1_BASE = 0x0000'0000;
constexpr u32 EFB_BASE = 0x0800'0000;
constexpr u32 MMIO_BASE = 0x0C00'0000;
constexpr u32 GATHER_PIPE_ADDRESS = 0x0C00'8000;
constexpr u32 WII_MMIO_BASE = 0x0D00'0000;
constexpr u32 EXRAM_BASE = 0x1000'0000;
constexpr u32 FAKE_VMEM_BASE = 0x7E00'0000;
constexpr u32 L1_CACHE_BASE = 0xE000'0000;

constexpr u32 MEM1_SIZE_RETAIL = 0x0180'0000;
constexpr u32 MEM2_SIZE_RETAIL = 0x0400'0000;
constexpr u32 FAKE_VMEM_SIZE = 0x0200'0000;
constexpr u32 L1_CACHE_SIZE = 0x0004'0000;
}  // namespace Memory

namespace PowerPC
{
constexpr u32 GUEST_PAGE_SHIFT = 12;
constexpr u32 GUEST_PAGE_SIZE = 1 << GUEST_PAGE_SHIFT;
constexpr u32 GUEST_PAGE_MASK = GUEST_PAGE_SIZE - 1;

constexpr u32 BAT_BLOCK_SHIFT = 17;
constexpr u32 BAT_BLOCK_SIZE = 1 << BAT_BLOCK_SHIFT;
constexpr u32 BAT_BLOCK_MASK = BAT_BLOCK_SIZE - 1;
constexpr u32 BAT_BLOCK_COUNT = 1 << (32 - BAT_BLOCK_SHIFT);

// An entry of a BAT table is the block's physical address with these flags; 0 is not mapped.
constexpr u32 BAT_VALID = 1;
// The block is cached RAM without a memory check: an access may go straight to host memory.
constexpr u32 BAT_RAM = 2;
// The block is write-through or cache-inhibited.
constexpr u32 BAT_WI = 4;
constexpr u32 BAT_ADDRESS_MASK = ~(BAT_VALID | BAT_RAM | BAT_WI);

using BatTable = std::array<u32, BAT_BLOCK_COUNT>;
}  // namespace PowerPC

// The hardware's formats for address translation: BAT pairs, segments and the hashed page table.

#pragma once

#include "Common/CommonTypes.h"
#include "Common/Register.h"
#include "Common/Swap.h"
#include "Core/HW/AddressMap.h"
#include "Core/PowerPC/MMU.h"

namespace PowerPC
{
constexpr bool IsProbe(AccessKind kind)
{
  return kind == AccessKind::Probe || kind == AccessKind::FetchProbe;
}

constexpr bool IsFetch(AccessKind kind)
{
  return kind == AccessKind::Fetch || kind == AccessKind::FetchProbe;
}

// The address that a valid entry of a BAT table gives.
constexpr u32 ApplyBatEntry(u32 entry, u32 address)
{
  return (entry & BAT_ADDRESS_MASK) | (address & BAT_BLOCK_MASK);
}

struct BatUpper : Register32
{
  // For the user or for the supervisor; the two are not told apart.
  constexpr bool Valid() const { return Bits<0, 2>() != 0; }
  constexpr u32 LengthMask() const { return Bits<2, 11>(); }
  constexpr u32 EffectiveBlock() const { return Bits<17, 15>(); }
};

struct BatLower : Register32
{
  constexpr bool WI() const { return Bits<5, 2>() != 0; }
  constexpr u32 PhysicalBlock() const { return Bits<17, 15>(); }
};

constexpr u32 SEGMENT_SHIFT = 28;

struct Segment : Register32
{
  constexpr u32 VSID() const { return Bits<0, 24>(); }
  constexpr bool NoExecute() const { return Bit<28>(); }
  constexpr bool DirectStore() const { return Bit<31>(); }
};

struct EffectiveAddress : Register32
{
  constexpr u32 PageIndex() const { return Bits<12, 16>(); }
  // The abbreviated page index: the part of the page index that the hash may not hold.
  constexpr u32 API() const { return Bits<22, 6>(); }
  constexpr u32 SegmentIndex() const { return Bits<SEGMENT_SHIFT, 4>(); }
};

struct SDR1 : Register32
{
  constexpr u32 TableMask() const { return Bits<0, 9>(); }
  constexpr u32 TableOrigin() const { return Bits<16, 16>(); }
};

// The first word of a page-table entry, which says what page it is for.
struct PageTag : Register32
{
  static constexpr PageTag Primary(u32 vsid, u32 api)
  {
    PageTag tag;
    tag.SetBits<0, 6>(api);
    tag.SetBits<7, 24>(vsid);
    tag.SetBit<31>(true);
    return tag;
  }

  constexpr PageTag AsSecondary() const
  {
    PageTag tag = *this;
    tag.SetBit<6>(true);
    return tag;
  }

  constexpr u32 API() const { return Bits<0, 6>(); }
  constexpr bool Secondary() const { return Bit<6>(); }
  constexpr u32 VSID() const { return Bits<7, 24>(); }
  constexpr bool Valid() const { return Bit<31>(); }
};

// The second word. Its protection bits are not enforced.
struct PageFrame : Register32
{
  static constexpr u32 RESERVED = 0x4;
  static constexpr u32 CHANGED = 0x80;
  static constexpr u32 REFERENCED = 0x100;

  constexpr bool WI() const { return Bits<5, 2>() != 0; }
  constexpr bool Changed() const { return hex & CHANGED; }
  constexpr bool Referenced() const { return hex & REFERENCED; }
  constexpr u32 PhysicalPage() const { return hex & ~GUEST_PAGE_MASK; }
};

struct PageTableEntry
{
  static constexpr u32 SIZE = 8;
  static constexpr u32 FRAME_OFFSET = 4;

  static PageTableEntry ReadFrom(const u8* bytes)
  {
    return {{Common::ReadBigEndian<u32>(bytes)},
            {Common::ReadBigEndian<u32>(bytes + FRAME_OFFSET)}};
  }

  void WriteTo(u8* bytes) const
  {
    Common::WriteBigEndian<u32>(bytes, tag.hex);
    Common::WriteBigEndian<u32>(bytes + FRAME_OFFSET, frame.hex);
  }

  bool operator==(const PageTableEntry&) const = default;

  PageTag tag;
  PageFrame frame;
};

constexpr u32 PAGE_GROUP_SIZE = 8 * PageTableEntry::SIZE;
// The smallest table. Its 1,024 groups are chosen by the low ten bits of the hash.
constexpr u32 PAGE_TABLE_BLOCK_SIZE = 0x10000;
constexpr u32 LOW_HASH_BITS = 10;
}  // namespace PowerPC

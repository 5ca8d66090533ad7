/*
 * Keeps the place of two TMEM banks for each texture unit, and a status that tells how far the
 * texture bound there can be reused. A register write moves a bank and makes the unit Invalid;
 * Bind then sizes the banks and picks Cached or Valid. FinalizeBinds takes Cached away from units
 * whose banks collide, so it has to run after the units of a draw have been bound.
 */
#include "VideoCommon/Textures/TMEM.h"

#include <array>

#include "Common/PointerWrap.h"
#include "VideoCommon/Registers/BPTexture.h"

namespace TMEM
{
namespace
{
enum class UnitStatus : u32
{
  Invalid,
  Valid,
  Cached,
};

struct Bank
{
  static Bank From(TexImageBank bank)
  {
    return {bank.WidthCode(), bank.HeightCode(), bank.TmemOffset(), 0};
  }

  // A state may hold any codes; a register has three bits for each.
  u32 UnitSize() const { return 512 << (width_code % 8 + height_code % 8); }

  bool Overlaps(const Bank& other) const
  {
    // The ranges are half-open: a bank of 0x8000 bytes at 0 does not touch one at 0x8000. A bank
    // of size 0 is not in use.
    return size != 0 && other.size != 0 && base < other.base + other.size &&
           other.base < base + size;
  }

  u32 width_code = 0;
  u32 height_code = 0;
  u32 base = 0;
  // The bytes that the bound texture may occupy.
  u32 size = 0;
};

struct UnitState
{
  bool Overlaps(const UnitState& other) const
  {
    return even.Overlaps(other.even) || even.Overlaps(other.odd) || odd.Overlaps(other.even) ||
           odd.Overlaps(other.odd);
  }

  Bank even;
  Bank odd;
  UnitStatus status = UnitStatus::Invalid;
};

std::array<UnitState, NUM_TEXTURE_UNITS> s_units;
// Eight units of 36 bytes: two banks of 16 and a status of 4.
static_assert(sizeof(s_units) == 288);
}  // namespace

void Init()
{
  s_units = {};
}

void DoState(PointerWrap& p)
{
  p.Do(s_units);
}

void OnImageRegisterWrite(u32 bp_address, u32 value)
{
  const TextureRegisterAddress address{{bp_address}};
  UnitState& unit = s_units[address.Unit()];
  unit.status = UnitStatus::Invalid;
  if (address.Kind() == TextureRegisterKind::Image1)
    unit.even = Bank::From({{value}});
  else if (address.Kind() == TextureRegisterKind::Image2)
    unit.odd = Bank::From({{value}});
}

void InvalidateAll()
{
  for (UnitState& unit : s_units)
    unit.status = UnitStatus::Invalid;
}

void Bind(u32 index, u32 width_in_blocks, u32 height_in_blocks, bool is_mipmapped, bool is_32_bit)
{
  UnitState& unit = s_units[index];
  unit.even.size = unit.even.UnitSize();
  unit.odd.size = is_mipmapped || is_32_bit ? unit.odd.UnitSize() : 0;

  const u64 bytes = u64{width_in_blocks} * height_in_blocks * TEXTURE_TILE_SIZE;
  // The first level is measured before the doubling below. With both codes at 3 a bank has 512 <<
  // 6 = 32768 bytes.
  const bool fits = bytes <= unit.even.size && (unit.odd.size == 0 || bytes <= unit.odd.size);
  unit.status = fits ? UnitStatus::Cached : UnitStatus::Valid;

  // The smaller levels lie behind the first.
  if (is_mipmapped)
    unit.even.size *= 2;
  if (is_mipmapped && is_32_bit)
    unit.odd.size *= 2;
}

void FinalizeBinds(Common::BitSet32 used_units)
{
  for (const int index : used_units)
  {
    UnitState& unit = s_units[index];
    // Its texture could not be loaded, and whatever was bound before must not come back.
    if (unit.status == UnitStatus::Invalid)
      continue;

    if (unit.even.Overlaps(unit.odd))
      unit.status = UnitStatus::Valid;
    // Units outside used_units are checked too, as they may still hold the texture of an earlier
    // draw. Both sides lose Cached until they are bound again.
    for (UnitState& other : s_units)
    {
      if (&other != &unit && other.status != UnitStatus::Invalid && unit.Overlaps(other))
        unit.status = other.status = UnitStatus::Valid;
    }
  }
}

bool IsValid(u32 unit)
{
  return s_units[unit].status != UnitStatus::Invalid;
}

bool IsCached(u32 unit)
{
  return s_units[unit].status == UnitStatus::Cached;
}
}  // namespace TMEM

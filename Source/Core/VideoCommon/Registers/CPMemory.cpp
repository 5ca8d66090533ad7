/*
 * Splits the address of a register write into a group and a slot, and stores the value in the
 * matching field of a CPState. Odd addresses are reported, but the write still lands if its group
 * is known. The constructor fills the same fields from a flat array of words, with neither masks
 * nor reports. A last function brings the preprocessing state level with the main one.
 */
#include "VideoCommon/Registers/CPMemory.h"

#include "Common/Logging/Log.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/System.h"

namespace
{
constexpr u32 ADDRESS_MASK_GAMECUBE = 0x03FF'FFFF;
constexpr u32 ADDRESS_MASK_WII = 0x1FFF'FFFF;
constexpr u32 STRIDE_MASK = 0xFF;

// The low nibble: 0x73 gives 3.
u32 SlotOf(u8 sub_address)
{
  return sub_address & ~CPAddress::GROUP_MASK;
}

// The whole group of sixteen addresses reaches the one register.
void ExpectFirstOfGroup(const char* name, u8 sub_address)
{
  if (SlotOf(sub_address) == 0)
    return;
  CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesMaybeInvalidCPCommand);
  LOG_WARNING(Video,
              "CP {}: an exact value of {:02x} was expected but instead a value of {:02x} was seen",
              name, sub_address & CPAddress::GROUP_MASK, sub_address);
}

u32 SelectTable(const char* name, u8 sub_address)
{
  const u32 slot = SlotOf(sub_address);
  if (slot >= NUM_ATTRIBUTE_TABLES)
  {
    CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesMaybeInvalidCPCommand);
    LOG_WARNING(Video, "{}: Invalid VAT {}", name, slot);
  }
  // The wrap keeps the index inside vtx_attr: 0x7A has slot 10, which is reported and then lands
  // in table 2.
  return slot % NUM_ATTRIBUTE_TABLES;
}

void ReportUnusedRegister(u8 sub_address, u32 value)
{
  // LoadRegister handles the groups 0x30 to 0xB0 itself, so what arrives here from this range is
  // 0xC0 or above.
  if (sub_address >= CPAddress::MATINDEX_A)
  {
    CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesUnknownCPCommand);
    LOG_WARNING(Video, "Unknown CP register {:02x} set to {:08x}", sub_address, value);
  }
  else if (sub_address != CPAddress::PERFORMANCE_SELECT || value != 0)
  {
    // Writing zero to exactly 0x20 is the one case that passes without a report.
    CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesCPPerfCommand);
  }
}
}  // namespace

CPState::CPState(std::span<const u32, NUM_REGISTERS> registers)
{
  for (u32 i = 0; i < CPArray::COUNT; ++i)
  {
    // Stored as given, whereas LoadRegister masks bases and strides.
    array_bases[i] = registers[CPAddress::ARRAY_BASE + i];
    array_strides[i] = registers[CPAddress::ARRAY_STRIDE + i];
  }
  matrix_index_a.hex = registers[CPAddress::MATINDEX_A];
  matrix_index_b.hex = registers[CPAddress::MATINDEX_B];
  vtx_desc.low.hex = registers[CPAddress::VCD_LO];
  vtx_desc.high.hex = registers[CPAddress::VCD_HI];
  for (u32 i = 0; i < NUM_ATTRIBUTE_TABLES; ++i)
  {
    vtx_attr[i].group_a.hex = registers[CPAddress::CP_VAT_REG_A + i];
    vtx_attr[i].group_b.hex = registers[CPAddress::CP_VAT_REG_B + i];
    vtx_attr[i].group_c.hex = registers[CPAddress::CP_VAT_REG_C + i];
  }
}

void CPState::LoadRegister(u8 sub_address, u32 value)
{
  switch (sub_address & CPAddress::GROUP_MASK)
  {
  case CPAddress::MATINDEX_A:
    ExpectFirstOfGroup("MATINDEX_A", sub_address);
    matrix_index_a.hex = value;
    break;
  case CPAddress::MATINDEX_B:
    ExpectFirstOfGroup("MATINDEX_B", sub_address);
    matrix_index_b.hex = value;
    break;
  case CPAddress::VCD_LO:
    ExpectFirstOfGroup("VCD_LO", sub_address);
    vtx_desc.low.hex = value;
    break;
  case CPAddress::VCD_HI:
    ExpectFirstOfGroup("VCD_HI", sub_address);
    vtx_desc.high.hex = value;
    break;
  case CPAddress::CP_VAT_REG_A:
    vtx_attr[SelectTable("CP_VAT_REG_A", sub_address)].group_a.hex = value;
    break;
  case CPAddress::CP_VAT_REG_B:
    vtx_attr[SelectTable("CP_VAT_REG_B", sub_address)].group_b.hex = value;
    break;
  case CPAddress::CP_VAT_REG_C:
    vtx_attr[SelectTable("CP_VAT_REG_C", sub_address)].group_c.hex = value;
    break;
  case CPAddress::ARRAY_BASE:
    // Masked once here, as GetElementAddress adds to the base without masking. On a Wii 0x90001000
    // becomes 0x10001000, on a GameCube 0x00001000. All sixteen slots are valid arrays, so no
    // range check is needed.
    array_bases[SlotOf(sub_address)] =
        value & (Core::System::GetInstance().IsWii() ? ADDRESS_MASK_WII : ADDRESS_MASK_GAMECUBE);
    break;
  case CPAddress::ARRAY_STRIDE:
    array_strides[SlotOf(sub_address)] = value & STRIDE_MASK;
    break;
  default:
    ReportUnusedRegister(sub_address, value);
    break;
  }
}

void CopyMainCPStateToPreprocess()
{
  // Replaces the whole state, including anything the pass ahead has loaded. There is no lock, so
  // neither state may be written by another thread meanwhile.
  g_preprocess_cp_state = g_main_cp_state;
}

/*
 * Finds a report mode's row in one table and reads or writes the payload's fields where that row
 * places them. Validity checks, the manipulator factory and the fixed frame all use the same
 * table, so they agree on which modes exist. Buttons and accelerometer bits share the first two
 * payload bytes; each writer keeps the other's bits, so the two can be called in either order.
 */
#include "Core/HW/WiimoteCommon/DataReport.h"

#include <algorithm>

#include "Common/Assert.h"

namespace WiimoteCommon
{
namespace
{
using enum AccelLayout;
using IRFormat::Basic;
using IRFormat::Extended;
using IRFormat::FullFirstHalf;
using IRFormat::FullSecondHalf;

// Fields must end within the payload size. In 0x37, buttons take bytes 0-1, acceleration 2-4, IR
// 5-14 and the extension 15-20, 21 bytes in all. 0x3E and 0x3F each carry 18 camera bytes, so the
// second starts at camera offset 18.
constexpr std::array DATA_REPORT_LAYOUTS = {
    //               mode  buttons accel         IR at, size, format, camera  ext at, size  payload
    DataReportLayout{0x30, true, None, 0, 0, IRFormat::None, 0, 0, 0, 2},
    DataReportLayout{0x31, true, Normal, 0, 0, IRFormat::None, 0, 0, 0, 5},
    DataReportLayout{0x32, true, None, 0, 0, IRFormat::None, 0, 2, 8, 10},
    DataReportLayout{0x33, true, Normal, 5, 12, Extended, 0, 0, 0, 17},
    DataReportLayout{0x34, true, None, 0, 0, IRFormat::None, 0, 2, 19, 21},
    DataReportLayout{0x35, true, Normal, 0, 0, IRFormat::None, 0, 5, 16, 21},
    DataReportLayout{0x36, true, None, 2, 10, Basic, 0, 12, 9, 21},
    DataReportLayout{0x37, true, Normal, 5, 10, Basic, 0, 15, 6, 21},
    DataReportLayout{0x3D, false, None, 0, 0, IRFormat::None, 0, 0, 21, 21},
    DataReportLayout{0x3E, true, InterleavedX, 3, 18, FullFirstHalf, 0, 0, 0, 21},
    DataReportLayout{0x3F, true, InterleavedY, 3, 18, FullSecondHalf, 18, 0, 0, 21},
};

// A ten-bit count from its high eight bits, with the two low bits copied from the lowest sent.
u16 WidenFromHighBits(u8 high)
{
  // 0x81 becomes 0x204 | 3 = 0x207, while 0x80 becomes 0x200.
  return u16(high << 2 | ((high & 1) ? 3 : 0));
}

// The manipulator of one mode.
template <u8 Mode>
class ModeFields final : public LayoutFields
{
public:
  // The lookup is dereferenced unchecked, which holds because MakeFor instantiates only modes
  // taken from the table.
  explicit ModeFields(u8* payload) : LayoutFields(*FindDataReportLayout(Mode), payload) {}
};

// Compares the run-time mode with each row and makes the type of the row that matches. Without a
// match the result stays null.
template <std::size_t... Index>
std::unique_ptr<DataReportManipulator> MakeFor(u8 mode, u8* payload, std::index_sequence<Index...>)
{
  std::unique_ptr<DataReportManipulator> result;
  ((mode == DATA_REPORT_LAYOUTS[Index].mode
        ? void(result = std::make_unique<ModeFields<DATA_REPORT_LAYOUTS[Index].mode>>(payload))
        : void()),
   ...);
  return result;
}
}  // namespace

bool IsValidDataReportMode(u8 mode)
{
  return FindDataReportLayout(mode) != nullptr;
}

const DataReportLayout* FindDataReportLayout(u8 mode)
{
  const auto found = std::ranges::find(DATA_REPORT_LAYOUTS, mode, &DataReportLayout::mode);
  // Points into a table that lives as long as the program, so LayoutFields can keep the pointer.
  return found == DATA_REPORT_LAYOUTS.end() ? nullptr : &*found;
}

void LayoutFields::ReadButtons(u16* buttons) const
{
  // Without buttons the caller's word is left untouched, so it should be initialised first.
  if (HasButtons())
    *buttons = u16(m_payload[0] | m_payload[1] << 8) & BUTTON_MASK;
}

void LayoutFields::WriteButtons(u16 buttons)
{
  if (!HasButtons())
    return;
  // With 0x6060 in the payload, writing button 0x0008 gives 0x6068.
  const u16 kept = u16(m_payload[0] | m_payload[1] << 8) & SPARE_BITS;
  const u16 word = kept | (buttons & ~SPARE_BITS);
  m_payload[0] = u8(word);
  m_payload[1] = u8(word >> 8);
}

void LayoutFields::ReadAcceleration(AccelData* accel) const
{
  const u8 low = m_payload[0] >> 5 & 3;
  const u8 high = m_payload[1] >> 5 & 3;
  switch (m_layout->accel)
  {
  case Normal:
    accel->x = u16(m_payload[2] << 2 | low);
    // Y and Z send only bit 1 of their two low bits, and bit 0 is copied from it, so a written
    // 0x202 reads back as 0x203.
    accel->y = u16(m_payload[3] << 2 | ((high & 1) ? 3 : 0));
    accel->z = u16(m_payload[4] << 2 | ((high & 2) ? 3 : 0));
    break;
  case InterleavedX:
    accel->x = WidenFromHighBits(m_payload[2]);
    // This report carries bits 6-9 of Z and its partner bits 2-5, so the caller must pass the same
    // AccelData to both. A Z of 0x2A7 gives 0x280 here and 0x24 there; bit 2 is set, so the low
    // bits fill to 0x2A7.
    accel->z = u16((accel->z & 0x3F) | low << 6 | high << 8);
    break;
  case InterleavedY:
    accel->y = WidenFromHighBits(m_payload[2]);
    accel->z = u16((accel->z & ~0x3F) | low << 2 | high << 4);
    accel->z = u16((accel->z & ~3) | ((accel->z & 4) ? 3 : 0));
    break;
  case AccelLayout::None:
    break;
  }
}

void LayoutFields::WriteAcceleration(const AccelData& accel)
{
  u8 low = 0;
  u8 high = 0;
  switch (m_layout->accel)
  {
  case Normal:
    m_payload[2] = u8(accel.x >> 2);
    m_payload[3] = u8(accel.y >> 2);
    m_payload[4] = u8(accel.z >> 2);
    low = accel.x & 3;
    high = u8((accel.y >> 1 & 1) | (accel.z >> 1 & 1) << 1);
    break;
  case InterleavedX:
    m_payload[2] = u8(accel.x >> 2);
    low = accel.z >> 6 & 3;
    high = accel.z >> 8 & 3;
    break;
  case InterleavedY:
    m_payload[2] = u8(accel.y >> 2);
    low = accel.z >> 2 & 3;
    high = accel.z >> 4 & 3;
    break;
  case AccelLayout::None:
    // Returns before the flag bits are stored, because in mode 0x3D bytes 0 and 1 are extension
    // data.
    return;
  }
  m_payload[0] = u8((m_payload[0] & ~0x60) | low << 5);
  m_payload[1] = u8((m_payload[1] & ~0x60) | high << 5);
}

u8* LayoutFields::ExtensionField()
{
  // Null tells a missing field from one at offset 0, as in mode 0x3D.
  return HasExtension() ? m_payload + m_layout->extension_offset : nullptr;
}

const u8* LayoutFields::ExtensionField() const
{
  return HasExtension() ? m_payload + m_layout->extension_offset : nullptr;
}

// The payload is not owned: it must outlive the result and hold the mode's full payload size.
std::unique_ptr<DataReportManipulator> MakeDataReportManipulator(u8 mode, u8* payload)
{
  std::unique_ptr<DataReportManipulator> result =
      MakeFor(mode, payload, std::make_index_sequence<DATA_REPORT_LAYOUTS.size()>());
  if (!result)
    ASSERT(false);
  return result;
}

// m_fields points into this object's own m_bytes, so the fields of a copied frame would still
// write into the original.
InputReportFrame::InputReportFrame(u8 mode)
    : m_fields(*FindDataReportLayout(mode), m_bytes.data() + 1)
{
  m_bytes[0] = mode;
}
}  // namespace WiimoteCommon

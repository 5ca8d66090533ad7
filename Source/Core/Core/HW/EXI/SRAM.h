// The console's battery-backed settings, behind the real-time clock's counter.

#pragma once

#include <array>
#include <string>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"
#include "Core/HW/EXI/EXIDeviceKind.h"
#include "Core/HW/GCMemcard/CardHeaderData.h"

struct SRAM
{
  static SRAM Default();
  // The default image when the file is missing or short.
  static SRAM Load(const std::string& path);
  bool Save(const std::string& path) const;

  void FixChecksums();
  // Makes this console the one that formatted the card, so that the guest accepts it.
  void SetCardFlashID(const CardHeaderData& header, ExpansionInterface::SlotId slot);

  u8& ByteAt(size_t offset) { return reinterpret_cast<u8*>(this)[offset]; }

  // Seconds since the year 2000.
  Common::BigEndian<u32> clock;
  // Both over the fields from the clock bias to the flags.
  Common::BigEndian<u16> checksum;
  Common::BigEndian<u16> inverse_checksum;
  std::array<u8, 8> reserved_1{};
  Common::BigEndian<u32> clock_bias;
  Common::BigEndian<u16> reserved_2;
  u8 language = 0;
  u8 flags = 0;
  std::array<CardFlashID, 2> flash_ids{};
  std::array<u8, 14> reserved_3{};
  std::array<u8, 2> flash_id_checksums{};
  std::array<u8, 4> reserved_4{};
};
static_assert(sizeof(SRAM) == 68);

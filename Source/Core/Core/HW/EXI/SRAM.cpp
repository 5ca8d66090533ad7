/*
 * Builds, loads, saves and checksums the console's settings image. The struct is written to and
 * read from the file byte for byte, so its layout is the file format.
 */
#include "Core/HW/EXI/SRAM.h"

#include <numeric>
#include <span>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Core/HW/EXI/EXINames.h"

namespace
{
// Stereo sound, and the first-start set-up has been done.
constexpr u8 DEFAULT_FLAGS = 0x2C;

void SetFlashID(SRAM& sram, size_t slot, const CardFlashID& flash_id)
{
  sram.flash_ids[slot] = flash_id;
  // The low byte of the inverted sum: a sum of 0x345 gives 0xBA.
  sram.flash_id_checksums[slot] = u8(~std::accumulate(flash_id.begin(), flash_id.end(), 0));
}
}  // namespace

SRAM SRAM::Default()
{
  SRAM sram;
  sram.flags = DEFAULT_FLAGS;
  SetFlashID(sram, 0, {'C', 'O', 'R', 'V', 'A', 'N', 'E', 'S', 'L', 'O', 'T', 'A'});
  SetFlashID(sram, 1, {'C', 'O', 'R', 'V', 'A', 'N', 'E', 'S', 'L', 'O', 'T', 'B'});
  sram.FixChecksums();
  return sram;
}

SRAM SRAM::Load(const std::string& path)
{
  File::IOFile file(path, "rb");
  if (!file)
    return Default();

  SRAM sram;
  // A short read may have filled part of the image, so that image is dropped for the default one.
  if (file.ReadBytes(&sram, sizeof(sram)))
    return sram;
  LOG_ERROR(EXI, "EXI IPL-DEV: Could not read all of SRAM");
  return Default();
}

bool SRAM::Save(const std::string& path) const
{
  File::CreateFullPath(path);
  return File::WriteFileAtomically(path,
                                   std::span(reinterpret_cast<const u8*>(this), sizeof(SRAM)));
}

void SRAM::FixChecksums()
{
  u16 sum = 0;
  u16 inverse_sum = 0;
  // These are four big-endian words, at offsets 16 to 23. The flash IDs lie behind them and have
  // their own checksums, so SetCardFlashID need not call this.
  for (size_t offset = offsetof(SRAM, clock_bias); offset < offsetof(SRAM, flash_ids); offset += 2)
  {
    const u16 word = Common::ReadBigEndian<u16>(&ByteAt(offset));
    sum += word;
    inverse_sum += u16(~word);
  }
  checksum = sum;
  inverse_checksum = inverse_sum;
}

void SRAM::SetCardFlashID(const CardHeaderData& header, ExpansionInterface::SlotId slot)
{
  if (size_t(slot) < flash_ids.size())
    SetFlashID(*this, size_t(slot), RecoverFlashID(header));
  else
    ALERT_WARNING("Invalid memcard slot {}", slot);
}

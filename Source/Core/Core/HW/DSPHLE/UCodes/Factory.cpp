// Which class stands in for which ucode.

#include "Common/Alert.h"
#include "Core/HW/DSPHLE/UCodes/AESnd.h"
#include "Core/HW/DSPHLE/UCodes/ASnd.h"
#include "Core/HW/DSPHLE/UCodes/AX/AX.h"
#include "Core/HW/DSPHLE/UCodes/AX/AXWii.h"
#include "Core/HW/DSPHLE/UCodes/GBA.h"
#include "Core/HW/DSPHLE/UCodes/ROM.h"
#include "Core/HW/DSPHLE/UCodes/Zelda/Zelda.h"

namespace DSP::HLE
{
namespace
{
constexpr u32 CRC_CARD = 0x65D6'CC6F;
constexpr u32 CRC_GBA = 0xDD7E'72D5;

// The format comes in as an argument, so it is checked only at run time. One without a placeholder
// works too, as fmt ignores the surplus CRC.
template <typename UCode>
std::unique_ptr<UCodeBase> Create(DSPHLE& dsphle, u32 crc, const char* log_format)
{
  LOG_INFO(DSPHLE, fmt::runtime(log_format), crc);
  return std::make_unique<UCode>(dsphle, crc);
}

// Never null: the user is warned, and the guest gets the AX of its console. AXWiiUCode then
// assumes the newer command set and a voice block of 300 bytes.
std::unique_ptr<UCodeBase> CreateFallback(u32 crc, DSPHLE& dsphle, bool wii)
{
  if (wii)
  {
    ALERT_WARNING("This title might be incompatible with DSP HLE emulation. Try using LLE if this "
                  "is homebrew.\n\nUnknown ucode (CRC = {0:08x}) - forcing AXWii.",
                  crc);
    return std::make_unique<AXWiiUCode>(dsphle, crc);
  }
  ALERT_WARNING("This title might be incompatible with DSP HLE emulation. Try using LLE if this "
                "is homebrew.\n\nDSPHLE: Unknown ucode (CRC = {0:08x}) - forcing AX.",
                crc);
  return std::make_unique<AXUCode>(dsphle, crc);
}
}  // namespace

// The first match wins: the fixed CRCs, then what each class knows. `wii` counts only in the
// fallback, so a CRC that AXWiiUCode knows gets that class whatever the console. For CRC_NONE the
// result is null, which the caller has to expect.
std::unique_ptr<UCodeBase> CreateUCode(u32 crc, DSPHLE& dsphle, bool wii)
{
  if (crc == CRC_NONE)
    return nullptr;
  if (crc == CRC_ROM)
    return Create<ROMUCode>(dsphle, crc, "Switching to ROM ucode");
  if (crc == CRC_INIT)
    return Create<INITUCode>(dsphle, crc, "Switching to INIT ucode");
  if (crc == CRC_CARD)
    return Create<CARDUCode>(dsphle, crc, "Switching to CARD ucode");
  if (crc == CRC_GBA)
    return Create<GBAUCode>(dsphle, crc, "Switching to GBA ucode");
  if (AXUCode::Knows(crc))
    return Create<AXUCode>(dsphle, crc, "CRC {:08x}: AX ucode chosen");
  if (AXWiiUCode::Knows(crc))
    return Create<AXWiiUCode>(dsphle, crc, "CRC {:08x}: Wii - AXWii chosen");
  if (AESndUCode::Knows(crc))
    return Create<AESndUCode>(dsphle, crc, "CRC {:08x}: AESnd chosen (Homebrew)");
  if (ASndUCode::Knows(crc))
    return Create<ASndUCode>(dsphle, crc, "CRC {:08x}: ASnd chosen (Homebrew)");
  if (ZeldaUCode::Knows(crc))
    return std::make_unique<ZeldaUCode>(dsphle, crc);
  return CreateFallback(crc, dsphle, wii);
}
}  // namespace DSP::HLE

// A Realtek adapter's firmware file in the EPATCH layout, as the user puts it in the firmware
// folder: its header, patch tables and extension section, from which the patch for the chip is cut.
// The input's first byte is the chip's ROM version and the next nine its version answer.

#include <array>
#include <span>

#include "Core/IOS/USB/Bluetooth/RealtekFirmwareLoader.h"
#include "Fuzz/Support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  constexpr std::size_t HEADER = 1 + 9;
  if (size < HEADER)
    return 0;
  constexpr std::array<u8, 4> CONFIG = {0x55, 0xAB, 0x23, 0x87};
  const IOS::HLE::LocalVersion version(data + 1, 9);
  IOS::HLE::BuildPatch(std::span(data + HEADER, size - HEADER), CONFIG, version, data[0]);
  return 0;
}

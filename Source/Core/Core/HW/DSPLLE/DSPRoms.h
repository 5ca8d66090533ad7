// The DSP's ROM files: the user's own in the GC folder, else the system's copies.

#pragma once

#include <span>
#include <string>

#include "Common/CommonTypes.h"

namespace DSP::LLE
{
// Reads a ROM image of big-endian words; false when the file is missing or of another size.
bool LoadRomImage(std::span<u16> words, const std::string& path);

// The Adler-32 digests of the ROM files that the DSP would load, over their words in host order, as
// input movies record them; 0 for a file that cannot be loaded.
struct RomDigests
{
  u32 irom = 0;
  u32 coef = 0;
};
RomDigests DigestRomFiles();
}  // namespace DSP::LLE

// The texels of a custom texture as its files give them: slices of mip levels, read from DDS files
// (every level and slice at once) or PNG files.

#pragma once

#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Gfx/TextureConfig.h"

namespace VideoCommon
{
class CustomTextureData
{
public:
  struct Level
  {
    std::vector<u8> data;
    AbstractTextureFormat format = AbstractTextureFormat::RGBA8;
    u32 width = 0;
    u32 height = 0;
    // In texels; at least the width.
    u32 row_length = 0;
  };

  struct ArraySlice
  {
    std::vector<Level> levels;
  };

  // Appends every slice of the file. What was appended before a failure stays.
  bool LoadDDS(const std::string& path);

  std::vector<ArraySlice> slices;
};

// Only the first level of the file, which must be of the size of level `mip_level` of a chain.
bool LoadDDSLevel(CustomTextureData::Level& level, const std::string& path, u32 mip_level);
bool LoadPNGLevel(CustomTextureData::Level& level, const std::string& path);

}  // namespace VideoCommon

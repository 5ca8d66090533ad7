/*
 * Loads a texture from a DDS or PNG file, adds mip levels from further files, and checks the
 * result in separate steps. LoadTextureDataFromFile makes sure that there is a first slice and
 * passes it to LoadMipFiles, which goes on from the number of levels already in it. Neither
 * compares the sizes or formats of the levels. That is left to ValidateMipLevels, which may
 * shorten the data, and to ValidateTextureData, which only reads it and accepts a single slice.
 */
#include "VideoCommon/Assets/TextureAssetUtils.h"

#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"

namespace VideoCommon
{
namespace
{
std::string Lowered(std::string text)
{
  ToLowerInPlace(text);
  return text;
}

// Drops the levels of a slice from the first that is not half the size of the one before.
void TrimMipChain(std::string_view asset_id, std::vector<CustomTextureData::Level>& levels,
                  size_t slice)
{
  // Needs at least one level. From here on these hold the size expected of the level at hand:
  // after 8x2 come 4x1, 2x1 and 1x1.
  u32 width = levels[0].width, height = levels[0].height;
  for (size_t i = 1; i < levels.size(); ++i)
  {
    // Asked before the halving, which stops at 1: a second 1x1 level would otherwise match the
    // expected size.
    if (width == 1 && height == 1)
    {
      LOG_ERROR(Video,
                "Custom game texture {} has too many 1x1 mipmaps for slice {}. Skipping extra "
                "levels.",
                asset_id, slice);
      levels.resize(i);
      return;
    }
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
    const CustomTextureData::Level& level = levels[i];
    if (level.width != width || level.height != height)
    {
      LOG_ERROR(Video,
                "Invalid custom game texture size {}x{} for texture asset {}. Slice {} with mipmap "
                "level {} must be {}x{}.",
                level.width, level.height, asset_id, slice, i, width, height);
      // As i is at least 1, the main level always stays. Trimming is logged but does not make the
      // validation fail.
      levels.resize(i);
      return;
    }
  }
}
}  // namespace

bool LoadTextureDataFromFile(std::string_view asset_id, const std::string& path,
                             TextureDataType type, CustomTextureData& data)
{
  std::string extension;
  SplitPath(path, nullptr, nullptr, &extension);
  extension = Lowered(extension);

  if (extension == ".dds")
  {
    if (!data.LoadDDS(path))
    {
      LOG_ERROR(Video, "Asset '{}' error - could not load dds texture!", asset_id);
      return false;
    }
    // The mip files are added to the first slice, so there has to be one.
    if (data.slices.empty())
      data.slices.emplace_back();
    return LoadMipFiles(path, data.slices[0]);
  }

  if (extension == ".png")
  {
    if (type != TextureDataType::Texture2D)
    {
      LOG_ERROR(Video, "Asset '{}' error - PNG is not supported for texture type '{}'!", asset_id,
                type);
      return false;
    }
    if (data.slices.empty())
      data.slices.emplace_back();
    CustomTextureData::ArraySlice& slice = data.slices[0];
    // The main image is level 0, so with no other levels the search for mip files starts at
    // "_mip1".
    if (slice.levels.empty())
      slice.levels.emplace_back();
    if (!LoadPNGLevel(slice.levels[0], path))
    {
      LOG_ERROR(Video, "Asset '{}' error - could not load png texture!", asset_id);
      return false;
    }
    return LoadMipFiles(path, slice);
  }

  LOG_ERROR(Video, "Asset '{}' error - extension '{}' unknown!", asset_id, extension);
  return false;
}

bool LoadMipFiles(const std::string& path, CustomTextureData::ArraySlice& slice)
{
  std::string directory, name, extension;
  SplitPath(path, &directory, &name, &extension);
  const std::string kind = Lowered(extension);

  // Ends only at the first missing file or at a failure. A slice that already holds 3 levels
  // starts with "_mip3", and a gap in the numbers hides the files after it.
  for (u32 level = u32(slice.levels.size());; ++level)
  {
    const std::string mip_name = fmt::format("{}_mip{}", name, level);
    // Uses the extension as it was written, not the lowered one, for file systems that tell the
    // cases apart: "wall.PNG" leads to "wall_mip1.PNG".
    const std::string mip_path = directory + mip_name + extension;
    if (!File::Exists(mip_path))
      return true;

    // The loaders fill the level in place. The reference must not be kept past the next
    // emplace_back, which may move the levels.
    CustomTextureData::Level& mip = slice.levels.emplace_back();
    if (kind != ".dds" && kind != ".png")
    {
      LOG_ERROR(Video, "Custom mipmap '{}' has unsupported extension", mip_name);
      return false;
    }
    const bool loaded =
        kind == ".dds" ? LoadDDSLevel(mip, mip_path, level) : LoadPNGLevel(mip, mip_path);
    if (!loaded)
    {
      LOG_ERROR(Video, "Custom mipmap '{}' failed to load", mip_name);
      return false;
    }
  }
}

bool ValidateMipLevels(std::string_view asset_id, CustomTextureData& data)
{
  for (size_t s = 0; s < data.slices.size(); ++s)
  {
    std::vector<CustomTextureData::Level>& levels = data.slices[s].levels;
    if (levels.size() <= 1)
      continue;
    // Trimming comes first, so a level that is dropped cannot fail the format check below.
    TrimMipChain(asset_id, levels, s);
    for (const CustomTextureData::Level& level : levels)
    {
      if (level.format != levels[0].format)
      {
        LOG_ERROR(Video,
                  "Custom game texture {} has inconsistent formats across mip levels for slice {}.",
                  asset_id, s);
        return false;
      }
    }
  }
  return true;
}

bool ValidateTextureData(std::string_view asset_id, const CustomTextureData& data, u32 native_width,
                         u32 native_height)
{
  if (data.slices.empty())
  {
    LOG_ERROR(Video,
              "Texture data can't be validated for asset '{}' because no data was available.",
              asset_id);
    return false;
  }
  if (data.slices.size() > 1)
  {
    LOG_ERROR(Video,
              "Texture data can't be validated for asset '{}' because it has more slices than "
              "expected.",
              asset_id);
    return false;
  }
  const std::vector<CustomTextureData::Level>& levels = data.slices[0].levels;
  if (levels.empty())
  {
    LOG_ERROR(Video,
              "Texture data can't be validated for asset '{}' because first slice has no data "
              "available.",
              asset_id);
    return false;
  }

  const u32 width = levels[0].width, height = levels[0].height;
  // Compares the aspects by cross-multiplying, which needs no rounding: native 64x32 and data
  // 256x128 give 64 * 128 = 32 * 256 = 8192.
  if (native_width * height != native_height * width)
  {
    LOG_WARNING(Video,
                "Invalid texture data size {}x{} for asset '{}'. The aspect differs from the "
                "native size {}x{}.",
                width, height, asset_id, native_width, native_height);
  }
  // The remainders below would divide by zero, which is undefined.
  if (native_width == 0 || native_height == 0)
    return true;
  // Data of 96x48 has the aspect of a native 64x32 but leaves 96 % 64 = 32, so it is warned about
  // only here; 128x64 passes both tests.
  if (width % native_width != 0 || height % native_height != 0)
  {
    LOG_WARNING(Video,
                "Invalid texture data size {}x{} for asset '{}'. Please use an integer upscaling "
                "factor based on the native size {}x{}.",
                width, height, asset_id, native_width, native_height);
  }
  return true;
}
}  // namespace VideoCommon

// Reading a custom texture's files, with further mip levels from sibling files named with "_mip"
// and the level's number, and the checks that the asset loaders and the texture cache make of the
// result.

#pragma once

#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "VideoCommon/Assets/CustomTextureData.h"
#include "VideoCommon/Assets/TextureDataType.h"

namespace VideoCommon
{
// Chooses the loader by the extension, then adds the mip files of the first slice. Failures are
// logged with the asset's id.
bool LoadTextureDataFromFile(std::string_view asset_id, const std::string& path,
                             TextureDataType type, CustomTextureData& data);
// Appends the levels of the files beside the main one, from the slice's next level on, until one
// is missing.
bool LoadMipFiles(const std::string& path, CustomTextureData::ArraySlice& slice);

// Drops the levels of a slice from the first whose size is not half of the one before, and fails
// when the levels that remain differ in format.
bool ValidateMipLevels(std::string_view asset_id, CustomTextureData& data);
// Whether the data may stand in for a game texture of the native size. Sizes that are not a whole
// multiple of it are warned about and used.
bool ValidateTextureData(std::string_view asset_id, const CustomTextureData& data, u32 native_width,
                         u32 native_height);
}  // namespace VideoCommon

// Files inside VFF images: NAND files that hold a small FAT12 or FAT16 volume behind a 32-byte
// header of their own, such as a title's downloads and the outgoing mail box.

#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Fat/FatVolume.h"
#include "Core/IOS/Network/KD/NWC24Error.h"

namespace IOS::HLE::FS
{
class FileSystem;
}

namespace IOS::HLE::NWC24
{
constexpr size_t VFF_HEADER_SIZE = 32;

// The volume that a header describes, in sectors of the volume, whose sector 0 is the header.
// None for a header that cannot be used.
std::optional<Common::Fat::Geometry> GetVFFGeometry(const std::array<u8, VFF_HEADER_SIZE>& header);

// File names are relative to the volume's root, such as "mb/s0000042.msg". The image must exist.
ErrorCode DeleteFileFromVFF(const std::string& image_path, const std::string& file_name,
                            FS::FileSystem& fs);
// Exactly as many bytes as the buffer holds, from the start of the file.
ErrorCode ReadFromVFF(const std::string& image_path, const std::string& file_name,
                      FS::FileSystem& fs, std::vector<u8>& buffer);
// Creates or replaces the file. After a failure the whole image is deleted.
ErrorCode WriteToVFF(const std::string& image_path, const std::string& file_name,
                     FS::FileSystem& fs, std::span<const u8> data);
}  // namespace IOS::HLE::NWC24

// How the WiiConnect24 services read and write their NAND files: a read opens the file read-only,
// a write creates the missing folders and the file, read-write for everyone.

#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace IOS::HLE::FS
{
class FileSystem;
}

namespace IOS::HLE::NWC24
{
// Exactly `size` bytes from the start; none when fewer can be read.
std::optional<std::vector<u8>> ReadNandFile(FS::FileSystem& fs, u16 uid, u16 gid,
                                            std::string_view path, size_t size);
// True only when every byte was written.
bool WriteNandFile(FS::FileSystem& fs, u16 uid, u16 gid, std::string_view path,
                   std::span<const u8> bytes);
}  // namespace IOS::HLE::NWC24

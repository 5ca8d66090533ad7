/*
 * Both helpers move one block between memory and a NAND file in a single call and treat a short
 * transfer as a failure.
 */
#include "Core/IOS/Network/KD/WC24File.h"

#include "Core/IOS/FS/FileSystem.h"

namespace IOS::HLE::NWC24
{
std::optional<std::vector<u8>> ReadNandFile(FS::FileSystem& fs, u16 uid, u16 gid,
                                            std::string_view path, size_t size)
{
  const FS::Result<FS::FileHandle> file = fs.OpenFile(uid, gid, path, FS::Mode::Read);
  if (!file)
    return std::nullopt;
  std::vector<u8> bytes(size);
  const FS::Result<u32> read = file->Read(std::span(bytes));
  // A longer file passes, because only its first `size` bytes are asked for.
  if (!read || *read != size)
    return std::nullopt;
  return bytes;
}

bool WriteNandFile(FS::FileSystem& fs, u16 uid, u16 gid, std::string_view path,
                   std::span<const u8> bytes)
{
  // The result is not looked at: a folder that could not be made shows up as a failed open below.
  fs.CreateMissingDirectories(uid, gid, path, 0, {});
  const FS::Result<FS::FileHandle> file = fs.OpenOrCreateFile(uid, gid, path, {});
  if (!file)
    return false;
  const FS::Result<u32> written = file->Write(bytes);
  return written && *written == bytes.size();
}
}  // namespace IOS::HLE::NWC24

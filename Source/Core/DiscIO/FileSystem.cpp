/*
 * Walks directory trees and reads file contents through the volume, by entry or by path.
 */
#include "DiscIO/FileSystem.h"

#include <algorithm>

#include "DiscIO/Volume.h"

namespace DiscIO
{
void ForEachFile(const FileInfo& directory, const std::function<void(const FileInfo&)>& visit)
{
  // The iterator moves a single entry object along, so the reference passed to visit holds good
  // only during the call; Clone keeps an entry for longer.
  for (const FileInfo& child : directory)
  {
    if (child.IsDirectory())
      ForEachFile(child, visit);
    else
      visit(child);
  }
}

u64 ReadFile(const Volume& volume, const Partition& partition, const FileInfo* file, u8* out,
             u64 max_length, u64 offset_in_file)
{
  // Refusing offsets at or past the end keeps the subtraction below from wrapping. With a size of
  // 100 and an offset of 90, at most 10 bytes are read.
  if (!file || file->IsDirectory() || offset_in_file >= file->GetSize())
    return 0;
  const u64 length = std::min(max_length, file->GetSize() - offset_in_file);
  return volume.Read(file->GetOffset() + offset_in_file, length, out, partition) ? length : 0;
}

u64 ReadFile(const Volume& volume, const Partition& partition, std::string_view path, u8* out,
             u64 max_length, u64 offset_in_file)
{
  const FileSystem* file_system = volume.GetFileSystem(partition);
  if (!file_system)
    return 0;
  // The temporary entry lives until the call returns, and a path that isn't found arrives as null.
  return ReadFile(volume, partition, file_system->FindByPath(path).get(), out, max_length,
                  offset_in_file);
}
}  // namespace DiscIO

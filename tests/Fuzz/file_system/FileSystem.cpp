// A disc's volume and its file table: the names, the tree, each file's bytes, and the import that
// writes them into a folder.

#include <algorithm>
#include <array>
#include <memory>

#include "DiscIO/BlobReader.h"
#include "DiscIO/DiscExtractor.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volume.h"
#include "Fuzz/Support/FuzzInput.h"

namespace
{
constexpr u32 MOST_FILES_READ = 64;
constexpr u64 MOST_BYTES_READ = 0x10000;
// Files that a container makes from little, zeros above all, would otherwise fill the disk.
constexpr u64 MOST_BYTES_IMPORTED = 0x100'0000;

// Looks each file up again by its own path and offset, then reads at most its first 64 KiB. The
// callback can't end the walk, so from the 65th file on it just returns while the rest of the tree
// is still visited.
void ReadFiles(const DiscIO::Volume& volume, const DiscIO::Partition& partition,
               const DiscIO::FileSystem& file_system)
{
  static std::array<u8, MOST_BYTES_READ> buffer;
  u32 files = 0;
  DiscIO::ForEachFile(file_system.GetRoot(), [&](const DiscIO::FileInfo& file) {
    if (++files > MOST_FILES_READ)
      return;
    file.GetPath();
    file_system.FindByPath(file.GetPath());
    file_system.FindByOffset(file.GetOffset());
    DiscIO::ReadFile(volume, partition, &file, buffer.data(),
                     std::min<u64>(file.GetSize(), buffer.size()));
  });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  std::unique_ptr<DiscIO::BlobReader> reader = DiscIO::CreateBlobReader(Fuzz::AsFile({data, size}));
  if (!reader)
    return 0;
  // The volume takes over the reader, so `reader` is null from here on. The volume must outlive
  // the file system pointer taken from it below.
  std::unique_ptr<DiscIO::Volume> volume = DiscIO::CreateVolume(std::move(reader));
  if (!volume)
    return 0;
  const DiscIO::Partition partition = volume->GetGamePartition();
  volume->GetGameID(partition);
  volume->GetInternalName(partition);
  volume->GetApploaderDate(partition);
  const DiscIO::FileSystem* file_system = volume->GetFileSystem(partition);
  if (!file_system || !file_system->IsValid())
    return 0;
  ReadFiles(*volume, partition, *file_system);
  // Adds up the sizes that the file table claims, before anything is written. Two files of 9 MiB
  // each make 18 MiB, over the limit of 16 MiB, so the import is skipped; a sum of exactly 16 MiB
  // still goes through.
  u64 bytes = 0;
  DiscIO::ForEachFile(file_system->GetRoot(),
                      [&](const DiscIO::FileInfo& file) { bytes += file.GetSize(); });
  if (bytes > MOST_BYTES_IMPORTED)
    return 0;
  (void)DiscIO::ExtractDirectoryTree(*volume, partition, file_system->GetRoot(), true, "",
                                     Fuzz::EmptyFolder(), [](const std::string&) { return false; });
  return 0;
}

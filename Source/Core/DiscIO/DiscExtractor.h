// Writes a disc's system files and file tree into a host folder, in the form that the
// extracted-disc reader turns back into a disc.

#pragma once

#include <expected>
#include <functional>
#include <string>

#include "Common/CommonTypes.h"

namespace DiscIO
{
class FileInfo;
class Volume;
struct Partition;

// Gets each entry's path on the disc before it is written. Returning true stops the extraction.
using ExtractionCallback = std::function<bool(const std::string& disc_path)>;

// A failure leaves the part of the file that was written.
bool ExtractDataRange(const Volume& volume, const Partition& partition, u64 offset, u64 size,
                      const std::string& path);

bool ExtractBootDOL(const Volume& volume, const Partition& partition, const std::string& path);

// Attempts every file, and is true only when all were written.
bool ExtractSystemData(const Volume& volume, const Partition& partition, const std::string& folder);

// Existing files are left alone. It ends, saying why, at the first entry that cannot be written or
// whose name could lead out of the folder.
std::expected<void, std::string>
ExtractDirectoryTree(const Volume& volume, const Partition& partition, const FileInfo& directory,
                     bool recursive, const std::string& disc_path_prefix, const std::string& folder,
                     const ExtractionCallback& callback);
}  // namespace DiscIO

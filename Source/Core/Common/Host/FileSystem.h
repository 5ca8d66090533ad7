// The steps of the file utilities that differ between the hosts. MinGW's standard library knows
// nothing of links, and takes any two files for the same one when it copies, so these are our own.

#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "Common/IOFile.h"

namespace File::Host
{
using Path = std::filesystem::path;

enum class EntryKind
{
  Missing,
  Unknown,
  File,
  Directory,
  Link,
};

// Does not follow a link, or a junction on Windows. `error` says why an entry is Missing or
// Unknown.
EntryKind Inspect(const Path& path, std::error_code& error);

// Removes a file, a link or an empty folder.
std::error_code RemoveEntry(const Path& path);

// Replaces an existing file. It may fail with `cross_device_link`.
std::error_code RenameEntry(const Path& source, const Path& destination);

std::error_code CopyOneFile(const Path& source, const Path& destination, bool overwrite);

// Empty when it cannot be found.
Path GetExecutablePath();

// Whether this host would take a name for something other than one entry of that name. Windows
// reads a colon as a stream of a file, a device's name as the device, and drops trailing dots and
// spaces.
bool IsReservedName(std::string_view name);

// Null for a folder, too.
std::FILE* OpenStream(std::string_view path, const char* mode, FileShareMode share);
bool ResizeStream(std::FILE* stream, u64 size);

// The entries up to the first error, in no particular order.
inline std::vector<Path> ListDirectory(const Path& directory, std::error_code& error)
{
  std::vector<Path> entries;
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error))
  {
    entries.push_back(entry->path());
  }
  return entries;
}
}  // namespace File::Host

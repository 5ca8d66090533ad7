/*
 * Lists host folders either as a tree of sized, sorted entries or as one flat list of paths
 * filtered by ending. Both walks share a listing helper that logs a folder it cannot read and then
 * carry on with whatever was returned. Below the starting folder they go down only into real
 * folders, so a circle of links cannot make them endless. Host paths drive the walk, and
 * separators are made portable only in the results.
 */
#include "Common/FileSearch.h"

#include <algorithm>
#include <tuple>

#include "Common/FileUtil.h"
#include "Common/Host/FileSystem.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"

namespace fs = std::filesystem;

namespace
{
std::vector<fs::path> ListOrLog(const char* caller, const fs::path& directory)
{
  std::error_code error;
  std::vector<fs::path> entries = File::Host::ListDirectory(directory, error);
  if (error)
    LOG_ERROR(COMMON, "{} error on {}: {}", caller, PathToString(directory), error.message());
  return entries;
}

// A link to a folder is listed as a folder, but may lead in a circle.
bool CanDescendInto(const fs::path& path)
{
  std::error_code error;
  return File::Host::Inspect(path, error) == File::Host::EntryKind::Directory;
}

// On Linux a backslash is part of a name.
std::string WithPortableSeparators(std::string path)
{
  std::ranges::replace(path, char(fs::path::preferred_separator), '/');
  return path;
}

// Names that differ only in case are equal in upper case, so the original name breaks the tie:
// README comes before readme whatever order the host listed them in.
void SortByName(std::vector<File::DirectoryTreeEntry>& entries)
{
  std::ranges::sort(entries, {}, [](const File::DirectoryTreeEntry& entry) {
    std::string upper_case = entry.virtual_name;
    ToUpperInPlace(upper_case);
    return std::tuple(std::move(upper_case), std::string_view(entry.virtual_name));
  });
}

void Scan(File::DirectoryTreeEntry& folder, const fs::path& folder_path, bool recursive)
{
  for (const fs::path& path : ListOrLog("ScanDirectoryTree", folder_path))
  {
    const std::string name = PathToString(path);
    const File::FileInfo info(name);
    // The info follows links, so a link whose target is gone is left out.
    if (!info.Exists())
      continue;

    File::DirectoryTreeEntry child{info.IsDirectory(), info.GetSize(), WithPortableSeparators(name),
                                   PathToString(path.filename())};
    if (recursive && child.is_directory && CanDescendInto(path))
      Scan(child, path, true);
    // A folder's size is the number of entries below it, not bytes: a file plus a scanned
    // subfolder of two files gives 1 + (1 + 2) = 4. The child must already be scanned and not yet
    // moved from.
    folder.size += 1 + (child.is_directory ? child.size : 0);
    folder.children.push_back(std::move(child));
  }
  SortByName(folder.children);
}

bool IsWanted(std::string_view path, const std::vector<std::string>& extensions)
{
  const auto ends_path = [&](std::string_view extension) {
    return extension.size() <= path.size() &&
           CaseInsensitiveEquals(path.substr(path.size() - extension.size()), extension);
  };
  // The disk is asked only after an ending matched, to drop folders that are named like files.
  return extensions.empty() ||
         (std::ranges::any_of(extensions, ends_path) && !File::IsDirectory(path));
}

void Search(std::vector<std::string>& found, const fs::path& directory,
            const std::vector<std::string>& extensions, bool recursive)
{
  for (const fs::path& path : ListOrLog("DoFileSearch", directory))
  {
    if (std::string name = PathToString(path); IsWanted(name, extensions))
      found.push_back(std::move(name));
    if (recursive && CanDescendInto(path))
      Search(found, path, extensions, true);
  }
}
}  // namespace

File::DirectoryTreeEntry File::ScanDirectoryTree(std::string_view directory, bool recursive)
{
  DirectoryTreeEntry root{IsDirectory(directory), 0,
                          WithPortableSeparators(std::string(directory))};
  Scan(root, StringToPath(directory), recursive);
  return root;
}

std::vector<std::string> Common::DoFileSearch(const std::vector<std::string>& directories,
                                              const std::vector<std::string>& extensions,
                                              bool recursive)
{
  std::vector<std::string> found;
  for (const std::string& directory : directories)
    Search(found, StringToPath(directory), extensions, recursive);

  std::ranges::sort(found);
  // Overlapping start folders yield the same path twice, and unique drops only neighbours, hence
  // the sort first.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::ranges::transform(found, found.begin(), WithPortableSeparators);
  return found;
}

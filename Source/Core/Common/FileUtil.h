// Files and folders by UTF-8 path. A failure gives a false or empty result and one line in the log;
// nothing throws.

#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace File
{
// The status of a path at one moment, following symbolic links.
class FileInfo
{
public:
  explicit FileInfo(std::string_view path);

  bool Exists() const { return m_exists; }
  bool IsDirectory() const { return m_is_directory; }
  bool IsFile() const { return m_exists && !m_is_directory; }
  u64 GetSize() const { return m_size; }

private:
  bool m_exists = false;
  bool m_is_directory = false;
  u64 m_size = 0;
};

bool Exists(std::string_view path);
bool IsDirectory(std::string_view path);
bool IsFile(std::string_view path);

// True only when the path is known not to exist, as opposed to being out of reach.
bool IsMissing(std::string_view path);

// A file that exists and cannot be opened for writing. Renaming another one over it could still
// work.
bool IsWriteProtected(std::string_view path);
// The absolute path without symbolic links and dots. Its end need not exist.
std::string FollowLinks(std::string_view path);
// 0 for a folder or a missing path.
u64 GetSize(std::string_view path);
u64 GetSize(std::FILE* stream);

// These succeed when the folder exists already. CreateFullPath creates the folders up to the last
// separator of the path.
bool CreateDir(std::string_view path);
bool CreateDirs(std::string_view path);
bool CreateFullPath(std::string_view path);

bool CreateEmptyFile(std::string_view path);

enum class MissingPathReport
{
  Report,
  Quiet,
};

// Both succeed when there is nothing to delete. Delete refuses a folder.
bool Delete(std::string_view path, MissingPathReport missing = MissingPathReport::Report);
bool DeleteDirRecursively(std::string_view path);

// Copies a file or a whole tree. Without `overwrite` it fails at the first file that exists.
bool Copy(std::string_view source, std::string_view destination, bool overwrite = false);
bool CopyRegularFile(std::string_view source, std::string_view destination);

// Moves a file or a tree, merging it into what is at the destination.
bool MoveWithOverwrite(std::string_view source, std::string_view destination);

// Both replace an existing file. RenameSync first flushes the source to the disk.
bool Rename(std::string_view source, std::string_view destination);
bool RenameSync(std::string_view source, std::string_view destination);

bool ReadFileToString(std::string_view path, std::string& text);
bool WriteStringToFile(std::string_view path, std::string_view text);

// A name beside the target, under which its replacement is written.
std::string TempPathForAtomicWrite(std::string_view path);

// Replaces a file as a whole or not at all. AtomicFile does the same piece by piece.
bool WriteFileAtomically(std::string_view path, std::span<const u8> bytes);
bool WriteFileAtomically(std::string_view path, std::string_view text);

// With the host's separators and without a final one; empty when it cannot be found.
std::string GetExeDirectory();

struct DirectoryTreeEntry
{
  bool is_directory = false;

  // The bytes of a file, or the number of entries at any depth below a folder.
  u64 size = 0;

  // The full path with forward slashes, and its last component (empty for the root of a scan).
  std::string physical_name;
  std::string virtual_name;

  // Sorted by name, ignoring case, so that the order is the same on every host.
  std::vector<DirectoryTreeEntry> children;
};

DirectoryTreeEntry ScanDirectoryTree(std::string_view directory, bool recursive);
}  // namespace File

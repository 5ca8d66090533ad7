/*
 * Answers questions about host paths and creates, copies, moves, deletes, reads and writes what
 * they name. Copying, moving and deleting are done by helpers that return an error code, empty on
 * success, which the public functions turn into a log line and a bool. The tree helpers recurse
 * and stop at the first error, so a failed call can leave part of the work done. Plain queries
 * follow links, while deletion inspects the entry itself.
 */
#include "Common/FileUtil.h"

#include "Common/AtomicFile.h"
#include "Common/DirectIOFile.h"
#include "Common/Host/ErrorText.h"
#include "Common/Host/FileSystem.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Path.h"

namespace fs = std::filesystem;

namespace File
{
namespace
{
using Host::EntryKind;

bool IsFolder(const fs::path& path)
{
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

bool AreSameObject(const fs::path& a, const fs::path& b)
{
  std::error_code ignored;
  return fs::equivalent(a, b, ignored);
}

bool CreateFolder(const char* caller, std::string_view given_path, const fs::path& folder,
                  bool with_parents)
{
  std::error_code error;
  const bool created =
      with_parents ? fs::create_directories(folder, error) : fs::create_directory(folder, error);
  // Creating a folder that is already there returns false without being a failure, so the folder's
  // presence decides.
  if (created || IsFolder(folder))
    return true;
  LOG_ERROR(COMMON, "{}: failed on {}: {}", caller, given_path, error.message());
  return false;
}

// Stops at the first error.
std::error_code ForEach(const std::vector<fs::path>& entries, auto action)
{
  for (const fs::path& entry : entries)
  {
    if (const std::error_code error = action(entry))
      return error;
  }
  return {};
}

// Makes the destination folder and has every entry of the source transferred into it. The source is
// listed first, so that this ends even when the destination lies inside it.
std::error_code TransferEntries(const fs::path& source, const fs::path& destination, auto transfer)
{
  std::error_code error;
  const std::vector<fs::path> entries = Host::ListDirectory(source, error);
  if (!error && !IsFolder(destination))
    fs::create_directories(destination, error);
  if (error)
    return error;
  return ForEach(entries, [&](const fs::path& entry) {
    return transfer(entry, destination / entry.filename());
  });
}

// Empties a folder before removing it. A missing path counts as success. A link to a folder is not
// of the kind Directory, so the link goes and its target's contents stay.
std::error_code RemoveTree(const fs::path& path)
{
  std::error_code error;
  const EntryKind kind = Host::Inspect(path, error);
  if (kind == EntryKind::Missing)
    return {};
  if (kind == EntryKind::Directory)
  {
    const std::vector<fs::path> entries = Host::ListDirectory(path, error);
    if (!error)
      error = ForEach(entries, RemoveTree);
  }
  return error ? error : Host::RemoveEntry(path);
}

// A link to a folder counts as a folder here, so the contents are copied rather than the link.
std::error_code CopyTree(const fs::path& source, const fs::path& destination, bool overwrite)
{
  if (!IsFolder(source))
    return Host::CopyOneFile(source, destination, overwrite);
  return TransferEntries(source, destination, [&](const fs::path& from, const fs::path& to) {
    return CopyTree(from, to, overwrite);
  });
}

// Tries a rename first and otherwise transfers and removes, for example between two file systems.
// Children of a folder go through the same steps one by one. The source is removed only once
// everything listed in it was transferred; after an error, children already moved stay at the
// destination.
std::error_code MoveTree(const fs::path& source, const fs::path& destination)
{
  std::error_code error = Host::RenameEntry(source, destination);
  if (!error)
    return {};

  if (Host::Inspect(source, error) == EntryKind::Directory)
    error = TransferEntries(source, destination, MoveTree);
  else if (!error)
    error = Host::CopyOneFile(source, destination, true);
  return error ? error : Host::RemoveEntry(source);
}

// With a final separator, a path would lead through a link instead of naming it.
fs::path WithoutFinalSeparator(const fs::path& path)
{
  // "saves/" has no filename and becomes "saves", which itself would be returned unchanged.
  return path.has_filename() ? path : path.parent_path();
}

bool Sync(std::string_view path)
{
  // Windows refuses to flush through a read-only handle.
  return DirectIOFile(path, DirectIOFile::AccessMode::Write, DirectIOFile::OpenMode::Existing)
      .Sync();
}
}  // namespace

FileInfo::FileInfo(std::string_view path)
{
  const fs::path host_path = StringToPath(path);
  std::error_code error;
  // Follows links. A path whose status cannot be read ends up as not existing.
  const fs::file_status status = fs::status(host_path, error);
  m_exists = fs::exists(status);
  m_is_directory = fs::is_directory(status);
  if (IsFile())
  {
    // On an error file_size returns the largest value, so 0 is stored instead.
    const u64 size = fs::file_size(host_path, error);
    m_size = error ? 0 : size;
  }
}

bool Exists(std::string_view path)
{
  return FileInfo(path).Exists();
}

bool IsDirectory(std::string_view path)
{
  return FileInfo(path).IsDirectory();
}

bool IsFile(std::string_view path)
{
  return FileInfo(path).IsFile();
}

// Not the opposite of Exists, which is also false when the status cannot be read.
bool IsMissing(std::string_view path)
{
  std::error_code error;
  return Host::Inspect(StringToPath(path), error) == EntryKind::Missing;
}

bool IsWriteProtected(std::string_view path)
{
  // The mode r+b asks for write access without creating or emptying the file.
  return Exists(path) && !IOFile(path, "r+b").IsOpen();
}

std::string FollowLinks(std::string_view path)
{
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(StringToPath(path), error);
  // Links are resolved in the part of the path that exists and the rest is appended, so the file
  // itself may be missing.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return PathToString(error ? absolute.lexically_normal() : resolved);
}

u64 GetSize(std::string_view path)
{
  return FileInfo(path).GetSize();
}

// Seeks to the end and then back: at position 10 of a 100-byte file it returns 100 and restores
// position 10. A stream already at its end needs no second seek. A failed seek gives 0, just as an
// empty file does.
u64 GetSize(std::FILE* stream)
{
  const s64 position = ftello64(stream);
  if (fseeko64(stream, 0, SEEK_END) == 0)
  {
    const s64 size = ftello64(stream);
    if (size == position || fseeko64(stream, position, SEEK_SET) == 0)
      return size;
  }
  LOG_ERROR(COMMON, "GetSize: seek failed {}: {}", static_cast<void*>(stream),
            LastStrerrorString());
  return 0;
}

bool CreateDir(std::string_view path)
{
  return CreateFolder("CreateDir", path, StringToPath(path), false);
}

bool CreateDirs(std::string_view path)
{
  return CreateFolder("CreateDirs", path, StringToPath(path), true);
}

bool CreateFullPath(std::string_view path)
{
  const fs::path whole = StringToPath(path);
  // A bare "a.bin" needs no folder; "x/y/a.bin" creates x/y, and so does "x/y/".
  if (whole.has_filename() && !whole.has_parent_path())
    return true;
  return CreateFolder("CreateFullPath", path, whole.parent_path(), true);
}

bool CreateEmptyFile(std::string_view path)
{
  if (IOFile(path, "wb"))
    return true;
  LOG_ERROR(COMMON, "CreateEmptyFile: failed {}: {}", path, LastStrerrorString());
  return false;
}

bool Delete(std::string_view path, MissingPathReport missing)
{
  const fs::path host_path = StringToPath(path);
  std::error_code error;
  const EntryKind kind = Host::Inspect(host_path, error);
  if (kind == EntryKind::Missing)
  {
    if (missing == MissingPathReport::Report)
      LOG_WARNING(COMMON, "Delete: {} does not exist", path);
    return true;
  }
  if (kind == EntryKind::Directory)
  {
    LOG_WARNING(COMMON, "Delete failed: {} is a directory", path);
    return false;
  }

  if (!error)
    error = Host::RemoveEntry(host_path);
  if (error)
    LOG_WARNING(COMMON, "Delete: failed on {}: {}", path, error.message());
  return !error;
}

bool DeleteDirRecursively(std::string_view path)
{
  const std::error_code error = RemoveTree(WithoutFinalSeparator(StringToPath(path)));
  if (error)
    LOG_ERROR(COMMON, "DeleteDirRecursively: {} failed. {}", path, error.message());
  return !error;
}

bool Copy(std::string_view source, std::string_view destination, bool overwrite)
{
  const fs::path from = StringToPath(source);
  fs::path to = StringToPath(destination);
  // A file copied onto a folder goes inside it: a.bin to x becomes x/a.bin. The comparison below
  // needs this final path to notice a file copied into the folder it already lies in.
  if (!IsFolder(from) && IsFolder(to))
    to /= from.filename();
  if (AreSameObject(from, to))
    return true;

  const std::error_code error = CopyTree(from, to, overwrite);
  if (error)
  {
    LOG_ERROR(COMMON, "Copy: failed {} --> {} ({}): {}", source, destination,
              overwrite ? "overwrite" : "preserve", error.message());
  }
  return !error;
}

bool CopyRegularFile(std::string_view source, std::string_view destination)
{
  const std::error_code error =
      Host::CopyOneFile(StringToPath(source), StringToPath(destination), true);
  if (error)
    LOG_ERROR(COMMON, "CopyRegularFile: failed {} --> {}: {}", source, destination,
              error.message());
  return !error;
}

bool MoveWithOverwrite(std::string_view source, std::string_view destination)
{
  const std::error_code error = MoveTree(StringToPath(source), StringToPath(destination));
  if (error)
  {
    LOG_ERROR(COMMON, "MoveWithOverwrite: failed {} --> {}: {}", source, destination,
              error.message());
  }
  return !error;
}

bool Rename(std::string_view source, std::string_view destination)
{
  const fs::path from = StringToPath(source);
  const fs::path to = StringToPath(destination);
  std::error_code error = Host::RenameEntry(from, to);
  // Other errors are reported as they are, whereas MoveWithOverwrite falls back to a transfer
  // after any failed rename.
  if (error == std::errc::cross_device_link)
    error = MoveTree(from, to);
  if (error)
    LOG_ERROR(COMMON, "Rename failed: {} --> {}: {}", source, destination, error.message());
  return !error;
}

// Flushing the data before the rename keeps a crash from leaving the new name on contents that
// never reached the disk. A failed flush is logged and the rename still goes ahead.
bool RenameSync(std::string_view source, std::string_view destination)
{
  if (IsFile(source) && !Sync(source))
    LOG_ERROR(COMMON, "RenameSync sync failed on {}: {}", source, GetLastErrorString());
  return Rename(source, destination);
}

bool ReadFileToString(std::string_view path, std::string& text)
{
  IOFile file(path, "rb");
  if (!file)
    return false;
  // A failed open leaves the text as it was, but a failed read leaves it already resized.
  text.resize(file.GetSize());
  return file.ReadBytes(text.data(), text.size());
}

bool WriteStringToFile(std::string_view path, std::string_view text)
{
  IOFile file(path, "wb");
  file.WriteString(text);
  return file.Close();
}

std::string TempPathForAtomicWrite(std::string_view path)
{
  std::error_code error;
  const fs::path absolute = fs::absolute(StringToPath(path), error);
  // With the extension added to the whole path, the temporary file lies beside the target, where a
  // rename onto it stays within one folder.
  return (error ? std::string(path) : PathToString(absolute)) + std::string(TEMPORARY_EXTENSION);
}

bool WriteFileAtomically(std::string_view path, std::span<const u8> bytes)
{
  AtomicFile file(path);
  file.WriteBytes(bytes.data(), bytes.size());
  return file.Commit();
}

bool WriteFileAtomically(std::string_view path, std::string_view text)
{
  // The cast selects the overload for bytes; with a char pointer the braces would form a
  // string_view and call this function again.
  return WriteFileAtomically(path, {reinterpret_cast<const u8*>(text.data()), text.size()});
}

std::string GetExeDirectory()
{
  std::error_code error;
  return PathToString(fs::absolute(Host::GetExecutablePath(), error).parent_path());
}
}  // namespace File

// The Wii's flash file system as IOS presents it: paths below "/", descriptors with their own
// offsets, and result codes in place of exceptions. The emulated NAND keeps its files in a folder
// of the host, one host file per NAND file.

#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/NandPaths.h"

namespace IOS::HLE::FS
{
// Only Success and NotFound have fixed values; guests never see the others as numbers.
enum class ResultCode : s32
{
  Success = 0,
  Invalid = 1,
  AccessDenied = 2,
  AlreadyExists = 5,
  NotFound = 6,
  NoFreeSpace = 8,
  NoFreeHandle = 9,
  TooManyPathComponents = 10,
  InUse = 11,
  UnknownError = 17,
};

template <typename T>
using Result = std::expected<T, ResultCode>;

enum class Mode : u8
{
  None = 0,
  Read = 1,
  Write = 2,
  ReadWrite = 3,
};

// Owner, group and others. The kernel keeps them but does not enforce them.
struct Modes
{
  Mode owner = Mode::ReadWrite;
  Mode group = Mode::ReadWrite;
  Mode other = Mode::ReadWrite;
};

enum class SeekMode : u32
{
  Set = 0,
  Current = 1,
  End = 2,
};

struct FileStatus
{
  u32 offset = 0;
  u32 size = 0;
};

struct DirectoryEntry
{
  std::string name;
  bool is_file = false;
  u64 size = 0;
};

using Fd = u32;
constexpr Fd INVALID_FD = 0xFFFF'FFFF;
// The longest path that IOS takes, its terminating zero not counted.
constexpr size_t MAX_PATH_LENGTH = 63;

class FileSystem;

// An open descriptor, closed when the handle goes.
class FileHandle
{
public:
  FileHandle(FileSystem& fs, Fd fd) : m_fs(&fs), m_fd(fd) {}
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  Fd Get() const { return m_fd; }
  // Gives up ownership: the descriptor stays open.
  Fd Release();

  Result<FileStatus> GetStatus() const;
  Result<u32> Seek(u32 offset, SeekMode mode) const;

  // In whole elements.
  template <typename T, size_t N>
  Result<u32> Read(std::span<T, N> elements) const;
  template <typename T, size_t N>
  Result<u32> Write(std::span<const T, N> elements) const;

private:
  FileSystem* m_fs;
  Fd m_fd;
};

class FileSystem
{
public:
  virtual ~FileSystem() = default;

  virtual Result<FileHandle> OpenFile(u16 uid, u16 gid, std::string_view path, Mode mode) = 0;
  virtual ResultCode Close(Fd fd) = 0;
  // Reads may return fewer bytes than were asked for, at the end of a file.
  virtual Result<u32> Read(Fd fd, u8* data, u32 size) = 0;
  virtual Result<u32> Write(Fd fd, const u8* data, u32 size) = 0;
  virtual Result<u32> Seek(Fd fd, u32 offset, SeekMode mode) = 0;
  virtual Result<FileStatus> GetFileStatus(Fd fd) = 0;

  virtual ResultCode CreateFile(u16 uid, u16 gid, std::string_view path, u8 attribute,
                                Modes modes) = 0;
  virtual ResultCode CreateDirectory(u16 uid, u16 gid, std::string_view path, u8 attribute,
                                     Modes modes) = 0;
  // Removes a file, or a folder with all that it holds.
  virtual ResultCode Delete(u16 uid, u16 gid, std::string_view path) = 0;
  virtual ResultCode Rename(u16 uid, u16 gid, std::string_view old_path,
                            std::string_view new_path) = 0;
  // The names as the guest wrote them, sorted.
  virtual Result<std::vector<DirectoryEntry>> ReadDirectory(u16 uid, u16 gid,
                                                            std::string_view path) = 0;
  virtual Result<DirectoryEntry> GetMetadata(u16 uid, u16 gid, std::string_view path) = 0;

  // Opens read-write; when that fails, creates the file with attribute 0 and opens it again.
  Result<FileHandle> OpenOrCreateFile(u16 uid, u16 gid, std::string_view path, Modes modes);
  // Creates every missing folder of the path's prefixes; a path ending in "/" is all folders.
  ResultCode CreateMissingDirectories(u16 uid, u16 gid, std::string_view path, u8 attribute,
                                      Modes modes);
};

template <typename T, size_t N>
Result<u32> FileHandle::Read(std::span<T, N> elements) const
{
  const Result<u32> bytes =
      m_fs->Read(m_fd, reinterpret_cast<u8*>(elements.data()), u32(elements.size_bytes()));
  return bytes ? Result<u32>(*bytes / sizeof(T)) : bytes;
}

template <typename T, size_t N>
Result<u32> FileHandle::Write(std::span<const T, N> elements) const
{
  const Result<u32> bytes =
      m_fs->Write(m_fd, reinterpret_cast<const u8*>(elements.data()), u32(elements.size_bytes()));
  return bytes ? Result<u32>(*bytes / sizeof(T)) : bytes;
}

// A NAND path that starts with `source_path` is looked up in `target_path`, a host folder.
struct NandRedirect
{
  std::string source_path;
  std::string target_path;
};

// A file system over the configured Wii root or the session's.
std::unique_ptr<FileSystem> MakeFileSystem(NandRoot location = NandRoot::Configured,
                                           std::vector<NandRedirect> redirects = {});

// Whole files, for the callers that read or write one at once. The modes of a new file are
// read-write for all.
std::optional<std::vector<u8>> ReadWholeFile(FileSystem& fs, u16 uid, u16 gid,
                                             std::string_view path);
ResultCode WriteWholeFile(FileSystem& fs, u16 uid, u16 gid, std::string_view path,
                          std::span<const u8> bytes);
}  // namespace IOS::HLE::FS

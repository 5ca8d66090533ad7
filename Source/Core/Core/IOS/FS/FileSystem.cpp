#include "Core/IOS/FS/FileSystem.h"

#include <utility>

#include "Core/IOS/FS/HostFileSystem.h"

namespace IOS::HLE::FS
{
FileHandle::FileHandle(FileHandle&& other) noexcept
    : m_fs(other.m_fs), m_fd(std::exchange(other.m_fd, INVALID_FD))
{
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
  if (this != &other)
  {
    if (m_fd != INVALID_FD)
      m_fs->Close(m_fd);
    m_fs = other.m_fs;
    m_fd = std::exchange(other.m_fd, INVALID_FD);
  }
  return *this;
}

FileHandle::~FileHandle()
{
  if (m_fd != INVALID_FD)
    m_fs->Close(m_fd);
}

Fd FileHandle::Release()
{
  return std::exchange(m_fd, INVALID_FD);
}

Result<FileStatus> FileHandle::GetStatus() const
{
  return m_fs->GetFileStatus(m_fd);
}

Result<u32> FileHandle::Seek(u32 offset, SeekMode mode) const
{
  return m_fs->Seek(m_fd, offset, mode);
}

Result<FileHandle> FileSystem::OpenOrCreateFile(u16 uid, u16 gid, std::string_view path,
                                                Modes modes)
{
  if (Result<FileHandle> file = OpenFile(uid, gid, path, Mode::ReadWrite))
    return file;
  const ResultCode created = CreateFile(uid, gid, path, 0, modes);
  if (created != ResultCode::Success)
    return std::unexpected(created);
  return OpenFile(uid, gid, path, Mode::ReadWrite);
}

ResultCode FileSystem::CreateMissingDirectories(u16 uid, u16 gid, std::string_view path,
                                                u8 attribute, Modes modes)
{
  for (size_t slash = path.find('/', 1); slash != std::string_view::npos;
       slash = path.find('/', slash + 1))
  {
    const std::string_view prefix = path.substr(0, slash);
    const Result<DirectoryEntry> metadata = GetMetadata(uid, gid, prefix);
    if (metadata && metadata->is_file)
      return ResultCode::Invalid;
    if (metadata)
      continue;
    const ResultCode created = CreateDirectory(uid, gid, prefix, attribute, modes);
    if (created != ResultCode::Success && created != ResultCode::AlreadyExists)
      return created;
  }
  return ResultCode::Success;
}

std::unique_ptr<FileSystem> MakeFileSystem(NandRoot location, std::vector<NandRedirect> redirects)
{
  return std::make_unique<HostFileSystem>(NandRootPath(location), std::move(redirects));
}

std::optional<std::vector<u8>> ReadWholeFile(FileSystem& fs, u16 uid, u16 gid,
                                             std::string_view path)
{
  const Result<FileHandle> file = fs.OpenFile(uid, gid, path, Mode::Read);
  if (!file)
    return std::nullopt;
  const Result<FileStatus> status = file->GetStatus();
  if (!status)
    return std::nullopt;
  std::vector<u8> bytes(status->size);
  const Result<u32> read = file->Read(std::span(bytes));
  if (!read || *read != bytes.size())
    return std::nullopt;
  return bytes;
}

// The file is written beside the NAND's other temporary files first, so that a failed write leaves
// the old one whole.
ResultCode WriteWholeFile(FileSystem& fs, u16 uid, u16 gid, std::string_view path,
                          std::span<const u8> bytes)
{
  const std::string temporary = "/tmp" + std::string(path.substr(path.rfind('/')));
  for (const std::string_view folders : {path, std::string_view("/tmp/")})
  {
    const ResultCode created = fs.CreateMissingDirectories(uid, gid, folders, 0, {});
    if (created != ResultCode::Success)
      return created;
  }
  const ResultCode deleted = fs.Delete(uid, gid, temporary);
  if (deleted != ResultCode::Success && deleted != ResultCode::NotFound)
    return deleted;
  ResultCode result = ResultCode::Success;
  {
    const Result<FileHandle> file = fs.OpenOrCreateFile(uid, gid, temporary, {});
    if (!file)
      return file.error();
    const Result<u32> written = file->Write(bytes);
    if (!written)
      result = written.error();
    else if (*written != bytes.size())
      result = ResultCode::NoFreeSpace;
  }
  if (result != ResultCode::Success)
  {
    fs.Delete(uid, gid, temporary);
    return result;
  }
  return fs.Rename(uid, gid, temporary, path);
}
}  // namespace IOS::HLE::FS

#include "Core/IOS/FS/HostFileSystem.h"

#include <algorithm>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"

namespace IOS::HLE::FS
{
namespace
{
bool IsValidPath(std::string_view path)
{
  return path.starts_with('/') && path.size() <= MAX_PATH_LENGTH &&
         path.find('\0') == std::string_view::npos && (path.size() == 1 || !path.ends_with('/'));
}

bool Allows(Mode mode, Mode wanted)
{
  return (u8(mode) & u8(wanted)) == u8(wanted);
}
}  // namespace

HostFileSystem::HostFileSystem(std::string root_path, std::vector<NandRedirect> redirects)
    : m_root_path(std::move(root_path)), m_redirects(std::move(redirects))
{
  StripTrailingChar(m_root_path, '/');
  if (m_root_path.empty())
    LOG_ERROR(IOS_FS, "The NAND has no folder: every path is refused");
  else
    File::CreateFullPath(m_root_path + '/');
}

HostFileSystem::~HostFileSystem() = default;

std::optional<std::string> HostFileSystem::BuildHostPath(std::string_view nand_path) const
{
  if (m_root_path.empty() || !IsValidPath(nand_path))
    return std::nullopt;
  for (const NandRedirect& redirect : m_redirects)
  {
    const std::string_view source = redirect.source_path;
    if (nand_path.starts_with(source) &&
        (nand_path.size() == source.size() || nand_path[source.size()] == '/'))
    {
      return redirect.target_path + EscapeNandPath(nand_path.substr(source.size()));
    }
  }
  return m_root_path + EscapeNandPath(nand_path);
}

HostFileSystem::Handle* HostFileSystem::GetHandle(Fd fd)
{
  if (fd >= m_handles.size() || !m_handles[fd].file.IsOpen())
    return nullptr;
  return &m_handles[fd];
}

bool HostFileSystem::IsInUse(const std::string& host_path) const
{
  return std::ranges::any_of(m_handles, [&host_path](const Handle& handle) {
    return handle.file.IsOpen() && handle.host_path.starts_with(host_path) &&
           (handle.host_path.size() == host_path.size() ||
            handle.host_path[host_path.size()] == '/');
  });
}

Result<FileHandle> HostFileSystem::OpenFile(u16, u16, std::string_view path, Mode mode)
{
  const std::optional<std::string> host_path = BuildHostPath(path);
  if (!host_path || mode == Mode::None)
    return std::unexpected(ResultCode::Invalid);
  if (!File::IsFile(*host_path))
    return std::unexpected(ResultCode::NotFound);

  const auto free =
      std::ranges::find_if(m_handles, [](const Handle& h) { return !h.file.IsOpen(); });
  if (free == m_handles.end())
    return std::unexpected(ResultCode::NoFreeHandle);
  if (!free->file.Open(*host_path, mode == Mode::Read ? "rb" : "r+b"))
    return std::unexpected(ResultCode::AccessDenied);
  free->mode = mode;
  free->offset = 0;
  free->host_path = *host_path;
  return FileHandle(*this, Fd(free - m_handles.begin()));
}

ResultCode HostFileSystem::Close(Fd fd)
{
  Handle* handle = GetHandle(fd);
  if (!handle)
    return ResultCode::Invalid;
  handle->file.Close();
  handle->mode = Mode::None;
  return ResultCode::Success;
}

// Each read and write is judged by its own byte count: a read that reached the end of the file
// does not fail the next one.
Result<u32> HostFileSystem::Read(Fd fd, u8* data, u32 size)
{
  Handle* handle = GetHandle(fd);
  if (!handle || !Allows(handle->mode, Mode::Read))
    return std::unexpected(ResultCode::Invalid);
  handle->file.ClearError();
  if (!handle->file.Seek(handle->offset))
    return std::unexpected(ResultCode::UnknownError);
  size_t read = 0;
  handle->file.ReadBytes(data, size, &read);
  handle->offset += u32(read);
  return u32(read);
}

Result<u32> HostFileSystem::Write(Fd fd, const u8* data, u32 size)
{
  Handle* handle = GetHandle(fd);
  if (!handle || !Allows(handle->mode, Mode::Write))
    return std::unexpected(ResultCode::Invalid);
  handle->file.ClearError();
  if (!handle->file.Seek(handle->offset) || !handle->file.WriteBytes(data, size) ||
      !handle->file.Flush())
  {
    return std::unexpected(ResultCode::NoFreeSpace);
  }
  handle->offset += size;
  return size;
}

Result<u32> HostFileSystem::Seek(Fd fd, u32 offset, SeekMode mode)
{
  Handle* handle = GetHandle(fd);
  if (!handle)
    return std::unexpected(ResultCode::Invalid);
  const u64 size = handle->file.GetSize();
  u64 base = 0;
  if (mode == SeekMode::Current)
    base = handle->offset;
  else if (mode == SeekMode::End)
    base = size;
  else if (mode != SeekMode::Set)
    return std::unexpected(ResultCode::Invalid);
  const u64 target = base + s32(offset);
  if (target > size)
    return std::unexpected(ResultCode::Invalid);
  handle->offset = u32(target);
  return handle->offset;
}

Result<FileStatus> HostFileSystem::GetFileStatus(Fd fd)
{
  Handle* handle = GetHandle(fd);
  if (!handle)
    return std::unexpected(ResultCode::Invalid);
  return FileStatus{handle->offset, u32(handle->file.GetSize())};
}

ResultCode HostFileSystem::CreateFile(u16, u16, std::string_view path, u8, Modes)
{
  const std::optional<std::string> host_path = BuildHostPath(path);
  if (!host_path || path == "/")
    return ResultCode::Invalid;
  if (File::Exists(*host_path))
    return ResultCode::AlreadyExists;
  const size_t slash = host_path->rfind('/');
  if (!File::IsDirectory(host_path->substr(0, slash)))
    return ResultCode::NotFound;
  return File::CreateEmptyFile(*host_path) ? ResultCode::Success : ResultCode::AccessDenied;
}

ResultCode HostFileSystem::CreateDirectory(u16, u16, std::string_view path, u8, Modes)
{
  const std::optional<std::string> host_path = BuildHostPath(path);
  if (!host_path || path == "/")
    return ResultCode::Invalid;
  if (File::Exists(*host_path))
    return ResultCode::AlreadyExists;
  const size_t slash = host_path->rfind('/');
  if (!File::IsDirectory(host_path->substr(0, slash)))
    return ResultCode::NotFound;
  return File::CreateDir(*host_path) ? ResultCode::Success : ResultCode::AccessDenied;
}

ResultCode HostFileSystem::Delete(u16, u16, std::string_view path)
{
  const std::optional<std::string> host_path = BuildHostPath(path);
  if (!host_path || path == "/")
    return ResultCode::Invalid;
  const File::FileInfo info(*host_path);
  if (!info.Exists())
    return ResultCode::NotFound;
  if (IsInUse(*host_path))
    return ResultCode::InUse;
  const bool deleted =
      info.IsDirectory() ? File::DeleteDirRecursively(*host_path) : File::Delete(*host_path);
  return deleted ? ResultCode::Success : ResultCode::AccessDenied;
}

ResultCode HostFileSystem::Rename(u16, u16, std::string_view old_path, std::string_view new_path)
{
  const std::optional<std::string> from = BuildHostPath(old_path);
  const std::optional<std::string> to = BuildHostPath(new_path);
  if (!from || !to || old_path == "/" || new_path == "/")
    return ResultCode::Invalid;
  const File::FileInfo source(*from);
  if (!source.Exists())
    return ResultCode::NotFound;
  if (IsInUse(*from) || IsInUse(*to))
    return ResultCode::InUse;
  const File::FileInfo target(*to);
  if (target.Exists() && target.IsDirectory() != source.IsDirectory())
    return ResultCode::Invalid;
  if (target.IsDirectory() && !File::DeleteDirRecursively(*to))
    return ResultCode::AccessDenied;
  return File::MoveWithOverwrite(*from, *to) ? ResultCode::Success : ResultCode::AccessDenied;
}

Result<std::vector<DirectoryEntry>> HostFileSystem::ReadDirectory(u16, u16, std::string_view path)
{
  const std::optional<std::string> host_path = BuildHostPath(path);
  if (!host_path)
    return std::unexpected(ResultCode::Invalid);
  if (!File::IsDirectory(*host_path))
    return std::unexpected(File::Exists(*host_path) ? ResultCode::Invalid : ResultCode::NotFound);

  std::vector<DirectoryEntry> entries;
  for (const File::DirectoryTreeEntry& child : File::ScanDirectoryTree(*host_path, false).children)
  {
    entries.push_back({UnescapeNandFileName(child.virtual_name), !child.is_directory,
                       child.is_directory ? 0 : child.size});
  }
  std::ranges::sort(entries, {}, &DirectoryEntry::name);
  return entries;
}

Result<DirectoryEntry> HostFileSystem::GetMetadata(u16, u16, std::string_view path)
{
  const std::optional<std::string> host_path = BuildHostPath(path);
  if (!host_path)
    return std::unexpected(ResultCode::Invalid);
  const File::FileInfo info(*host_path);
  if (!info.Exists())
    return std::unexpected(ResultCode::NotFound);
  const size_t slash = path.rfind('/');
  return DirectoryEntry{std::string(path.substr(slash + 1)), info.IsFile(),
                        info.IsFile() ? File::GetSize(*host_path) : 0};
}
}  // namespace IOS::HLE::FS

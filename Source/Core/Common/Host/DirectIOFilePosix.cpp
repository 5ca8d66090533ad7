#include "Common/DirectIOFile.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/EnumMap.h"

DirectIOFile::Handle DirectIOFile::HostOpen(std::string_view path, AccessMode access, OpenMode mode)
{
  constexpr Common::EnumMap<int, AccessMode::ReadAndWrite> ACCESS_FLAGS = {O_RDONLY, O_WRONLY,
                                                                           O_RDWR};
  constexpr Common::EnumMap<int, OpenMode::CreateNew> CREATION_FLAGS = {
      0, O_CREAT, O_CREAT | O_TRUNC, 0, O_CREAT | O_EXCL};

  const int file = open(std::string(path).c_str(),
                        ACCESS_FLAGS[access] | CREATION_FLAGS[mode] | O_CLOEXEC, DEFFILEMODE);
  struct stat status;
  if (file >= 0 && fstat(file, &status) == 0 && S_ISDIR(status.st_mode))
  {
    close(file);
    errno = EISDIR;
    return CLOSED;
  }
  return file;
}

DirectIOFile::Handle DirectIOFile::HostDuplicate(Handle handle)
{
  return fcntl(int(handle), F_DUPFD_CLOEXEC, 0);
}

bool DirectIOFile::HostClose(Handle handle)
{
  return close(int(handle)) == 0;
}

u64 DirectIOFile::HostRead(Handle handle, u64 offset, u8* data, u64 size)
{
  const ssize_t moved = TEMP_FAILURE_RETRY(pread(int(handle), data, size, off_t(offset)));

  // The end of the file sets no error of its own.
  if (moved == 0)
    errno = ENODATA;
  return moved < 0 ? 0 : moved;
}

u64 DirectIOFile::HostWrite(Handle handle, u64 offset, const u8* data, u64 size)
{
  const ssize_t moved = TEMP_FAILURE_RETRY(pwrite(int(handle), data, size, off_t(offset)));
  return moved < 0 ? 0 : moved;
}

u64 DirectIOFile::GetSize() const
{
  struct stat status;
  return fstat(int(m_handle), &status) == 0 ? status.st_size : 0;
}

bool DirectIOFile::Sync()
{
  return IsOpen() && fsync(int(m_handle)) == 0;
}

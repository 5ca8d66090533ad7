#include "Common/Host/FileSystem.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace File::Host
{
EntryKind Inspect(const Path& path, std::error_code& error)
{
  switch (fs::symlink_status(path, error).type())
  {
  case fs::file_type::not_found:
    return EntryKind::Missing;
  case fs::file_type::none:
    return EntryKind::Unknown;
  case fs::file_type::directory:
    return EntryKind::Directory;
  case fs::file_type::symlink:
    return EntryKind::Link;
  default:
    return EntryKind::File;
  }
}

std::error_code RemoveEntry(const Path& path)
{
  std::error_code error;
  fs::remove(path, error);
  return error;
}

std::error_code RenameEntry(const Path& source, const Path& destination)
{
  std::error_code error;
  fs::rename(source, destination, error);
  return error;
}

std::error_code CopyOneFile(const Path& source, const Path& destination, bool overwrite)
{
  std::error_code error;
  fs::copy_file(source, destination,
                overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none, error);
  return error;
}

Path GetExecutablePath()
{
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

std::FILE* OpenStream(std::string_view path, const char* mode, FileShareMode)
{
  constexpr char CLOSE_ON_EXEC = 'e';
  std::FILE* const stream =
      std::fopen(std::string(path).c_str(), (std::string(mode) + CLOSE_ON_EXEC).c_str());

  struct stat status;
  if (stream && fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode))
  {
    std::fclose(stream);
    errno = EISDIR;
    return nullptr;
  }
  return stream;
}

bool ResizeStream(std::FILE* stream, u64 size)
{
  return ftruncate(fileno(stream), off_t(size)) == 0;
}
bool IsReservedName(std::string_view)
{
  return false;
}
}  // namespace File::Host

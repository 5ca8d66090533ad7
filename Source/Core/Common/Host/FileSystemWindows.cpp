#include "Common/Host/FileSystem.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <io.h>
#include <share.h>
#include <windows.h>

#include "Common/Host/ErrorTextWindows.h"
#include "Common/Text/Encoding.h"

namespace File::Host
{
namespace
{
std::error_code ResultOf(BOOL succeeded)
{
  return succeeded ? std::error_code() : std::error_code(GetLastError(), std::system_category());
}

bool MeansMissing(const std::error_code& error)
{
  return error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND ||
         error.value() == ERROR_INVALID_NAME;
}

// Files that a cloud drive manages are reparse points too, but stand for nothing but themselves.
bool IsLink(const Path& reparse_point)
{
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(reparse_point.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE)
    return true;
  FindClose(search);
  return IsReparseTagNameSurrogate(entry.dwReserved0);
}
}  // namespace

EntryKind Inspect(const Path& path, std::error_code& error)
{
  const DWORD attributes = GetFileAttributesW(path.c_str());
  error = ResultOf(attributes != INVALID_FILE_ATTRIBUTES);
  if (error)
    return MeansMissing(error) ? EntryKind::Missing : EntryKind::Unknown;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLink(path))
    return EntryKind::Link;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::Directory : EntryKind::File;
}

std::error_code RemoveEntry(const Path& path)
{
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return ResultOf(FALSE);
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return ResultOf(attributes & FILE_ATTRIBUTE_DIRECTORY ? RemoveDirectoryW(path.c_str())
                                                        : DeleteFileW(path.c_str()));
}

std::error_code RenameEntry(const Path& source, const Path& destination)
{
  return ResultOf(MoveFileExW(source.c_str(), destination.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
}

std::error_code CopyOneFile(const Path& source, const Path& destination, bool overwrite)
{
  return ResultOf(CopyFileW(source.c_str(), destination.c_str(), !overwrite));
}

Path GetExecutablePath()
{
  return GetModuleName(nullptr).value_or(L"");
}

std::FILE* OpenStream(std::string_view path, const char* mode, FileShareMode share)
{
  const std::wstring wide_path = UTF8ToWString(path);
  const std::wstring wide_mode = UTF8ToWString(mode);
  if (share == FileShareMode::AllowRead)
    return _wfsopen(wide_path.c_str(), wide_mode.c_str(), _SH_DENYWR);

  std::FILE* stream = nullptr;
  return _wfopen_s(&stream, wide_path.c_str(), wide_mode.c_str()) == 0 ? stream : nullptr;
}

bool ResizeStream(std::FILE* stream, u64 size)
{
  return _chsize_s(_fileno(stream), s64(size)) == 0;
}
bool IsReservedName(std::string_view name)
{
  if (name.find(':') != std::string_view::npos ||
      name.find_first_not_of(". ") == std::string_view::npos)
  {
    return true;
  }
  // A device keeps its name with any extension, and with spaces before it.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ')
    stem.pop_back();
  for (char& c : stem)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> DEVICES = {"CON", "PRN", "AUX", "NUL"};
  if (std::ranges::find(DEVICES, stem) != DEVICES.end())
    return true;
  // COM0 to COM9 and LPT0 to LPT9.
  const bool numbered = stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT"));
  return numbered && std::isdigit(static_cast<unsigned char>(stem[3]));
}

}  // namespace File::Host

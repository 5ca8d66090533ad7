#include "Common/Host/LoadedLibrary.h"

#include <windows.h>

#include <fmt/core.h>

#include "Common/Host/ErrorText.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"

std::string LoadedLibrary::GetVersionedName(std::string_view base_name, int major, int minor)
{
  if (major < 0)
    return fmt::format("{}.dll", base_name);
  if (minor < 0)
    return fmt::format("{}-{}.dll", base_name, major);
  return fmt::format("{}-{}-{}.dll", base_name, major, minor);
}

std::string LoadedLibrary::GetOpenError()
{
  return std::string(StripWhitespace(GetLastErrorString()));
}

bool LoadedLibrary::Open(std::string_view path)
{
  Close();

  // Unlike the rest of the system, the loader wants backslashes.
  m_handle = LoadLibraryW(StringToPath(path).make_preferred().c_str());
  return IsOpen();
}

void LoadedLibrary::Close()
{
  if (IsOpen())
    FreeLibrary(HMODULE(std::exchange(m_handle, nullptr)));
}

void* LoadedLibrary::GetSymbol(const char* name) const
{
  return IsOpen() ? reinterpret_cast<void*>(GetProcAddress(HMODULE(m_handle), name)) : nullptr;
}

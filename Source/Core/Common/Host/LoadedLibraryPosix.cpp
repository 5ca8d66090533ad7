#include "Common/Host/LoadedLibrary.h"

#include <dlfcn.h>

#include <fmt/core.h>

std::string LoadedLibrary::GetVersionedName(std::string_view base_name, int major, int minor)
{
  if (major < 0)
    return fmt::format("lib{}.so", base_name);
  if (minor < 0)
    return fmt::format("lib{}.so.{}", base_name, major);
  return fmt::format("lib{}.so.{}.{}", base_name, major, minor);
}

std::string LoadedLibrary::GetOpenError()
{
  const char* const error = dlerror();
  return error ? error : "";
}

bool LoadedLibrary::Open(std::string_view path)
{
  Close();

  // An empty name would open the program itself.
  if (!path.empty())
    m_handle = dlopen(std::string(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  return IsOpen();
}

void LoadedLibrary::Close()
{
  if (IsOpen())
    dlclose(std::exchange(m_handle, nullptr));
}

void* LoadedLibrary::GetSymbol(const char* name) const
{
  return IsOpen() ? dlsym(m_handle, name) : nullptr;
}

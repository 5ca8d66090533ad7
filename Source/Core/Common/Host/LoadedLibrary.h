// Owns a dynamically loaded library.

#pragma once

#include <string>
#include <string_view>
#include <utility>

class LoadedLibrary
{
public:
  LoadedLibrary() = default;
  explicit LoadedLibrary(std::string_view path) { Open(path); }
  LoadedLibrary(LoadedLibrary&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr))
  {
  }
  LoadedLibrary& operator=(LoadedLibrary other) noexcept
  {
    std::swap(m_handle, other.m_handle);
    return *this;
  }
  ~LoadedLibrary() { Close(); }

  // "vulkan" with major version 1 is "vulkan-1.dll" or "libvulkan.so.1".
  static std::string GetVersionedName(std::string_view base_name, int major = -1, int minor = -1);

  // Why the calling thread's last Open failed. Ask straight away.
  static std::string GetOpenError();

  bool Open(std::string_view path);
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }

  // Null when the library has no such export or is not open.
  void* GetSymbol(const char* name) const;

  template <typename Function>
  bool GetSymbol(const char* name, Function** function) const
  {
    *function = reinterpret_cast<Function*>(GetSymbol(name));
    return *function != nullptr;
  }

private:
  void* m_handle = nullptr;
};

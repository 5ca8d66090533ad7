#include "Common/Memory/PlaceholdersWindows.h"

namespace
{
constexpr char API_SET[] = "api-ms-win-core-memory-l1-1-6";

// The flags, which the toolchain's headers do not have yet.
constexpr ULONG COALESCE_PLACEHOLDERS = 0x1;
constexpr ULONG PRESERVE_PLACEHOLDER = 0x2;
constexpr ULONG REPLACE_PLACEHOLDER = 0x4000;
constexpr ULONG RESERVE_PLACEHOLDER = 0x40000;

bool IsApiSetPresent()
{
  const LoadedLibrary kernel_base("KernelBase.dll");
  BOOL(WINAPI * is_implemented)(const char*) = nullptr;
  return kernel_base.GetSymbol("IsApiSetImplemented", &is_implemented) && is_implemented(API_SET);
}
}  // namespace

HANDLE CreateSection(u64 size, DWORD protection, const wchar_t* name)
{
  return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protection, DWORD(size >> 32),
                            DWORD(size), name);
}

PlaceholderMemoryFunctions::PlaceholderMemoryFunctions()
{
  if (!IsApiSetPresent() || !LoadEntryPoints() || !Probe())
  {
    m_api_set.Close();
    m_kernel32.Close();
  }
}

bool PlaceholderMemoryFunctions::LoadEntryPoints()
{
  return m_api_set.Open(std::string(API_SET) + ".dll") && m_kernel32.Open("Kernel32.dll") &&
         m_api_set.GetSymbol("VirtualAlloc2FromApp", &m_allocate) &&
         m_api_set.GetSymbol("MapViewOfFile3FromApp", &m_map_view) &&
         m_kernel32.GetSymbol("UnmapViewOfFileEx", &m_unmap_view);
}

// Some versions of Wine export the functions without knowing placeholders.
bool PlaceholderMemoryFunctions::Probe() const
{
  constexpr size_t HALF = 0x10000;
  u8* address = Reserve(2 * HALF);
  if (!address)
    return false;

  const bool works = Split(address, HALF) && Join(address, 2 * HALF);
  Release(address);
  return works;
}

u8* PlaceholderMemoryFunctions::Reserve(size_t size) const
{
  return static_cast<u8*>(m_allocate(nullptr, nullptr, size, MEM_RESERVE | RESERVE_PLACEHOLDER,
                                     PAGE_NOACCESS, nullptr, 0));
}

bool PlaceholderMemoryFunctions::Split(u8* address, size_t size) const
{
  return VirtualFree(address, size, MEM_RELEASE | PRESERVE_PLACEHOLDER);
}

bool PlaceholderMemoryFunctions::Join(u8* address, size_t size) const
{
  return VirtualFree(address, size, MEM_RELEASE | COALESCE_PLACEHOLDERS);
}

void PlaceholderMemoryFunctions::Release(u8* address) const
{
  VirtualFree(address, 0, MEM_RELEASE);
}

bool PlaceholderMemoryFunctions::Map(HANDLE section, u64 offset, u8* address, size_t size,
                                     ULONG protection) const
{
  return m_map_view(section, nullptr, address, offset, size, REPLACE_PLACEHOLDER, protection,
                    nullptr, 0) != nullptr;
}

bool PlaceholderMemoryFunctions::Unmap(u8* address) const
{
  return m_unmap_view(address, PRESERVE_PLACEHOLDER);
}

#include "Common/Host/CompatPatches.h"

#include <cstring>

#include <windows.h>

#include "Common/CommonTypes.h"
#include "Common/Host/LdrWatcher.h"
#include "Common/Host/SystemExportWindows.h"
#include "Common/Text/StringUtil.h"

namespace
{
class LoadedImage
{
public:
  explicit LoadedImage(void* base) : m_base(static_cast<u8*>(base)) {}

  void** FindImportSlot(const char* module_name, const char* function_name) const
  {
    const IMAGE_IMPORT_DESCRIPTOR* const module = FindImportedModule(module_name);
    if (!module)
      return nullptr;

    const u64* const names = At<u64>(module->OriginalFirstThunk);
    for (std::size_t i = 0; names[i] != 0; ++i)
    {
      if (!IMAGE_SNAP_BY_ORDINAL64(names[i]) &&
          std::strcmp(At<char>(names[i] + offsetof(IMAGE_IMPORT_BY_NAME, Name)), function_name) ==
              0)
      {
        return At<void*>(module->FirstThunk) + i;
      }
    }
    return nullptr;
  }

private:
  template <typename T>
  T* At(u64 relative_address) const
  {
    return reinterpret_cast<T*>(m_base + relative_address);
  }

  const IMAGE_IMPORT_DESCRIPTOR* FindImportedModule(const char* name) const
  {
    const auto& headers = *At<IMAGE_NT_HEADERS64>(At<IMAGE_DOS_HEADER>(0)->e_lfanew);
    const u32 imports =
        headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    if (imports == 0)
      return nullptr;

    for (auto* module = At<IMAGE_IMPORT_DESCRIPTOR>(imports); module->OriginalFirstThunk; ++module)
    {
      if (CaseInsensitiveEquals(At<char>(module->Name), name))
        return module;
    }
    return nullptr;
  }

  u8* m_base;
};

// Committed too, because Wine builds its heap in the range without doing so itself.
void* AllocateBelow4GiB(std::size_t size)
{
  constexpr u64 FIRST_CANDIDATE = 0x20'0000;
  constexpr u64 STEP = 0x1000;
  constexpr u64 LIMIT = 0x1'0000'0000;
  for (u64 address = FIRST_CANDIDATE; address + size <= LIMIT; address += STEP)
  {
    if (void* const range = VirtualAlloc(reinterpret_cast<void*>(address), size,
                                         MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
    {
      return range;
    }
  }
  return nullptr;
}

HANDLE CreateLowHeap(DWORD, SIZE_T, SIZE_T)
{
  constexpr std::size_t HEAP_SIZE = 16 << 20;
  const auto create_heap =
      FindSystemExport<HANDLE(ULONG flags, void* base, SIZE_T reserve, SIZE_T commit, void* lock,
                              void* parameters)>(L"ntdll", "RtlCreateHeap");
  void* const range = create_heap ? AllocateBelow4GiB(HEAP_SIZE) : nullptr;
  return range ? create_heap(0, range, 0, 0, nullptr, nullptr) : nullptr;
}
}  // namespace

bool ModifyImport(void* image_base, const char* module_name, const char* function_name,
                  void* new_address)
{
  void** const slot = LoadedImage(image_base).FindImportSlot(module_name, function_name);
  DWORD protection;
  if (!slot || !VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection))
    return false;
  *slot = new_address;
  return VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

void CompatPatchesInstall(LdrWatcher& watcher)
{
  // DirectInput loads this force-feedback driver for some controllers. It only works when its heap
  // lies in the lowest 4 GiB.
  watcher.Install({{L"EZFRD64.dll", L"811EZFRD64.DLL"}, [](const LdrDllLoadEvent& event) {
                     ModifyImport(event.base_address, "kernel32.dll", "HeapCreate",
                                  reinterpret_cast<void*>(CreateLowHeap));
                   }});
}

// Nothing calls this, so the link options name it to have it taken from the library.
extern "C" [[gnu::constructor]] void InstallCompatPatchesAtStartUp()
{
  static LdrWatcher watcher;
  CompatPatchesInstall(watcher);
}

#include "Common/Host/LdrWatcher.h"

#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include "Common/Host/SystemExportWindows.h"
#include "Common/ScopeGuard.h"

namespace
{
constexpr ULONG REASON_LOADED = 1;

struct Notification
{
  ULONG flags;
  const UNICODE_STRING* full_name;
  const UNICODE_STRING* base_name;
  void* base_address;
  ULONG image_size;
};

struct LoaderInterface
{
  using Callback = void(ULONG reason, const Notification* notification, void* context);
  using Register = NTSTATUS(ULONG flags, Callback* callback, void* context, void** cookie);
  using Unregister = NTSTATUS(void* cookie);

  Register* add = FindSystemExport<Register>(L"ntdll", "LdrRegisterDllNotification");
  Unregister* remove = FindSystemExport<Unregister>(L"ntdll", "LdrUnregisterDllNotification");
};

const LoaderInterface& GetLoader()
{
  static const LoaderInterface loader;
  return loader;
}

void Offer(const LdrObserver& observer, std::wstring_view module_name, void* base_address)
{
  for (const std::wstring& name : observer.module_names)
  {
    if (name.size() == module_name.size() &&
        _wcsnicmp(name.data(), module_name.data(), name.size()) == 0)
    {
      observer.action({name, base_address});
    }
  }
}

void OnNotification(ULONG reason, const Notification* notification, void* observer)
{
  if (reason != REASON_LOADED)
    return;
  const UNICODE_STRING& name = *notification->base_name;
  Offer(*static_cast<LdrObserver*>(observer), {name.Buffer, name.Length / sizeof(wchar_t)},
        notification->base_address);
}

void OfferLoadedModules(const LdrObserver& observer)
{
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return;
  const Common::ScopeGuard close([&] { CloseHandle(snapshot); });

  MODULEENTRY32W module{.dwSize = sizeof(module)};
  for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module))
    Offer(observer, module.szModule, module.modBaseAddr);
}
}  // namespace

LdrWatcher::~LdrWatcher()
{
  for (const Installation& installation : m_installations)
  {
    if (installation.cookie)
      GetLoader().remove(installation.cookie);
  }
}

void LdrWatcher::Install(LdrObserver observer)
{
  Installation& installed = m_installations.emplace_back(std::move(observer));
  const LoaderInterface& loader = GetLoader();
  if (loader.add && loader.remove &&
      !NT_SUCCESS(loader.add(0, OnNotification, &installed.observer, &installed.cookie)))
  {
    installed.cookie = nullptr;
  }
  OfferLoadedModules(installed.observer);
}

// Functions that not every Windows, or not every set of import libraries, has.

#pragma once

#include <windows.h>

// Null unless the module is already loaded and exports the function.
template <typename Function>
Function* FindSystemExport(const wchar_t* module_name, const char* function_name)
{
  const HMODULE module = GetModuleHandleW(module_name);
  if (!module)
    return nullptr;
  return reinterpret_cast<Function*>(
      reinterpret_cast<void*>(GetProcAddress(module, function_name)));
}

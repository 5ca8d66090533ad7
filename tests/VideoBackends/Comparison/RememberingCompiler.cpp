// Stands in for the system's shader compiler beside the Direct3D comparison program. Every machine
// that the program starts compiles its shaders afresh, and Wine's compiler takes seconds for one
// that samples by hand. This one asks the system's compiler once for each request and answers the
// same request again with a copy of the same bytecode.

#include <compare>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <d3dcompiler.h>
#include <windows.h>

namespace
{
struct Request
{
  std::string source, entry, target, macros;
  UINT flags, effect_flags;

  auto operator<=>(const Request&) const = default;
};

class SystemCompiler
{
public:
  SystemCompiler()
  {
    // The system's, not this one, which the program's folder puts first.
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 20 >= MAX_PATH)
      return;
    std::wcscpy(path + length, L"\\d3dcompiler_47.dll");
    if (const HMODULE module = LoadLibraryW(path))
    {
      compile = Find<pD3DCompile>(module, "D3DCompile");
      create_blob = Find<decltype(&D3DCreateBlob)>(module, "D3DCreateBlob");
    }
  }

  template <typename Function>
  static Function Find(HMODULE module, const char* name)
  {
    // Through the type that stands for any function, which a cast may leave.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }

  pD3DCompile compile = nullptr;
  decltype(&D3DCreateBlob) create_blob = nullptr;
};

std::string JoinMacros(const D3D_SHADER_MACRO* macros)
{
  std::string joined;
  for (; macros && macros->Name; ++macros)
    joined.append(macros->Name)
        .append("=")
        .append(macros->Definition ? macros->Definition : "")
        .append("\n");
  return joined;
}

std::mutex s_lock;
std::map<Request, std::vector<char>> s_bytecode;
}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    D3DCompile(const void* data, SIZE_T size, const char* name, const D3D_SHADER_MACRO* macros,
               ID3DInclude* include, const char* entry, const char* target, UINT flags,
               UINT effect_flags, ID3DBlob** code, ID3DBlob** errors)
{
  // The program opens and closes the compiler with every machine; what it remembers must stay.
  HMODULE self;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&D3DCompile), &self);
  static const SystemCompiler system;
  if (!system.compile || !system.create_blob)
    return E_NOTIMPL;
  // What an include handler would add is not part of the request.
  if (include)
    return system.compile(data, size, name, macros, include, entry, target, flags, effect_flags,
                          code, errors);

  const Request request = {std::string(static_cast<const char*>(data), size),
                           entry ? entry : "",
                           target ? target : "",
                           JoinMacros(macros),
                           flags,
                           effect_flags};
  {
    std::lock_guard lock(s_lock);
    if (const auto found = s_bytecode.find(request); found != s_bytecode.end())
    {
      if (errors)
        *errors = nullptr;
      const HRESULT hr = system.create_blob(found->second.size(), code);
      if (SUCCEEDED(hr))
        std::memcpy((*code)->GetBufferPointer(), found->second.data(), found->second.size());
      return hr;
    }
  }

  const HRESULT hr = system.compile(data, size, name, macros, include, entry, target, flags,
                                    effect_flags, code, errors);
  // Only bytecode is remembered, so that a failure is reported with its text every time.
  if (SUCCEEDED(hr) && code && *code)
  {
    const char* const bytes = static_cast<const char*>((*code)->GetBufferPointer());
    std::lock_guard lock(s_lock);
    s_bytecode.try_emplace(request, bytes, bytes + (*code)->GetBufferSize());
  }
  return hr;
}

#include "SystemShaderCompiler.h"

#include <d3dcompiler.h>
#include <windows.h>
#include <wrl/client.h>

#include <fmt/format.h>

std::string RefusalOfPixelShader(std::string_view hlsl)
{
  const HMODULE module = LoadLibraryW(L"d3dcompiler_47.dll");
  if (!module)
    return "d3dcompiler_47.dll cannot be loaded";
  // Through the type that stands for any function, which a cast may leave.
  const auto compile = reinterpret_cast<pD3DCompile>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "D3DCompile")));
  std::string refusal = "d3dcompiler_47.dll has no D3DCompile";
  if (compile)
  {
    Microsoft::WRL::ComPtr<ID3DBlob> code, errors;
    const HRESULT hr = compile(hlsl.data(), hlsl.size(), nullptr, nullptr, nullptr, "main",
                               "ps_5_0", 0, 0, code.GetAddressOf(), errors.GetAddressOf());
    refusal.clear();
    if (FAILED(hr))
    {
      refusal = fmt::format("{:#010x}", static_cast<unsigned long>(hr));
      if (errors)
      {
        refusal.append(": ").append(static_cast<const char*>(errors->GetBufferPointer()),
                                    errors->GetBufferSize());
      }
    }
  }
  FreeLibrary(module);
  return refusal;
}

#include "Common/Host/ErrorTextWindows.h"

#include <cerrno>
#include <cstring>

#include <windows.h>

#include <oleauto.h>

#include "Common/Host/ErrorText.h"
#include "Common/Host/SystemExportWindows.h"
#include "Common/ScopeGuard.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/StringUtil.h"

// The Windows Runtime's details of an error, which MinGW's headers lack. It must stay outside the
// anonymous namespace, where the compiler would conclude that nothing implements it.
struct RestrictedErrorInfo : IUnknown
{
  virtual HRESULT GetErrorDetails(BSTR* description, HRESULT* code, BSTR* restricted_description,
                                  BSTR* capability) = 0;
};

namespace
{
constexpr IID RESTRICTED_ERROR_INFO_ID = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

struct OwnedBstr
{
  ~OwnedBstr() { SysFreeString(text); }
  std::wstring_view View() const { return {text, SysStringLen(text)}; }

  BSTR text = nullptr;
};

std::optional<std::string> DescribeIfSameCode(RestrictedErrorInfo& info, HRESULT wanted_code)
{
  OwnedBstr description, restricted_description, capability;
  HRESULT code = S_OK;
  if (FAILED(info.GetErrorDetails(&description.text, &code, &restricted_description.text,
                                  &capability.text)) ||
      code != wanted_code)
  {
    return std::nullopt;
  }
  const std::wstring_view restricted = restricted_description.View();
  return WStringToUTF8(restricted.empty() ? description.View() : restricted);
}

std::optional<std::string> GetRuntimeMessage(HRESULT code)
{
  // A process that has not loaded the runtime has none of its errors either.
  const auto originate = FindSystemExport<BOOL(HRESULT, void* message, IUnknown* exception)>(
      L"combase", "RoOriginateLanguageException");
  if (!originate)
    return std::nullopt;
  originate(code, nullptr, nullptr);

  IErrorInfo* error = nullptr;
  if (GetErrorInfo(0, &error) != S_OK)
    return std::nullopt;
  const Common::ScopeGuard release_error([&] { error->Release(); });

  RestrictedErrorInfo* details = nullptr;
  if (FAILED(error->QueryInterface(RESTRICTED_ERROR_INFO_ID, reinterpret_cast<void**>(&details))))
    return std::nullopt;
  const Common::ScopeGuard release_details([&] { details->Release(); });
  return DescribeIfSameCode(*details, code);
}
}  // namespace

std::string GetLastErrorString()
{
  return GetWin32ErrorString(GetLastError());
}

std::string LastStrerrorString()
{
  char text[256];
  return strerror_s(text, sizeof(text), errno) == 0 ? text : "";
}

std::string GetWin32ErrorString(u32 code)
{
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                          FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const Common::ScopeGuard free_text([&] { LocalFree(text); });
  return WStringToUTF8({text, length});
}

std::string GetHResultMessage(s32 result)
{
  const std::optional<std::string> message = GetRuntimeMessage(result);
  return std::string(StripWhitespace(message ? *message : GetWin32ErrorString(result)));
}

std::optional<std::wstring> GetModuleName(void* module)
{
  for (std::wstring path(MAX_PATH, L'\0');; path.resize(2 * path.size()))
  {
    const DWORD length = GetModuleFileNameW(HMODULE(module), path.data(), DWORD(path.size()));
    if (length == 0)
      return std::nullopt;
    if (length < path.size())
      return path.substr(0, length);
  }
}

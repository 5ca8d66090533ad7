#include "InputCommon/ControllerInterface/WGInput/ControllerRuntime.h"

#include <array>

#include <fmt/format.h>
#include <roapi.h>
#include <winstring.h>

#include "Common/Crypto/SHA1.h"
#include "Common/Host/LoadedLibrary.h"
#include "Common/Swap.h"
#include "Common/Text/Encoding.h"

namespace ciface::WGInput
{
namespace
{
// The runtime's base library, which systems before Windows 8 lack.
struct BaseLibrary
{
  BaseLibrary()
  {
    complete = module.GetSymbol("RoGetActivationFactory", &get_activation_factory) &&
               module.GetSymbol("WindowsCreateString", &create_string) &&
               module.GetSymbol("WindowsDeleteString", &delete_string) &&
               module.GetSymbol("WindowsGetStringRawBuffer", &get_string_buffer);
  }

  static const BaseLibrary* Get()
  {
    static const BaseLibrary library;
    return library.complete ? &library : nullptr;
  }

  LoadedLibrary module{"combase.dll"};
  decltype(RoGetActivationFactory)* get_activation_factory = nullptr;
  decltype(WindowsCreateString)* create_string = nullptr;
  decltype(WindowsDeleteString)* delete_string = nullptr;
  decltype(WindowsGetStringRawBuffer)* get_string_buffer = nullptr;
  bool complete = false;
};

// The namespace of the runtime's parameterised interface identifiers.
constexpr GUID SIGNATURE_NAMESPACE = {
    0x11F47AD5, 0x7B73, 0x42C0, {0xAB, 0xAE, 0x87, 0x8B, 0x1E, 0x16, 0xAD, 0xEE}};

// In the byte order of a name-based UUID: the first three fields big-endian.
std::array<u8, 16> UuidBytes(const GUID& id)
{
  std::array<u8, 16> bytes;
  Common::WriteBigEndian<u32>(&bytes[0], id.Data1);
  Common::WriteBigEndian<u16>(&bytes[4], id.Data2);
  Common::WriteBigEndian<u16>(&bytes[6], id.Data3);
  std::copy(std::begin(id.Data4), std::end(id.Data4), &bytes[8]);
  return bytes;
}

GUID NameBasedId(const GUID& name_space, std::string_view name)
{
  const auto context = SHA1::CreateContext();
  context->Update(UuidBytes(name_space));
  context->Update(name);
  SHA1::Hash hash = context->Finish();
  constexpr u8 VERSION_5 = 0x50;
  constexpr u8 RFC_4122_VARIANT = 0x80;
  hash[6] = (hash[6] & 0x0F) | VERSION_5;
  hash[8] = (hash[8] & 0x3F) | RFC_4122_VARIANT;

  GUID id{Common::ReadBigEndian<u32>(&hash[0]),
          Common::ReadBigEndian<u16>(&hash[4]),
          Common::ReadBigEndian<u16>(&hash[6]),
          {}};
  std::copy(&hash[8], &hash[16], id.Data4);
  return id;
}
}  // namespace

RuntimeString::RuntimeString(std::wstring_view text)
{
  if (const BaseLibrary* library = BaseLibrary::Get())
    library->create_string(text.data(), u32(text.size()), &m_string);
}

RuntimeString::~RuntimeString()
{
  // A string can only have come from the library.
  if (m_string)
    BaseLibrary::Get()->delete_string(m_string);
}

HSTRING* RuntimeString::Put()
{
  *this = RuntimeString();
  return &m_string;
}

std::wstring_view RuntimeString::View() const
{
  const BaseLibrary* library = BaseLibrary::Get();
  if (!library || !m_string)
    return {};
  u32 length = 0;
  const wchar_t* text = library->get_string_buffer(m_string, &length);
  return {text, length};
}

std::string RuntimeString::ToUTF8() const
{
  return WStringToUTF8(View());
}

HRESULT GetActivationFactory(std::wstring_view class_name, const GUID& interface_id, void** factory)
{
  *factory = nullptr;
  const BaseLibrary* library = BaseLibrary::Get();
  if (!library)
    return REGDB_E_CLASSNOTREG;
  const RuntimeString name(class_name);
  return library->get_activation_factory(name.Get(), interface_id, factory);
}

std::string GuidSignature(const GUID& id)
{
  return fmt::format("{{{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}}}",
                     id.Data1, id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                     id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
}

GUID ParameterisedInterfaceId(const GUID& parameterised_id,
                              std::initializer_list<std::string> argument_signatures)
{
  std::string signature = "pinterface(" + GuidSignature(parameterised_id);
  for (const std::string& argument : argument_signatures)
    signature += ';' + argument;
  return NameBasedId(SIGNATURE_NAMESPACE, signature + ')');
}

bool IsSameObject(IUnknown* first, IUnknown* second)
{
  if (!first || !second)
    return first == second;
  return Query<IUnknown>(first).Get() == Query<IUnknown>(second).Get();
}
}  // namespace ciface::WGInput

// The calling convention of generated code: Windows x64, on both hosts. Generated code is entered
// through a GeneratedFunction and calls the host through a Thunk; no other pointer type fits.

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "Common/CommonTypes.h"
#include "Common/X64/X64Register.h"

namespace X64
{
constexpr X64Register ABI_PARAM1 = RCX;
constexpr X64Register ABI_PARAM2 = RDX;
constexpr X64Register ABI_PARAM3 = R8;
constexpr X64Register ABI_PARAM4 = R9;
constexpr X64Register ABI_RETURN = RAX;
constexpr std::array ABI_PARAMS = {ABI_PARAM1, ABI_PARAM2, ABI_PARAM3, ABI_PARAM4};

constexpr RegisterMask ABI_CALLER_SAVED = GeneralMask({RAX, RCX, RDX, R8, R9, R10, R11}) |
                                          VectorMask({XMM0, XMM1, XMM2, XMM3, XMM4, XMM5});
constexpr RegisterMask ABI_CALLEE_SAVED = ~ABI_CALLER_SAVED;

// Stack space that a caller leaves to its callee, right above the return address.
constexpr size_t ABI_SHADOW_SPACE = 32;

// The entry point of a piece of generated code: GeneratedFunction<int(const u8*)>.
template <typename Signature>
class GeneratedFunction;

template <typename Result, typename... Arguments>
class GeneratedFunction<Result(Arguments...)>
{
public:
  constexpr GeneratedFunction() = default;
  constexpr explicit GeneratedFunction(const u8* code) : m_code(code) {}

  constexpr explicit operator bool() const { return m_code != nullptr; }

  Result operator()(Arguments... arguments) const
  {
    using Entry = Result(__attribute__((ms_abi))*)(Arguments...);
    return reinterpret_cast<Entry>(reinterpret_cast<std::uintptr_t>(m_code))(arguments...);
  }

private:
  const u8* m_code = nullptr;
};

// A host routine that generated code may call. Made only by Thunk.
class HostFunction
{
public:
  const u8* Address() const { return m_address; }

private:
  explicit HostFunction(const u8* address) : m_address(address) {}

  template <auto Function>
  friend HostFunction Thunk();

  const u8* m_address;
};

namespace detail
{
template <auto Function, typename Result, typename... Arguments>
struct Bridge
{
  static_assert(sizeof...(Arguments) <= ABI_PARAMS.size());

  // Generated code has no unwind data, so an exception must not leave.
  [[gnu::ms_abi]] static Result Call(Arguments... arguments) noexcept
  {
    return std::invoke(Function, std::forward<Arguments>(arguments)...);
  }
};

template <auto Function, typename Result, typename... Arguments>
Bridge<Function, Result, Arguments...> BridgeFor(Result (*)(Arguments...));
template <auto Function, typename Result, typename Class, typename... Arguments>
Bridge<Function, Result, Class*, Arguments...> BridgeFor(Result (Class::*)(Arguments...));
template <auto Function, typename Result, typename Class, typename... Arguments>
Bridge<Function, Result, const Class*, Arguments...> BridgeFor(Result (Class::*)(Arguments...)
                                                                   const);
}  // namespace detail

// Thunk<&Function>() or Thunk<&Class::Member>(); a member takes its object as the first argument.
// The bits of RAX above a narrow result, such as a bool, are undefined.
template <auto Function>
HostFunction Thunk()
{
  using Bridge = decltype(detail::BridgeFor<Function>(Function));
  return HostFunction(reinterpret_cast<const u8*>(&Bridge::Call));
}
}  // namespace X64

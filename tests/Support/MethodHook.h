// A system library's COM method made to fail on cue: while a MethodHook lives, one entry of the
// method table of an object's class points to a function of the test's own, for every object of
// that class. The function gets the object as its first argument and can call the original.

#pragma once

#include <cstddef>
#include <cstring>

#include <windows.h>

namespace Support
{
template <typename Method>
struct MethodTraits;

template <typename Result, typename Interface, typename... Arguments>
struct MethodTraits<Result (Interface::*)(Arguments...)>
{
  using Object = Interface;
  using Function = Result (*)(Interface*, Arguments...);
};

// Under the Itanium C++ ABI, which GCC follows on Windows as well, a pointer to a virtual member
// function holds one more than the method's offset in the table.
template <typename Method>
size_t MethodSlot(Method method)
{
  static_assert(sizeof(Method) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t words[2];
  std::memcpy(words, &method, sizeof(words));
  return size_t(words[0] - 1) / sizeof(void*);
}

template <auto METHOD>
class MethodHook
{
public:
  using Object = typename MethodTraits<decltype(METHOD)>::Object;
  using Function = typename MethodTraits<decltype(METHOD)>::Function;

  MethodHook(Object* object, Function replacement)
      : m_entry(*reinterpret_cast<void***>(object) + MethodSlot(METHOD)),
        m_original(reinterpret_cast<Function>(*m_entry))
  {
    s_original = m_original;
    Write(reinterpret_cast<void*>(replacement));
  }
  ~MethodHook() { Write(reinterpret_cast<void*>(m_original)); }
  MethodHook(const MethodHook&) = delete;
  MethodHook& operator=(const MethodHook&) = delete;

  // For the replacement, which cannot capture.
  static Function Original() { return s_original; }

private:
  // The table lies among the library's constants.
  void Write(void* function)
  {
    DWORD protection;
    VirtualProtect(m_entry, sizeof(void*), PAGE_READWRITE, &protection);
    *m_entry = function;
    VirtualProtect(m_entry, sizeof(void*), protection, &protection);
  }

  void** const m_entry;
  const Function m_original;
  static inline Function s_original = nullptr;
};
}  // namespace Support

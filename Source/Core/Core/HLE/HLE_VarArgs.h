// The arguments of a guest's variadic call, taken in order as the System V ABI passes them: in r3
// to r10, in f1 to f8, and then in memory.

#pragma once

#include <optional>
#include <string>

#include "Common/CommonTypes.h"

namespace Core
{
class CPUThreadGuard;
}

namespace HLE_OS
{
class GuestArgList
{
public:
  static constexpr u32 FIRST_GPR = 3;
  static constexpr u32 LAST_GPR = 10;
  static constexpr u32 FIRST_FPR = 1;
  static constexpr u32 LAST_FPR = 8;

  GuestArgList(const Core::CPUThreadGuard& guard, u32 stack, u32 next_gpr, u32 next_fpr = FIRST_FPR)
      : m_guard(guard), m_next_gpr(next_gpr), m_next_fpr(next_fpr), m_stack(stack)
  {
  }
  virtual ~GuestArgList() = default;

  u32 NextU32();
  u64 NextU64();
  double NextF64();

protected:
  virtual u32 GetGPR(u32 number) const;
  virtual double GetFPR(u32 number) const;

  const Core::CPUThreadGuard& m_guard;

private:
  // The address of the next argument in memory.
  u32 TakeFromStack(u32 size);

  u32 m_next_gpr;
  u32 m_next_fpr;
  u32 m_stack;
};

// The arguments behind a guest's va_list, whose registers have been saved to memory.
class VAListStruct final : public GuestArgList
{
public:
  VAListStruct(const Core::CPUThreadGuard& guard, u32 address);

private:
  u32 GetGPR(u32 number) const override;
  double GetFPR(u32 number) const override;

  u32 m_address;
  u32 m_save_area;
  bool m_has_fpr_area;
};

// The arguments as a format's conversions want them.
class PrintArgs
{
public:
  PrintArgs(const Core::CPUThreadGuard& guard, GuestArgList& list) : m_guard(guard), m_list(list) {}

  u32 NextU32() { return m_list.NextU32(); }
  u64 NextU64() { return m_list.NextU64(); }
  double NextF64() { return m_list.NextF64(); }
  std::string NextString(std::optional<u32> max_length);
  std::u16string NextU16String(std::optional<u32> max_length);

private:
  const Core::CPUThreadGuard& m_guard;
  GuestArgList& m_list;
};
}  // namespace HLE_OS

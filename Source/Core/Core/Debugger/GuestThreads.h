// The threads of the guest's operating system, as a debugger shows them.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"

namespace Core
{
class CPUThreadGuard;
}

// The two records as they lie in guest memory.
struct GuestOSContext
{
  std::array<Common::BigEndian<u32>, 32> gpr;
  Common::BigEndian<u32> cr, lr, ctr, xer;
  std::array<Common::BigEndian<double>, 32> fpr;
  Common::BigEndian<u64> fpscr;
  Common::BigEndian<u32> srr0, srr1;
  Common::BigEndian<u16> mode, state;
  std::array<Common::BigEndian<u32>, 8> gqr;
  Common::BigEndian<u32> padding;
  std::array<Common::BigEndian<double>, 32> ps1;
};
static_assert(sizeof(GuestOSContext) == 0x2C8);

struct GuestOSThread
{
  // A thread that has not overrun its stack has this at the stack's end.
  static constexpr u32 STACK_SENTINEL = 0xDEAD'BABE;

  GuestOSContext context;
  Common::BigEndian<u16> state, detached;
  Common::BigEndian<s32> suspend_count, effective_priority, base_priority;
  std::array<Common::BigEndian<u32>, 9> uninterpreted;
  Common::BigEndian<u32> next, previous;
  // The high and the low end.
  Common::BigEndian<u32> stack_start, stack_end;
  Common::BigEndian<s32> error;
  std::array<Common::BigEndian<u32>, 2> specific;
};
static_assert(offsetof(GuestOSThread, next) == 0x2FC);
static_assert(sizeof(GuestOSThread) == 0x318);

struct GuestThreadContext
{
  std::optional<std::array<u32, 32>> gpr;
  std::optional<u32> cr, lr, ctr, xer;
  std::optional<std::array<double, 32>> fpr;
  std::optional<u64> fpscr;
  std::optional<u32> srr0, srr1;
  std::optional<u16> mode, state;
  std::optional<std::array<u32, 8>> gqr;
  std::optional<std::array<double, 32>> ps1;
};

// A snapshot: only what takes the guard looks at guest memory again.
class GuestThreadView
{
public:
  virtual ~GuestThreadView() = default;

  // Has no field set for a thread that is not valid.
  virtual GuestThreadContext GetContext(const Core::CPUThreadGuard& guard) const = 0;
  virtual u32 GetAddress() const = 0;
  virtual u16 GetState() const = 0;
  virtual bool IsSuspended() const = 0;
  virtual bool IsDetached() const = 0;
  virtual s32 GetBasePriority() const = 0;
  virtual s32 GetEffectivePriority() const = 0;
  virtual u32 GetStackStart() const = 0;
  virtual u32 GetStackEnd() const = 0;
  virtual size_t GetStackSize() const = 0;
  virtual s32 GetErrno() const = 0;
  // The thread-specific pointers and the strings behind them, one a line.
  virtual std::string GetSpecific(const Core::CPUThreadGuard& guard) const = 0;
  virtual bool IsValid(const Core::CPUThreadGuard& guard) const = 0;
};

class GuestOSThreadView final : public GuestThreadView
{
public:
  GuestOSThreadView(const Core::CPUThreadGuard& guard, u32 address);

  // All the valid threads that are linked to the system's first one, in the order of its list.
  static std::vector<std::unique_ptr<GuestThreadView>> ListAll(const Core::CPUThreadGuard& guard);

  GuestThreadContext GetContext(const Core::CPUThreadGuard& guard) const override;
  u32 GetAddress() const override { return m_address; }
  u16 GetState() const override { return m_thread.state; }
  bool IsSuspended() const override { return m_thread.suspend_count > 0; }
  bool IsDetached() const override { return m_thread.detached != 0; }
  s32 GetBasePriority() const override { return m_thread.base_priority; }
  s32 GetEffectivePriority() const override { return m_thread.effective_priority; }
  u32 GetStackStart() const override { return m_thread.stack_start; }
  u32 GetStackEnd() const override { return m_thread.stack_end; }
  size_t GetStackSize() const override { return GetStackStart() - GetStackEnd(); }
  s32 GetErrno() const override { return m_thread.error; }
  std::string GetSpecific(const Core::CPUThreadGuard& guard) const override;
  bool IsValid(const Core::CPUThreadGuard& guard) const override;

private:
  u32 m_address;
  GuestOSThread m_thread;
};

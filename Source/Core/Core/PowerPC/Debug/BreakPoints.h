// The instruction breakpoints. Every edit drops the compiled code at its address. There is no
// lock: a caller off the CPU thread holds the CPU-thread guard.

#pragma once

#include <optional>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/Debug/Expression.h"

namespace Core
{
class System;
}

class BreakPoints
{
public:
  struct BreakPoint
  {
    u32 address = 0;
    bool is_enabled = true;
    bool log_on_hit = false;
    bool break_on_hit = true;
    std::optional<Expression> condition = std::nullopt;
  };

  explicit BreakPoints(Core::System& system) : m_system(system) {}

  // A breakpoint that is already at the address takes the new settings and stays as enabled as it
  // was.
  void Add(u32 address);
  void Add(u32 address, bool break_on_hit, bool log_on_hit, std::optional<Expression> condition);
  bool Remove(u32 address);
  // Answers whether there is a breakpoint now.
  bool ToggleBreakPoint(u32 address);
  void Clear();

  // The one temporary breakpoint hides a regular one at the same address.
  void SetTemporary(u32 address);
  void ClearTemporary();

  const BreakPoint* GetBreakpoint(u32 address) const;
  // True for a disabled breakpoint as well.
  bool IsAddressBreakPoint(u32 address) const { return GetBreakpoint(address) != nullptr; }
  std::span<const BreakPoint> GetBreakPoints() const { return m_breakpoints; }
  bool IsBreakingEnabled() const { return m_breaking_enabled; }

private:
  void InvalidateCode(u32 address);

  std::vector<BreakPoint> m_breakpoints;
  std::optional<BreakPoint> m_temporary;
  Core::System& m_system;
  bool m_breaking_enabled = true;
};

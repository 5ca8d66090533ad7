/*
 * Keeps a list with at most one breakpoint per address, and one temporary breakpoint apart from
 * it. A lookup asks the temporary one first, then searches the list. Edits end in InvalidateCode,
 * which covers the single instruction at the address, so the rest of the compiled code stays
 * usable.
 */
#include "Core/PowerPC/Debug/BreakPoints.h"

#include <algorithm>
#include <utility>

#include "Core/PowerPC/JitInterface.h"
#include "Core/System.h"

void BreakPoints::Add(u32 address)
{
  Add(address, true, false, std::nullopt);
}

void BreakPoints::Add(u32 address, bool break_on_hit, bool log_on_hit,
                      std::optional<Expression> condition)
{
  const auto existing = std::ranges::find(m_breakpoints, address, &BreakPoint::address);
  BreakPoint& breakpoint =
      existing != m_breakpoints.end() ? *existing : m_breakpoints.emplace_back();
  breakpoint.address = address;
  breakpoint.break_on_hit = break_on_hit;
  breakpoint.log_on_hit = log_on_hit;
  breakpoint.condition = std::move(condition);
  InvalidateCode(address);
}

bool BreakPoints::Remove(u32 address)
{
  const auto existing = std::ranges::find(m_breakpoints, address, &BreakPoint::address);
  if (existing == m_breakpoints.end())
    return false;

  m_breakpoints.erase(existing);
  InvalidateCode(address);
  return true;
}

bool BreakPoints::ToggleBreakPoint(u32 address)
{
  // Works on the regular list alone: where there is only a temporary breakpoint, Remove finds
  // nothing and a regular one is added beside it.
  if (Remove(address))
    return false;
  Add(address);
  return true;
}

void BreakPoints::Clear()
{
  // The addresses come from the list, so this must run before it is emptied.
  for (const BreakPoint& breakpoint : m_breakpoints)
    InvalidateCode(breakpoint.address);
  m_breakpoints.clear();
  ClearTemporary();
}

void BreakPoints::SetTemporary(u32 address)
{
  m_temporary = BreakPoint{.address = address};
  InvalidateCode(address);
}

void BreakPoints::ClearTemporary()
{
  if (m_temporary)
    InvalidateCode(m_temporary->address);
  m_temporary.reset();
}

const BreakPoints::BreakPoint* BreakPoints::GetBreakpoint(u32 address) const
{
  // Callers get the enabled, unconditional temporary breakpoint even where the regular one is
  // disabled.
  if (m_temporary && m_temporary->address == address)
    return &*m_temporary;
  const auto found = std::ranges::find(m_breakpoints, address, &BreakPoint::address);
  return found != m_breakpoints.end() ? &*found : nullptr;
}

void BreakPoints::InvalidateCode(u32 address)
{
  m_system.GetJitInterface().InvalidateICache(address, sizeof(u32), true);
}

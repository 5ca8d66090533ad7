/*
 * Keeps the list of memory checks and decides what a checked access does. Add and Remove hand back
 * a guard whose destructor runs Update, whereas Clear runs it directly. Update gathers the
 * registers that the conditions use and discards compiled code only if that set, or the presence
 * of checks, has changed.
 */
#include "Core/PowerPC/Debug/MemChecks.h"

#include <algorithm>
#include <utility>

#include "Common/Logging/Log.h"
#include "Core/Core.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

bool MemChecks::MemCheck::Action(Core::System& system, u64 value, u32 address, bool write,
                                 size_t size, u32 pc)
{
  if (!is_enabled || !(write ? break_on_write : break_on_read))
    return false;
  // Runs after the enabled and direction tests, so assignments in the condition happen only for
  // accesses the check covers.
  if (condition && condition->Evaluate(system) == 0.0)
    return false;

  if (log_on_hit)
  {
    const PowerPC::PowerPCManager& power_pc = system.GetPowerPC();
    LOG_NOTICE(MI, "MBP {:08x} ({}) {}{} {:x} at {:08x} ({})", pc, power_pc.DescribeAddress(pc),
               write ? "Write" : "Read", size * 8, value, address,
               power_pc.DescribeAddress(address));
  }
  return break_on_hit;
}

MemChecks::UpdateGuard MemChecks::Add(MemCheck check)
{
  const Core::CPUThreadGuard guard(m_system);
  const auto existing = std::ranges::find(m_checks, check.start_address, &MemCheck::start_address);
  if (existing == m_checks.end())
  {
    m_checks.push_back(std::move(check));
  }
  else
  {
    check.is_enabled = existing->is_enabled;
    check.hit_count = 0;
    *existing = std::move(check);
  }
  // The thread guard ends with this method, but the update waits for the caller to drop the
  // result, so Update takes a guard of its own.
  return {*this, true};
}

MemChecks::UpdateGuard MemChecks::Remove(u32 start_address)
{
  const Core::CPUThreadGuard guard(m_system);
  const size_t removed = std::erase_if(m_checks, [start_address](const MemCheck& check) {
    return check.start_address == start_address;
  });
  return {*this, removed != 0};
}

void MemChecks::Clear()
{
  const Core::CPUThreadGuard guard(m_system);
  m_checks.clear();
  Update();
}

void MemChecks::Update()
{
  const Core::CPUThreadGuard guard(m_system);

  Common::BitSet32 gprs;
  Common::BitSet32 fprs;
  for (MemCheck& check : m_checks)
  {
    if (!check.condition)
      continue;
    check.condition->ComputeRegistersUsed();
    gprs |= check.condition->GetGPRsUsed();
    fprs |= check.condition->GetFPRsUsed();
  }

  // A second check whose condition uses the same registers leaves the compiled code in place.
  const bool code_is_stale = gprs != m_gprs_in_conditions || fprs != m_fprs_in_conditions ||
                             HasAny() != m_code_compiled_with_checks;
  m_gprs_in_conditions = gprs;
  m_fprs_in_conditions = fprs;
  m_code_compiled_with_checks = HasAny();
  if (code_is_stale)
    m_system.GetJitInterface().ClearCache(guard);

  // Runs even when the code is kept, because an address range may have changed.
  m_system.GetMMU().DBATUpdated();
}

MemChecks::MemCheck* MemChecks::GetMemCheck(u32 address, size_t size)
{
  const auto found = std::ranges::find_if(m_checks, [&](const MemCheck& check) {
    // The sum is 64 bits wide: four bytes at 0xFFFFFFFC end at 0x100000000, which would wrap to 0
    // in 32 bits and match nothing.
    return check.end_address >= address && check.start_address < u64{address} + size;
  });
  return found != m_checks.end() ? &*found : nullptr;
}

bool MemChecks::OverlapsMemcheck(u32 address, u32 length) const
{
  // OR-ing the suffix moves an address to the last byte of its block, so whole blocks are
  // compared. With length 32, address 0x80001004 gives 0x8000101F, and so does a check at
  // 0x80001010, which therefore matches.
  const u32 suffix = length - 1;
  const u32 block = address | suffix;
  return HasAny() && std::ranges::any_of(m_checks, [&](const MemCheck& check) {
           return (check.start_address | suffix) <= block && (check.end_address | suffix) >= block;
         });
}

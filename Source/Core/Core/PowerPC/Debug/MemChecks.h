// The memory checks: address ranges whose reads and writes are logged or stop the CPU. Edits take
// the CPU-thread guard; queries belong to the CPU thread.

#pragma once

#include <optional>
#include <span>
#include <vector>

#include "Common/BitSet.h"
#include "Common/CommonTypes.h"
#include "Core/PowerPC/Debug/Expression.h"

namespace Core
{
class System;
}

class MemChecks
{
public:
  struct MemCheck
  {
    // Logs the access if asked to, and answers whether it must stop the CPU. The caller counts
    // the hit.
    bool Action(Core::System& system, u64 value, u32 address, bool write, size_t size, u32 pc);

    u32 start_address = 0;
    // Inclusive.
    u32 end_address = 0;
    bool is_enabled = true;
    bool is_ranged = false;
    bool break_on_read = false;
    bool break_on_write = false;
    bool log_on_hit = false;
    bool break_on_hit = false;
    u32 hit_count = 0;
    std::optional<Expression> condition = std::nullopt;
  };

  // Runs Update when it goes out of scope after an edit that changed something.
  class UpdateGuard
  {
  public:
    UpdateGuard(MemChecks& checks, bool update_needed) : m_checks(checks), m_needed(update_needed)
    {
    }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;
    ~UpdateGuard()
    {
      if (m_needed)
        m_checks.Update();
    }

    bool IsUpdateNeeded() const { return m_needed; }

  private:
    MemChecks& m_checks;
    bool m_needed;
  };

  explicit MemChecks(Core::System& system) : m_system(system) {}

  // A check with the same start address is replaced, and stays as enabled as it was.
  UpdateGuard Add(MemCheck check);
  UpdateGuard Remove(u32 start_address);
  void Clear();

  // Brings the compiled code and the MMU's fast paths in line with the list.
  void Update();

  // For one interpreted instruction at a time: compiled code does not follow.
  void SetBreakingEnabled(bool enabled) { m_breaking_enabled = enabled; }

  bool HasAny() const { return !m_checks.empty() && m_breaking_enabled; }
  MemCheck* GetMemCheck(u32 address, size_t size = 1);
  // Whether a check touches the aligned block around the address; `length` is a power of two.
  bool OverlapsMemcheck(u32 address, u32 length) const;
  std::span<const MemCheck> GetMemChecks() const { return m_checks; }

  // The registers that compiled code must have written back before a checked access.
  Common::BitSet32 GetGPRsUsedInConditions() const { return m_gprs_in_conditions; }
  Common::BitSet32 GetFPRsUsedInConditions() const { return m_fprs_in_conditions; }

private:
  std::vector<MemCheck> m_checks;
  Core::System& m_system;
  Common::BitSet32 m_gprs_in_conditions;
  Common::BitSet32 m_fprs_in_conditions;
  bool m_code_compiled_with_checks = false;
  bool m_breaking_enabled = true;
};

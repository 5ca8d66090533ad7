// Tracks the integer registers whose values are known while a block is compiled, and works out the
// instructions that depend on nothing else.

#pragma once

#include <array>
#include <optional>

#include "Common/BitSet.h"
#include "Common/CommonTypes.h"
#include "Core/PowerPC/Instruction.h"

// All that an instruction does.
struct ConstantPropagationResult
{
  // Empty for an instruction that does nothing.
  std::optional<u32> target;
  u32 value = 0;
  bool record = false;
  std::optional<bool> carry;
  std::optional<bool> overflow;
};

class ConstantPropagation
{
public:
  // Empty when the instruction has to be compiled.
  std::optional<ConstantPropagationResult> EvaluateInstruction(PowerPC::Instruction inst) const;

  bool HasGPR(Common::BitSet32 gprs) const { return (m_known & gprs) == gprs; }
  bool HasGPRBit(u32 gpr) const { return m_known[gpr]; }
  u32 GetGPR(u32 gpr) const { return m_values[gpr]; }
  void SetGPR(u32 gpr, u32 value)
  {
    m_known.Set(gpr);
    m_values[gpr] = value;
  }
  void Forget(Common::BitSet32 gprs) { m_known &= ~gprs; }
  // The instruction's target becomes known.
  void Apply(const ConstantPropagationResult& result)
  {
    if (result.target)
      SetGPR(*result.target, result.value);
  }
  void Clear() { m_known = {}; }

  // Whether this knows all that the other one does.
  bool Includes(const ConstantPropagation& other) const;

private:
  std::optional<u32> Find(u32 gpr) const;

  std::array<u32, 32> m_values{};
  Common::BitSet32 m_known;
};

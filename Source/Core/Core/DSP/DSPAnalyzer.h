// Marks, for every instruction address of IRAM and IROM, where instructions start, where hardware
// loops begin and end, where exceptions must be looked for, and where known polling loops start.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

namespace DSP
{
class DSPCoreState;
struct DSPOpcodeInfo;

// SBSET of SR's exception enable, or any instruction with SR as a register operand.
bool MayEnableExceptions(u16 word, const DSPOpcodeInfo& row);

class DSPAnalyzer
{
public:
  enum Flag : u8
  {
    FLAG_INSTRUCTION_START = 0x01,
    FLAG_IDLE_SKIP = 0x02,
    FLAG_LOOP_START = 0x04,
    FLAG_LOOP_END = 0x08,
    FLAG_CHECK_EXCEPTIONS = 0x20,
  };

  void Analyze(const DSPCoreState& state);

  bool IsInstructionStart(u16 address) const { return m_flags[address] & FLAG_INSTRUCTION_START; }
  bool IsIdleSkip(u16 address) const { return m_flags[address] & FLAG_IDLE_SKIP; }
  bool IsLoopStart(u16 address) const { return m_flags[address] & FLAG_LOOP_START; }
  bool IsLoopEnd(u16 address) const { return m_flags[address] & FLAG_LOOP_END; }
  bool NeedsExceptionCheck(u16 address) const { return m_flags[address] & FLAG_CHECK_EXCEPTIONS; }

private:
  void AnalyzeRange(const DSPCoreState& state, u16 start, u16 end);
  void FindInstructions(const DSPCoreState& state, u16 start, u16 end);
  void FindIdleSkips(const DSPCoreState& state, u16 start, u16 end);

  std::array<u8, 0x10000> m_flags{};
};
}  // namespace DSP

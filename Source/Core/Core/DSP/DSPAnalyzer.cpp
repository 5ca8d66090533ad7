#include "Core/DSP/DSPAnalyzer.h"

#include <algorithm>

#include "Common/Logging/Log.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"

namespace DSP
{
namespace
{
constexpr u16 ANY_WORD = 0xFFFF;
constexpr size_t SIGNATURE_WORDS = 7;

// Loops that wait for the CPU to take the DSP's mail, for a mail from the CPU, or for a word of
// DRAM to become non-zero. Each ends with a zero word.
constexpr std::array<std::array<u16, SIGNATURE_WORDS>, 8> IDLE_SIGNATURES = {{
    {0x26FC, 0x02C0, 0x8000, 0x029D, ANY_WORD, 0},
    {0x27FC, 0x03C0, 0x8000, 0x029D, ANY_WORD, 0},
    {0x26FE, 0x02C0, 0x8000, 0x029C, ANY_WORD, 0},
    {0x27FE, 0x03C0, 0x8000, 0x029C, ANY_WORD, 0},
    {0x26FC, 0x02A0, 0x8000, 0x029C, ANY_WORD, 0},
    {0x27FC, 0x03A0, 0x8000, 0x029C, ANY_WORD, 0},
    {0x00DE, 0xFFFE, 0x02C0, 0x8000, 0x029C, ANY_WORD, 0},
    {0x00DA, 0x0352, 0x8600, 0x0295, ANY_WORD, 0},
}};

// Instructions that touch data memory, after which an accelerator exception may be pending.
constexpr std::array<u16, 14> DATA_ACCESS_OPCODES = {0x00C0, 0x00E0, 0x1600, 0x1800, 0x1880,
                                                     0x1900, 0x1980, 0x1A00, 0x1A80, 0x1B00,
                                                     0x1B80, 0x2000, 0x2800, 0x2C00};

constexpr u16 SBSET_OPCODE = 0x1300;

constexpr bool IsBlockLoop(u16 word)
{
  return (word & 0xFFE0) == 0x0060 || (word & 0xFF00) == 0x1100;
}
constexpr bool IsSingleLoop(u16 word)
{
  return (word & 0xFFE0) == 0x0040 || (word & 0xFF00) == 0x1000;
}
}  // namespace

// A pending exception that was masked is taken before the instruction after the one that lets it
// in: SBSET of the enable, or a write of SR. An instruction that only reads SR is marked as well,
// which costs one check.
bool MayEnableExceptions(u16 word, const DSPOpcodeInfo& row)
{
  if (row.opcode == SBSET_OPCODE)
    return (1 << ((word & 7) + 6)) == SR_BIT_INT_ENABLE;
  for (size_t i = 0; i < row.param_count; ++i)
  {
    const DSPOpcodeParam& param = row.params[i];
    if (param.word_index == 0 && param.IsRegister() &&
        param.RegisterNumber(param.Field(word)) == REG_SR)
    {
      return true;
    }
  }
  return false;
}

void DSPAnalyzer::Analyze(const DSPCoreState& state)
{
  m_flags.fill(0);
  AnalyzeRange(state, 0x0000, 0x1000);
  AnalyzeRange(state, IROM_BASE, IROM_BASE + 0x1000);
}

void DSPAnalyzer::AnalyzeRange(const DSPCoreState& state, u16 start, u16 end)
{
  FindInstructions(state, start, end);
  FindIdleSkips(state, start, end);
  LOG_INFO(DSPLLE, "Finished analysis.");
}

void DSPAnalyzer::FindInstructions(const DSPCoreState& state, u16 start, u16 end)
{
  for (u16 address = start; address < end;)
  {
    const u16 word = state.PeekInstructionMemory(address);
    const DSPOpcodeInfo* row = LookupOpcodeInfo(word);
    if (!row)
    {
      ++address;
      continue;
    }

    m_flags[address] |= FLAG_INSTRUCTION_START;
    if (IsBlockLoop(word))
    {
      m_flags[address] |= FLAG_LOOP_START;
      m_flags[state.PeekInstructionMemory(u16(address + 1))] |= FLAG_LOOP_END;
    }
    else if (IsSingleLoop(word))
    {
      m_flags[address] |= FLAG_LOOP_START;
      m_flags[u16(address + 1)] |= FLAG_LOOP_END;
    }
    if (row->has_extension ||
        std::ranges::find(DATA_ACCESS_OPCODES, row->opcode) != DATA_ACCESS_OPCODES.end() ||
        MayEnableExceptions(word, *row))
    {
      m_flags[u16(address + row->size)] |= FLAG_CHECK_EXCEPTIONS;
    }
    address += row->size;
    if (address < row->size)
      break;
  }
}

void DSPAnalyzer::FindIdleSkips(const DSPCoreState& state, u16 start, u16 end)
{
  for (size_t number = 0; number < IDLE_SIGNATURES.size(); ++number)
  {
    const auto& signature = IDLE_SIGNATURES[number];
    for (u32 address = start; address < end; ++address)
    {
      bool matches = true;
      for (size_t i = 0; signature[i] != 0 && matches; ++i)
      {
        matches = signature[i] == ANY_WORD ||
                  signature[i] == state.PeekInstructionMemory(u16(address + i));
      }
      if (!matches)
        continue;
      m_flags[address] |= FLAG_IDLE_SKIP;
      LOG_INFO(DSPLLE, "Idle skip location found at {:02x} (sigNum:{})", address, number + 1);
    }
  }
}
}  // namespace DSP

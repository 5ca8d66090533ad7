// The DSP's reference semantics: runs instructions one at a time against the core's state. The
// JIT calls its handlers for what it does not compile, and its extension-write queue.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"

namespace DSP::Interpreter
{
class DSPInterpreter;
using Handler = void (*)(DSPInterpreter&, u16);

enum class MultiplyMode
{
  Signed,
  Unsigned,
  Mixed,
};

class DSPInterpreter
{
public:
  explicit DSPInterpreter(DSPCore& core);

  void Step();
  // Both report 0: cycles left over at a halt or an idle point are dropped.
  int RunCycles(int cycles);
  int RunCyclesOnThread(int cycles);

  u16 ReadControlRegister();
  void WriteControlRegister(u16 value);

  u16 OpReadRegister(int number);
  void OpWriteRegister(int number, u16 value);
  void ExtendAccumOnMidLoad(int number);

  void QueueExtWrite(int slot, int number, u16 value)
  {
    m_ext_registers[slot] = number;
    m_ext_values[slot] = value;
  }
  void ApplyExtWrites();
  void CheckLoopEnd();

  static Handler GetOpHandler(u16 word) { return s_ops[word]; }
  static Handler GetExtOpHandler(u16 word) { return s_ext_ops[ExtensionBits(word)]; }

  DSPCoreState& State() { return m_state; }
  DSPCore& Core() { return m_core; }

  // Registers by part.
  u16& AR(int n) { return m_state.r.ar[n]; }
  u16& IX(int n) { return m_state.r.ix[n]; }
  u16& SR() { return m_state.r.sr; }
  s64 ReadAcc40(int n) const { return m_state.r.ac[n]; }
  void WriteAcc40(int n, s64 value) { m_state.r.ac[n] = (value << 24) >> 24; }
  u16 ReadAccMid(int n) const { return u16(m_state.r.ac[n] >> 16); }
  s32 ReadAx32(int n) const { return s32(m_state.r.ax[n]); }
  s16 ReadAxHigh(int n) const { return s16(m_state.r.ax[n] >> 16); }
  s16 ReadAxLow(int n) const { return s16(m_state.r.ax[n]); }
  s64 ReadProduct() const { return ProductValue(m_state.r.prod); }
  s64 ReadProductRounded() const;
  void WriteProduct(s64 value) { m_state.r.prod = ProductParts(value); }

  u16 IncrementAR(int n) const;
  u16 DecrementAR(int n) const;
  u16 AddIndexToAR(int n, s16 ix) const;
  u16 SubtractIndexFromAR(int n, s16 ix) const;

  s64 MultiplyOperands(u16 a, u16 b, MultiplyMode mode) const;
  s64 Multiply(u16 a, u16 b) const { return MultiplyOperands(a, b, MultiplyMode::Signed); }
  s64 ProductPlusMultiply(u16 a, u16 b) const { return ReadProduct() + Multiply(a, b); }
  s64 ProductMinusMultiply(u16 a, u16 b) const { return ReadProduct() - Multiply(a, b); }

  void SetFlags16(s16 value, bool carry, bool overflow, bool above_s32);
  void SetFlags40(s64 value, bool carry, bool overflow);
  void SetFlagsAdd(s64 a, s64 b, s64 result);
  void SetFlagsSub(s64 a, s64 b, s64 result);
  void SetLogicZero(bool zero);
  bool TestCondition(int cc) const;

private:
  static void BuildHandlerTables();
  bool IsIdlePoint() const;

  DSPCore& m_core;
  DSPCoreState& m_state;
  std::array<s16, 4> m_ext_values{};
  std::array<int, 5> m_ext_registers{-1, -1, -1, -1, -1};

  static std::array<Handler, 0x10000> s_ops;
  static std::array<Handler, 0x100> s_ext_ops;
};

// Whether a 40-bit value does not fit in 32 signed bits.
constexpr bool IsAboveS32(s64 value)
{
  return value != s64(s32(value));
}
}  // namespace DSP::Interpreter

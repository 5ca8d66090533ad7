// Floating-point and paired-single instructions. The arguments d, a, b and c are register numbers.
// The routines compute in the host's rounding mode, which the emulator sets and they never change.

#pragma once

#include "Runtime/Integer.h"

constexpr u64 SIGN_BIT = u64{1} << 63;
// The high word that `mffs` and `fctiw` leave in their target.
constexpr u64 WORD_IN_FPR = 0xFFF8'0000'0000'0000;
// What `fctiw` adds to a result of 0 from a negative number.
constexpr u64 NEGATIVE_ZERO_IN_FPR = u64{1} << 32;

// The forms of a fused multiply-add.
enum : u32
{
  FUSED_ADD = 0,
  FUSED_SUBTRACT = 1,
  FUSED_NEGATE = 2,
};

#pragma GCC visibility push(hidden)

// Derives VX and FEX from the other bits.
void module_sync_fpscr(CPUState* s);

void ppc_fadd(CPUState& s, u32 d, u32 a, u32 b);
void ppc_fsub(CPUState& s, u32 d, u32 a, u32 b);
void ppc_fmul(CPUState& s, u32 d, u32 a, u32 c);
void ppc_fdiv(CPUState& s, u32 d, u32 a, u32 b);
void ppc_fmadd(CPUState& s, u32 d, u32 a, u32 c, u32 b, u32 form);
void ppc_fadds(CPUState& s, u32 d, u32 a, u32 b);
void ppc_fsubs(CPUState& s, u32 d, u32 a, u32 b);
void ppc_fmuls(CPUState& s, u32 d, u32 a, u32 c);
void ppc_fdivs(CPUState& s, u32 d, u32 a, u32 b);
void ppc_fmadds(CPUState& s, u32 d, u32 a, u32 c, u32 b, u32 form);
void ppc_frsp(CPUState& s, u32 d, u32 b);
void ppc_fctiw(CPUState& s, u32 d, u32 b, bool toward_zero);
void ppc_fres(CPUState& s, u32 d, u32 b);
void ppc_frsqrte(CPUState& s, u32 d, u32 b);
void ppc_fcmp(CPUState& s, u32 field, u64 a_bits, u64 b_bits, bool ordered);

// Writes of the FPSCR: the bits of `mask` take those of `value`, the summaries follow, and so does
// the host's rounding mode. Where the write leaves an enabled exception that MSR lets through, the
// host executes the instruction itself, delivers the exception and the result is false.
bool ppc_write_fpscr(CPUState& s, u32 mask, u32 value, u32 instruction, u32 pc);
bool ppc_set_fpscr_bit(CPUState& s, u32 bit, u32 instruction, u32 pc);
bool ppc_mcrfs(CPUState& s, u32 field, u32 source, u32 instruction, u32 pc);

void ppc_ps_add(CPUState& s, u32 d, u32 a, u32 b);
void ppc_ps_sub(CPUState& s, u32 d, u32 a, u32 b);
void ppc_ps_div(CPUState& s, u32 d, u32 a, u32 b);
void ppc_ps_mul(CPUState& s, u32 d, u32 a, u32 c);
void ppc_ps_muls0(CPUState& s, u32 d, u32 a, u32 c);
void ppc_ps_muls1(CPUState& s, u32 d, u32 a, u32 c);
void ppc_ps_madd(CPUState& s, u32 d, u32 a, u32 c, u32 b, u32 form);
void ppc_ps_madds0(CPUState& s, u32 d, u32 a, u32 c, u32 b);
void ppc_ps_madds1(CPUState& s, u32 d, u32 a, u32 c, u32 b);
void ppc_ps_sum0(CPUState& s, u32 d, u32 a, u32 c, u32 b);
void ppc_ps_sum1(CPUState& s, u32 d, u32 a, u32 c, u32 b);
void ppc_ps_res(CPUState& s, u32 d, u32 b);
void ppc_ps_rsqrte(CPUState& s, u32 d, u32 b);

#pragma GCC visibility pop

INLINE double AsDouble(u64 bits)
{
  return __builtin_bit_cast(double, bits);
}

INLINE u64 BitsOf(double value)
{
  return __builtin_bit_cast(u64, value);
}

INLINE void SetPair(CPUState& s, u32 d, u64 ps0, u64 ps1)
{
  s.ps0[d] = ps0;
  s.ps1[d] = ps1;
}

INLINE void SetBoth(CPUState& s, u32 d, u64 bits)
{
  SetPair(s, d, bits, bits);
}

// A register as translated instructions see it: its halves, in the state block or in locals that
// generated code keeps for them, and its number, by which the routines find it in the block.
struct FloatRegister
{
  u64& ps0;
  u64& ps1;
  u32 number;
};

INLINE FloatRegister InBlock(CPUState& s, u32 index)
{
  return {s.ps0[index], s.ps1[index], index};
}

INLINE void SetPair(FloatRegister d, u64 ps0, u64 ps1)
{
  d.ps0 = ps0;
  d.ps1 = ps1;
}

INLINE void SetBoth(FloatRegister d, u64 bits)
{
  SetPair(d, bits, bits);
}

// Where generated code holds a register in locals, these bring the block up to date for a routine
// that works on it there, and take back what the routine has left.
INLINE void PutInBlock(CPUState& s, FloatRegister r)
{
  SetPair(s, r.number, r.ps0, r.ps1);
}

INLINE void TakeFromBlock(const CPUState& s, FloatRegister r)
{
  SetPair(r, s.ps0[r.number], s.ps1[r.number]);
}

INLINE u64 Select(u64 a, u64 c, u64 b)
{
  return AsDouble(a) >= 0 ? c : b;
}

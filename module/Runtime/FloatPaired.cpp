// The paired-single routines. They write both halves even after an enabled exception.

#include "Runtime/FloatProcedures.h"

using namespace Float;

namespace
{
using Operation = Result(CPUState&, double, double);

struct Pair
{
  double ps0;
  double ps1;
};

inline Pair PairOf(const CPUState& s, u32 index)
{
  return {AsDouble(s.ps0[index]), AsDouble(s.ps1[index])};
}

inline Pair Twice(double value)
{
  return {value, value};
}

inline Pair Rounded(Pair c)
{
  return {RoundTo25Bits(c.ps0), RoundTo25Bits(c.ps1)};
}

inline bool IsOrdinary(Pair result)
{
  return IsOrdinarySingle(result.ps0) && IsOrdinarySingle(result.ps1);
}

inline void WriteOrdinary(CPUState& s, u32 d, float ps0, float ps1)
{
  SetPair(s, d, BitsOf(ps0), BitsOf(ps1));
  SetFPRFOfNormal(s, ps0);
}

// Each half is rounded to single before it is negated, so a directed rounding acts on the value
// with its sign unchanged. FPRF takes the class of ps0 alone.
void Write(CPUState& s, u32 d, Pair result, u32 form = FUSED_ADD)
{
  const float ps0 = ApplyNegation(ForceSingle(s, result.ps0), form);
  SetPair(s, d, BitsOf(ps0), BitsOf(ApplyNegation(ForceSingle(s, result.ps1), form)));
  SetFPRF(s, ClassifyFloatFPRF(ps0));
}

// The pairs are copies, so d may name a source register. The braces evaluate left to right, which
// settles the exceptions of ps0 before those of ps1.
[[gnu::noinline]] void Compute(CPUState& s, u32 d, Operation operation, Pair x, Pair y)
{
  Write(s, d, {operation(s, x.ps0, y.ps0).value, operation(s, x.ps1, y.ps1).value});
}

// `plain` is what the host makes of the operation. It will do whenever both halves are ordinary.
inline void Paired(CPUState& s, u32 d, Operation operation, Pair x, Pair y, Pair plain)
{
  // One unusual half sends both through `operation`, which starts again from the operands so that
  // it can set the FPSCR bits.
  if (IsOrdinary(plain)) [[likely]]
    WriteOrdinary(s, d, float(plain.ps0), float(plain.ps1));
  else
    Compute(s, d, operation, x, y);
}

// Expects c already rounded to 25 bits, since neither the plain product nor Multiply rounds it.
inline void Product(CPUState& s, u32 d, Pair a, Pair c)
{
  Paired(s, d, Multiply, a, c, {a.ps0 * c.ps0, a.ps1 * c.ps1});
}

// Takes c and b as the registers hold them, because MultiplyAdd rounds c and negates b itself.
// Given the negated addend, it would undo the subtraction.
[[gnu::noinline]] void ppc_ps_madd_core(CPUState& s, u32 d, Pair a, Pair c, Pair b, u32 form)
{
  const bool subtract = form & FUSED_SUBTRACT;
  Write(s, d,
        {MultiplyAdd(s, a.ps0, c.ps0, b.ps0, subtract, true).value,
         MultiplyAdd(s, a.ps1, c.ps1, b.ps1, subtract, true).value},
        form);
}

INLINE void FusedSum(CPUState& s, u32 d, Pair a, Pair c, Pair b, u32 form)
{
  const Pair multiplier = Rounded(c);
  const Pair addend = form & FUSED_SUBTRACT ? Pair{-b.ps0, -b.ps1} : b;
  const Pair sum = {Fused(a.ps0, multiplier.ps0, addend.ps0),
                    Fused(a.ps1, multiplier.ps1, addend.ps1)};
  // A double halfway between two singles, as 1 + 2^-24 is between 1 and 1 + 2^-23, may have got
  // there by rounding. Narrowing it would then settle the tie blindly, so the core works out which
  // side the exact sum was on.
  if (!IsOrdinary(sum) || IsSingleTie(sum.ps0) || IsSingleTie(sum.ps1)) [[unlikely]]
    ppc_ps_madd_core(s, d, a, c, b, form);
  else if (form & FUSED_NEGATE)
    WriteOrdinary(s, d, -float(sum.ps0), -float(sum.ps1));
  else
    WriteOrdinary(s, d, float(sum.ps0), float(sum.ps1));
}

// A finite x + y proves both operands finite, so Add is needed only for the rest. The caller still
// has to round the sum to single.
inline double CrossSum(CPUState& s, u32 a, u32 b)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps1[b]);
  return std::isfinite(x + y) ? x + y : Add(s, x, y).value;
}
}  // namespace

void ppc_ps_add(CPUState& s, u32 d, u32 a, u32 b)
{
  const Pair x = PairOf(s, a), y = PairOf(s, b);
  Paired(s, d, Add, x, y, {x.ps0 + y.ps0, x.ps1 + y.ps1});
}

void ppc_ps_sub(CPUState& s, u32 d, u32 a, u32 b)
{
  const Pair x = PairOf(s, a), y = PairOf(s, b);
  Paired(s, d, Subtract, x, y, {x.ps0 - y.ps0, x.ps1 - y.ps1});
}

void ppc_ps_div(CPUState& s, u32 d, u32 a, u32 b)
{
  const Pair x = PairOf(s, a), y = PairOf(s, b);
  Paired(s, d, Divide, x, y, {x.ps0 / y.ps0, x.ps1 / y.ps1});
}

void ppc_ps_mul(CPUState& s, u32 d, u32 a, u32 c)
{
  Product(s, d, PairOf(s, a), Rounded(PairOf(s, c)));
}

void ppc_ps_muls0(CPUState& s, u32 d, u32 a, u32 c)
{
  Product(s, d, PairOf(s, a), Twice(RoundTo25Bits(AsDouble(s.ps0[c]))));
}

void ppc_ps_muls1(CPUState& s, u32 d, u32 a, u32 c)
{
  Product(s, d, PairOf(s, a), Twice(RoundTo25Bits(AsDouble(s.ps1[c]))));
}

void ppc_ps_madd(CPUState& s, u32 d, u32 a, u32 c, u32 b, u32 form)
{
  FusedSum(s, d, PairOf(s, a), PairOf(s, c), PairOf(s, b), form);
}

void ppc_ps_madds0(CPUState& s, u32 d, u32 a, u32 c, u32 b)
{
  // The multiplier goes in unrounded, unlike in ppc_ps_muls0, because FusedSum rounds it.
  FusedSum(s, d, PairOf(s, a), Twice(AsDouble(s.ps0[c])), PairOf(s, b), FUSED_ADD);
}

void ppc_ps_madds1(CPUState& s, u32 d, u32 a, u32 c, u32 b)
{
  FusedSum(s, d, PairOf(s, a), Twice(AsDouble(s.ps1[c])), PairOf(s, b), FUSED_ADD);
}

void ppc_ps_sum0(CPUState& s, u32 d, u32 a, u32 c, u32 b)
{
  Write(s, d, {CrossSum(s, a, b), AsDouble(s.ps1[c])});
}

void ppc_ps_sum1(CPUState& s, u32 d, u32 a, u32 c, u32 b)
{
  // Write would take FPRF from ps0, but the sum goes into ps1 here and FPRF must follow the sum.
  const float sum = ForceSingle(s, CrossSum(s, a, b));
  SetPair(s, d, BitsOf(ForceSingle(s, AsDouble(s.ps0[c]))), BitsOf(sum));
  SetFPRF(s, ClassifyFloatFPRF(sum));
}

void ppc_ps_res(CPUState& s, u32 d, u32 b)
{
  const Pair x = PairOf(s, b);
  const double ps0 = Reciprocal(s, x.ps0).value;
  // The estimates are stored as Reciprocal returns them, without ForceSingle; the narrowing below
  // serves only the class.
  SetPair(s, d, BitsOf(ps0), BitsOf(Reciprocal(s, x.ps1).value));
  SetFPRF(s, ClassifyFloatFPRF(float(ps0)));
}

void ppc_ps_rsqrte(CPUState& s, u32 d, u32 b)
{
  const Pair x = PairOf(s, b);
  Write(s, d, {ReciprocalSquareRoot(s, x.ps0).value, ReciprocalSquareRoot(s, x.ps1).value});
}

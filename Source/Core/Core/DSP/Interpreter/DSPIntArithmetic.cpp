// Logic on the middle parts, 40-bit arithmetic, comparisons, moves and shifts.

#include "Core/DSP/Interpreter/DSPIntHandlers.h"

namespace DSP::Interpreter::Ops
{
namespace
{
// Carries out the accumulator instructions: each handler decodes its operands from the instruction
// word, reads them through the interpreter and hands them to a shared helper that writes the
// result and then sets the flags. Accumulators are handled as signed 40-bit values inside an s64,
// so a raw sum or shift may need narrowing before flags are taken from it. Comparisons and tests
// change flags only. Instructions with a full-word immediate take it from the following word
// through FetchNext.
constexpr int D8(u16 word)
{
  return (word >> 8) & 1;
}
constexpr int D11(u16 word)
{
  return (word >> 11) & 1;
}
// Moves bit 39 into the sign position and back, so the bits above become copies of it:
// 0x80'0000'0000 turns into -0x80'0000'0000.
constexpr s64 SignExtend40(s64 value)
{
  return (value << 24) >> 24;
}
// Removes the sign copies above bit 39, so that a logical right shift brings in zeros: -1 becomes
// 0xFF'FFFF'FFFF.
constexpr s64 Low40(s64 value)
{
  return value & 0xFF'FFFF'FFFF;
}

void SetMid(DSPInterpreter& dsp, int d, u16 value)
{
  dsp.OpWriteRegister(REG_AC0_M + d, value);
  // The write has to come first: the last argument is judged from the whole accumulator with its
  // new middle part, while the other flags depend on the 16-bit value alone.
  dsp.SetFlags16(s16(value), false, false, IsAboveS32(dsp.ReadAcc40(d)));
}

// The caller evaluates the operand before this runs, so an immediate word has already been fetched
// and a middle part of the other accumulator already read.
template <typename Operation>
void LogicOnMid(DSPInterpreter& dsp, u16 word, u16 operand, Operation operation)
{
  const int d = D8(word);
  SetMid(dsp, d, operation(dsp.ReadAccMid(d), operand));
}

u16 AxHigh(DSPInterpreter& dsp, int s)
{
  return u16(dsp.ReadAxHigh(s));
}

// The old value is kept because the flags need both operands. The result is read back instead of
// reusing a + b, which can leave the signed 40-bit range: 0x7F'FFFF'FFFF + 1 is 0x80'0000'0000.
void Add(DSPInterpreter& dsp, int d, s64 b)
{
  const s64 a = dsp.ReadAcc40(d);
  dsp.WriteAcc40(d, a + b);
  dsp.SetFlagsAdd(a, b, dsp.ReadAcc40(d));
}

// The operand goes to SetFlagsSub as it is, not negated and sent through Add, so the flags are
// those of a subtraction.
void Sub(DSPInterpreter& dsp, int d, s64 b)
{
  const s64 a = dsp.ReadAcc40(d);
  dsp.WriteAcc40(d, a - b);
  dsp.SetFlagsSub(a, b, dsp.ReadAcc40(d));
}

// There is no write to narrow the difference, so it is sign-extended here: 0x7F'FFFF'FFFF minus -1
// is 0x80'0000'0000, which counts as negative in 40 bits.
void Compare(DSPInterpreter& dsp, s64 a, s64 b)
{
  dsp.SetFlagsSub(a, b, SignExtend40(a - b));
}

// The flags describe the value as passed in, not the accumulator after the write; Shifted is the
// variant that reads it back.
void Move(DSPInterpreter& dsp, int d, s64 value)
{
  dsp.WriteAcc40(d, value);
  dsp.SetFlags40(value, false, false);
}

// Reads the accumulator back for the flags, since a left shift can push bits beyond bit 39 of the
// value passed in.
void Shifted(DSPInterpreter& dsp, int d, s64 value)
{
  dsp.WriteAcc40(d, value);
  dsp.SetFlags40(dsp.ReadAcc40(d), false, false);
}

// The register operands of ADDR, SUBR and MOVR: AX0.L, AX1.L, AX0.H or AX1.H, as a high part.
s64 AxHalfAsHigh(DSPInterpreter& dsp, u16 word)
{
  // The s16 cast extends the sign before the half is lined up with the accumulator's middle part:
  // 0x8000 gives -0x8000'0000.
  return s64(s16(dsp.OpReadRegister(REG_AX0_L + ((word >> 9) & 3)))) << 16;
}

// A count from a register: the low seven bits, signed; nothing when the low six are zero.
int ShiftCount(u16 value)
{
  // Shifting left drops bit 7 and puts bit 6 in the sign place, giving a range of -64 to 63. For
  // example, 0x7F becomes 0xFE, that is -2, and then -1.
  return s8(u8(value << 1)) >> 1;
}

// A negative count shifts right and keeps the sign. The test on the low six bits catches -64 and
// 64 as well as 0, and so keeps out shifts by the full width of an s64, which C++ leaves
// undefined.
s64 ArithmeticShift(s64 value, int left)
{
  if ((left & 0x3F) == 0)
    return value;
  return left > 0 ? value << left : value >> -left;
}

// Works on the unsigned low 40 bits, so a right shift fills with zeros: all ones shifted right by
// 4 give 0x0F'FFFF'FFFF. A left shift may leave bits above bit 39, which is why callers pass the
// result to Shifted.
s64 LogicalShift(s64 value, int left)
{
  const u64 bits = u64(Low40(value));
  if ((left & 0x3F) == 0)
    return s64(bits);
  return left > 0 ? s64(bits << left) : s64(bits >> -left);
}
}  // namespace

void andi(DSPInterpreter& dsp, u16 word)
{
  LogicOnMid(dsp, word, dsp.State().FetchNext(), [](u16 a, u16 b) { return u16(a & b); });
}

void ori(DSPInterpreter& dsp, u16 word)
{
  LogicOnMid(dsp, word, dsp.State().FetchNext(), [](u16 a, u16 b) { return u16(a | b); });
}

void xori(DSPInterpreter& dsp, u16 word)
{
  LogicOnMid(dsp, word, dsp.State().FetchNext(), [](u16 a, u16 b) { return u16(a ^ b); });
}

void andr(DSPInterpreter& dsp, u16 word)
{
  LogicOnMid(dsp, word, AxHigh(dsp, (word >> 9) & 1), [](u16 a, u16 b) { return u16(a & b); });
}

void orr(DSPInterpreter& dsp, u16 word)
{
  LogicOnMid(dsp, word, AxHigh(dsp, (word >> 9) & 1), [](u16 a, u16 b) { return u16(a | b); });
}

void xorr(DSPInterpreter& dsp, u16 word)
{
  LogicOnMid(dsp, word, AxHigh(dsp, (word >> 9) & 1), [](u16 a, u16 b) { return u16(a ^ b); });
}

// Bit 8 names the destination, and 1 - D8 is therefore the other accumulator, which is only read.
void andc(DSPInterpreter& dsp, u16 word)
{
  LogicOnMid(dsp, word, dsp.ReadAccMid(1 - D8(word)), [](u16 a, u16 b) { return u16(a & b); });
}

void orc(DSPInterpreter& dsp, u16 word)
{
  LogicOnMid(dsp, word, dsp.ReadAccMid(1 - D8(word)), [](u16 a, u16 b) { return u16(a | b); });
}

void xorc(DSPInterpreter& dsp, u16 word)
{
  LogicOnMid(dsp, word, dsp.ReadAccMid(1 - D8(word)), [](u16 a, u16 b) { return u16(a ^ b); });
}

void notc(DSPInterpreter& dsp, u16 word)
{
  // The operand is a filler that the function ignores. The cast is needed because ~ works on an
  // int: 0x00FF must give 0xFF00 without the upper bits.
  LogicOnMid(dsp, word, 0, [](u16 a, u16) { return u16(~a); });
}

// Sets the logic-zero flag when none of the mask bits is set in the middle part; the accumulator
// keeps its value.
void andf(DSPInterpreter& dsp, u16 word)
{
  const u16 mask = dsp.State().FetchNext();
  dsp.SetLogicZero((dsp.ReadAccMid(D8(word)) & mask) == 0);
}

// Sets the logic-zero flag when all of the mask bits are set. With a middle part of 0x00F3 and a
// mask of 0x0013 this form sets the flag, while andf clears it.
void andcf(DSPInterpreter& dsp, u16 word)
{
  const u16 mask = dsp.State().FetchNext();
  dsp.SetLogicZero((dsp.ReadAccMid(D8(word)) & mask) == mask);
}

void add(DSPInterpreter& dsp, u16 word)
{
  Add(dsp, D8(word), dsp.ReadAcc40(1 - D8(word)));
}

void addax(DSPInterpreter& dsp, u16 word)
{
  Add(dsp, D8(word), dsp.ReadAx32((word >> 9) & 1));
}

void addaxl(DSPInterpreter& dsp, u16 word)
{
  // The cast makes the low half unsigned: 0xFFFF adds 65535, not -1.
  Add(dsp, D8(word), u16(dsp.ReadAxLow((word >> 9) & 1)));
}

void addr(DSPInterpreter& dsp, u16 word)
{
  Add(dsp, D8(word), AxHalfAsHigh(dsp, word));
}

void addp(DSPInterpreter& dsp, u16 word)
{
  Add(dsp, D8(word), dsp.ReadProduct());
}

void addi(DSPInterpreter& dsp, u16 word)
{
  Add(dsp, D8(word), s64(s16(dsp.State().FetchNext())) << 16);
}

void addis(DSPInterpreter& dsp, u16 word)
{
  // The s8 cast keeps only the low byte of the word, with its sign: 0x80 adds -0x80'0000.
  Add(dsp, D8(word), s64(s8(word)) << 16);
}

void inc(DSPInterpreter& dsp, u16 word)
{
  Add(dsp, D8(word), 1);
}

void incm(DSPInterpreter& dsp, u16 word)
{
  // One unit of the middle part; the low 16 bits stay as they are.
  Add(dsp, D8(word), 0x10000);
}

void sub(DSPInterpreter& dsp, u16 word)
{
  Sub(dsp, D8(word), dsp.ReadAcc40(1 - D8(word)));
}

void subax(DSPInterpreter& dsp, u16 word)
{
  Sub(dsp, D8(word), dsp.ReadAx32((word >> 9) & 1));
}

void subr(DSPInterpreter& dsp, u16 word)
{
  Sub(dsp, D8(word), AxHalfAsHigh(dsp, word));
}

void subp(DSPInterpreter& dsp, u16 word)
{
  Sub(dsp, D8(word), dsp.ReadProduct());
}

void dec(DSPInterpreter& dsp, u16 word)
{
  Sub(dsp, D8(word), 1);
}

void decm(DSPInterpreter& dsp, u16 word)
{
  Sub(dsp, D8(word), 0x10000);
}

void neg(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  const s64 a = dsp.ReadAcc40(d);
  dsp.WriteAcc40(d, -a);
  // The flags are those of 0 - a, so a has to be read before the write replaces it.
  dsp.SetFlagsSub(0, a, dsp.ReadAcc40(d));
}

void abs(DSPInterpreter& dsp, u16 word)
{
  // The accumulator number is in bit 11 here, not in bit 8 as in most of these handlers.
  const int d = D11(word);
  const s64 a = dsp.ReadAcc40(d);
  // Negating -0x80'0000'0000 gives a value one past the largest signed 40-bit number, so the flags
  // must come from the accumulator read back, as Shifted does.
  Shifted(dsp, d, a < 0 ? -a : a);
}

void cmp(DSPInterpreter& dsp, u16)
{
  Compare(dsp, dsp.ReadAcc40(0), dsp.ReadAcc40(1));
}

void cmpaxh(DSPInterpreter& dsp, u16 word)
{
  // Bit 11 chooses the accumulator and bit 12 the AX register, whose high half is lined up with
  // the middle part.
  Compare(dsp, dsp.ReadAcc40(D11(word)), s64(dsp.ReadAxHigh((word >> 12) & 1)) << 16);
}

void cmpi(DSPInterpreter& dsp, u16 word)
{
  const s64 b = s64(s16(dsp.State().FetchNext())) << 16;
  Compare(dsp, dsp.ReadAcc40(D8(word)), b);
}

void cmpis(DSPInterpreter& dsp, u16 word)
{
  Compare(dsp, dsp.ReadAcc40(D8(word)), s64(s8(word)) << 16);
}

void tst(DSPInterpreter& dsp, u16 word)
{
  dsp.SetFlags40(dsp.ReadAcc40(D11(word)), false, false);
}

void tstaxh(DSPInterpreter& dsp, u16 word)
{
  // The last argument is where SetMid passes IsAboveS32; a single 16-bit half cannot exceed that
  // range.
  dsp.SetFlags16(dsp.ReadAxHigh(D8(word)), false, false, false);
}

void tstprod(DSPInterpreter& dsp, u16)
{
  dsp.SetFlags40(dsp.ReadProduct(), false, false);
}

void mov(DSPInterpreter& dsp, u16 word)
{
  Move(dsp, D8(word), dsp.ReadAcc40(1 - D8(word)));
}

void movax(DSPInterpreter& dsp, u16 word)
{
  Move(dsp, D8(word), dsp.ReadAx32((word >> 9) & 1));
}

void movr(DSPInterpreter& dsp, u16 word)
{
  Move(dsp, D8(word), AxHalfAsHigh(dsp, word));
}

void movp(DSPInterpreter& dsp, u16 word)
{
  Move(dsp, D8(word), dsp.ReadProduct());
}

void movnp(DSPInterpreter& dsp, u16 word)
{
  Move(dsp, D8(word), -dsp.ReadProduct());
}

void movpz(DSPInterpreter& dsp, u16 word)
{
  Move(dsp, D8(word), dsp.ReadProductRounded());
}

void clr(DSPInterpreter& dsp, u16 word)
{
  Move(dsp, D11(word), 0);
}

void clrl(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  const s64 acc = dsp.ReadAcc40(d);
  // Rounds to a multiple of 0x10000, with ties going to an even middle part. 0x1'8000 has an odd
  // middle part, so 0x8000 is added and the result is 0x2'0000; 0x2'8000 gets only 0x7FFF and
  // falls back to 0x2'0000.
  const s64 value = (acc + 0x7FFF + ((acc >> 16) & 1)) & ~s64(0xFFFF);
  dsp.WriteAcc40(d, value);
  dsp.SetFlags40(value, false, false);
}

void addpaxz(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  const s64 ax = dsp.ReadAx32((word >> 9) & 1) & ~s64(0xFFFF);
  dsp.WriteAcc40(d, dsp.ReadProductRounded() + ax);
  const s64 result = dsp.ReadAcc40(d);
  // The unrounded product is compared with the final result, both as u64, so a negative value
  // ranks above every non-negative one: a product of -1 against a result of 0 passes true.
  dsp.SetFlags40(result, u64(dsp.ReadProduct()) > u64(result), false);
}

void lsl(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  Shifted(dsp, d, dsp.ReadAcc40(d) << (word & 0x3F));
}

void lsr(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  // The field holds the right shift as a negative six-bit number: 0x3C means 4. The outer mask
  // turns the 64 that a zero field would give back into 0.
  const int count = (64 - (word & 0x3F)) & 0x3F;
  Shifted(dsp, d, s64(u64(Low40(dsp.ReadAcc40(d))) >> count));
}

void asr(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  const int count = (64 - (word & 0x3F)) & 0x3F;
  // Unlike lsr this leaves out Low40, because the sign copies are what must move in from the left.
  Shifted(dsp, d, dsp.ReadAcc40(d) >> count);
}

void lsl16(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  Shifted(dsp, d, dsp.ReadAcc40(d) << 16);
}

void lsr16(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  // The mask keeps the 24 bits that remain of 40 and clears the sign copies above them.
  Shifted(dsp, d, (dsp.ReadAcc40(d) >> 16) & 0xFF'FFFF);
}

void asr16(DSPInterpreter& dsp, u16 word)
{
  const int d = D11(word);
  Shifted(dsp, d, dsp.ReadAcc40(d) >> 16);
}

// ASRN and LSRN shift right for a positive count; the forms with an R shift left.
void asrn(DSPInterpreter& dsp, u16)
{
  // The helper counts to the left, so the count is negated: 3 in the middle part of accumulator 1
  // shifts right by 3.
  Shifted(dsp, 0, ArithmeticShift(dsp.ReadAcc40(0), -ShiftCount(dsp.ReadAccMid(1))));
}

void lsrn(DSPInterpreter& dsp, u16)
{
  Shifted(dsp, 0, LogicalShift(dsp.ReadAcc40(0), -ShiftCount(dsp.ReadAccMid(1))));
}

void asrnr(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  // The count is not negated, so a positive one shifts left; it comes from the accumulator that is
  // not being shifted.
  Shifted(dsp, d, ArithmeticShift(dsp.ReadAcc40(d), ShiftCount(dsp.ReadAccMid(1 - d))));
}

void lsrnr(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  Shifted(dsp, d, LogicalShift(dsp.ReadAcc40(d), ShiftCount(dsp.ReadAccMid(1 - d))));
}

void asrnrx(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  Shifted(dsp, d, ArithmeticShift(dsp.ReadAcc40(d), ShiftCount(dsp.ReadAxHigh((word >> 9) & 1))));
}

void lsrnrx(DSPInterpreter& dsp, u16 word)
{
  const int d = D8(word);
  Shifted(dsp, d, LogicalShift(dsp.ReadAcc40(d), ShiftCount(dsp.ReadAxHigh((word >> 9) & 1))));
}
}  // namespace DSP::Interpreter::Ops

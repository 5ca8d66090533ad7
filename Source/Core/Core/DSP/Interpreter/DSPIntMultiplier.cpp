// The multiplier: products, and the forms that also add or move the old product.

#include "Core/DSP/Interpreter/DSPIntHandlers.h"

namespace DSP::Interpreter::Ops
{
namespace
{
// What becomes of the old product when a new one arrives: left alone, added to an accumulator,
// copied into it, or copied after rounding to a multiple of 0x10000.
enum class Then
{
  Nothing,
  Accumulate,
  Move,
  MoveRounded,
};

// In the combined forms the old product is used before the new one replaces it.
void WriteProductThen(DSPInterpreter& dsp, u16 word, s64 product, Then then)
{
  // Bit 8 names the accumulator that takes the old product. The new product came in as an
  // argument, so its operands were read before this accumulator changes; MULCAC can therefore
  // multiply and accumulate with the same one.
  const int r = (word >> 8) & 1;
  const s64 old = dsp.ReadProduct();
  const s64 old_rounded = dsp.ReadProductRounded();
  switch (then)
  {
  case Then::Nothing:
    break;
  case Then::Accumulate:
    dsp.WriteAcc40(r, dsp.ReadAcc40(r) + old);
    break;
  case Then::Move:
    dsp.WriteAcc40(r, old);
    break;
  case Then::MoveRounded:
    dsp.WriteAcc40(r, old_rounded);
    break;
  }
  dsp.WriteProduct(product);
  // The accumulator is read back so that the flags describe the value as stored, wrapped to 40
  // bits and sign-extended, not the raw sum.
  if (then != Then::Nothing)
    dsp.SetFlags40(dsp.ReadAcc40(r), false, false);
}

s64 AxProduct(DSPInterpreter& dsp, u16 word)
{
  const int s = (word >> 11) & 1;
  return dsp.Multiply(u16(dsp.ReadAxLow(s)), u16(dsp.ReadAxHigh(s)));
}

// Which halves MULX multiplies decides whether they count as signed.
s64 MixedProduct(DSPInterpreter& dsp, u16 word)
{
  const bool first_high = (word >> 12) & 1;
  const bool second_high = (word >> 11) & 1;
  const u16 first = u16(first_high ? dsp.ReadAxHigh(0) : dsp.ReadAxLow(0));
  const u16 second = u16(second_high ? dsp.ReadAxHigh(1) : dsp.ReadAxLow(1));
  if (!first_high && !second_high)
    return dsp.MultiplyOperands(first, second, MultiplyMode::Unsigned);
  if (!first_high)
    return dsp.MultiplyOperands(first, second, MultiplyMode::Mixed);
  // Mixed mode takes its first operand as unsigned and its second as signed, so the operands
  // change places to put the low half first. Low 0xFFFF and high 0xFFFF give 65535 * -1 = -65535
  // before any doubling, provided SR enables unsigned multiplication; without that bit both count
  // as signed.
  if (!second_high)
    return dsp.MultiplyOperands(second, first, MultiplyMode::Mixed);
  return dsp.Multiply(first, second);
}

s64 AccMidProduct(DSPInterpreter& dsp, u16 word)
{
  // ReadAccMid gives the raw bits, without the saturation that OpReadRegister applies in 40-bit
  // mode.
  return dsp.Multiply(dsp.ReadAccMid((word >> 12) & 1), u16(dsp.ReadAxHigh((word >> 11) & 1)));
}

u16 Half(DSPInterpreter& dsp, int n, bool high)
{
  return u16(high ? dsp.ReadAxHigh(n) : dsp.ReadAxLow(n));
}
}  // namespace

void mul(DSPInterpreter& dsp, u16 word)
{
  dsp.WriteProduct(AxProduct(dsp, word));
}

void mulac(DSPInterpreter& dsp, u16 word)
{
  WriteProductThen(dsp, word, AxProduct(dsp, word), Then::Accumulate);
}

void mulmv(DSPInterpreter& dsp, u16 word)
{
  WriteProductThen(dsp, word, AxProduct(dsp, word), Then::Move);
}

void mulmvz(DSPInterpreter& dsp, u16 word)
{
  WriteProductThen(dsp, word, AxProduct(dsp, word), Then::MoveRounded);
}

void mulx(DSPInterpreter& dsp, u16 word)
{
  dsp.WriteProduct(MixedProduct(dsp, word));
}

void mulxac(DSPInterpreter& dsp, u16 word)
{
  WriteProductThen(dsp, word, MixedProduct(dsp, word), Then::Accumulate);
}

void mulxmv(DSPInterpreter& dsp, u16 word)
{
  WriteProductThen(dsp, word, MixedProduct(dsp, word), Then::Move);
}

void mulxmvz(DSPInterpreter& dsp, u16 word)
{
  WriteProductThen(dsp, word, MixedProduct(dsp, word), Then::MoveRounded);
}

void mulc(DSPInterpreter& dsp, u16 word)
{
  dsp.WriteProduct(AccMidProduct(dsp, word));
}

void mulcac(DSPInterpreter& dsp, u16 word)
{
  WriteProductThen(dsp, word, AccMidProduct(dsp, word), Then::Accumulate);
}

void mulcmv(DSPInterpreter& dsp, u16 word)
{
  WriteProductThen(dsp, word, AccMidProduct(dsp, word), Then::Move);
}

void mulcmvz(DSPInterpreter& dsp, u16 word)
{
  WriteProductThen(dsp, word, AccMidProduct(dsp, word), Then::MoveRounded);
}

void mulaxh(DSPInterpreter& dsp, u16)
{
  const u16 high = u16(dsp.ReadAxHigh(0));
  dsp.WriteProduct(dsp.Multiply(high, high));
}

void madd(DSPInterpreter& dsp, u16 word)
{
  // Bit 8 picks the AX register here, where in the MUL forms it picks the accumulator.
  const int s = (word >> 8) & 1;
  dsp.WriteProduct(dsp.ProductPlusMultiply(Half(dsp, s, false), Half(dsp, s, true)));
}

void msub(DSPInterpreter& dsp, u16 word)
{
  const int s = (word >> 8) & 1;
  dsp.WriteProduct(dsp.ProductMinusMultiply(Half(dsp, s, false), Half(dsp, s, true)));
}

void maddx(DSPInterpreter& dsp, u16 word)
{
  // Both halves count as signed whichever are picked, unlike in MULX, because ProductPlusMultiply
  // goes through Multiply.
  dsp.WriteProduct(
      dsp.ProductPlusMultiply(Half(dsp, 0, (word >> 9) & 1), Half(dsp, 1, (word >> 8) & 1)));
}

void msubx(DSPInterpreter& dsp, u16 word)
{
  dsp.WriteProduct(
      dsp.ProductMinusMultiply(Half(dsp, 0, (word >> 9) & 1), Half(dsp, 1, (word >> 8) & 1)));
}

void maddc(DSPInterpreter& dsp, u16 word)
{
  dsp.WriteProduct(
      dsp.ProductPlusMultiply(dsp.ReadAccMid((word >> 9) & 1), Half(dsp, (word >> 8) & 1, true)));
}

void msubc(DSPInterpreter& dsp, u16 word)
{
  dsp.WriteProduct(
      dsp.ProductMinusMultiply(dsp.ReadAccMid((word >> 9) & 1), Half(dsp, (word >> 8) & 1, true)));
}

// The parts read as the product 0, though three of them are not zero.
void clrp(DSPInterpreter& dsp, u16)
{
  // At the positions OpWriteRegister uses, the parts from the low end are 0x0000, 0xFFF0, 0x00FF
  // and 0x0010. The two middle ones add up to 0x10000, whose carry turns 0xFF into 0x100, and that
  // leaves nothing within 40 bits.
  dsp.State().r.prod = 0x0010'00FF'FFF0'0000;
}
}  // namespace DSP::Interpreter::Ops

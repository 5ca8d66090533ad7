// The guest passes on the first NaN among its operands, made quiet, and generates a positive NaN
// where the host's is negative. The usual path pays one test; the repair is in far code.

#include <ranges>

#include "Core/PowerPC/Jit64/Emitters/FloatForms.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

namespace
{
constexpr u64 QUIET_NAN_BITS = DOUBLE_EXPONENT | DOUBLE_QUIET_BIT;
constexpr std::array QUIET_NAN = {QUIET_NAN_BITS, QUIET_NAN_BITS};
}  // namespace

// Fills both halves of a repaired result.
void Jit64::HandleScalarNaN(X64Register result, NaNSources sources)
{
  UCOMISD(result, result);
  const JumpFixup is_nan = J_CC(CC_P, Jump::Near);

  EnterFarCode();
  SetJumpTarget(is_nan);
  std::array<JumpFixup, 3> found;
  for (size_t i = 0; const X64Operand& source : sources)
  {
    MOVDDUP(result, source);
    UCOMISD(result, result);
    found[i++] = J_CC(CC_P);
  }
  XORPD(result, result);
  for (const JumpFixup& jump : found)
    SetJumpTarget(jump);
  ORPD(result, Constant(QUIET_NAN));
  SetJumpTarget(ReturnFromFarCode());
}

void Jit64::HandlePairedNaNs(X64Register result, NaNSources sources)
{
  ASSERT(result != XMM0);
  const auto find_nans = [this](const X64Operand& value) {
    MOVAPS(XMM0, value);
    CMPPD(XMM0, XMM0, CMP_UNORD);
  };

  find_nans(result);
  MOVMSKPD(RSCRATCH, XMM0);
  TEST(32, RSCRATCH, RSCRATCH);
  const JumpFixup has_nan = J_CC(CC_NZ, Jump::Near);

  EnterFarCode();
  SetJumpTarget(has_nan);
  BlendByXMM0(result, Constant(QUIET_NAN));
  for (const X64Operand& source : std::views::reverse(sources))
  {
    find_nans(source);
    BlendByXMM0(result, source);
  }
  find_nans(result);
  ANDPD(XMM0, Constant(QUIET_NAN));
  ORPD(result, XMM0);
  SetJumpTarget(ReturnFromFarCode());
}

void Jit64::HandleNaNs(Instruction inst, X64Register result, NaNSources sources)
{
  if (IsPaired(inst))
    HandlePairedNaNs(result, sources);
  else
    HandleScalarNaN(result, sources);
}

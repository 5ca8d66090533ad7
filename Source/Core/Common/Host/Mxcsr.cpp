#include "Common/Host/Mxcsr.h"

#include <xmmintrin.h>

namespace
{
const u32 s_default = _mm_getcsr();
u32 s_saved = s_default;
}  // namespace

void SetMxcsrRoundingMode(u32 rounding_mode, bool non_ieee)
{
  _mm_setcsr(MXCSR_FOR_ROUNDING_MODE[rounding_mode] | (non_ieee ? MXCSR_FLUSH_TO_ZERO : 0));
}

void SaveMxcsr()
{
  s_saved = _mm_getcsr();
}

void RestoreSavedMxcsr()
{
  _mm_setcsr(s_saved);
}

void LoadDefaultMxcsr()
{
  _mm_setcsr(s_default);
}

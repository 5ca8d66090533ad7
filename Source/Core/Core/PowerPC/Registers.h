// The control and status registers of the Gekko processor: their numbers and their fields.

#pragma once

#include "Common/CommonTypes.h"
#include "Common/Register.h"

// Bits of PowerPCState::Exceptions.
enum : u32
{
  EXCEPTION_DECREMENTER = 0x1,
  EXCEPTION_SYSCALL = 0x2,
  EXCEPTION_EXTERNAL_INT = 0x4,
  EXCEPTION_DSI = 0x8,
  EXCEPTION_ISI = 0x10,
  EXCEPTION_ALIGNMENT = 0x20,
  EXCEPTION_FPU_UNAVAILABLE = 0x40,
  EXCEPTION_PROGRAM = 0x80,
  EXCEPTION_PERFORMANCE_MONITOR = 0x100,
  // Raised together with a DSI, to abandon the instruction that hit a memory check.
  EXCEPTION_FAKE_MEMCHECK_HIT = 0x200,
};

// Bits of PowerPCState::feature_flags: the processor modes that compiled code is specialised for.
enum : u32
{
  FEATURE_FLAG_MSR_DR = 0x1,
  FEATURE_FLAG_MSR_IR = 0x2,
  FEATURE_FLAG_PERFMON = 0x4,
  FEATURE_FLAG_COMBINATIONS = 8,
};

// Indices of PowerPCState::spr.
enum : u32
{
  SPR_XER = 1,
  SPR_LR = 8,
  SPR_CTR = 9,
  SPR_DSISR = 18,
  SPR_DAR = 19,
  SPR_DEC = 22,
  SPR_SDR1 = 25,
  SPR_SRR0 = 26,
  SPR_SRR1 = 27,
  SPR_TL = 268,
  SPR_TU = 269,
  SPR_SPRG0 = 272,
  SPR_SPRG1 = 273,
  SPR_SPRG2 = 274,
  SPR_SPRG3 = 275,
  SPR_EAR = 282,
  SPR_TL_W = 284,
  SPR_TU_W = 285,
  SPR_PVR = 287,

  // Each bank holds four pairs of an upper and a lower register.
  SPR_IBAT0U = 528,
  SPR_IBAT0L = 529,
  SPR_IBAT3L = 535,
  SPR_DBAT0U = 536,
  SPR_DBAT0L = 537,
  SPR_DBAT3L = 543,
  SPR_IBAT4U = 560,
  SPR_IBAT4L = 561,
  SPR_IBAT7L = 567,
  SPR_DBAT4U = 568,
  SPR_DBAT4L = 569,
  SPR_DBAT7L = 575,

  SPR_GQR0 = 912,
  SPR_GQR7 = 919,
  SPR_HID2 = 920,
  SPR_WPAR = 921,
  SPR_DMAU = 922,
  SPR_DMAL = 923,
  SPR_ECID_U = 924,
  SPR_ECID_M = 925,
  SPR_ECID_L = 926,
  SPR_UPMC1 = 937,
  SPR_UPMC2 = 938,
  SPR_UPMC3 = 941,
  SPR_UPMC4 = 942,
  SPR_MMCR0 = 952,
  SPR_PMC1 = 953,
  SPR_PMC2 = 954,
  SPR_MMCR1 = 956,
  SPR_PMC3 = 957,
  SPR_PMC4 = 958,
  SPR_HID0 = 1008,
  SPR_HID1 = 1009,
  SPR_IABR = 1010,
  SPR_HID4 = 1011,
  SPR_DABR = 1013,
  SPR_L2CR = 1017,
  SPR_THRM1 = 1020,
  SPR_THRM2 = 1021,
  SPR_THRM3 = 1022,
};

// Bits of the machine state register.
enum : u32
{
  MSR_LE = 0x1,
  MSR_RI = 0x2,
  MSR_PM = 0x4,
  MSR_DR = 0x10,
  MSR_IR = 0x20,
  MSR_IP = 0x40,
  MSR_FE1 = 0x100,
  MSR_BE = 0x200,
  MSR_SE = 0x400,
  MSR_FE0 = 0x800,
  MSR_ME = 0x1000,
  MSR_FP = 0x2000,
  MSR_PR = 0x4000,
  MSR_EE = 0x8000,
  MSR_ILE = 0x1'0000,
  MSR_POW = 0x4'0000,

  // What an exception copies into SRR1 and `rfi` copies back.
  MSR_SAVED_BITS = 0x87C0'FFFF,
  MSR_CLEARED_BY_EXCEPTION = MSR_RI | MSR_PM | MSR_DR | MSR_IR | MSR_FE1 | MSR_BE | MSR_SE |
                             MSR_FE0 | MSR_FP | MSR_PR | MSR_EE | MSR_POW,
};

// Bits of the floating-point status and control register.
enum : u32
{
  FPSCR_FX = 0x8000'0000,
  FPSCR_FEX = 0x4000'0000,
  FPSCR_VX = 0x2000'0000,
  FPSCR_OX = 0x1000'0000,
  FPSCR_UX = 0x0800'0000,
  FPSCR_ZX = 0x0400'0000,
  FPSCR_XX = 0x0200'0000,
  FPSCR_VXSNAN = 0x0100'0000,
  FPSCR_VXISI = 0x0080'0000,
  FPSCR_VXIDI = 0x0040'0000,
  FPSCR_VXZDZ = 0x0020'0000,
  FPSCR_VXIMZ = 0x0010'0000,
  FPSCR_VXVC = 0x0008'0000,
  FPSCR_FR = 0x0004'0000,
  FPSCR_FI = 0x0002'0000,
  FPSCR_FPRF = 0x0001'F000,
  FPSCR_FPCC = 0x0000'F000,
  FPSCR_RESERVED = 0x0000'0800,
  FPSCR_VXSOFT = 0x0000'0400,
  FPSCR_VXSQRT = 0x0000'0200,
  FPSCR_VXCVI = 0x0000'0100,
  FPSCR_VE = 0x80,
  FPSCR_OE = 0x40,
  FPSCR_UE = 0x20,
  FPSCR_ZE = 0x10,
  FPSCR_XE = 0x08,
  FPSCR_NI = 0x04,
  FPSCR_RN = 0x03,

  FPSCR_ANY_INVALID = FPSCR_VXSNAN | FPSCR_VXISI | FPSCR_VXIDI | FPSCR_VXZDZ | FPSCR_VXIMZ |
                      FPSCR_VXVC | FPSCR_VXSOFT | FPSCR_VXSQRT | FPSCR_VXCVI,
  FPSCR_ANY_EXCEPTION = FPSCR_OX | FPSCR_UX | FPSCR_ZX | FPSCR_XX | FPSCR_ANY_INVALID,
  FPSCR_ANY_ENABLE = FPSCR_VE | FPSCR_OE | FPSCR_UE | FPSCR_ZE | FPSCR_XE,

  FPSCR_FPRF_SHIFT = 12,
  // The distance from VX, OX, UX, ZX and XX down to their enable bits.
  FPSCR_ENABLE_SHIFT = 22,
};

// The architectural XER, and the bits of PowerPCState::xer_so_ov.
enum : u32
{
  XER_CA_SHIFT = 29,
  XER_OV_SHIFT = 30,
  XER_SO_SHIFT = 31,
  XER_STRING_CONTROL_MASK = 0xFF7F,
  XER_BYTE_COUNT_MASK = 0x7F,

  XER_OV_MASK = 1,
  XER_SO_MASK = 2,
};

namespace PowerPC
{
// The reason that a program exception leaves in SRR1.
enum class ProgramExceptionCause : u32
{
  Trap = 0x2'0000,
  PrivilegedInstruction = 0x4'0000,
  IllegalInstruction = 0x8'0000,
  FloatingPoint = 0x10'0000,
};

enum class RoundingMode : u32
{
  Nearest = 0,
  TowardZero = 1,
  TowardPositive = 2,
  TowardNegative = 3,
};

struct MSR : Register32
{
  constexpr bool LE() const { return hex & MSR_LE; }
  constexpr bool DR() const { return hex & MSR_DR; }
  constexpr bool IR() const { return hex & MSR_IR; }
  constexpr bool FP() const { return hex & MSR_FP; }
  constexpr bool PR() const { return hex & MSR_PR; }
  constexpr bool EE() const { return hex & MSR_EE; }
  constexpr bool ILE() const { return hex & MSR_ILE; }
  constexpr bool FloatExceptionsEnabled() const { return hex & (MSR_FE0 | MSR_FE1); }

  // DR and IR in the places of their feature flags.
  constexpr u32 TranslationFlags() const { return Bits<4, 2>(); }
};

struct FPSCR : Register32
{
  constexpr RoundingMode RN() const { return RoundingMode(hex & FPSCR_RN); }
  constexpr bool NI() const { return hex & FPSCR_NI; }
  constexpr bool ZE() const { return hex & FPSCR_ZE; }
  constexpr bool VE() const { return hex & FPSCR_VE; }
  constexpr bool FEX() const { return hex & FPSCR_FEX; }
  constexpr u32 FPRF() const { return Bits<FPSCR_FPRF_SHIFT, 5>(); }

  // FX, FEX, VX and OX, which the record forms copy into condition field 1.
  constexpr u32 Summary() const { return Bits<28, 4>(); }

  constexpr void SetFPRF(u32 result_class) { SetBits<FPSCR_FPRF_SHIFT, 5>(result_class); }
  constexpr void SetFPCC(u32 comparison) { SetBits<FPSCR_FPRF_SHIFT, 4>(comparison); }
  constexpr void SetFI(bool inexact) { SetBit<17>(inexact); }
  constexpr void SetFR(bool rounded_up) { SetBit<18>(rounded_up); }
  constexpr void ClearFIFR() { hex &= ~(FPSCR_FI | FPSCR_FR); }
};

struct HID0 : Register32
{
  static constexpr u32 ICFI_MASK = 0x800;

  constexpr bool ICFI() const { return hex & ICFI_MASK; }
  constexpr bool DLOCK() const { return Bit<12>(); }
  constexpr bool ILOCK() const { return Bit<13>(); }
  constexpr bool DCE() const { return Bit<14>(); }
  constexpr bool ICE() const { return Bit<15>(); }
};

struct HID2 : Register32
{
  static constexpr u32 WRITABLE_MASK = 0xF0FF'0000;
  static constexpr u32 DMA_QUEUE_LENGTH_MASK = 0x0F00'0000;

  constexpr bool LCE() const { return Bit<28>(); }
  constexpr bool PSE() const { return Bit<29>(); }
  constexpr bool WPE() const { return Bit<30>(); }
  constexpr bool LSQE() const { return Bit<31>(); }
};

struct HID4 : Register32
{
  // Enables the second bank of BATs.
  constexpr bool SBE() const { return Bit<25>(); }
};

struct EAR : Register32
{
  constexpr bool Enabled() const { return Bit<31>(); }
};

// The memory format of a quantised load or store. The values 1 to 3 are not defined.
enum class QuantizeType : u32
{
  Float = 0,
  U8 = 4,
  U16 = 5,
  S8 = 6,
  S16 = 7,
};

// A graphics quantisation register. A scale is a 6-bit two's complement power of two.
struct GQR : Register32
{
  constexpr QuantizeType StoreType() const { return QuantizeType(Bits<0, 3>()); }
  constexpr u32 StoreScale() const { return Bits<8, 6>(); }
  constexpr QuantizeType LoadType() const { return QuantizeType(Bits<16, 3>()); }
  constexpr u32 LoadScale() const { return Bits<24, 6>(); }
};

struct DMAU : Register32
{
  constexpr u32 LengthHigh() const { return Bits<0, 5>(); }
  constexpr u32 MemoryAddress() const { return Bits<5, 27>() << 5; }
};

struct DMAL : Register32
{
  constexpr bool Triggered() const { return Bit<1>(); }
  constexpr void ClearTrigger() { SetBit<1>(false); }
  constexpr u32 LengthLow() const { return Bits<2, 2>(); }
  constexpr bool LoadsCache() const { return Bit<4>(); }
  constexpr u32 CacheAddress() const { return Bits<5, 27>() << 5; }
};

struct MMCR0 : Register32
{
  constexpr u32 PMC2Event() const { return Bits<0, 6>(); }
  constexpr u32 PMC1Event() const { return Bits<6, 7>(); }
  constexpr bool OtherCountersInterrupt() const { return Bit<14>(); }
  constexpr bool PMC1Interrupts() const { return Bit<15>(); }
};

struct MMCR1 : Register32
{
  constexpr u32 PMC4Event() const { return Bits<22, 5>(); }
  constexpr u32 PMC3Event() const { return Bits<27, 5>(); }
};

// THRM1 and THRM2.
struct ThermalThreshold : Register32
{
  constexpr bool Valid() const { return Bit<0>(); }
  constexpr bool TripsBelow() const { return Bit<2>(); }
  constexpr u32 Threshold() const { return Bits<23, 7>(); }
  constexpr void SetResultValid(bool valid) { SetBit<30>(valid); }
  constexpr void SetTripped(bool tripped) { SetBit<31>(tripped); }
};

// THRM3.
struct ThermalControl : Register32
{
  constexpr bool Enabled() const { return Bit<0>(); }
};
}  // namespace PowerPC

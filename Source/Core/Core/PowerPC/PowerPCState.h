// The registers of the guest processor, shared by every core. Generated code addresses the fields
// directly, and the busiest ones come first so that short displacements reach them.

#pragma once

#include <array>
#include <bit>
#include <cstddef>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/Cache.h"
#include "Core/PowerPC/ConditionRegister.h"
#include "Core/PowerPC/Registers.h"

namespace PowerPC
{
// A floating-point register: the bit patterns of two doubles.
struct alignas(16) PairedSingle
{
  constexpr double PS0() const { return std::bit_cast<double>(ps0); }
  constexpr double PS1() const { return std::bit_cast<double>(ps1); }
  constexpr void SetPS0(double value) { ps0 = std::bit_cast<u64>(value); }
  constexpr void SetPS1(double value) { ps1 = std::bit_cast<u64>(value); }
  constexpr void Fill(double value) { SetBoth(value, value); }
  constexpr void SetBoth(double first, double second)
  {
    SetPS0(first);
    SetPS1(second);
  }

  constexpr bool operator==(const PairedSingle&) const = default;

  u64 ps0 = 0;
  u64 ps1 = 0;
};

constexpr u32 TLB_SETS = 64;
constexpr u32 TLB_WAYS = 2;
constexpr u32 DATA_TLB_INDEX = 0;
constexpr u32 INSTRUCTION_TLB_INDEX = 1;

// One set of a translation lookaside buffer.
struct TLBEntry
{
  static constexpr u32 INVALID_TAG = 0xFFFF'FFFF;

  std::array<u32, TLB_WAYS> tag{INVALID_TAG, INVALID_TAG};
  std::array<u32, TLB_WAYS> physical_page{};
  std::array<u32, TLB_WAYS> vsid{};
  std::array<u32, TLB_WAYS> pte{};
  u32 recent = 0;
};

struct PowerPCState
{
  u32& LR() { return spr[SPR_LR]; }
  u32& CTR() { return spr[SPR_CTR]; }
  u32& SRR0() { return spr[SPR_SRR0]; }
  u32& SRR1() { return spr[SPR_SRR1]; }
  u32 LR() const { return spr[SPR_LR]; }
  u32 CTR() const { return spr[SPR_CTR]; }
  HID0 GetHID0() const { return {spr[SPR_HID0]}; }
  HID2 GetHID2() const { return {spr[SPR_HID2]}; }
  HID4 GetHID4() const { return {spr[SPR_HID4]}; }
  GQR GetGQR(u32 index) const { return {spr[SPR_GQR0 + index]}; }

  u64 GetTimeBase() const { return u64{spr[SPR_TU]} << 32 | spr[SPR_TL]; }
  void SetTimeBase(u64 value)
  {
    spr[SPR_TL] = u32(value);
    spr[SPR_TU] = u32(value >> 32);
  }

  bool GetSummaryOverflow() const { return xer_so_ov & XER_SO_MASK; }
  void SetOverflow(bool overflow)
  {
    xer_so_ov = overflow ? XER_SO_MASK | XER_OV_MASK : xer_so_ov & XER_SO_MASK;
  }

  u32 GetXER() const
  {
    return u32{xer_so_ov} << XER_OV_SHIFT | u32{xer_carry} << XER_CA_SHIFT | xer_byte_count;
  }
  void SetXER(u32 value)
  {
    xer_so_ov = u8(value >> XER_OV_SHIFT);
    xer_carry = value >> XER_CA_SHIFT & 1;
    xer_byte_count = u16(value & XER_STRING_CONTROL_MASK);
  }

  // The record forms of integer and of floating-point instructions.
  void UpdateCR0(u32 result)
  {
    cr.fields[0] = ConditionRegister::FromResult(result, GetSummaryOverflow());
  }
  void UpdateCR1() { cr.SetField(1, fpscr.Summary()); }

  void RaiseProgramException(ProgramExceptionCause cause)
  {
    Exceptions |= EXCEPTION_PROGRAM;
    SRR1() = u32(cause);
  }
  void RaiseAlignmentException(u32 address)
  {
    Exceptions |= EXCEPTION_ALIGNMENT;
    spr[SPR_DAR] = address;
  }

  u32 pc = 0;
  u32 npc = 0;

  // Where a compiling core keeps the host stack pointer of its dispatcher.
  u8* compiler_stack_slot = nullptr;

  u8* gather_pipe_cursor = nullptr;
  u8* gather_pipe_base = nullptr;

  std::array<u32, 32> gpr{};
  ConditionRegister cr;
  MSR msr;
  FPSCR fpscr;
  u32 feature_flags = 0;

  // Raised and not yet delivered.
  u32 Exceptions = 0;

  // Cycles left in the current time slice.
  s32 downcount = 0;

  u8 xer_carry = 0;
  u8 xer_so_ov = 0;
  u16 xer_byte_count = 0;

  u32 reservation_address = 0;
  bool reservation_valid = false;

  // The page table changed while data translation was off.
  bool page_table_update_pending = false;
  bool data_cache_enabled = false;

  std::array<PairedSingle, 32> ps{};
  std::array<u32, 16> sr{};
  std::array<u32, 1024> spr{};

  // What compiled code adds to a guest address.
  u8* memory_base = nullptr;

  u32 pagetable_base = 0;
  u32 pagetable_hashmask = 0;
  std::array<std::array<TLBEntry, TLB_SETS>, 2> tlb{};

  InstructionCache iCache;
  Cache dCache;
};

static_assert(offsetof(PowerPCState, ps) == 256);
static_assert(offsetof(PowerPCState, xer_so_ov) == offsetof(PowerPCState, xer_carry) + 1);
static_assert(sizeof(PowerPCState::tlb) == 4608);
}  // namespace PowerPC

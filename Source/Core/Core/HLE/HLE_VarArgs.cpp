/*
 * Hands out a guest's variadic arguments one at a time, from registers first and from memory once
 * those run out. The base class decides where the next argument lies and moves its counters on;
 * the virtual getters fetch a register's value, either from the live CPU state or, for a va_list,
 * from its save area. Calls must follow the order and types of the guest's arguments, since each
 * one moves the shared position. Nothing is written back to the guest's va_list.
 */
#include "Core/HLE/HLE_VarArgs.h"

#include <bit>

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Core/Core.h"
#include "Core/PowerPC/MMU.h"
#include "Core/System.h"

namespace HLE_OS
{
namespace
{
using PowerPC::MMU;

namespace VAList
{
constexpr u32 USED_GPRS = 0;
constexpr u32 USED_FPRS = 1;
constexpr u32 OVERFLOW_AREA = 4;
constexpr u32 SAVE_AREA = 8;
}  // namespace VAList

// The eight 4-byte slots of r3 to r10 come first.
constexpr u32 SAVED_FPRS_OFFSET = 32;
// The caller of a variadic function sets this bit of CR when it passes floating-point registers.
constexpr u32 PASSES_FPRS_BIT = 6;
}  // namespace

u32 GuestArgList::NextU32()
{
  if (m_next_gpr <= LAST_GPR)
    return GetGPR(m_next_gpr++);
  return MMU::HostReadU32(m_guard, TakeFromStack(sizeof(u32)));
}

u64 GuestArgList::NextU64()
{
  // A pair begins at an odd register.
  m_next_gpr |= 1;
  // From r4 the pair is r5 and r6. r10 cannot begin one: the counter turns from 10 to 11, so this
  // value and all later words come from memory.
  if (m_next_gpr >= LAST_GPR)
    return MMU::HostReadU64(m_guard, TakeFromStack(sizeof(u64)));

  const u64 high = GetGPR(m_next_gpr++);
  return high << 32 | GetGPR(m_next_gpr++);
}

double GuestArgList::NextF64()
{
  if (m_next_fpr <= LAST_FPR)
    return GetFPR(m_next_fpr++);
  return std::bit_cast<double>(MMU::HostReadU64(m_guard, TakeFromStack(sizeof(double))));
}

u32 GuestArgList::TakeFromStack(u32 size)
{
  const u32 address = Common::AlignUp(m_stack, size);
  m_stack = address + size;
  return address;
}

u32 GuestArgList::GetGPR(u32 number) const
{
  return m_guard.GetSystem().GetPPCState().gpr[number];
}

double GuestArgList::GetFPR(u32 number) const
{
  return m_guard.GetSystem().GetPPCState().ps[number].PS0();
}

// The used counts become register numbers: with 2 GPRs used, the next one is r5.
VAListStruct::VAListStruct(const Core::CPUThreadGuard& guard, u32 address)
    : GuestArgList(guard, MMU::HostReadU32(guard, address + VAList::OVERFLOW_AREA),
                   FIRST_GPR + MMU::HostReadU8(guard, address + VAList::USED_GPRS),
                   FIRST_FPR + MMU::HostReadU8(guard, address + VAList::USED_FPRS)),
      m_address(address), m_save_area(MMU::HostReadU32(guard, address + VAList::SAVE_AREA)),
      m_has_fpr_area(guard.GetSystem().GetPPCState().cr.GetBit(PASSES_FPRS_BIT))
{
}

u32 VAListStruct::GetGPR(u32 number) const
{
  if (number < FIRST_GPR || number > LAST_GPR)
  {
    LOG_ERROR(HLE, "VAListStruct at {:08x} doesn't have GPR{}!", m_address, number);
    return 0;
  }
  const u32 slot = m_save_area + (number - FIRST_GPR) * sizeof(u32);
  return MMU::HostReadU32(m_guard, Common::AlignUp(slot, sizeof(u32)));
}

double VAListStruct::GetFPR(u32 number) const
{
  if (!m_has_fpr_area || number < FIRST_FPR || number > LAST_FPR)
  {
    LOG_ERROR(HLE, "VAListStruct at {:08x} doesn't have FPR{}!", m_address, number);
    return 0.0;
  }
  // f3, for example, lies 32 + 2 * 8 = 48 bytes into the save area.
  const u32 slot = m_save_area + SAVED_FPRS_OFFSET + (number - FIRST_FPR) * sizeof(double);
  return std::bit_cast<double>(MMU::HostReadU64(m_guard, Common::AlignUp(slot, sizeof(double))));
}

std::string PrintArgs::NextString(std::optional<u32> max_length)
{
  const u32 address = NextU32();
  // The address is taken even for a limit of 0, so that later arguments stay in step. No limit is
  // passed on as 0, which is why a real 0 is answered here.
  return max_length == 0u ? "" : MMU::HostGetString(m_guard, address, max_length.value_or(0));
}

std::u16string PrintArgs::NextU16String(std::optional<u32> max_length)
{
  const u32 address = NextU32();
  return max_length == 0u ? u"" : MMU::HostGetU16String(m_guard, address, max_length.value_or(0));
}
}  // namespace HLE_OS

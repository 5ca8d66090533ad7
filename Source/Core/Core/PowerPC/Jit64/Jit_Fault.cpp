// A fast access that did not find RAM is rewritten into a jump to its slow form.

#include <bit>

#include "Core/HW/Memmap.h"
#include "Core/MemTools.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/System.h"

namespace
{
constexpr u64 GUEST_ADDRESS_SPACE = u64{1} << 32;

// Undoes the swap that a store made of its source register. A halfword was swapped by rotating the
// register's low half, which left the bits above it as they were.
void SwapBack(u64& value, int bits)
{
  const u64 unswapped = bits == 16 ? value & ~u64{0xFFFF} : 0;
  if (bits > 8)
    value = unswapped | std::byteswap(value) >> (64 - bits);
}
}  // namespace

bool Jit64::HandleFault(uintptr_t access_address, MachineContext* context)
{
  const Memory::MemoryManager& memory = m_system.GetMemory();
  if (!memory.IsAddressInFastmemArea(reinterpret_cast<const u8*>(access_address)))
    return false;

  const bool translating = m_ppc_state.msr.DR();
  const auto base =
      reinterpret_cast<uintptr_t>(translating ? memory.GetLogicalBase() : memory.GetPhysicalBase());
  if (access_address - base >= GUEST_ADDRESS_SPACE)
  {
    LOG_WARNING(JIT,
                "Jit64 address calculation overflowed! Please report if this happens a lot. "
                "PC {:#018x}, access address {:#018x}, memory base {:#018x}, MSR.DR {}",
                context->rip, access_address, base, int{translating});
  }
  return BackPatch(*context);
}

bool Jit64::BackPatch(MachineContext& context)
{
  const auto* const instruction = reinterpret_cast<const u8*>(context.rip);
  if (!IsInSpace(instruction))
    return false;

  const auto record = m_back_patch_info.find(instruction);
  if (record == m_back_patch_info.end())
  {
    ALERT_WARNING("BackPatch: no register use entry for address {}",
                  static_cast<const void*>(instruction));
    return false;
  }

  const FastmemAccessInfo& info = record->second;
  const TrampolineCache::Trampoline trampoline = m_trampolines.GenerateTrampoline(info);
  if (trampoline.permanent)
  {
    X64Emitter patch(info.start, info.end);
    patch.JMP(trampoline.entry);
    patch.ReserveCodeSpace(size_t(info.end - patch.GetCodePtr()));
  }
  else if (m_block_cache.GetBlockCount() != 0)
  {
    // This brings about a compilation, which will make room.
    m_block_cache.Clear();
  }

  if (info.value_swapped)
    SwapBack(context.gpr[info.access.value.GetSimpleReg()], info.access.bits);
  context.rip = reinterpret_cast<u64>(trampoline.entry);
  return true;
}

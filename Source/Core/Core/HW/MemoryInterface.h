// The memory controller's registers. They only keep what the guest writes: nothing is protected
// and nothing is counted.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

class PointerWrap;
namespace MMIO
{
class Mapping;
}

namespace MemoryInterface
{
class MemoryInterfaceManager
{
public:
  void Init() { m_registers = {}; }
  void Shutdown() { m_registers = {}; }
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

private:
  // Saved byte for byte.
  struct Registers
  {
    std::array<u16, 8> protected_ranges;
    u16 protection_type;
    u16 interrupt_mask;
    u16 interrupt_flags;
    u16 unknown_20;
    u32 fault_address;
    std::array<u32, 10> counters;
    u16 unknown_5a;
    u16 padding;
  };
  static_assert(sizeof(Registers) == 72);

  Registers m_registers{};
};
}  // namespace MemoryInterface

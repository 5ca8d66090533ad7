// Steps that instruction routines of several families share.

#pragma once

#include "Common/CommonTypes.h"
#include "Core/PowerPC/Instruction.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPCState.h"

namespace PowerPC
{
// As a base, register 0 stands for the number 0.
inline u32 BaseOrZero(const PowerPCState& state, Instruction inst)
{
  return inst.RA() != 0 ? state.gpr[inst.RA()] : 0;
}

inline u32 IndexedAddress(const PowerPCState& state, Instruction inst)
{
  return BaseOrZero(state, inst) + state.gpr[inst.RB()];
}

// The four ways in which a load or store names its address.
enum class Addressing
{
  Offset,
  OffsetUpdate,
  Index,
  IndexUpdate,
};

constexpr bool IsIndexed(Addressing addressing)
{
  return addressing == Addressing::Index || addressing == Addressing::IndexUpdate;
}

constexpr bool UpdatesBase(Addressing addressing)
{
  return addressing == Addressing::OffsetUpdate || addressing == Addressing::IndexUpdate;
}

inline u32 EffectiveAddress(const PowerPCState& state, Instruction inst, Addressing addressing,
                            s32 offset)
{
  const u32 base = UpdatesBase(addressing) ? state.gpr[inst.RA()] : BaseOrZero(state, inst);
  return base + (IsIndexed(addressing) ? state.gpr[inst.RB()] : u32(offset));
}

template <typename T>
T ReadGuest(MMU& mmu, u32 address)
{
  if constexpr (sizeof(T) == 1)
    return T(mmu.ReadU8(address));
  else if constexpr (sizeof(T) == 2)
    return T(mmu.ReadU16(address));
  else
    return mmu.ReadU32(address);
}

// The bits above T stay in the value, because an uncached store puts them on the bus too.
template <typename T>
void WriteGuest(MMU& mmu, u32 value, u32 address)
{
  if constexpr (sizeof(T) == 1)
    mmu.WriteU8(value, address);
  else if constexpr (sizeof(T) == 2)
    mmu.WriteU16(value, address);
  else
    mmu.WriteU32(value, address);
}

inline bool HasDataFault(const PowerPCState& state)
{
  return (state.Exceptions & EXCEPTION_DSI) != 0;
}

// These answer whether the instruction may go on, and raise its exception when it may not.
inline bool RequireSupervisor(PowerPCState& state)
{
  if (!state.msr.PR()) [[likely]]
    return true;
  state.RaiseProgramException(ProgramExceptionCause::PrivilegedInstruction);
  return false;
}

inline bool RequireWordAlignment(PowerPCState& state, u32 address)
{
  if (address % sizeof(u32) == 0) [[likely]]
    return true;
  state.RaiseAlignmentException(address);
  return false;
}

inline void RecordFloatStatus(PowerPCState& state, Instruction inst)
{
  if (inst.Rc())
    state.UpdateCR1();
}
}  // namespace PowerPC

// Defines the routines name, name##u, name##x and name##ux as Transfer<T, addressing>.
#define ADDRESSING_FORM(name, Transfer, T, addressing)                                             \
  void Interpreter::name(Interpreter& interpreter, Instruction inst)                               \
  {                                                                                                \
    Transfer<T, PowerPC::Addressing::addressing>(interpreter, inst);                               \
  }
#define ADDRESSING_FORMS(name, Transfer, T)                                                        \
  ADDRESSING_FORM(name, Transfer, T, Offset)                                                       \
  ADDRESSING_FORM(name##u, Transfer, T, OffsetUpdate)                                              \
  ADDRESSING_FORM(name##x, Transfer, T, Index)                                                     \
  ADDRESSING_FORM(name##ux, Transfer, T, IndexUpdate)

// Loads and stores of one value: integer, floating-point, byte-reversed, reserved and external.

#include <type_traits>

#include "Common/Swap.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"
#include "Core/PowerPC/Interpreter/SingleConversion.h"
#include "Core/PowerPC/MMU.h"

using namespace PowerPC;

namespace
{
// Reads memory as the unsigned type of the same width, then converts to T, so that a signed T is
// sign-extended on its way to 32 bits. Registers change after the fault check, which lets the
// guest run the instruction again once its handler has dealt with the fault.
template <typename T, Addressing addressing>
void LoadInteger(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Computed before rD is written, as rD may also be one of the address registers.
  const u32 address = EffectiveAddress(state, inst, addressing, inst.SIMM());
  const T value = T(ReadGuest<std::make_unsigned_t<T>>(interpreter.GetMMU(), address));
  if (HasDataFault(state))
    return;

  state.gpr[inst.RD()] = u32(value);
  // The update comes last, so if rA and rD are the same register, the address is what remains.
  if (UpdatesBase(addressing))
    state.gpr[inst.RA()] = address;
}

template <typename T, Addressing addressing>
void StoreInteger(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 address = EffectiveAddress(state, inst, addressing, inst.SIMM());
  WriteGuest<T>(interpreter.GetMMU(), state.gpr[inst.RS()], address);
  // A failed store must leave the base alone. If it moved, running the instruction again would add
  // the displacement twice.
  if (UpdatesBase(addressing) && !HasDataFault(state))
    state.gpr[inst.RA()] = address;
}

// The register file holds the bits of doubles, so values travel as u64 and a single is widened on
// the way in. Checks come in order: alignment before the access, a data fault before any register
// changes.
template <typename T, Addressing addressing>
void LoadFloat(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 address = EffectiveAddress(state, inst, addressing, inst.SIMM());
  // Doubles need word alignment too, not eight bytes: an address ending in 4 passes.
  if (!RequireWordAlignment(state, address))
    return;

  constexpr bool is_single = std::is_same_v<T, float>;
  MMU& mmu = interpreter.GetMMU();
  const u64 value = is_single ? LoadSingleAsDouble(mmu.ReadU32(address)) : mmu.ReadU64(address);
  if (HasDataFault(state))
    return;

  state.ps[inst.FD()].ps0 = value;
  // A single fills both halves of the pair, while a double leaves ps1 as it was.
  if (is_single)
    state.ps[inst.FD()].ps1 = value;
  if (UpdatesBase(addressing))
    state.gpr[inst.RA()] = address;
}

template <typename T, Addressing addressing>
void StoreFloat(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 address = EffectiveAddress(state, inst, addressing, inst.SIMM());
  if (!RequireWordAlignment(state, address))
    return;

  const u64 value = state.ps[inst.FS()].ps0;
  // A single is converted from the bits of ps0 and written as one word; a double goes out bit for
  // bit. ps1 takes no part.
  if constexpr (std::is_same_v<T, float>)
    interpreter.GetMMU().WriteU32(StoreDoubleAsSingle(value), address);
  else
    interpreter.GetMMU().WriteU64(value, address);
  if (UpdatesBase(addressing) && !HasDataFault(state))
    state.gpr[inst.RA()] = address;
}

// T must match the width of the access, since it also decides how many bytes are swapped. The
// halfword 0x1234 becomes 0x3412 and the upper half of rD is zero. A fault leaves rD unchanged.
template <typename T>
void LoadByteReversed(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const T value = ReadGuest<T>(interpreter.GetMMU(), IndexedAddress(state, inst));
  if (!HasDataFault(state))
    state.gpr[inst.RD()] = Common::ByteSwap(value);
}

// Returns whether the access may go ahead; on false an exception is pending and the caller must do
// nothing more. The enable bit is tested first, so a misaligned address raises a DSI while
// external control is off and an alignment exception while it is on.
bool RequireExternalControl(PowerPCState& state, u32 address)
{
  if (EAR{state.spr[SPR_EAR]}.Enabled())
    return RequireWordAlignment(state, address);

  state.Exceptions |= EXCEPTION_DSI;
  // DAR tells the guest's handler which address was refused.
  state.spr[SPR_DAR] = address;
  return false;
}
}  // namespace

// T alone separates `lhz` from `lha`: the halfword 0xFFFE ends up as 0x0000FFFE with u16 and as
// 0xFFFFFFFE with s16.
ADDRESSING_FORMS(lbz, LoadInteger, u8)
ADDRESSING_FORMS(lhz, LoadInteger, u16)
ADDRESSING_FORMS(lha, LoadInteger, s16)
ADDRESSING_FORMS(lwz, LoadInteger, u32)
ADDRESSING_FORMS(stb, StoreInteger, u8)
ADDRESSING_FORMS(sth, StoreInteger, u16)
ADDRESSING_FORMS(stw, StoreInteger, u32)
ADDRESSING_FORMS(lfs, LoadFloat, float)
ADDRESSING_FORMS(lfd, LoadFloat, double)
ADDRESSING_FORMS(stfs, StoreFloat, float)
ADDRESSING_FORMS(stfd, StoreFloat, double)

void Interpreter::stfiwx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 address = IndexedAddress(state, inst);
  // Stores the low word of ps0 as it is, without any conversion. That is where the
  // convert-to-integer instructions leave their result.
  if (RequireWordAlignment(state, address))
    interpreter.GetMMU().WriteU32(u32(state.ps[inst.FS()].ps0), address);
}

void Interpreter::lhbrx(Interpreter& interpreter, Instruction inst)
{
  LoadByteReversed<u16>(interpreter, inst);
}

void Interpreter::lwbrx(Interpreter& interpreter, Instruction inst)
{
  LoadByteReversed<u32>(interpreter, inst);
}

void Interpreter::sthbrx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // No register changes after the write, so there is no data fault to check for here.
  interpreter.GetMMU().WriteU16Swapped(state.gpr[inst.RS()], IndexedAddress(state, inst));
}

void Interpreter::stwbrx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  interpreter.GetMMU().WriteU32Swapped(state.gpr[inst.RS()], IndexedAddress(state, inst));
}

// Opens an atomic sequence that `stwcxd` closes. The processor state holds a single reservation,
// so a second `lwarx` replaces the first.
void Interpreter::lwarx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 address = IndexedAddress(state, inst);
  if (!RequireWordAlignment(state, address))
    return;

  const u32 value = interpreter.GetMMU().ReadU32(address);
  // A failed load must not make a reservation, or a later `stwcxd` could succeed without a value
  // having been read.
  if (HasDataFault(state))
    return;

  state.gpr[inst.RD()] = value;
  state.reservation_valid = true;
  state.reservation_address = address;
}

// Stores only if the reservation is still valid and was made for this very address, and reports
// the outcome in CR0. Guest code usually loops back to `lwarx` while EQ is clear.
void Interpreter::stwcxd(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 address = IndexedAddress(state, inst);
  if (!RequireWordAlignment(state, address))
    return;

  // Stays false without a matching reservation and also if the write faults, so EQ can stand for a
  // completed store.
  bool stored = false;
  if (state.reservation_valid && state.reservation_address == address)
  {
    interpreter.GetMMU().WriteU32(state.gpr[inst.RS()], address);
    stored = !HasDataFault(state);
  }

  // Only a store that succeeds uses the reservation up.
  if (stored)
    state.reservation_valid = false;
  // LT and GT are left clear. `stored` contributes EQ as 0 or 1 times the bit.
  state.cr.SetField(0, stored * CR_EQ | state.GetSummaryOverflow() * CR_SO);
}

void Interpreter::eciwx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // The check changes none of the address registers, so `LoadInteger` arrives at the same address
  // that was checked.
  if (RequireExternalControl(state, IndexedAddress(state, inst)))
    LoadInteger<u32, Addressing::Index>(interpreter, inst);
}

void Interpreter::ecowx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  if (RequireExternalControl(state, IndexedAddress(state, inst)))
    StoreInteger<u32, Addressing::Index>(interpreter, inst);
}

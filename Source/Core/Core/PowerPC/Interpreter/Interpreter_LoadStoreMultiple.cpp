// The multiple-word and string transfers. A data fault stops them where they are.

#include <algorithm>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"
#include "Core/PowerPC/MMU.h"

using namespace PowerPC;

namespace
{
constexpr u32 GPR_COUNT = 32;

// Multiple and string transfers raise an alignment exception in little-endian mode. On false the
// caller has to return before it touches memory or registers.
bool RequireBigEndian(PowerPCState& state, u32 address)
{
  if (!state.msr.LE())
    return true;
  state.RaiseAlignmentException(address);
  return false;
}

// A memory check fakes the fault, and is nothing to warn about.
bool HasRealDataFault(const PowerPCState& state)
{
  // Meant for the messages. The transfer loops test `HasDataFault` instead, because a faked fault
  // has to stop them as well.
  return HasDataFault(state) && (state.Exceptions & EXCEPTION_FAKE_MEMCHECK_HIT) == 0;
}

// The register that holds byte `index` of a string, and the place of that byte in a word.
u32& StringRegister(PowerPCState& state, Instruction inst, u32 index)
{
  // The register number wraps from r31 to r0: with rD = 31, bytes 0 to 3 are in r31 and byte 4 is
  // in r0. The stores use this as well, since rS and rD are the same field of the instruction.
  return state.gpr[(inst.RD() + index / 4) % GPR_COUNT];
}

constexpr u32 ByteShift(u32 index)
{
  // Byte 0 is the most significant: indices 0, 1, 2 and 3 give shifts of 24, 16, 8 and 0, and
  // index 4 starts again at 24.
  return 24 - 8 * (index % 4);
}

// Reads byte by byte, so the string may start at any address. The address is a copy, which keeps
// it steady even if the load overwrites its base register. A count of 0 changes no register.
void LoadStringBytes(Interpreter& interpreter, Instruction inst, u32 address, u32 count)
{
  PowerPCState& state = interpreter.GetState();
  if (!RequireBigEndian(state, address))
    return;

  for (u32 i = 0; i < count; ++i)
  {
    u32& target = StringRegister(state, inst, i);
    // Each register is cleared when its first byte is due, so a last register that is filled in
    // part ends in zeros. Six bytes into r30 and r31 leave the low half of r31 zero.
    if (i % 4 == 0)
      target = 0;

    const u32 byte = interpreter.GetMMU().ReadU8(address + i);
    // Bytes loaded so far stay in their registers.
    if (HasDataFault(state))
      return;
    target |= byte << ByteShift(i);
  }
}

// Memory sees aligned words only: one that the string covers in part is read and merged first.
void StoreStringBytes(Interpreter& interpreter, Instruction inst, u32 address, u32 count)
{
  PowerPCState& state = interpreter.GetState();
  if (!RequireBigEndian(state, address))
    return;

  MMU& mmu = interpreter.GetMMU();
  // Offsets count from the aligned word below the address. For address 0x1003 and six bytes, start
  // is 3 and end is 9, which touches the words at 0x1000, 0x1004 and 0x1008 with one, four and one
  // byte.
  const u32 start = address % 4;
  const u32 end = start + count;
  for (u32 offset = 0; offset < end && !HasDataFault(state); offset += 4)
  {
    const u32 word_address = address - start + offset;
    const u32 first = std::max(offset, start);
    const u32 last = std::min(offset + 4, end);
    // A word that is covered completely needs no read, as all its bytes are replaced.
    u32 word = last - first == 4 ? 0 : mmu.ReadU32(word_address);
    // Without this return, a word built on a failed read would go on to the write. A fault in the
    // write itself is caught by the loop condition.
    if (HasDataFault(state))
      return;

    for (u32 i = first; i < last; ++i)
    {
      // Register and memory positions differ by `start`. In the example above, the byte at offset
      // 4 is string byte 1: it comes from shift 16 of the register and goes to shift 24 of the
      // word.
      const u8 byte = u8(StringRegister(state, inst, i - start) >> ByteShift(i - start));
      word = (word & ~(0xFFu << ByteShift(i))) | u32{byte} << ByteShift(i);
    }
    mmu.WriteU32(word, word_address);
  }
}
}  // namespace

void Interpreter::lmw(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  u32 address = BaseOrZero(state, inst) + inst.SIMM();
  // The first check that fails raises its exception and the second is skipped, so there is one
  // exception at most.
  if (!RequireWordAlignment(state, address) || !RequireBigEndian(state, address))
    return;

  // Runs from rD to r31, so rD = 29 loads three words. The address was worked out beforehand, and
  // loading over the base register does not disturb it.
  for (u32 index = inst.RD(); index < GPR_COUNT; ++index, address += sizeof(u32))
  {
    const u32 value = interpreter.GetMMU().ReadU32(address);
    // The register whose word faulted keeps its old value; those before it are already loaded.
    if (HasDataFault(state))
      break;
    state.gpr[index] = value;
  }

  if (HasRealDataFault(state))
  {
    ALERT_WARNING("DSI exception in lmw");
    LOG_NOTICE(PowerPC, "DSI exception in lmw");
  }
}

void Interpreter::stmw(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  u32 address = BaseOrZero(state, inst) + inst.SIMM();
  if (!RequireWordAlignment(state, address) || !RequireBigEndian(state, address))
    return;

  for (u32 index = inst.RS(); index < GPR_COUNT; ++index, address += sizeof(u32))
  {
    interpreter.GetMMU().WriteU32(state.gpr[index], address);
    // Words written before the fault remain in memory.
    if (HasDataFault(state))
      break;
  }

  if (HasRealDataFault(state))
  {
    ALERT_WARNING("DSI exception in stmw");
    LOG_NOTICE(PowerPC, "DSI exception in stmw");
  }
}

void Interpreter::lswi(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // This form has no displacement: the address is rA alone, or zero if the field is 0.
  LoadStringBytes(interpreter, inst, BaseOrZero(state, inst), inst.StringBytes());
  if (HasRealDataFault(state))
    ALERT_WARNING("DSI exception in lsw.");
}

void Interpreter::lswx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // The length comes from XER at run time, not from the instruction. Zero is possible, and then no
  // register changes.
  const u32 count = state.xer_byte_count & XER_BYTE_COUNT_MASK;
  LoadStringBytes(interpreter, inst, IndexedAddress(state, inst), count);
  if (HasRealDataFault(state))
    LOG_NOTICE(PowerPC, "DSI exception in lswx");
}

void Interpreter::stswi(Interpreter& interpreter, Instruction inst)
{
  StoreStringBytes(interpreter, inst, BaseOrZero(interpreter.GetState(), inst), inst.StringBytes());
}

void Interpreter::stswx(Interpreter& interpreter, Instruction inst)
{
  const PowerPCState& state = interpreter.GetState();
  const u32 count = state.xer_byte_count & XER_BYTE_COUNT_MASK;
  StoreStringBytes(interpreter, inst, IndexedAddress(state, inst), count);
}

// From an instruction word to its routine.

#include <array>

#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Tables/OpcodeMap.h"

using PPCTables::OPCODE_MAP;

// Turns an instruction word into the function that executes it. The instruction list is expanded
// into one table entry per OP or ALIAS line, so the order of the list fixes each index.
// RunInstruction selects by primary opcode, and the RunTable routines select by extended opcode;
// all share one signature, so a table entry can lead to another table.
const std::array<Interpreter::Routine, PPCTables::OP_COUNT> Interpreter::ROUTINES = {
#define OP(name, ...) Interpreter::name,
#define ALIAS(routine, ...) Interpreter::routine,
#include "Core/PowerPC/Tables/InstructionList.inc"
};

// Finds the routine through Decode without running it.
Interpreter::Routine Interpreter::GetInstructionHandler(Instruction inst)
{
  return RoutineOf(PPCTables::Decode(inst));
}

void Interpreter::RunInstruction(Interpreter& interpreter, Instruction inst)
{
  RoutineOf(OPCODE_MAP.primary[inst.Opcode()])(interpreter, inst);
}

void Interpreter::RunTable4(Interpreter& interpreter, Instruction inst)
{
  RoutineOf(OPCODE_MAP.table4[inst.ExtendedOpcode()])(interpreter, inst);
}

void Interpreter::RunTable19(Interpreter& interpreter, Instruction inst)
{
  RoutineOf(OPCODE_MAP.table19[inst.ExtendedOpcode()])(interpreter, inst);
}

void Interpreter::RunTable31(Interpreter& interpreter, Instruction inst)
{
  RoutineOf(OPCODE_MAP.table31[inst.ExtendedOpcode()])(interpreter, inst);
}

// This table is indexed by the five-bit extended opcode, because the bits above it hold the frC
// operand.
void Interpreter::RunTable59(Interpreter& interpreter, Instruction inst)
{
  RoutineOf(OPCODE_MAP.table59[inst.ExtendedOpcode5()])(interpreter, inst);
}

void Interpreter::RunTable63(Interpreter& interpreter, Instruction inst)
{
  RoutineOf(OPCODE_MAP.table63[inst.ExtendedOpcode()])(interpreter, inst);
}

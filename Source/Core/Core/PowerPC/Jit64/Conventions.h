// The fixed host registers of compiled code, and the guest's registers as seen through them.

#pragma once

#include <cstddef>

#include "Common/X64/X64Emitter.h"
#include "Core/PowerPC/PowerPCState.h"

using X64::HostFunction;
using X64::JumpFixup;
using X64::RegisterMask;
using X64::X64Condition;
using X64::X64Operand;
using X64::X64Register;

// Free in every emitter, as are XMM0 and XMM1.
constexpr X64Register RSCRATCH = X64::RAX;
constexpr X64Register RSCRATCH2 = X64::RDX;
// Free only after the register cache has handed it over.
constexpr X64Register RSCRATCH_EXTRA = X64::RCX;
// The start of the 4 GiB view of guest memory for the current translation mode.
constexpr X64Register RMEM = X64::RBX;
constexpr X64Register RPPCSTATE = X64::RBP;
// CTR through a counted loop, and the downcount through any loop, in a block whose integer
// registers leave them free. Host calls keep both.
constexpr X64Register RCOUNTER = X64::R12;
constexpr X64Register RDOWNCOUNT = X64::R15;

namespace Guest
{
// RPPCSTATE points this far into the state, so that 8-bit displacements reach its first 256 bytes.
constexpr s32 STATE_BIAS = 0x80;

constexpr X64Operand Field(size_t offset)
{
  return X64::Mem(RPPCSTATE, s32(offset) - STATE_BIAS);
}

using State = PowerPC::PowerPCState;

constexpr X64Operand GPR(u32 index)
{
  return Field(offsetof(State, gpr) + index * sizeof(u32));
}

constexpr X64Operand FPR(u32 index)
{
  return Field(offsetof(State, ps) + index * sizeof(PowerPC::PairedSingle));
}

constexpr X64Operand CR(u32 field)
{
  return Field(offsetof(State, cr) + field * sizeof(u64));
}

constexpr X64Operand SPR(u32 number)
{
  return Field(offsetof(State, spr) + number * sizeof(u32));
}

constexpr X64Operand PC = Field(offsetof(State, pc));
constexpr X64Operand NPC = Field(offsetof(State, npc));
constexpr X64Operand LR = SPR(SPR_LR);
constexpr X64Operand CTR = SPR(SPR_CTR);
constexpr X64Operand MSR = Field(offsetof(State, msr));
constexpr X64Operand FPSCR = Field(offsetof(State, fpscr));
constexpr X64Operand XER_CARRY = Field(offsetof(State, xer_carry));
constexpr X64Operand XER_SO_OV = Field(offsetof(State, xer_so_ov));
constexpr X64Operand XER_BYTE_COUNT = Field(offsetof(State, xer_byte_count));
constexpr X64Operand EXCEPTIONS = Field(offsetof(State, Exceptions));
constexpr X64Operand DOWNCOUNT = Field(offsetof(State, downcount));
constexpr X64Operand FEATURE_FLAGS = Field(offsetof(State, feature_flags));
constexpr X64Operand MEMORY_BASE = Field(offsetof(State, memory_base));
constexpr X64Operand DISPATCHER_STACK = Field(offsetof(State, compiler_stack_slot));
constexpr X64Operand GATHER_PIPE_CURSOR = Field(offsetof(State, gather_pipe_cursor));
constexpr X64Operand GATHER_PIPE_BASE = Field(offsetof(State, gather_pipe_base));
constexpr X64Operand PAGE_TABLE_UPDATE_PENDING = Field(offsetof(State, page_table_update_pending));

constexpr u32 INSTRUCTION_SIZE = 4;
constexpr u32 INSTRUCTION_ADDRESS_MASK = ~(INSTRUCTION_SIZE - 1);
}  // namespace Guest

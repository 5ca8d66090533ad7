// Jumps, calls, returns, conditional execution, HALT and the hardware loops, with the exits and
// direct links through which control leaves a block.

#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"

namespace DSP::JIT::x64
{
using namespace X64;

namespace
{
// The one code that needs no test, and the one for which JumpTaken and CallTaken try a direct link
// to the destination block.
constexpr int ALWAYS = 0xF;

constexpr int Condition(u16 word)
{
  return word & 0xF;
}
}  // namespace

// Forms a value from SR whose tested bit is set when the condition fails (even codes) or holds
// (odd codes), and jumps over the body accordingly.
void DSPEmitter::EmitConditional(u16 word, Emitter taken)
{
  const int cc = Condition(word);
  if (cc == ALWAYS)
  {
    (this->*taken)(word);
    return;
  }

  m_reg_cache.ReadReg(REG_SR, RAX, ReadExtend::NoExtend);
  u16 tested = 0;
  X64Register value = RAX;
  switch (cc)
  {
  case 0x0:
  case 0x1:
    // Shifting by 2 brings SR bit 1 into line with bit 3, so bit 3 of the result is bit 3 xor bit
    // 1 of SR: SR = 0x08 gives 1, SR = 0x0A gives 0.
    MOV(16, RDX, RAX);
    SHL(16, RDX, Imm8(2));
    XOR(16, RAX, RDX);
    tested = 0x08;
    break;
  case 0x2:
  case 0x3:
    // The same xor is doubled to move it from bit 3 to bit 4, where RDX holds SR bit 2. The tested
    // bit is thus (bit 3 xor bit 1) or bit 2.
    MOV(16, RDX, RAX);
    SHL(16, RDX, Imm8(2));
    XOR(16, RAX, RDX);
    ADD(16, RAX, RAX);
    OR(16, RAX, RDX);
    tested = 0x10;
    break;
  case 0x4:
  case 0x5:
    tested = SR_BIT_ZERO;
    break;
  case 0x6:
  case 0x7:
    tested = SR_BIT_CARRY;
    break;
  case 0x8:
  case 0x9:
    tested = SR_BIT_ABOVE_S32;
    break;
  case 0xA:
  case 0xB:
    // Bit 5 of RDX ends up set when SR bits 4 and 5 are both clear, or when bit 2 is set. SR = 0
    // gives 1, SR = 0x20 gives 0 and SR = 0x24 gives 1.
    LEA(32, RDX, MemIndexed(RAX, RAX, 1));
    OR(16, RDX, RAX);
    NOT(16, RDX);
    SHL(16, RAX, Imm8(3));
    OR(16, RDX, RAX);
    value = RDX;
    tested = 0x20;
    break;
  case 0xC:
  case 0xD:
    tested = SR_BIT_LOGIC_ZERO;
    break;
  default:
    tested = SR_BIT_OVERFLOW;
    break;
  }

  // The body runs on one of two paths that meet again at the skip target. Flushing back to this
  // snapshot gives both the same register assignment; without it, later code could rely on a host
  // register that the skipping path never loaded.
  DSPJitRegCache snapshot(m_reg_cache);
  TEST(16, value, Imm16(tested));
  // 0xE is the exception among the even codes: its body runs when the tested bit is set, so like
  // the odd codes it skips on a clear bit.
  const bool skip_when_set = cc % 2 == 0 && cc != 0xE;
  const JumpFixup skip = J_CC(skip_when_set ? CC_NZ : CC_Z, Jump::Near);
  (this->*taken)(word);
  m_reg_cache.FlushRegs(snapshot);
  SetJumpTarget(skip);
}

// Hands control to the dispatcher with the block's cycle count in RAX. It does not store the
// program counter, so the caller must have done that first.
void DSPEmitter::EmitBranchExit()
{
  DSPJitRegCache snapshot(m_reg_cache);
  m_reg_cache.SaveRegs();
  MOV(32, RAX, Imm32(BranchCycles()));
  JMP(m_dispatcher_return, Jump::Near);
  // The JMP does not come back, so these calls matter only for the cache's bookkeeping: code
  // emitted next belongs to another path and must start from the snapshot's state.
  m_reg_cache.LoadStaticRegs(false);
  m_reg_cache.FlushRegs(snapshot, false);
}

void DSPEmitter::EmitBlockLink(u16 destination)
{
  // A target within the part of this block compiled so far is left to the dispatcher. With a block
  // start of 0x0100 and a compile address of 0x0110, a jump to 0x0108 gets no link.
  if (m_block_start <= destination && destination <= m_compile_address)
    return;
  const u8* const link = m_link_entries[destination];
  if (!link)
  {
    // The destination has no entry point yet, so the wish for a link is recorded under this
    // block's start and the caller's ordinary exit is used.
    m_pending_links[m_block_start].push_back(destination);
    return;
  }

  m_reg_cache.FlushRegs();
  // Code compiled before IRAM changed must not run on into other old code.
  CMP(8, StateMem(&m_state.jit_reset_pending), Imm8(0));
  const JumpFixup stale = J_CC(CC_NZ, Jump::Near);
  const u16 own = BranchCycles();
  MOV(64, RAX, ImmPtr(&m_cycles_remaining));
  MOVZX(32, 16, RCX, Mem(RAX));
  // The link is taken only if more cycles remain than both blocks need. With own = 20 and 80 for
  // the destination, 100 remaining goes to the dispatcher, while 101 jumps on with 81 left. Only
  // this block's share is subtracted.
  CMP(16, RCX, Imm16(u16(own + m_block_cycles[destination])));
  const JumpFixup too_few = J_CC(CC_BE, Jump::Near);
  SUB(16, RCX, Imm16(own));
  MOV(16, Mem(RAX), RCX);
  JMP(link, Jump::Near);
  SetJumpTarget(stale);
  SetJumpTarget(too_few);
}

// The counter is the number of passes still to run, including the one just ended: a count of 3
// goes to 2, then 1, and at 0 the loop is over after three passes. A counter of zero means that no
// loop is active.
void DSPEmitter::EmitLoopEndCheck()
{
  MOVZX(32, 16, RAX, StackRegOperand(STACK_LOOP_ADDRESS));
  MOVZX(32, 16, RCX, StackRegOperand(STACK_LOOP_COUNTER));
  TEST(32, RCX, RCX);
  const JumpFixup no_loop = J_CC(CC_Z, Jump::Near);
  CMP(32, RAX, Imm32(u16(m_compile_address - 1)));
  const JumpFixup elsewhere = J_CC(CC_NE, Jump::Near);
  SUB(16, StackRegOperand(STACK_LOOP_COUNTER), Imm16(1));
  const JumpFixup finished = J_CC(CC_Z, Jump::Near);
  // The start address is read without popping it, since the next pass needs it again.
  MOVZX(32, 16, RCX, StackRegOperand(STACK_CALL));
  MOV(16, PCOperand(), RCX);
  const JumpFixup repeated = J(Jump::Near);

  SetJumpTarget(finished);
  // After the last pass the three entries made by EmitPushLoop are popped together, and the
  // program counter is left alone. The pops may change the cache, and three other paths join
  // below, hence the snapshot.
  DSPJitRegCache snapshot(m_reg_cache);
  EmitLoadStack(STACK_CALL, RDX);
  EmitLoadStack(STACK_LOOP_ADDRESS, RDX);
  EmitLoadStack(STACK_LOOP_COUNTER, RDX);
  m_reg_cache.FlushRegs(snapshot);
  SetJumpTarget(no_loop);
  SetJumpTarget(elsewhere);
  SetJumpTarget(repeated);
}

void DSPEmitter::JumpTaken(u16 word)
{
  const u16 destination = m_state.ReadInstructionMemory(u16(m_compile_address + 1));
  if (Condition(word) == ALWAYS)
    EmitBlockLink(destination);
  // Still needed after a link: the linking code falls through to here when a reset is pending or
  // too few cycles remain.
  MOV(16, PCOperand(), Imm16(destination));
  EmitBranchExit();
}

void DSPEmitter::CallTaken(u16 word)
{
  // The return address skips both words of the call. It is pushed before any link is emitted,
  // because a linked jump leaves this code for good.
  MOV(32, RDX, Imm32(u16(m_compile_address + 2)));
  EmitStoreStack(STACK_CALL, RDX);
  const u16 destination = m_state.ReadInstructionMemory(u16(m_compile_address + 1));
  if (Condition(word) == ALWAYS)
    EmitBlockLink(destination);
  MOV(16, PCOperand(), Imm16(destination));
  EmitBranchExit();
}

void DSPEmitter::RegisterJumpTaken(u16 word)
{
  EmitReadReg((word >> 5) & 7, RAX, 2);
  MOV(16, PCOperand(), RAX);
  EmitBranchExit();
}

void DSPEmitter::RegisterCallTaken(u16 word)
{
  // The target comes from a register, so the instruction is one word long and the return address
  // is the next word.
  MOV(32, RDX, Imm32(u16(m_compile_address + 1)));
  EmitStoreStack(STACK_CALL, RDX);
  EmitReadReg((word >> 5) & 7, RAX, 2);
  MOV(16, PCOperand(), RAX);
  EmitBranchExit();
}

void DSPEmitter::ReturnTaken(u16)
{
  EmitLoadStack(STACK_CALL, RDX);
  MOV(16, PCOperand(), RDX);
  EmitBranchExit();
}

// The status restored may let in an exception that came while the handler ran, which the
// interpreter takes before the instruction returned to.
void DSPEmitter::ReturnFromInterruptTaken(u16)
{
  EmitLoadStack(STACK_DATA, RDX);
  EmitWriteReg(REG_SR, RDX);
  EmitLoadStack(STACK_CALL, RDX);
  MOV(16, PCOperand(), RDX);
  // SR and the program counter are restored, and the cached registers saved, before a pending
  // exception is considered, so that it acts on the state being returned to.
  DSPJitRegCache snapshot(m_reg_cache);
  m_reg_cache.SaveRegs();
  EmitTakePendingException();
  MOV(32, RAX, Imm32(BranchCycles()));
  JMP(m_dispatcher_return, Jump::Near);
  m_reg_cache.LoadStaticRegs(false);
  m_reg_cache.FlushRegs(snapshot, false);
}

void DSPEmitter::DontSkipTaken(u16)
{
  // Replaces the skip address that ifcc stored beforehand with that of the very next instruction.
  MOV(16, PCOperand(), Imm16(u16(m_compile_address + 1)));
}

void DSPEmitter::jcc(u16 word)
{
  // The address after this two-word instruction is stored first, so a failed condition leaves the
  // program counter correct without code of its own.
  MOV(16, PCOperand(), Imm16(u16(m_compile_address + 2)));
  EmitConditional(word, &DSPEmitter::JumpTaken);
}

void DSPEmitter::call(u16 word)
{
  MOV(16, PCOperand(), Imm16(u16(m_compile_address + 2)));
  EmitConditional(word, &DSPEmitter::CallTaken);
}

void DSPEmitter::jmprcc(u16 word)
{
  MOV(16, PCOperand(), Imm16(u16(m_compile_address + 1)));
  EmitConditional(word, &DSPEmitter::RegisterJumpTaken);
}

void DSPEmitter::callr(u16 word)
{
  MOV(16, PCOperand(), Imm16(u16(m_compile_address + 1)));
  EmitConditional(word, &DSPEmitter::RegisterCallTaken);
}

void DSPEmitter::ret(u16 word)
{
  MOV(16, PCOperand(), Imm16(u16(m_compile_address + 1)));
  EmitConditional(word, &DSPEmitter::ReturnTaken);
}

void DSPEmitter::rti(u16 word)
{
  MOV(16, PCOperand(), Imm16(u16(m_compile_address + 1)));
  EmitConditional(word, &DSPEmitter::ReturnFromInterruptTaken);
}

u16 DSPEmitter::AddressAfter(u16 address) const
{
  return u16(address + LookupOpcodeInfo(m_state.ReadInstructionMemory(address))->size);
}

void DSPEmitter::ifcc(u16 word)
{
  // The skip address depends on the length of the next instruction: for an IF at 0x0200 followed
  // by a two-word instruction it is 0x0203, while a condition that holds gives 0x0201. Both cases
  // then leave the block.
  MOV(16, PCOperand(), Imm16(AddressAfter(u16(m_compile_address + 1))));
  EmitConditional(word, &DSPEmitter::DontSkipTaken);
  EmitBranchExit();
}

// As the interpreter does: the program counter stays on the HALT and the stacks keep their
// entries, so that a reset or a new start finds the DSP where it stopped.
void DSPEmitter::halt(u16)
{
  OR(16, ControlRegOperand(), Imm16(DSP_CONTROL_HALT));
  MOV(16, PCOperand(), Imm16(m_compile_address));
}

void DSPEmitter::EmitPushLoop(u16 start, u16 end, X64Register count)
{
  // The count must be stored first: both callers pass it in RDX, which is reused below for the two
  // addresses.
  EmitStoreStack(STACK_LOOP_COUNTER, count);
  MOV(32, RDX, Imm32(start));
  EmitStoreStack(STACK_CALL, RDX);
  MOV(32, RDX, Imm32(end));
  EmitStoreStack(STACK_LOOP_ADDRESS, RDX);
  MOV(16, PCOperand(), Imm16(start));
}

// With a count of zero the body is skipped: the one instruction of LOOP, the block of BLOOP.
void DSPEmitter::EmitRegisterCountLoop(u16 word, u16 start, u16 end)
{
  // Read ahead of the snapshot and the test, so that whatever the read does to the cache holds for
  // both paths.
  EmitReadReg(word & 0x1F, RDX, 1);
  DSPJitRegCache snapshot(m_reg_cache);
  TEST(32, RDX, RDX);
  const JumpFixup zero = J_CC(CC_Z, Jump::Near);
  EmitPushLoop(start, end, RDX);
  m_reg_cache.FlushRegs(snapshot);
  const JumpFixup started = J(Jump::Near);

  SetJumpTarget(zero);
  MOV(16, PCOperand(), Imm16(AddressAfter(end)));
  EmitBranchExit();
  // The zero path has left the block, so only the bookkeeping is set back, to match the state in
  // which the started path arrives.
  m_reg_cache.FlushRegs(snapshot, false);
  SetJumpTarget(started);
}

void DSPEmitter::EmitImmediateCountLoop(u16 word, u16 start, u16 end)
{
  const u16 count = word & 0xFF;
  // The count is known while compiling, so a zero count needs no run-time test: the block simply
  // exits past the loop's end.
  if (count == 0)
  {
    MOV(16, PCOperand(), Imm16(AddressAfter(end)));
    EmitBranchExit();
    return;
  }
  MOV(32, RDX, Imm32(count));
  EmitPushLoop(start, end, RDX);
}

void DSPEmitter::loop(u16 word)
{
  // The body is a single instruction, so start and end are the same address: a LOOP at 0x0300 uses
  // 0x0301 for both.
  const u16 next = u16(m_compile_address + 1);
  EmitRegisterCountLoop(word, next, next);
}

void DSPEmitter::loopi(u16 word)
{
  const u16 next = u16(m_compile_address + 1);
  EmitImmediateCountLoop(word, next, next);
}

void DSPEmitter::bloop(u16 word)
{
  // The second word holds the end address, so the body begins two words after the instruction.
  const u16 end = m_state.ReadInstructionMemory(u16(m_compile_address + 1));
  EmitRegisterCountLoop(word, u16(m_compile_address + 2), end);
}

void DSPEmitter::bloopi(u16 word)
{
  const u16 end = m_state.ReadInstructionMemory(u16(m_compile_address + 1));
  EmitImmediateCountLoop(word, u16(m_compile_address + 2), end);
}
}  // namespace DSP::JIT::x64

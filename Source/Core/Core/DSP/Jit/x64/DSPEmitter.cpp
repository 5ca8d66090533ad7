#include "Core/DSP/Jit/x64/DSPEmitter.h"

#include <algorithm>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Interpreter/DSPInterpreter.h"

namespace DSP::JIT::x64
{
using namespace X64;

namespace
{
// A block of 250 instructions takes far less; below this much room nothing new is compiled.
constexpr size_t RESERVED_CODE_SPACE = 0x4'0000;

constexpr RegisterMask DISPATCHER_SAVED = GeneralMask({RBX, RBP, RSI, RDI, R12, R13, R14, R15});

void CallInterpreterOp(Interpreter::DSPInterpreter* interpreter, u32 word)
{
  Interpreter::DSPInterpreter::GetOpHandler(u16(word))(*interpreter, u16(word));
}

void CallInterpreterExtOp(Interpreter::DSPInterpreter* interpreter, u32 word)
{
  Interpreter::DSPInterpreter::GetExtOpHandler(u16(word))(*interpreter, u16(word));
}

void CallApplyExtWrites(Interpreter::DSPInterpreter* interpreter)
{
  interpreter->ApplyExtWrites();
}

u32 CallCheckExceptions(DSPCoreState* state)
{
  return state->TakePendingException() ? 1 : 0;
}
}  // namespace

std::unique_ptr<DSPEmitter> DSPEmitter::Create(DSPCore& core)
{
  auto emitter = std::make_unique<DSPEmitter>(core);
  if (!emitter->GetRegionStart())
    return nullptr;
  return emitter;
}

DSPEmitter::DSPEmitter(DSPCore& core)
    : m_core(core), m_state(core.GetState()), m_interpreter(core.GetInterpreter()),
      m_on_thread(core.IsDspThreadEnabled()), m_reg_cache(*this)
{
  if (!LookupOpcodeInfo(0))
    BuildOpcodeLookup();
  BuildEmitterTables();
  if (!AllocCodeSpace(CODE_SIZE))
    return;
  EmitDispatcher();
  m_compile_stub = EmitCompileStub();
  m_block_entries.fill(m_compile_stub);
}

DSPEmitter::~DSPEmitter()
{
  if (GetRegionStart())
    FreeCodeSpace();
}

X64Operand DSPEmitter::StateMem(const void* field) const
{
  return Mem(R15, PtrOffset(field, &m_state));
}

X64Operand DSPEmitter::PCOperand() const
{
  return StateMem(&m_state.pc);
}

X64Operand DSPEmitter::ControlRegOperand() const
{
  return StateMem(&m_state.dsp_control);
}

X64Operand DSPEmitter::StackRegOperand(int n) const
{
  return StateMem(&m_state.r.st[size_t(n)]);
}

X64Operand DSPEmitter::StackPtrOperand(int n) const
{
  return StateMem(&m_state.stack_ptrs[size_t(n)]);
}

bool DSPEmitter::RunsOnThread() const
{
  return m_on_thread;
}

u16 DSPEmitter::ExecuteCycles(u16 cycles)
{
  if (m_state.ext_int_pending.exchange(false))
  {
    m_state.LatchExternalInterrupt();
    m_state.TakePendingException();
  }
  // The interpreter takes a pending exception before the first instruction of a run, where the
  // compiled code need not check: one that a saved state holds, or one that still waits after the
  // CPU's interrupt was taken, which is then taken before the interrupt handler's first
  // instruction.
  if (!(m_state.dsp_control & DSP_CONTROL_HALT))
    m_state.TakePendingException();

  m_cycles_remaining = cycles;
  m_dispatcher_entry();
  // A full code space ends the run before the block that did not fit; it goes on afresh.
  while (m_reset_needed)
  {
    const u16 left = m_saved_cycles;
    ResetCodeSpace();
    m_cycles_remaining = left;
    m_dispatcher_entry();
  }
  if (m_state.jit_reset_pending)
    ResetCodeSpace();
  return m_cycles_remaining;
}

void DSPEmitter::InvalidateIRAM()
{
  for (u16 address = 0; address < IRAM_WORDS; ++address)
  {
    ForgetBlock(address);
    m_pending_links[address].clear();
  }
  m_state.jit_reset_pending = true;
}

void DSPEmitter::DoState(PointerWrap& p)
{
  p.Do(m_cycles_remaining);
}

void DSPEmitter::ForgetBlock(u16 start)
{
  m_block_entries[start] = m_compile_stub;
  m_link_entries[start] = nullptr;
  m_block_cycles[start] = 0;
  m_later_pass_copies[start] = false;
}

void DSPEmitter::ResetCodeSpace()
{
  ClearCodeSpace();
  EmitDispatcher();
  m_compile_stub = EmitCompileStub();
  for (u32 address = 0; address < 0x10000; ++address)
  {
    ForgetBlock(u16(address));
    m_pending_links[address].clear();
  }
  m_state.jit_reset_pending = false;
  m_reset_needed = false;
}

void DSPEmitter::EmitDispatcher()
{
  AlignCode16();
  m_dispatcher_entry = GeneratedFunction<void()>(GetCodePtr());
  PushRegistersAndAlignStack(DISPATCHER_SAVED, 8);
  MOV(64, R15, ImmPtr(&m_state));

  const u8* const loop_head = GetCodePtr();
  JumpFixup interrupted;
  if (RunsOnThread())
  {
    CMP(8, StateMem(&m_state.ext_int_pending), Imm8(0));
    interrupted = J_CC(CC_NZ, Jump::Near);
  }
  TEST(16, ControlRegOperand(), Imm16(DSP_CONTROL_HALT));
  const JumpFixup halted = J_CC(CC_NZ, Jump::Near);
  MOVZX(64, 16, RCX, PCOperand());
  MOV(64, RBX, ImmPtr(m_block_entries.data()));
  JMPptr(MemIndexed(RBX, RCX, 8));

  m_dispatcher_return = GetCodePtr();
  MOV(64, RCX, ImmPtr(&m_cycles_remaining));
  SUB(16, Mem(RCX), RAX);
  J_CC(CC_A, loop_head);

  SetJumpTarget(interrupted);
  SetJumpTarget(halted);
  PopRegistersAndAlignStack(DISPATCHER_SAVED, 8);
  RET();
}

const u8* DSPEmitter::EmitCompileStub()
{
  AlignCode16();
  const u8* const stub = GetCodePtr();
  MOV(64, ABI_PARAM1, ImmPtr(this));
  CallAnywhere(Thunk<&DSPEmitter::CompileAtPC>());
  XOR(32, RAX, RAX);
  JMP(m_dispatcher_return, Jump::Near);
  return stub;
}

void DSPEmitter::CompileAtPC(DSPEmitter* emitter)
{
  if (emitter->TryCompileBlock(emitter->m_state.pc))
    emitter->ResolvePendingLinks();
}

// A block that might not fit is not compiled: the run ends, and the space is given back once no
// generated code runs.
bool DSPEmitter::TryCompileBlock(u16 start)
{
  if (GetSpaceLeft() >= RESERVED_CODE_SPACE)
  {
    CompileBlock(start);
    if (!HasWriteFailed())
      return true;
    ForgetBlock(start);
  }
  m_saved_cycles = m_cycles_remaining;
  m_cycles_remaining = 0;
  m_reset_needed = true;
  return false;
}

void DSPEmitter::ResolvePendingLinks()
{
  // Blocks that jump to each other can wait on each other for ever; a pass that makes no block
  // linkable ends the passes.
  bool another_pass = true;
  while (another_pass)
  {
    another_pass = false;
    m_became_linkable = false;
    for (u32 address = 0; address < 0xFFFF; ++address)
    {
      if (m_pending_links[address].empty())
        continue;
      if (!TryCompileBlock(m_pending_links[address].front()))
        return;
      if (!m_pending_links[address].empty())
        another_pass = true;
    }
    another_pass &= m_became_linkable;
  }
}

u16 DSPEmitter::ExitCycles() const
{
  if (!RunsOnThread() && m_state.analyzer.IsIdleSkip(m_block_start))
    return IDLE_SKIP_CYCLES;
  return m_block_cycles[m_block_start];
}

u16 DSPEmitter::BranchCycles() const
{
  if (m_state.analyzer.IsIdleSkip(m_block_start))
    return IDLE_SKIP_CYCLES;
  // The branch being compiled counts: a block that only jumps still costs a cycle.
  return u16(m_block_cycles[m_block_start] + 1);
}

// A block whose loop goes round inside it is compiled twice: the first time finds where its loop
// end holds registers in host registers, and the second loads them there at the loop's head, so
// that each pass comes back to the head with nothing to store or reload.
void DSPEmitter::CompileBlock(u16 start)
{
  m_block_start = start;
  AlignCode16();
  u8* const entry = GetWritableCodePtr();
  m_loop_end_placements.clear();
  m_finding_loop_placements = true;
  CompileBlockBody(start, {});
  m_finding_loop_placements = false;
  if (!m_loop_end_placements.empty() && !HasWriteFailed())
  {
    const std::vector<DSPJitRegCache::Placement> placements = std::move(m_loop_end_placements);
    SetCodePtr(entry, GetCodeEnd());
    CompileBlockBody(start, placements);
  }
  m_block_entries[start] = entry;

  if (m_pending_links[start].empty())
  {
    m_link_entries[start] = m_current_link_entry;
    m_became_linkable = true;
    for (u32 address = 0; address < 0xFFFF; ++address)
    {
      std::vector<u16>& pending = m_pending_links[address];
      if (pending.empty())
        continue;
      const size_t before = pending.size();
      std::erase(pending, start);
      if (pending.size() != before)
        ForgetBlock(u16(address));
    }
  }
}

void DSPEmitter::CompileBlockBody(u16 start, std::span<const DSPJitRegCache::Placement> placements)
{
  m_pending_links[start].clear();
  m_reg_cache.LoadStaticRegs(true);
  m_current_link_entry = GetCodePtr();
  m_reg_cache.Place(placements);
  m_loop_head = GetCodePtr();
  m_loop_head_cache = std::make_unique<DSPJitRegCache>(m_reg_cache);
  m_loop_head_cache->KeepAsPattern();

  m_compile_address = start;
  m_block_cycles[start] = 0;
  m_later_pass_copies[start] = false;
  m_loop_back_emitted = false;
  m_stack_accesses = 0;
  m_interpreter_calls = 0;
  m_hardware_writes = 0;
  m_branches = 0;
  m_enables = 0;
  bool store_pc = false;
  while (true)
  {
    const u16 word = CompileNextInstruction(start);
    const DSPOpcodeInfo* const row = LookupOpcodeInfo(word);
    m_branches += row->is_branch;
    m_enables += MayEnableExceptions(word, *row);

    std::erase(m_pending_links[start], m_compile_address);
    store_pc = true;

    if (m_state.analyzer.IsLoopEnd(u16(m_compile_address - 1)))
      EmitBlockLoopEnd(*row);

    if (row->is_branch)
    {
      store_pc = false;
      if (row->is_unconditional)
        break;
      if (!LookupMainEmitter(word))
        EmitTakenBranchExit();
    }
    if (m_state.analyzer.IsIdleSkip(m_compile_address))
      break;
    if (u16(m_compile_address - start) >= MAX_BLOCK_SIZE)
      break;
  }

  if (store_pc)
    MOV(16, PCOperand(), Imm16(m_compile_address));

  if (m_block_cycles[start] == 0)
  {
    LOG_ERROR(DSPLLE, "Block at {:#06x} has zero size", start);
    m_block_cycles[start] = 1;
  }

  m_block_start = start;
  EmitBlockExit(ExitCycles());
  m_loop_head_cache.reset();
}

void DSPEmitter::EmitBlockExit(u16 cycles)
{
  m_reg_cache.SaveRegs();
  MOV(32, RAX, Imm32(cycles));
  JMP(m_dispatcher_return, Jump::Near);
}

void DSPEmitter::EmitBlockLoopEnd(const DSPOpcodeInfo& row)
{
  const JumpFixups not_again = row.is_branch ? JumpFixups{} : EmitLoopBackIntoBlock();
  for (const JumpFixup& fixup : not_again)
    SetJumpTarget(fixup);

  MOVZX(32, 16, RAX, StackRegOperand(STACK_LOOP_ADDRESS));
  TEST(32, RAX, RAX);
  const JumpFixup no_address = J_CC(CC_Z, Jump::Near);
  MOVZX(32, 16, RAX, StackRegOperand(STACK_LOOP_COUNTER));
  TEST(32, RAX, RAX);
  const JumpFixup no_counter = J_CC(CC_Z, Jump::Near);
  if (!row.is_branch)
    MOV(16, PCOperand(), Imm16(m_compile_address));

  DSPJitRegCache snapshot(m_reg_cache);
  EmitLoopEndCheck();
  m_reg_cache.SaveRegs();
  if (LastInstructionMayRaise())
    EmitTakePendingException();
  MOV(32, RAX, Imm32(ExitCycles()));
  JMP(m_dispatcher_return, Jump::Near);
  m_reg_cache.LoadStaticRegs(false);
  m_reg_cache.FlushRegs(snapshot, false);
  SetJumpTarget(no_address);
  SetJumpTarget(no_counter);
}

// The analyser marks the address after every instruction that may raise an exception or let a
// pending one in. At a loop's end that address need not come next: the loop may go back to its
// start, where nothing is marked.
bool DSPEmitter::LastInstructionMayRaise() const
{
  return m_state.analyzer.NeedsExceptionCheck(m_compile_address);
}

// The interpreter takes a pending exception before the next instruction, wherever the program
// counter now points; the block's registers are saved and it is about to leave.
void DSPEmitter::EmitTakePendingException()
{
  TEST(8, StateMem(&m_state.pending_exceptions), Imm8(0xFF));
  const JumpFixup none_pending = J_CC(CC_Z, Jump::Near);
  MOV(64, ABI_PARAM1, ImmPtr(&m_state));
  CallAnywhere(Thunk<&CallCheckExceptions>());
  SetJumpTarget(none_pending);
}

// A way back gives up while an exception waits that could be taken now. One below the external
// interrupt stays pending for as long as SR's enable is clear, and a pass that gave up for it would
// leave the block for nothing. SR's home holds the enable as the block found it, or as an exception
// check saved it since, unless the body may set it; an SBCLR only makes the way back give up for a
// pass that could have gone on. A body that may set the enable, or that calls the interpreter,
// gives up while anything is pending.
void DSPEmitter::EmitGiveUpForException(JumpFixups& gave_up)
{
  TEST(8, StateMem(&m_state.pending_exceptions), Imm8(0xFF));
  if (m_enables != 0 || m_interpreter_calls != 0)
  {
    gave_up.push_back(J_CC(CC_NZ, Jump::Near));
    return;
  }
  const JumpFixup none_pending = J_CC(CC_Z, Jump::Near);
  TEST(8, StateMem(&m_state.pending_exceptions), Imm8(1 << EXC_EXTERNAL));
  gave_up.push_back(J_CC(CC_NZ, Jump::Near));
  TEST(16, StateMem(&m_state.r.sr), Imm16(SR_BIT_INT_ENABLE));
  gave_up.push_back(J_CC(CC_NZ, Jump::Near));
  SetJumpTarget(none_pending);
}

// A loop whose body is this block goes round again without the dispatcher, as long as the
// dispatcher would have come straight back: the loop goes on, the budget covers this pass, no
// exception waits to be taken and nothing has asked the run to end. Everything else takes the
// ordinary loop end that follows.
DSPEmitter::JumpFixups DSPEmitter::EmitLoopBackIntoBlock()
{
  const bool apart = !m_loop_back_emitted && LaterPassesCanRunApart();
  m_loop_back_emitted = true;

  JumpFixups not_again;
  CMP(16, StackRegOperand(STACK_LOOP_ADDRESS), Imm16(u16(m_compile_address - 1)));
  not_again.push_back(J_CC(CC_NE, Jump::Near));
  // The last pass pops the loop's stacks, which the ordinary loop end does.
  CMP(16, StackRegOperand(STACK_LOOP_COUNTER), Imm16(1));
  not_again.push_back(J_CC(CC_BE, Jump::Near));
  CMP(16, StackRegOperand(STACK_CALL), Imm16(m_block_start));
  not_again.push_back(J_CC(CC_NE, Jump::Near));
  CMP(8, StateMem(&m_state.jit_reset_pending), Imm8(0));
  not_again.push_back(J_CC(CC_NZ, Jump::Near));
  if (RunsOnThread())
  {
    CMP(8, StateMem(&m_state.ext_int_pending), Imm8(0));
    not_again.push_back(J_CC(CC_NZ, Jump::Near));
  }
  TEST(16, ControlRegOperand(), Imm16(DSP_CONTROL_HALT));
  not_again.push_back(J_CC(CC_NZ, Jump::Near));
  if (LastInstructionMayRaise())
    EmitGiveUpForException(not_again);
  const u16 charge = ExitCycles();
  MOV(64, RAX, ImmPtr(&m_cycles_remaining));
  CMP(16, Mem(RAX), Imm16(charge));
  not_again.push_back(J_CC(CC_BE, Jump::Near));

  SUB(16, Mem(RAX), Imm16(charge));
  SUB(16, StackRegOperand(STACK_LOOP_COUNTER), Imm16(1));
  MOV(16, PCOperand(), Imm16(m_block_start));
  if (m_finding_loop_placements && m_loop_end_placements.empty())
    m_loop_end_placements = m_reg_cache.HostPlacements();
  DSPJitRegCache snapshot(m_reg_cache);
  DSPJitRegCache head(*m_loop_head_cache);
  m_reg_cache.FlushRegs(head);
  if (!apart)
  {
    JMP(m_loop_head, Jump::Near);
    m_reg_cache.FlushRegs(snapshot, false);
    return not_again;
  }

  // The second pass runs on into the copy, which gives up where this way back would have.
  for (const JumpFixup& fixup : EmitLaterPasses())
    SetJumpTarget(fixup);
  m_reg_cache.FlushRegs(snapshot);
  not_again.push_back(J(Jump::Near));
  return not_again;
}

// A pass can change what the way back checks only through the stacks (the loop's address, its
// counter and its start are their tops) or through the interpreter, which may do anything.
bool DSPEmitter::LaterPassesCanRunApart() const
{
  return m_stack_accesses == 0 && m_interpreter_calls == 0;
}

// The passes after the first run through a copy of the body whose way back checks only what a
// pass may have changed: the counter and the budget, IRAM where the body writes to the hardware
// (a DMA may load code), an exception where the body's last instruction may raise one, and on the
// DSP thread what the CPU's side may have asked for meanwhile.
// Each pass is charged at the way back that starts it, so the copy's exits charge and point as
// the first copy's do. A way back that gives up ends where the copy's code does, or jumps to that
// end with one of the returned jumps; either way with the cache as at the end of the copy's body.
DSPEmitter::JumpFixups DSPEmitter::EmitLaterPasses()
{
  const u16 start = m_block_start;
  const u16 loop_end = m_compile_address;
  const u16 block_cycles = m_block_cycles[start];
  const bool checks_reset = m_hardware_writes != 0;
  const bool checks_exceptions = LastInstructionMayRaise();
  const bool stores_pc = m_branches != 0;
  const u8* const head = GetCodePtr();

  m_compile_address = start;
  m_block_cycles[start] = 0;
  while (m_compile_address != loop_end)
  {
    const u16 word = CompileNextInstruction(start);
    if (LookupOpcodeInfo(word)->is_branch && !LookupMainEmitter(word))
      EmitTakenBranchExit();
  }

  JumpFixups gave_up;
  if (RunsOnThread())
  {
    CMP(8, StateMem(&m_state.ext_int_pending), Imm8(0));
    gave_up.push_back(J_CC(CC_NZ, Jump::Near));
    TEST(16, ControlRegOperand(), Imm16(DSP_CONTROL_HALT));
    gave_up.push_back(J_CC(CC_NZ, Jump::Near));
  }
  if (checks_reset)
  {
    CMP(8, StateMem(&m_state.jit_reset_pending), Imm8(0));
    gave_up.push_back(J_CC(CC_NZ, Jump::Near));
  }
  if (checks_exceptions)
    EmitGiveUpForException(gave_up);
  // The pass and its charge are taken first, and given back where either runs out: a subtraction
  // that leaves nothing above zero tells as much as a comparison before it would have.
  const u16 charge = ExitCycles();
  SUB(16, StackRegOperand(STACK_LOOP_COUNTER), Imm16(1));
  const JumpFixup last_pass = J_CC(CC_BE, Jump::Near);
  MOV(64, RAX, ImmPtr(&m_cycles_remaining));
  SUB(16, Mem(RAX), Imm16(charge));
  const JumpFixup budget_spent = J_CC(CC_BE, Jump::Near);

  if (stores_pc)
    MOV(16, PCOperand(), Imm16(start));
  DSPJitRegCache snapshot(m_reg_cache);
  DSPJitRegCache head_state(*m_loop_head_cache);
  m_reg_cache.FlushRegs(head_state);
  JMP(head, Jump::Near);
  m_reg_cache.FlushRegs(snapshot, false);

  SetJumpTarget(budget_spent);
  ADD(16, Mem(RAX), Imm16(charge));
  SetJumpTarget(last_pass);
  ADD(16, StackRegOperand(STACK_LOOP_COUNTER), Imm16(1));

  m_compile_address = loop_end;
  m_block_cycles[start] = block_cycles;
  m_later_pass_copies[start] = true;
  return gave_up;
}

void DSPEmitter::EmitTakenBranchExit()
{
  MOV(16, RAX, PCOperand());
  CMP(16, RAX, Imm16(m_compile_address));
  const JumpFixup not_taken = J_CC(CC_E, Jump::Near);
  DSPJitRegCache snapshot(m_reg_cache);
  EmitBlockExit(ExitCycles());
  m_reg_cache.LoadStaticRegs(false);
  m_reg_cache.FlushRegs(snapshot, false);
  SetJumpTarget(not_taken);
}

void DSPEmitter::EmitExceptionCheck(u16 cycles)
{
  TEST(8, StateMem(&m_state.pending_exceptions), Imm8(0xFF));
  const JumpFixup none_pending = J_CC(CC_Z, Jump::Near);
  MOV(16, PCOperand(), Imm16(m_compile_address));

  DSPJitRegCache snapshot(m_reg_cache);
  m_reg_cache.SaveRegs();
  MOV(64, ABI_PARAM1, ImmPtr(&m_state));
  CallAnywhere(Thunk<&CallCheckExceptions>());
  TEST(32, RAX, RAX);
  const JumpFixup not_taken = J_CC(CC_Z, Jump::Near);
  MOV(32, RAX, Imm32(cycles));
  JMP(m_dispatcher_return, Jump::Near);

  SetJumpTarget(not_taken);
  m_reg_cache.LoadStaticRegs(true);
  m_reg_cache.FlushRegs(snapshot, true);
  SetJumpTarget(none_pending);
}

u16 DSPEmitter::CompileNextInstruction(u16 start)
{
  if (m_state.analyzer.NeedsExceptionCheck(m_compile_address))
    EmitExceptionCheck(m_block_cycles[start]);
  const u16 word = m_state.ReadInstructionMemory(m_compile_address);
  CompileInstruction(word);
  ++m_block_cycles[start];
  m_compile_address = u16(m_compile_address + LookupOpcodeInfo(word)->size);
  return word;
}

void DSPEmitter::CompileInstruction(u16 word)
{
  const DSPOpcodeInfo* const row = LookupOpcodeInfo(word);
  const Emitter ext = row->has_extension ? LookupExtEmitter(word) : nullptr;
  if (row->has_extension)
  {
    if (ext)
    {
      (this->*ext)(word);
    }
    else
    {
      ++m_interpreter_calls;
      m_reg_cache.PushRegs();
      CallWithPtrAndConst(Thunk<&CallInterpreterExtOp>(), &m_interpreter, word);
      m_reg_cache.PopPushedRegs();
      m_interpreted_words.set(word);
      LOG_INFO(DSPLLE, "Instruction not JITed(ext part): {:04x}", word);
    }
  }

  if (const Emitter main = LookupMainEmitter(word))
  {
    (this->*main)(word);
  }
  else
  {
    FallBackToInterpreter(word);
    LOG_INFO(DSPLLE, "Instruction not JITed(main part): {:04x}", word);
  }

  if (!row->has_extension)
    return;
  if (ext)
  {
    EmitDeferredWriteBack();
    return;
  }
  m_reg_cache.PushRegs();
  CallWithArguments(Thunk<&CallApplyExtWrites>(), {ImmPtr(&m_interpreter)});
  m_reg_cache.PopPushedRegs();
}

void DSPEmitter::FallBackToInterpreter(u16 word)
{
  const DSPOpcodeInfo* const row = LookupOpcodeInfo(word);
  if (row->reads_pc)
    MOV(16, PCOperand(), Imm16(u16(m_compile_address + 1)));
  const Interpreter::Handler handler = Interpreter::DSPInterpreter::GetOpHandler(word);
  ++m_interpreter_calls;
  m_reg_cache.PushRegs();
  ASSERT_MSG(DSPLLE, handler != nullptr, "No function for {:04x}", word);
  CallWithPtrAndConst(Thunk<&CallInterpreterOp>(), &m_interpreter, word);
  m_reg_cache.PopPushedRegs();
  m_interpreted_words.set(word);
}
}  // namespace DSP::JIT::x64

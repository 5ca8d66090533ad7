// The DSP recompiler: translates the DSP's instruction memory into x86-64 code, block by block,
// and runs the blocks under a small generated dispatcher. It decides where blocks begin and end,
// charges their cycles, checks for exceptions and loop ends where the analyser marks them, links
// blocks directly where it can, and throws its code away when IRAM changes.

#pragma once

#include <array>
#include <bitset>
#include <memory>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/X64/X64CodeBlock.h"
#include "Core/DSP/Jit/x64/DSPJitRegCache.h"

class PointerWrap;

namespace DSP
{
class DSPCore;
class DSPCoreState;
struct DSPOpcodeInfo;
namespace Interpreter
{
class DSPInterpreter;
}
}  // namespace DSP

namespace DSP::JIT::x64
{
class DSPEmitter final : public X64::X64CodeBlock
{
  // First, since the register cache finds the registers' homes in the state when it is made.
  DSPCore& m_core;
  DSPCoreState& m_state;
  Interpreter::DSPInterpreter& m_interpreter;
  bool m_on_thread = false;

public:
  using Emitter = void (DSPEmitter::*)(u16);

  static constexpr size_t CODE_SIZE = 0x20'0000;
  static constexpr u16 MAX_BLOCK_SIZE = 250;
  static constexpr u16 IDLE_SKIP_CYCLES = 0x1000;

  // Fails, leaving the core with the interpreter, when there is no executable memory.
  static std::unique_ptr<DSPEmitter> Create(DSPCore& core);
  explicit DSPEmitter(DSPCore& core);
  DSPEmitter(const DSPEmitter&) = delete;
  DSPEmitter& operator=(const DSPEmitter&) = delete;
  ~DSPEmitter() override;

  u16 ExecuteCycles(u16 cycles);
  void InvalidateIRAM();
  void DoState(PointerWrap& p);

  DSPCoreState& GetState() const { return m_state; }
  // A field of the state record, addressed through R15.
  X64::X64Operand StateMem(const void* field) const;
  X64::X64Operand PCOperand() const;
  X64::X64Operand ControlRegOperand() const;
  X64::X64Operand StackRegOperand(int n) const;
  X64::X64Operand StackPtrOperand(int n) const;

  // Blocks compiled so far and the words that went to the interpreter, for tests.
  bool IsCompiled(u16 address) const { return m_block_entries[address] != m_compile_stub; }
  u16 BlockCycles(u16 address) const { return m_block_cycles[address]; }
  bool HasLinkEntry(u16 address) const { return m_link_entries[address] != nullptr; }
  bool HasLaterPassCopy(u16 address) const { return m_later_pass_copies[address]; }
  bool WentToInterpreter(u16 word) const { return m_interpreted_words[word]; }

  // Register and memory access.
  void EmitReadReg(int reg, X64::X64Register host, int extend);
  void EmitWriteReg(int reg, X64::X64Register host);
  void EmitWriteRegConst(int reg, u16 value);
  void EmitExtendAccumFromMid(int reg);
  void EmitExtendAccumFromMidConst(int reg, u16 value);
  void EmitStackPush(int n);
  void EmitStackPop(int n);
  void EmitLoadStack(int n, X64::X64Register host);
  void EmitStoreStack(int n, X64::X64Register host);
  void EmitDataRead(X64::X64Register address);
  void EmitDataReadConst(u16 address);
  // The address is in RAX. Given the register that it came from, RAX holds it again afterwards.
  // Given the register that the value came from, `value` is that register's place in the cache.
  void EmitDataWrite(X64::X64Register value, int address_reg = -1, int value_reg = -1);
  void EmitDataWriteConst(u16 address, X64::X64Register value);
  void EmitInstructionRead(X64::X64Register address);
  // The steps read ARn into RAX, unless the caller says it is there already.
  void EmitAddrIncrement(int n, bool ar_in_rax = false);
  void EmitAddrDecrement(int n, bool ar_in_rax = false);
  void EmitAddrAdd(int n, int m, bool ar_in_rax = false);
  void EmitAddrSub(int n);

  // Status flags and wide values.
  void Update_SR_Register(X64::X64Register value, X64::X64Register scratch);
  void EmitStatusUpdate40(X64::X64Register value, X64::X64Register scratch);
  void EmitStatusUpdate40Carry(X64::X64Register old_value, X64::X64Register addend,
                               X64::X64Register new_value, X64::X64Register scratch,
                               bool subtraction);
  void EmitStatusUpdate16(X64::X64Register value);
  void EmitStatusUpdate16Wide(X64::X64Register value, X64::X64Register accumulator,
                              X64::X64Register scratch);
  static bool NeedsStatusUpdate() { return true; }
  void EmitLoadAcc40(int n, X64::X64Register host);
  void EmitStoreAcc40(int n, X64::X64Register host);
  void EmitLoadAx32(int n, X64::X64Register host);
  void EmitLoadAccMid(int n, X64::X64Register host, bool sign);
  void EmitLoadAxHigh(int n, X64::X64Register host);
  void EmitLoadAxLow(int n, X64::X64Register host);
  void EmitStoreAccHigh(int n, X64::X64Operand value);
  void EmitStoreAccLow(int n, X64::X64Operand value);
  void EmitStoreAccMid(int n, X64::X64Operand value);
  void EmitLoadProduct(X64::X64Register host);
  void EmitLoadProductRounded(X64::X64Register host);
  void EmitRoundAcc(X64::X64Register host);
  void EmitStoreProduct();
  void EmitSignExtend40(X64::X64Register host);

  // Block plumbing of the branch emitters.
  void EmitConditional(u16 word, Emitter taken);
  void EmitBranchExit();
  void EmitTakePendingException();
  void EmitBlockLink(u16 destination);
  void EmitLoopEndCheck();

  // The instruction emitters, one a row or family of rows.
  void EmitNothing(u16 word);
  void dar(u16 word);
  void iar(u16 word);
  void subarn(u16 word);
  void addarn(u16 word);
  void halt(u16 word);
  void ret(u16 word);
  void rti(u16 word);
  void call(u16 word);
  void ifcc(u16 word);
  void jcc(u16 word);
  void jmprcc(u16 word);
  void callr(u16 word);
  void sbclr(u16 word);
  void sbset(u16 word);
  void srbith(u16 word);
  void lsl(u16 word);
  void lsr(u16 word);
  void asr(u16 word);
  void lsrn(u16 word);
  void asrn(u16 word);
  void lri(u16 word);
  void lr(u16 word);
  void sr(u16 word);
  void mrr(u16 word);
  void si(u16 word);
  void addis(u16 word);
  void cmpis(u16 word);
  void lris(u16 word);
  void addi(u16 word);
  void xori(u16 word);
  void andi(u16 word);
  void ori(u16 word);
  void cmpi(u16 word);
  void andf(u16 word);
  void andcf(u16 word);
  void ilrr(u16 word);
  void ilrrd(u16 word);
  void ilrri(u16 word);
  void ilrrn(u16 word);
  void loop(u16 word);
  void bloop(u16 word);
  void loopi(u16 word);
  void bloopi(u16 word);
  void lrr(u16 word);
  void lrrd(u16 word);
  void lrri(u16 word);
  void lrrn(u16 word);
  void srr(u16 word);
  void srrd(u16 word);
  void srri(u16 word);
  void srrn(u16 word);
  void lrs(u16 word);
  void srsh(u16 word);
  void srs(u16 word);
  void xorr(u16 word);
  void andr(u16 word);
  void orr(u16 word);
  void andc(u16 word);
  void orc(u16 word);
  void xorc(u16 word);
  void notc(u16 word);
  void lsrnrx(u16 word);
  void asrnrx(u16 word);
  void lsrnr(u16 word);
  void asrnr(u16 word);
  void addr(u16 word);
  void addax(u16 word);
  void add(u16 word);
  void addp(u16 word);
  void subr(u16 word);
  void subax(u16 word);
  void sub(u16 word);
  void subp(u16 word);
  void movr(u16 word);
  void movax(u16 word);
  void mov(u16 word);
  void movp(u16 word);
  void addaxl(u16 word);
  void incm(u16 word);
  void inc(u16 word);
  void decm(u16 word);
  void dec(u16 word);
  void neg(u16 word);
  void movnp(u16 word);
  void clr(u16 word);
  void cmp(u16 word);
  void mulaxh(u16 word);
  void clrp(u16 word);
  void tstprod(u16 word);
  void tstaxh(u16 word);
  void mul(u16 word);
  void asr16(u16 word);
  void mulmvz(u16 word);
  void mulac(u16 word);
  void mulmv(u16 word);
  void mulx(u16 word);
  void abs(u16 word);
  void mulxmvz(u16 word);
  void mulxac(u16 word);
  void mulxmv(u16 word);
  void tst(u16 word);
  void mulc(u16 word);
  void cmpaxh(u16 word);
  void mulcmvz(u16 word);
  void mulcac(u16 word);
  void mulcmv(u16 word);
  void maddx(u16 word);
  void msubx(u16 word);
  void maddc(u16 word);
  void msubc(u16 word);
  void lsl16(u16 word);
  void madd(u16 word);
  void lsr16(u16 word);
  void msub(u16 word);
  void addpaxz(u16 word);
  void clrl(u16 word);
  void movpz(u16 word);

  // The extension emitters.
  void dr(u16 word);
  void ir(u16 word);
  void nr(u16 word);
  void mv(u16 word);
  void s(u16 word);
  void sn(u16 word);
  void l(u16 word);
  void ln(u16 word);
  void ls(u16 word);
  void sl(u16 word);
  void lsn(u16 word);
  void sln(u16 word);
  void lsm(u16 word);
  void slm(u16 word);
  void lsnm(u16 word);
  void slnm(u16 word);
  void ldax(u16 word);
  void ldaxn(u16 word);
  void ldaxm(u16 word);
  void ldaxnm(u16 word);
  void ld(u16 word);
  void ldn(u16 word);
  void ldm(u16 word);
  void ldnm(u16 word);
  void EmitDeferredLoad(int destination, int address_register);
  void EmitDeferredLoadSecond(int destination, int address_register);
  void EmitDeferredWriteBack();

  DSPJitRegCache m_reg_cache;
  u16 m_compile_address = 0;
  u16 m_block_start = 0;
  std::array<const u8*, 0x10000> m_block_entries{};
  std::array<u16, 0x10000> m_block_cycles{};
  std::array<const u8*, 0x10000> m_link_entries{};
  const u8* m_current_link_entry = nullptr;
  // Where a loop inside the block being compiled goes round to, and the cache's state there.
  const u8* m_loop_head = nullptr;
  std::unique_ptr<DSPJitRegCache> m_loop_head_cache;
  std::vector<DSPJitRegCache::Placement> m_loop_end_placements;
  bool m_finding_loop_placements = false;
  // What the block compiled so far does that a pass of its loop could change the way back's
  // checks with: the stacks, the interpreter, hardware writes (a DMA into IRAM), branches (the
  // program counter) and instructions that may set SR's exception enable.
  u32 m_stack_accesses = 0;
  u32 m_interpreter_calls = 0;
  u32 m_hardware_writes = 0;
  u32 m_branches = 0;
  u32 m_enables = 0;
  std::array<std::vector<u16>, 0x10000> m_pending_links;
  u16 m_cycles_remaining = 0;
  int m_ext_pending_reg1 = -1;
  int m_ext_pending_reg2 = -1;
  X64::GeneratedFunction<void()> m_dispatcher_entry;
  const u8* m_dispatcher_return = nullptr;
  const u8* m_compile_stub = nullptr;

private:
  void EmitDispatcher();
  const u8* EmitCompileStub();
  static void CompileAtPC(DSPEmitter* emitter);
  void CompileBlock(u16 start);
  void CompileBlockBody(u16 start, std::span<const DSPJitRegCache::Placement> placements);
  // The instruction at the compile address, after its exception check, counted in the cycles of
  // the block at `start`; the compile address moves past it. Gives the instruction word.
  u16 CompileNextInstruction(u16 start);
  void CompileInstruction(u16 word);
  void FallBackToInterpreter(u16 word);
  void EmitExceptionCheck(u16 cycles);
  void EmitBlockExit(u16 cycles);
  void EmitTakenBranchExit();
  void EmitBlockLoopEnd(const DSPOpcodeInfo& row);
  bool LastInstructionMayRaise() const;
  using JumpFixups = std::vector<X64::JumpFixup>;
  void EmitGiveUpForException(JumpFixups& gave_up);
  JumpFixups EmitLoopBackIntoBlock();
  bool LaterPassesCanRunApart() const;
  JumpFixups EmitLaterPasses();
  void ResetCodeSpace();
  void ForgetBlock(u16 start);
  bool TryCompileBlock(u16 start);
  void ResolvePendingLinks();
  u16 ExitCycles() const;
  u16 BranchCycles() const;
  bool RunsOnThread() const;

  // Member forms of the taken bodies of the branch families.
  void JumpTaken(u16 word);
  void CallTaken(u16 word);
  void RegisterJumpTaken(u16 word);
  void RegisterCallTaken(u16 word);
  void ReturnTaken(u16 word);
  void ReturnFromInterruptTaken(u16 word);
  void DontSkipTaken(u16 word);

  // Shared shapes of several emitters.
  void EmitAddTo(int d, X64::X64Register addend);
  void EmitSubFrom(int d, X64::X64Register subtrahend);
  void EmitAddConst(int d, s64 addend);
  void EmitSubConst(int d, s64 subtrahend);
  void EmitCompare(X64::X64Register subtrahend);
  void EmitMove40(int d);
  void EmitStoreShifted(int d);
  void EmitShiftByRegister(int d, int amount_reg, bool positive_left, bool logical);
  void EmitLogicOnMid(u16 word, int kind, X64::X64Operand operand);
  void EmitLoadIndirect(u16 word, int step);
  void EmitStoreIndirect(u16 word, int step);
  void EmitInstructionLoad(u16 word, int step);
  void EmitAddressStep(int n, int step, bool ar_in_rax = false);
  void EmitIndexedLoad(X64::X64Register address, u32 mask, const u16* base);
  void EmitHostRead(X64::HostFunction thunk, X64::X64Register address);
  void EmitAcceleratorSampleRead();
  void EmitAcceleratorSampleCall();
  void EmitWrappedSum(X64::X64Register wr, X64::X64Register mask, bool negative_rule_by_sign);
  void EmitShortAddress(X64::X64Register out, u16 word);
  void EmitShortRead(u16 word);
  void EmitMultiply();
  void EmitMultiplyAdd();
  void EmitMultiplySub();
  void EmitMultiplyMixed(bool first_high, bool second_high);
  void EmitMultiplyThen(u16 word, int then, int operands);
  void EmitMultiplyOperands(u16 word, int operands);
  void EmitStoreExt(u16 word, int step);
  void EmitLoadExt(u16 word, int step);
  void EmitLoadStoreExt(u16 word, int store_ar, int load_ar, int first_step, int ar3_step);
  void EmitDualLoadExt(int first, int second, int first_ar, int first_step, int ar3_step);
  void EmitSetSrBits(u16 mask, bool set);
  void EmitDoubling();
  void EmitMixedHalves(u16 word);
  void EmitExtStep(int n, int step);
  void EmitLdExt(u16 word, int first_step, int ar3_step);
  void EmitLdaxExt(u16 word, int first_step, int ar3_step);
  void EmitLogicTest(u16 word, bool all_bits);
  u16 AddressAfter(u16 address) const;
  void EmitPushLoop(u16 start, u16 end, X64::X64Register count);
  void EmitRegisterCountLoop(u16 word, u16 start, u16 end);
  void EmitImmediateCountLoop(u16 word, u16 start, u16 end);

  // Only the first loop end of a block may run its loop's later passes apart.
  bool m_loop_back_emitted = false;
  std::bitset<0x10000> m_later_pass_copies;

  bool m_reset_needed = false;
  u16 m_saved_cycles = 0;
  bool m_became_linkable = false;
  std::bitset<0x10000> m_interpreted_words;
};

// Builds the emitters' two lookup arrays, once for the process.
void BuildEmitterTables();
DSPEmitter::Emitter LookupMainEmitter(u16 word);
DSPEmitter::Emitter LookupExtEmitter(u16 word);
}  // namespace DSP::JIT::x64

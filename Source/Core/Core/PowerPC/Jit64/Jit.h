// The x86-64 recompiler. It turns each analysed block of guest code into host code, with the usual
// path in the near region and the rare ones in the far region.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "Core/PowerPC/Jit64/ConstantPropagation.h"
#include "Core/PowerPC/Jit64/RegCache/FPURegCache.h"
#include "Core/PowerPC/Jit64/RegCache/GPRRegCache.h"
#include "Core/PowerPC/Jit64/Support/AsmRoutineManager.h"
#include "Core/PowerPC/Jit64/Support/Jit64BlockCache.h"
#include "Core/PowerPC/Jit64/Support/TrampolineCache.h"
#include "Core/PowerPC/JitCommon/CodeRangeSet.h"
#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/PowerPC/JitInterface.h"

class HostDisassembler;

class Jit64 final : public JitBase, private EmuCodeBlock
{
public:
  using AddressClaim = Jit64AsmRoutineManager::AddressClaim;

  // With a claim, this is the fallback of the static-recompilation core: it links no blocks, uses
  // no fast memory, and returns from Run before the first block whose address is claimed.
  explicit Jit64(Core::System& system, AddressClaim static_recomp_claim = nullptr);
  ~Jit64() override;

  void Init() override;
  void Shutdown() override;
  void ClearCache() override;
  void Run() override;
  void SingleStep() override { Run(); }
  const char* GetName() const override { return "JIT64"; }

  JitBlockCache* GetBlockCache() override { return &m_block_cache; }
  void Jit(u32 address) override;
  void EraseSingleBlock(const JitBlock& block) override;
  std::vector<MemoryStats> GetMemoryStats() const override;
  size_t DisassembleNearCode(const JitBlock& block, std::ostream& stream) const override;
  size_t DisassembleFarCode(const JitBlock& block, std::ostream& stream) const override;
  const CommonAsmRoutinesBase* GetAsmRoutines() override { return &m_asm_routines; }
  bool HandleFault(uintptr_t access_address, MachineContext* context) override;

  // How many instructions have been compiled as calls of the interpreter.
  u64 GetFallbackCount() const { return m_fallback_count; }

  // The guest integer registers whose values the block being compiled knows.
  ConstantPropagation& GetConstantPropagation() { return m_constant_propagation; }
  const ConstantPropagation& GetConstantPropagation() const { return m_constant_propagation; }

private:
  using Instruction = PowerPC::Instruction;
  using AnalyzedOp = BlockAnalysis::AnalyzedOp;
  using IntegerOp = void (X64Emitter::*)(int, const X64Operand&, const X64Operand&);
  using enum RCAccess;
  using enum RCPart;

  // Whether CTR and the downcount are in the host: as it was before, once this goes out of scope.
  class [[nodiscard]] CountsForkGuard
  {
  public:
    CountsForkGuard(bool& ctr_in_host, bool& downcount_in_host)
        : m_ctr(ctr_in_host),
          m_downcount(downcount_in_host), m_saved{ctr_in_host, downcount_in_host}
    {
    }
    CountsForkGuard(const CountsForkGuard&) = delete;
    CountsForkGuard& operator=(const CountsForkGuard&) = delete;
    ~CountsForkGuard()
    {
      m_ctr = m_saved[0];
      m_downcount = m_saved[1];
    }

  private:
    bool& m_ctr;
    bool& m_downcount;
    std::array<bool, 2> m_saved;
  };

  // Both caches, CTR and the downcount are as before once this goes out of scope.
  struct Fork
  {
    RCForkGuard gpr;
    RCForkGuard fpr;
    CountsForkGuard counts;
  };

  // The two summands of a load's or store's address.
  struct EffectiveAddress
  {
    void Realize() const
    {
      base.Realize();
      index.Realize();
    }

    RCOperand base;
    RCOperand index;
    // The register that receives the address afterwards.
    std::optional<u32> updated_gpr;
  };

  // The operands whose NaNs reach the result, in order of precedence.
  using NaNSources = std::initializer_list<X64Operand>;

  struct MultiplyAddOperands
  {
    X64Register a, b;
    // After its lane was picked and it was rounded.
    X64Operand multiplier;
    bool subtract, packed, fused;
  };

  // Where the guest registers were when the caches were last flushed: while the cache binds nothing
  // and no host function is called, each host register still holds the value that it wrote back.
  struct FlushedRegisters
  {
    std::array<X64Register, 32> hosts;
    u32 bind_count;
    u32 calls_emitted;
    // The store of a downcount that the flush took from its host register, and the end of the
    // flush's code, which no jump may target before the exit has charged the downcount.
    u8* downcount_store;
    const u8* end;
  };

  // A loop that begins at the start of the block and stays within it.
  struct Loop
  {
    const u8* head;
    // The index of its last branch back.
    int last;
    ConstantPropagation constants;
    bool ctr_in_host;
    bool downcount_in_host;
  };

  // A field that went to the guest state, and what it was taken from: a compare of a with b or
  // b_imm, or the signed compare with 0 of a record form's result, which is a ANDed with the mask
  // if there is one.
  struct StoredComparison
  {
    int index;
    u32 a;
    std::optional<u32> b;
    s32 b_imm;
    bool is_signed;
    std::optional<u32> mask;
    // Left for the one branch that reads it, which compares again.
    bool in_memory = true;

    friend bool operator==(const StoredComparison& a, const StoredComparison& b)
    {
      return a.a == b.a && a.b == b.b && a.b_imm == b.b_imm && a.is_signed == b.is_signed &&
             a.mask == b.mask;
    }
  };
  using StoredComparisons = std::array<std::optional<StoredComparison>, 8>;

  // A compare whose field a branch back further on in the block leaves unstored, since the next
  // round overwrites it first: that branch stores it only where it does not go round.
  struct FieldLeftToLoop
  {
    StoredComparison comparison;
    int branch;
  };

  // How the block is compiled at a point between two instructions.
  struct Snapshot
  {
    JitRegCache::State gprs;
    JitRegCache::State fprs;
    ConstantPropagation constants;
    int cycles;
    bool fpu_checked;
    bool carry_in_state;
    bool ctr_in_host;
    bool downcount_in_host;
    // What the analyser found out about the floating-point registers on the way here.
    Common::BitSet32 fprs_single;
    Common::BitSet32 fprs_duplicated;
    Common::BitSet32 fprs_store_safe;
    // The fields that still hold what their compares compared, which a branch may compare again.
    StoredComparisons comparisons;
  };

  // An instruction that a branch elsewhere in the block may jump to.
  struct JoinPoint
  {
    int index;
    const u8* code;
    Snapshot snapshot;
  };

  struct JoinTarget
  {
    int index;
    bool ahead;
  };

  // What a compare or a record form writes to a field: the comparison of a with b, and the guest
  // registers that a and b were read from. With a mask, a is ANDed with it and compared with 0.
  struct Comparison
  {
    u32 field;
    X64Operand a;
    X64Operand b;
    bool is_signed;
    std::optional<u32> a_gpr = std::nullopt;
    std::optional<u32> b_gpr = std::nullopt;
    std::optional<u32> mask = std::nullopt;
    // Both operands are below 2^31, where a signed comparison orders them as an unsigned one does.
    bool non_negative = false;
  };

  // A branch on to an instruction that is still to be compiled.
  struct PendingJoin
  {
    int target;
    u32 destination;
    JumpFixup jump;
    Snapshot snapshot;
    // A field that the branch leaves for its taken side to store.
    std::optional<Comparison> unstored = std::nullopt;
  };

  // An emitter writes the code of one instruction, or hands it to the interpreter.
  using Emitter = void (Jit64::*)(Instruction);
  struct InstructionTables;
  using Switch = bool JitSettings::*;

  // What only the interpreter gets right: CR1 and the exception bits of the FPSCR, and the accesses
  // of which one exception check could not tell the one that faulted.
  enum Exclusion : u8
  {
    RECORD_FORM = 1,
    FLOAT_EXCEPTIONS = 2,
    DIVIDE_EXCEPTIONS = 4,
    MEMORY_CHECKS = 8,

    ARITHMETIC = RECORD_FORM | FLOAT_EXCEPTIONS,
    DIVISION = ARITHMETIC | DIVIDE_EXCEPTIONS,
  };

  // Code space.
  void AllocateCodeRegions();
  void EnableBlockLink();
  void ResetFreeMemoryRanges();
  void ReleaseFreedRanges();
  bool SetEmitterStateToFreeCodeRegion();
  void PoisonMemory() override;
  bool BackPatch(MachineContext& context);

  // Blocks.
  bool TryCompile(u32 address);
  size_t PrepareAnalyzer();
  bool DoJit(u32 address, JitBlock& block, u32 next_address);
  void BeginBlock(u32 address, JitBlock& block);
  const u8* WriteRecompileStub(JitInterface::ExceptionCheck kind);
  void EmitSpeculativeQuantizers();
  void EmitSpeculativeConstants();
  bool CompileStep(AnalyzedOp& op, const AnalyzedOp* previous);
  void EmitGatherPipeCheck(const AnalyzedOp& previous);
  bool EmitHook(const AnalyzedOp& op);
  void EmitBreakPointCheck();
  void EmitFPUCheck();
  void CompileOrFold(const AnalyzedOp& op);
  void ApplyFoldedResult(const ConstantPropagationResult& result);
  void EmitDSIExit();
  void ReleaseRegisters(const AnalyzedOp& op);
  void CompileInstruction(const AnalyzedOp& op);
  static consteval std::array<Emitter, PPCTables::OP_COUNT> EmittersByInstruction();
  static const InstructionTables& Tables();
  void RunTable4(Instruction inst);
  void RunTable19(Instruction inst);
  void RunTable31(Instruction inst);
  void RunTable59(Instruction inst);
  void RunTable63(Instruction inst);
  // Compiles a call of the interpreter if the JIT or the instruction's family is switched off, or
  // one of the exclusions applies.
  bool FallsBack(Instruction inst, Switch family, u8 exclusions = 0);

  // Loops.
  std::span<const AnalyzedOp> FindLoop() const;
  void BeginLoop();
  bool HoldsCounterForRounds(std::span<const AnalyzedOp> loop) const;
  void KeepLoopGPRs(std::span<const AnalyzedOp> loop);
  bool BlockLoopNests(std::span<const AnalyzedOp> loop) const;
  void KeepLoopFPRs(std::span<const AnalyzedOp> loop);
  bool TryRepeatLoop(const AnalyzedOp& branch, const std::optional<Comparison>& unstored);
  bool RepeatsLoop(const AnalyzedOp& branch) const;
  void EndLoop();

  // CTR of a counted loop, and the downcount of any loop.
  void ReserveCounts();
  static bool CountsDown(const AnalyzedOp& branch);
  static bool KeepsCounter(const AnalyzedOp& op);
  static bool KeepsDowncount(const AnalyzedOp& op);
  void HoldCounter();
  void HoldDowncount();
  void WriteBackCounter();
  void WriteBackDowncount();
  void WriteBackCounts();
  void MatchCounts(bool ctr_in_host, bool downcount_in_host);
  X64Operand Counter() const;
  X64Operand Downcount() const;

  // Branches within the block.
  bool AreExitsWatched() const;
  void FindJoinPoints();
  bool CanJoin(int from, int to) const;
  void FindRoundsInUse();
  bool ClosesRound(int to, int from) const;
  Common::BitSet32 GPRsOverwrittenFrom(int index) const;
  void KeepRoundGPRs(int head);
  std::span<const std::pair<u32, int>> InstructionsAt(u32 address) const;
  Snapshot TakeSnapshot(const AnalyzedOp& op) const;
  void SetCachesTo(const Snapshot& snapshot);
  void ReachInstruction(int index);
  bool EnterFromJoin(int index);
  // Whether the block goes on past the current instruction to the next one in its order.
  bool GoesOnToNextInstruction() const
  {
    return js.remainingInstructions != 0 && !js.currentOp[1].entered_by_branch_only;
  }
  std::optional<JoinTarget> FindJoinTarget(const AnalyzedOp& branch) const;
  bool TryJoin(const AnalyzedOp& branch, const std::optional<Comparison>& unstored);
  std::optional<JoinTarget> FindJoinAhead(const AnalyzedOp& branch) const;
  void JoinAhead(const AnalyzedOp& branch, const JoinTarget& target, JumpFixup taken,
                 const std::optional<Comparison>& unstored = std::nullopt);
  bool TryJoinAheadIf(const AnalyzedOp& branch, X64Condition taken,
                      const std::optional<Comparison>& unstored);
  bool TryJoinBack(const AnalyzedOp& branch, const JoinPoint& point,
                   const std::optional<Comparison>& unstored);
  std::optional<int> FindHeadGoneBackTo(int from) const;
  bool CanMatch(const Snapshot& from, const Snapshot& to, bool forward) const;
  std::optional<int> TakeRegistersOfBranchAhead(int index);
  bool CanMatchFrom(const PendingJoin& join, const Snapshot& to);
  bool IsGoneBackTo(int index) const;
  void ChargeSkippedCycles(int index);
  void GiveUpWhatBranchesInLack(int index);
  bool JoinsWithoutMoves(const PendingJoin& join, int index);
  bool MatchesWithoutMoves(const Snapshot& to, Common::BitSet32 overwritten);
  void ResolveJoin(const PendingJoin& join, const JoinPoint* point);
  void ResolveJoinsBefore(int index);

  // The instruction after the current one, if both may be compiled as one.
  const AnalyzedOp* MergeCandidate() const;
  void ConsumeNextInstruction(bool count_cycle = true);
  bool CurrentOpHas(u64 flags) const { return js.currentOp->info->Has(flags); }
  int CurrentIndex() const { return int(js.currentOp - m_code_buffer.data()); }

  Fork ForkCaches()
  {
    return {RCForkGuard(gpr), RCForkGuard(fpr),
            CountsForkGuard(m_ctr_in_host, m_downcount_in_host)};
  }
  void FlushCaches();
  void FlushForMemoryCheckConditions();
  RegisterMask CallerSavedRegistersInUse(RegisterMask extra = 0) const;

  // Exits. They expect the caches flushed.
  void SendGatheredBursts(RegisterMask live = 0);
  bool Cleanup();
  void ChargeCycles(const std::optional<FlushedRegisters>& leaving = std::nullopt);
  void PushReturnMarker(u32 return_address);
  void WriteExit(u32 destination, bool is_call = false, u32 return_address = 0);
  void WriteExitImpl(u32 destination, bool is_call = false, u32 return_address = 0,
                     const std::optional<FlushedRegisters>& leaving = std::nullopt);
  std::optional<FlushedRegisters> TakeFlushedRegisters();
  void WriteLinkableJump(u32 destination, const std::optional<FlushedRegisters>& leaving);
  void LoadEntryInputs();
  void RecordEntryLoads(const u8* start);
  void WriteExitDestInRSCRATCH(bool is_call = false, u32 return_address = 0);
  void WriteComputedJump();
  void WriteReturnExit();
  void FakeBLCall(u32 return_address);
  void WriteExceptionExit();
  void WriteExternalExceptionExit();
  void WriteExitThroughCheck(HostFunction check);
  void WriteIdleExit(u32 destination);
  // A side path that delivers a pending exception of the current instruction.
  void WriteForkedExceptionExit();
  void FallBackToInterpreter(Instruction inst);
  void MSRUpdated(const X64Operand& msr, X64Register scratch);

  void WriteBranchWatchTaken(const AnalyzedOp& branch, RegisterMask live = 0);
  void WriteBranchWatchNotTaken(const AnalyzedOp& branch, RegisterMask live = 0);
  void WriteBranchWatchTakenDestInRSCRATCH(const AnalyzedOp& branch);

  // XER and CR0.
  bool CanKeepCarryInFlags() const;
  void SetCarryFromCondition(X64Condition condition);
  void SetCarryConstant(bool carry);
  void FlushHostCarry();
  void SetOverflowUnless(X64Condition condition);
  void SetOverflowConstant(bool overflow);
  void SetOverflowIfEnabled(Instruction inst, bool overflow);
  void StoreResultCR0(u32 reg, bool may_be_negative = true, const u8* flags_of_result = nullptr);
  void StoreMaskedCR0(u32 result, u32 source, u32 mask, const u8* flags_of_result);
  bool LeavesMaskedCR0ToLaterBranch(u32 result, u32 source, u32 mask);
  void StoreImmediateCR0(s32 value);
  void StoreImmediateCR(u32 field, s64 value);

  // The bits of a CR field: 3 is LT, 2 GT, 1 EQ and 0 SO.
  X64Condition GetCRFieldBitCondition(u32 field, u32 bit);
  std::optional<X64Condition> CompareAgain(u32 field, u32 bit);
  bool ChangesComparison(const AnalyzedOp& op, const StoredComparison& stored, u32 field) const;
  bool IsComparisonValidUpTo(u32 field, int last) const;
  StoredComparisons ValidComparisonsUpTo(int last) const;
  bool BranchesBackCompareAlike(int target, u32 field) const;
  StoredComparisons ComparisonsKeptAt(int index) const;
  std::optional<int> FindLaterReader(u32 field, const StoredComparison& stored) const;
  bool HasLaterReader(u32 field, const StoredComparison& stored) const;
  bool LeavesCR0ToLaterBranch(const StoredComparison& stored);
  std::optional<Comparison> UnstoredComparison(u32 field);
  Comparison RealizedComparison(u32 field, const StoredComparison& stored);
  void StoreFieldsLeftTo(const AnalyzedOp& branch, bool going_on = false);
  void StoreUnstoredComparisons();
  void GetCRFieldBit(u32 field, u32 bit, X64Register out, bool negate);
  JumpFixup JumpIfCRFieldBit(u32 field, u32 bit, bool jump_if_set);
  void FixZeroFieldGT(X64Register word);
  void SetCRFieldBitConstant(u32 field, u32 bit);
  void ClearCRFieldBit(u32 field, u32 bit);
  void SetCRFieldBitFromRegister(u32 field, u32 bit, X64Register value);
  X64Register StoreComparison(const Comparison& comparison, bool sets_flags = false);
  bool MayLeaveBlockAt(const AnalyzedOp& op) const;
  bool IsFieldOverwrittenFrom(int index, u32 field) const;
  std::optional<int> FindLoopBranchBeforeOverwrite(u32 field, const StoredComparison& stored) const;
  void FindGatherPipeChecks();
  bool IsPlainAccess(const AnalyzedOp& op) const;
  bool IsFieldDiscardable(u32 field) const;
  bool IsFieldReadOnlyByNextBranch(u32 field) const;
  bool IsFieldReadOnlyOutsideNextLoopBranch(u32 field) const;
  bool CanMergeWithNextBranch(u32 field) const;
  void DoMergedBranchCondition(std::optional<Comparison> unstored = std::nullopt,
                               bool store_if_not_taken = false);
  void DoMergedBranchImmediate(s64 value);
  void EmitMergedBranch(const AnalyzedOp& branch, const std::optional<Comparison>& unstored);

  void EmitBranch(Instruction inst);
  void WriteLink(const AnalyzedOp& branch);
  void WriteTakenBranch(const AnalyzedOp& branch,
                        const std::optional<Comparison>& unstored = std::nullopt);
  void StoreComparisonAgain(const Comparison& comparison);
  void WriteNotTakenBranch(const AnalyzedOp& branch);
  void WriteLeavingNotTaken(const AnalyzedOp& branch);

  enum class ImmediateOperation
  {
    Add,
    And,
    Or,
    Xor,
  };
  u32 ImmediateAddedNext(u32 d);
  void regimmop(u32 d, u32 a, bool register_source, u32 value, ImmediateOperation operation,
                bool record);
  void EmitCommutative(IntegerOp op, X64Register dest, const X64Operand& a, const X64Operand& b);
  void EmitAdd(u32 d, RCOperand a, RCOperand b);
  void EmitSubtractFrom(u32 d, RCOperand a, RCOperand b);
  void EmitSubtractFromSum(u32 d, RCOperand a, RCOperand b, u32 added);
  void FinishArithmetic(X64Condition carry);
  bool EmitAddWithCarry(Instruction inst, bool carry_inverted);
  void EmitLogical(Instruction inst);
  void EmitRotateLeft(X64Register dest, const X64Operand& src, u32 amount);
  bool EmitAndMask(X64Register reg, u32 mask);
  void EmitRotateAndMask(X64Register dest, const X64Operand& src, u32 amount, u32 mask);
  bool TryNarrowLoad(Instruction inst);
  u32 BitsLeftByLoad(u32 reg) const;
  bool TryKeepLoadedValue(Instruction inst);
  void EmitShift(Instruction inst, bool left);
  void EmitShiftByRegister(Instruction inst);
  void EmitShiftRightAlgebraic(Instruction inst, u32 amount);
  void MultiplyByImmediate(u32 factor, u32 a, u32 d, bool overflow);
  std::optional<int> FindAdditionOfProduct(u32 factor, u32 a, u32 d) const;
  void EmitProductAndSum(u32 factor, u32 a, u32 d, u32 addend);
  void EmitDivide(Instruction inst, bool is_signed);
  void DivideUnsignedByConstant(Instruction inst, u32 divisor);
  void DivideSignedByConstant(Instruction inst, s32 divisor);
  void DivideSignedByMagic(X64Register dest, const X64Operand& dividend, s32 divisor);

  void MoveFromSPR(Instruction inst);
  void ReadTimeBase(Instruction inst);
  void WriteHID0(Instruction inst);
  void RecomputeFPSCRSummaries(X64Register fpscr, X64Register scratch);
  void LoadMXCSRFromFPSCR();
  void StoreFPSCR(u32 changed_bits);

  EffectiveAddress RequestAddress(Instruction inst, s32 displacement);
  MemoryAccess ComputeAccess(const EffectiveAddress& address, int bits, u8 flags = 0);
  void EmitStore(const EffectiveAddress& address, const X64Operand& value, int bits, u8 flags = 0);
  void UpdateBase(const EffectiveAddress& address, const X64Operand& computed = {});
  RCHostReg BindLoadTarget(JitRegCache& cache, u32 reg, RCPart part = Whole);
  void StoreFloat(Instruction inst);
  void StoreGPR(Instruction inst, u32 s, s32 displacement, int bits, u8 flags = 0);
  void CallQuantizedRoutine(CommonAsmRoutinesBase::QuantizedTable table,
                            const X64Operand& gqr_half);
  bool IsCacheLoop(Instruction inst) const;
  void TakeCacheLoopIterations();
  void EmitCodeLineTest(X64Register address, JumpFixup& unmapped, JumpFixup& holds_code);

  bool WantsFPRF() const { return m_settings.fprf && js.currentOp->wants_fprf; }
  bool CanComputePacked(std::initializer_list<u32> operands) const;
  void WriteSingleResult(X64Register dest, const X64Operand& source, bool packed);
  void WriteDoubleResult(X64Register dest, X64Register source);
  void UpdateFPRFIfWanted(X64Register value, bool single);
  void RoundToSingle(X64Register dest, const X64Operand& source, bool packed);
  void EmitNegation(X64Register value);
  void CopyFloatRegister(Instruction inst);
  void CompareFloats(Instruction inst, bool upper);
  void EstimatePairs(Instruction inst, const u8* routine);
  void HandleScalarNaN(X64Register result, NaNSources sources);
  void HandlePairedNaNs(X64Register result, NaNSources sources);
  void HandleNaNs(Instruction inst, X64Register result, NaNSources sources);
  void BlendByXMM0(X64Register dest, const X64Operand& source);
  void EmitLaneBroadcast(X64Register dest, const X64Operand& source, bool high);
  void EmitMultiplyAdd(const MultiplyAddOperands& op);
  void CallSoftwareMultiplyAdd(X64Register dest, const MultiplyAddOperands& op, RegisterMask live);
  void CorrectDoubleRounding(const MultiplyAddOperands& op);

  // The emitters that the instruction table names.
  void DoNothing(Instruction) {}
  void addx(Instruction inst);
  void subfx(Instruction inst);
  void subfic(Instruction inst);
  void negx(Instruction inst);
  void extendedArithx(Instruction inst);
  void immediateOpx(Instruction inst);
  void cmpXX(Instruction inst);
  void logicalx(Instruction inst);
  void extsx(Instruction inst);
  void cntlzwx(Instruction inst);
  void rlwinmx(Instruction inst);
  void rlwimix(Instruction inst);
  void rlwnmx(Instruction inst);
  void slwx(Instruction inst);
  void srwx(Instruction inst);
  void srawx(Instruction inst);
  void srawix(Instruction inst);
  void mulli(Instruction inst);
  void mullwx(Instruction inst);
  void mulhwx(Instruction inst);
  void divwux(Instruction inst);
  void divwx(Instruction inst);

  void bx(Instruction inst);
  void bcx(Instruction inst);
  void bclrx(Instruction inst);
  void bcctrx(Instruction inst);
  void rfi(Instruction inst);
  void sc(Instruction inst);
  void trapx(Instruction inst);

  void crLogical(Instruction inst);
  void mcrf(Instruction inst);
  void mcrxr(Instruction inst);
  void mfcr(Instruction inst);
  void mtcrf(Instruction inst);
  void mfmsr(Instruction inst);
  void mtmsr(Instruction inst);
  void mfspr(Instruction inst);
  void mftb(Instruction inst);
  void mtspr(Instruction inst);
  void mcrfs(Instruction inst);
  void mffsx(Instruction inst);
  void mtfsb0x(Instruction inst);
  void mtfsb1x(Instruction inst);
  void mtfsfix(Instruction inst);
  void mtfsfx(Instruction inst);

  void lXXx(Instruction inst);
  void stX(Instruction inst);
  void stXx(Instruction inst);
  void lmw(Instruction inst);
  void stmw(Instruction inst);
  void lfXXX(Instruction inst);
  void stfXXX(Instruction inst);
  void stfiwx(Instruction inst);
  void psq_lXX(Instruction inst);
  void psq_stXX(Instruction inst);
  void dcbt(Instruction inst);
  void dcbx(Instruction inst);
  void dcbz(Instruction inst);
  void eieio(Instruction inst);

  void fp_arith(Instruction inst);
  void fmaddXX(Instruction inst);
  void fsign(Instruction inst);
  void fselx(Instruction inst);
  void fmrx(Instruction inst);
  void fcmpX(Instruction inst);
  void ps_cmpXX(Instruction inst);
  void fctiwx(Instruction inst);
  void frspx(Instruction inst);
  void fresx(Instruction inst);
  void frsqrtex(Instruction inst);
  void ps_mergeXX(Instruction inst);
  void ps_mr(Instruction inst);
  void ps_muls(Instruction inst);
  void ps_sum(Instruction inst);
  void ps_res(Instruction inst);
  void ps_rsqrte(Instruction inst);

  const AddressClaim m_static_recomp_claim;
  Jit64BlockCache m_block_cache{*this};
  TrampolineCache m_trampolines{*this};
  Jit64AsmRoutineManager m_asm_routines{*this};

  ConstantPropagation m_constant_propagation;
  GPRRegCache gpr{*this};
  FPURegCache fpr{*this};

  std::optional<Loop> m_loop;
  // While a counted loop runs, CTR lives in the host register that the cache of the integer
  // registers leaves to it in this block, and the guest state's copy is stale. The downcount of a
  // loop lives in the host in the same way.
  bool m_ctr_in_host = false;
  // By instruction: whether a branch back further on goes to it, whether one counts CTR down, and
  // whether it heads an innermost loop within the block's own, which keeps its registers there.
  std::vector<bool> m_is_round_head;
  std::vector<bool> m_is_counted_head;
  std::vector<bool> m_is_nested_head;
  std::optional<FlushedRegisters> m_flushed;
  StoredComparisons m_stored_comparisons;
  std::array<std::optional<FieldLeftToLoop>, 8> m_fields_left_to_loops;
  // The instruction of this block whose addition an earlier multiplication has made already.
  std::optional<int> m_added_product;
  // By instruction: whether a check of the gather pipe after it may leave the block.
  std::vector<bool> m_may_check_gather_pipe_after;
  // Of this block's instructions: how many barriers to branches within it come before each, and
  // which ones a branch may go to.
  std::vector<int> m_join_barriers;
  std::vector<bool> m_is_join_target;
  // By instruction: what a branch back further on uses in the next round.
  std::vector<Common::BitSet32> m_round_gprs;
  std::vector<Common::BitSet32> m_round_fprs;
  // By instruction: of the rounds of the loops that begin there, the registers that they read
  // before they write them, and those that they write; and of those inside another loop, all that
  // they use.
  std::vector<Common::BitSet32> m_round_inputs;
  std::vector<Common::BitSet32> m_round_written;
  std::vector<Common::BitSet32> m_enclosed_round_gprs;
  // The address of each instruction with its place before reordering, in the order of addresses.
  std::vector<std::pair<u32, int>> m_join_addresses;
  Common::BitSet32 m_join_written;
  std::vector<JoinPoint> m_join_points;
  std::vector<PendingJoin> m_pending_joins;

  CodeRangeSet m_free_near_ranges;
  CodeRangeSet m_free_far_ranges;
  // How far each region has been written since it was last cleared.
  u8* m_near_high_water = nullptr;
  u8* m_far_high_water = nullptr;

  std::unique_ptr<HostDisassembler> m_disassembler;
  u64 m_fallback_count = 0;
};

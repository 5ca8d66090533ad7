// Settings and registers that change what the JIT compiles, and the end of its code space.

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "Core/PowerPC/Debug/Expression.h"
#include "Core/PowerPC/Debug/MemChecks.h"
#include "JitFixture.h"

using namespace Asm;

class SettingsUnderJit : public JitFixture
{
protected:
  // How many instructions of the code, compiled as one block, go to the interpreter.
  u64 FallbacksIn(const Code& code)
  {
    const u64 before = GetJit().GetFallbackCount();
    Load(code);
    GetJit().Jit(CODE);
    return GetJit().GetFallbackCount() - before;
  }
};

TEST_F(SettingsUnderJit, TheLowLineHackSparesOnlyTheLowestLines)
{
  constexpr u32 SPARED = 0x8000'4000, ZEROED = 0x8000'8000;
  for (const bool hack : {false, true})
  {
    Boot({hack ? "Main.Core.LowDCBZHack=True" : "Main.Core.LowDCBZHack=False"});
    for (const u32 line : {SPARED, ZEROED, SPARED + 0x100, ZEROED + 0x100})
      memory.WriteU32(0x1234'5678, line);
    // Once through registers, once through known addresses.
    state.gpr[3] = SPARED;
    state.gpr[4] = ZEROED;
    Run({X(dcbz, 0, 0, 3), X(dcbz, 0, 0, 4), D(addi, 5, 3, 0x100), D(addi, 6, 4, 0x100),
         X(dcbz, 0, 0, 5), X(dcbz, 0, 0, 6)});

    for (const u32 line : {SPARED, SPARED + 0x100})
      EXPECT_EQ(memory.ReadU32(line), hack ? 0x1234'5678u : 0u) << hack;
    for (const u32 line : {ZEROED, ZEROED + 0x100})
      EXPECT_EQ(memory.ReadU32(line), 0u) << hack;
  }
}

TEST_F(SettingsUnderJit, EachSwitchSendsOnlyItsInstructionsToTheInterpreter)
{
  const u32 probes[] = {
      X(addx, 4, 5, 6),  BranchIf(true, 0, 1), MoveSPR(mfspr, 4, SPR_LR),
      D(lwz, 4, 3, 0),   D(lbz, 4, 3, 0),      D(lhz, 4, 3, 0),
      D(lha, 4, 3, 0),   D(lwzu, 4, 3, 0),     X(lbzx, 4, 0, 3),
      D(stw, 4, 3, 0),   D(lfs, 1, 3, 0),      D(psq_l, 1, 3, 0),
      X(faddx, 1, 2, 3), X(ps_mr, 1, 0, 2),    X(isync),
      X(lwarx, 4, 0, 3),
  };
  const struct
  {
    const char* setting;
    std::vector<OpId> interpreted;
  } switches[] = {
      {"", {lwarx}},
      {"JitOff",
       {addx, bcx, mfspr, lwz, lbz, lhz, lha, lwzu, lbzx, stw, lfs, psq_l, faddx, ps_mr, lwarx}},
      {"JitIntegerOff", {addx, lwarx}},
      {"JitBranchOff", {bcx, lwarx}},
      {"JitSystemRegistersOff", {mfspr, lwarx}},
      {"JitLoadStoreOff", {lwz, lbz, lhz, lha, lwzu, lbzx, stw, lwarx}},
      {"JitLoadStorelXzOff", {lwz, lbz, lhz, lwarx}},
      {"JitLoadStorelwzOff", {lwz, lwarx}},
      {"JitLoadStorelbzxOff", {lbzx, lwarx}},
      {"JitLoadStoreFloatingOff", {lfs, lwarx}},
      {"JitLoadStorePairedOff", {psq_l, lwarx}},
      {"JitFloatingPointOff", {faddx, lwarx}},
      {"JitPairedOff", {ps_mr, lwarx}},
  };

  for (const auto& [setting, interpreted] : switches)
  {
    const std::string_view name = setting;
    Boot(name.empty() ? std::vector<std::string>{}
                      : std::vector<std::string>{fmt::format("Main.Debug.{}=True", name)});
    // The branch that ends each block falls back too under some of them.
    const u64 ending = FallbacksIn({});

    for (const u32 word : probes)
    {
      const GekkoOPInfo& info = PPCTables::GetOpInfo(word);
      const GekkoOPStats before = *info.stats;
      const bool is_interpreted = std::ranges::count(interpreted, info.Id()) != 0;
      EXPECT_EQ(FallbacksIn({word}), ending + is_interpreted) << info.opname << " with " << name;
      EXPECT_EQ(info.stats->compile_count, before.compile_count + 1) << info.opname;
      EXPECT_EQ(info.stats->last_compiled_address, CODE) << info.opname;
    }
  }
}

// Each switch sends all the instructions of its family, and only those, to the interpreter; the
// instructions that the JIT never compiles fall back under every setting, and the four that compile
// to nothing do so under every setting.
TEST_F(SettingsUnderJit, EachSwitchSendsItsWholeFamilyToTheInterpreter)
{
  const std::vector<OpId> always = {lwarx, stwcxd, mtsr, mtsrin, tlbie, eciwx, ecowx,
                                    lswx,  mfsr,   lswi, mfsrin, stswx, stswi, icbi};
  const std::vector<OpId> nothing = {isync, OpId::sync, tlbsync, dcba};
  const struct
  {
    const char* setting;
    std::vector<OpId> family;
  } switches[] = {
      {"JitIntegerOff",
       {addx,    addox,    addcx,   addcox, subfx,   subfox,   subfcx,   subfcox, addex,
        addeox,  addmex,   addmeox, addzex, addzeox, subfex,   subfeox,  subfmex, subfmeox,
        subfzex, subfzeox, negx,    negox,  subfic,  mulli,    mullwx,   mullwox, mulhwx,
        mulhwux, divwux,   divwuox, divwx,  divwox,  addic,    addic_rc, addi,    addis,
        ori,     oris,     xori,    xoris,  andi_rc, andis_rc, cmp,      cmpl,    cmpi,
        cmpli,   andx,     andcx,   nandx,  orx,     orcx,     norx,     xorx,    eqvx,
        cntlzwx, extsbx,   extshx,  slwx,   srwx,    srawx,    srawix,   rlwimix, rlwinmx,
        rlwnmx,  tw,       twi}},
      {"JitBranchOff", {bx, bcx, bclrx, bcctrx, sc, rfi}},
      {"JitSystemRegistersOff",
       {mcrf,  crand, crandc, crnand, cror,  crorc, crnor, crxor,   creqv,   mfcr,    mtcrf, mfmsr,
        mtmsr, mfspr, mtspr,  mftb,   mcrxr, mcrfs, mffsx, mtfsb0x, mtfsb1x, mtfsfix, mtfsfx}},
      {"JitLoadStoreOff",
       {lbz,   lbzu, lbzx,   lbzux, lhz,   lhzu,  lhzx,  lhzux,  lha,    lhau,   lhax,
        lhaux, lwz,  lwzu,   lwzx,  lwzux, lhbrx, lwbrx, stb,    stbu,   sth,    sthu,
        stw,   stwu, stbx,   stbux, sthx,  sthux, stwx,  stwux,  sthbrx, stwbrx, lmw,
        stmw,  dcbt, dcbtst, dcbst, dcbf,  dcbi,  dcbz,  dcbz_l, eieio}},
      {"JitLoadStoreFloatingOff",
       {lfs, lfsu, lfsx, lfsux, lfd, lfdu, lfdx, lfdux, stfs, stfsu, stfsx, stfsux, stfd, stfdu,
        stfdx, stfdux, stfiwx}},
      {"JitLoadStorePairedOff",
       {psq_l, psq_lu, psq_lx, psq_lux, psq_st, psq_stu, psq_stx, psq_stux}},
      {"JitFloatingPointOff",
       {faddx,     faddsx,    ps_add,  fsubx,    fsubsx,   ps_sub,   fmulx,    fmulsx,
        ps_mul,    fdivx,     fdivsx,  ps_div,   fmaddx,   fmaddsx,  ps_madd,  fmsubx,
        fmsubsx,   ps_msub,   fnmaddx, fnmaddsx, ps_nmadd, fnmsubx,  fnmsubsx, ps_nmsub,
        ps_madds0, ps_madds1, fselx,   ps_sel,   fnegx,    ps_neg,   fabsx,    ps_abs,
        fnabsx,    ps_nabs,   fmrx,    fcmpu,    fcmpo,    ps_cmpu0, ps_cmpo0, ps_cmpu1,
        ps_cmpo1,  fctiwx,    fctiwzx, frspx,    fresx,    frsqrtex, ps_res,   ps_rsqrte}},
      {"JitPairedOff",
       {ps_merge00, ps_merge01, ps_merge10, ps_merge11, ps_mr, ps_muls0, ps_muls1, ps_sum0,
        ps_sum1}},
      {"JitOff", {}},
  };

  // Register fields that no form refuses, and SPRs that the JIT moves itself.
  const auto encode = [](OpId id) {
    if (id == mfspr || id == mtspr)
      return MoveSPR(id, 4, SPR_LR);
    return id == mftb ? MoveSPR(id, 4, SPR_TL) : X(id, 4, 3, 5);
  };
  const auto is_in = [](const std::vector<OpId>& ids, OpId id) {
    return std::ranges::count(ids, id) != 0;
  };
  // These end the block, so the branch after them is not compiled.
  const std::vector<OpId> ending_the_block = {sc, rfi, mtmsr, icbi};
  size_t families = 0;
  for (const auto& [setting, family] : switches)
    families += family.size();
  ASSERT_EQ(families + always.size() + nothing.size(), PPCTables::OP_COUNT - 1 - 5);

  for (const auto& [setting, family] : switches)
  {
    const std::string_view name = setting;
    Boot({fmt::format("Main.Debug.{}=True", name)});
    // The branch that ends the code is a bx.
    const u64 ending = FallbacksIn({});
    EXPECT_EQ(ending != 0, name == "JitBranchOff" || name == "JitOff") << name;
    for (const GekkoOPInfo& info : PPCTables::OP_INFOS)
    {
      const OpId id = info.Id();
      if (id <= RunTable63 || id == bx)
        continue;
      const bool interpreted =
          is_in(always, id) || is_in(family, id) || (name == "JitOff" && !is_in(nothing, id));
      EXPECT_EQ(FallbacksIn({encode(id)}), (is_in(ending_the_block, id) ? 0 : ending) + interpreted)
          << info.opname << " with " << name;
    }
  }
}

// An extended opcode narrower than its table's index reaches its emitter through every slot that it
// fills.
TEST_F(SettingsUnderJit, EverySlotOfAnInstructionReachesItsEmitter)
{
  constexpr auto word = [](u32 primary, u32 extended) { return primary << 26 | extended << 1; };
  const struct
  {
    const char* name;
    u32 word;
    bool interpreted;
  } cases[] = {
      {"major opcode 0", 0, true},
      {"dcbz_l", word(4, 1014), false},
      {"ps_sum0 in its second slot", word(4, 10 + 32), false},
      {"psq_lx in its second slot", word(4, 6 + 64), false},
      {"ps_madd in its last slot", word(4, 29 + 992), false},
      {"fadd in its last slot", word(63, 21 + 992), false},
      {"no instruction of table 59", word(59, 22), true},
      {"no instruction of table 63", word(63, 22), true},
      {"stwcx.", word(31, 150) | 1, true},
      {"icbi", word(31, 982), true},
  };
  Boot();
  const u64 ending = FallbacksIn({});
  for (const auto& [name, word, interpreted] : cases)
    EXPECT_EQ(FallbacksIn({word}), ending + interpreted) << name;
}

// A special register whose read or write does more than move a value goes to the interpreter, and
// so do the forms of the FPSCR moves that record or that enabled exceptions would have to check.
TEST_F(SettingsUnderJit, MovesOfRegistersWithSideEffectsAreLeftToTheInterpreter)
{
  constexpr u32 ALL_FIELDS = 0xFF << 17;
  const struct
  {
    const char* name;
    u32 word;
    bool interpreted;
    bool interpreted_with_float_exceptions;
  } cases[] = {
      {"mfspr XER", MoveSPR(mfspr, 4, SPR_XER), false, false},
      {"mfspr HID2", MoveSPR(mfspr, 4, SPR_HID2), false, false},
      {"mfspr DBAT0U", MoveSPR(mfspr, 4, SPR_DBAT0U), false, false},
      {"mfspr TBU", MoveSPR(mfspr, 4, SPR_TU), false, false},
      {"mftb", MoveSPR(mftb, 4, SPR_TL), false, false},
      {"mfspr DEC", MoveSPR(mfspr, 4, SPR_DEC), true, true},
      {"mfspr WPAR", MoveSPR(mfspr, 4, SPR_WPAR), true, true},
      {"mfspr UPMC3", MoveSPR(mfspr, 4, SPR_UPMC3), true, true},
      {"mfspr PMC2", MoveSPR(mfspr, 4, SPR_PMC2), true, true},
      {"mfspr IABR", MoveSPR(mfspr, 4, SPR_IABR), true, true},
      {"mtspr XER", MoveSPR(mtspr, 4, SPR_XER), false, false},
      {"mtspr SRR1", MoveSPR(mtspr, 4, SPR_SRR1), false, false},
      {"mtspr SPRG2", MoveSPR(mtspr, 4, SPR_SPRG0 + 2), false, false},
      {"mtspr GQR5", MoveSPR(mtspr, 4, SPR_GQR0 + 5), false, false},
      {"mtspr DMAU", MoveSPR(mtspr, 4, SPR_DMAU), false, false},
      {"mtspr HID0", MoveSPR(mtspr, 4, SPR_HID0), false, false},
      {"mtspr DMAL", MoveSPR(mtspr, 4, SPR_DMAL), true, true},
      {"mtspr IBAT0U", MoveSPR(mtspr, 4, SPR_IBAT0U), true, true},
      {"mtspr HID2", MoveSPR(mtspr, 4, SPR_HID2), true, true},
      {"mtspr DEC", MoveSPR(mtspr, 4, SPR_DEC), true, true},
      {"mtspr TBL", MoveSPR(mtspr, 4, SPR_TL_W), true, true},
      {"mtmsr", X(mtmsr, 4), false, true},
      {"mffs", X(mffsx, 1), false, false},
      {"mffs.", X(mffsx, 1) | RECORD, true, true},
      {"mtfsb0", X(mtfsb0x, 30), false, false},
      {"mtfsb0.", X(mtfsb0x, 30) | RECORD, true, true},
      {"mtfsb1", X(mtfsb1x, 30), false, true},
      {"mtfsfi", X(mtfsfix, 7 << 2, 0, 1 << 1), false, true},
      {"mtfsf", X(mtfsfx, 0, 0, 2) | ALL_FIELDS, false, true},
  };
  for (const bool float_exceptions : {false, true})
  {
    Boot({fmt::format("Main.Core.FloatExceptions={}", float_exceptions ? "True" : "False")});
    for (const auto& [name, word, interpreted, interpreted_with_float_exceptions] : cases)
    {
      EXPECT_EQ(FallbacksIn({word}),
                u64{float_exceptions ? interpreted_with_float_exceptions : interpreted})
          << name << (float_exceptions ? " with float exceptions" : "");
    }
  }
}

TEST_F(SettingsUnderJit, ThePerformanceCountersCountCompiledBlocks)
{
  // PMC1 counts cycles, PMC2 loads and stores; with bit 14 an overflow of PMC2 interrupts.
  constexpr u32 COUNT_CYCLES_AND_ACCESSES = 0x004B, INTERRUPT_ON_OVERFLOW = 0x4000;
  constexpr u32 ROUNDS = 100;
  const Code code = {MoveSPR(mtspr, 5, SPR_MMCR0), D(lwz, 6, 4, 0), D(stw, 6, 4, 4),
                     D(addi, 3, 3, 1), Bdnz(-3)};
  Boot();

  state.gpr[3] = 0;
  state.gpr[4] = DATA;
  state.gpr[5] = COUNT_CYCLES_AND_ACCESSES;
  state.CTR() = ROUNDS;
  Run(code);
  EXPECT_EQ(state.pc, end);
  EXPECT_EQ(state.spr[SPR_PMC2], 2 * ROUNDS);
  EXPECT_GE(state.spr[SPR_PMC1], 4 * ROUNDS);

  // The interrupt waits for the end of the time slice.
  state.gpr[5] = COUNT_CYCLES_AND_ACCESSES | INTERRUPT_ON_OVERFLOW;
  state.spr[SPR_PMC2] = 0x7FFF'FFFF - 2 * 10;
  state.CTR() = ROUNDS;
  state.msr.hex = NORMAL_MSR | MSR_EE;
  RunFrom(CODE);
  EXPECT_EQ(state.pc, 0xF00u);
  EXPECT_GE(state.SRR0(), CODE);
  EXPECT_LE(state.SRR0(), end);
  EXPECT_EQ(state.spr[SPR_PMC2], 0x7FFF'FFFF + 2 * (ROUNDS - 10));

  state.spr[SPR_MMCR0] = 0;
  system.GetPowerPC().MMCRUpdated();
}

TEST_F(SettingsUnderJit, EnabledFloatingPointExceptionsAreTakenAtTheirInstruction)
{
  const struct
  {
    std::vector<std::string> settings;
    bool raises;
  } cases[] = {
      {{}, false},
      {{"Main.Core.FloatExceptions=True"}, true},
      {{"Main.Core.DivByZeroExceptions=True"}, true},
  };
  for (const auto& [settings, raises] : cases)
  {
    Boot(settings);
    state.SRR0() = 0;
    Load({D(addi, 3, 3, 1), X(fdivx, 3, 1, 2), D(addi, 3, 3, 1)});
    state.gpr[3] = 0;
    state.ps[1].SetBoth(1.0, 1.0);
    state.ps[2].SetBoth(0.0, 0.0);
    state.fpscr.hex = FPSCR_ZE;
    state.msr.hex = NORMAL_MSR | MSR_FE0 | MSR_FE1;
    RunFrom(CODE);

    const std::string name = settings.empty() ? "neither" : settings[0];
    EXPECT_EQ(state.pc, raises ? 0x700 : end) << name;
    EXPECT_EQ(state.gpr[3], raises ? 1u : 2u) << name;
    EXPECT_EQ(state.SRR0(), raises ? CODE + 4 : 0) << name;
  }
}

// The interpreter keeps the target of an exception that is enabled, so what the block knew of the
// value before still holds: it reaches the guest's register even where nothing reads it, and it is
// stored as the double that it is rather than as a single that the instruction would have made.
TEST_F(SettingsUnderJit, AnInterpretedResultHeldBackByItsEnabledExceptionLeavesTheValueBefore)
{
  // Halfway between two singles, so that a store that rounded would differ from one that cuts.
  constexpr double BEFORE = 1 + 0x1p-23 + 0x1p-24;
  constexpr u32 BEFORE_AS_SINGLE = 0x3F80'0001;
  const struct
  {
    const char* name;
    const char* setting;
    u32 word;
    u32 enable;
  } cases[] = {
      {"product of infinity and zero, as a record form", "", X(fmulsx, 2, 3, 0) | 4 << 6 | RECORD,
       FPSCR_VE},
      {"division by zero", "Main.Debug.JitFloatingPointOff=True", X(fdivsx, 2, 5, 4), FPSCR_ZE},
      {"reciprocal of zero", "Main.Debug.JitFloatingPointOff=True", X(fresx, 2, 0, 4), FPSCR_ZE},
      {"sum of opposite infinities", "Main.Core.FloatExceptions=True", X(faddsx, 2, 3, 6),
       FPSCR_VE},
  };
  for (const auto& [name, setting, word, enable] : cases)
  {
    Boot(*setting ? std::vector<std::string>{setting} : std::vector<std::string>{});
    memory.WriteU64(std::bit_cast<u64>(BEFORE), DATA);
    for (const bool stores : {false, true})
    {
      state.gpr[3] = DATA;
      state.ps[2].SetBoth(7.0, 7.0);
      state.ps[3].SetBoth(INFINITY, INFINITY);
      state.ps[4].SetBoth(0.0, 0.0);
      state.ps[5].SetBoth(1.0, 1.0);
      state.ps[6].SetBoth(-INFINITY, -INFINITY);
      state.fpscr.hex = enable;
      Run({D(lfd, 2, 3, 0), stores ? word : D(addi, 7, 7, 1), stores ? D(stfs, 2, 3, 8) : word});

      EXPECT_EQ(state.pc, end) << name;
      EXPECT_EQ(state.ps[2].PS0(), BEFORE) << name;
      if (stores)
      {
        EXPECT_EQ(memory.ReadU32(DATA + 8), BEFORE_AS_SINGLE) << name;
      }
    }
  }
}

TEST_F(SettingsUnderJit, ABlockThatFitsNoEmptyRegionEndsTheProcess)
{
  // Without fast memory each load of lmw has a slow path in far code, which saves the vector
  // registers that hold live FPRs around its call. The most instructions that a block may hold
  // then need about twice the far code that there is.
  constexpr u32 LIVE_FPRS = 14;
  Code code;
  for (u32 fpr = 0; fpr < LIVE_FPRS; ++fpr)
    code.push_back(D(lfd, fpr, 3, s32(8 * fpr)));
  code.insert(code.end(), 32'000 - 2 * LIVE_FPRS, D(lmw, 0, 3, 0));
  for (u32 fpr = 0; fpr < LIVE_FPRS; ++fpr)
    code.push_back(D(stfd, fpr, 3, s32(8 * fpr)));

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto failed = [](int status) {
    return testing::ExitedWithCode(255)(status) || testing::ExitedWithCode(-1)(status);
  };
  EXPECT_EXIT(
      {
        Boot({"Main.Core.Fastmem=False"});
        state.gpr[3] = DATA;
        Run(code);
      },
      failed, "JIT failed to find code space after a cache clear");
}

TEST_F(SettingsUnderJit, AMemoryCheckSeesTheRegistersThatItsConditionReads)
{
  using Kind = ExprNode::Kind;
  // The register is the result of the instruction before the store, and lives in a host register.
  const struct
  {
    const char* name;
    RegisterBinding binding;
    u32 count;
    u32 store;
  } cases[] = {
      {"r3", {RegisterBinding::Kind::GPR, 3}, D(addi, 3, 3, 1), D(stw, 3, 4, 0)},
      {"f1", {RegisterBinding::Kind::FPR, 1}, X(faddx, 1, 1, 2), D(stfd, 1, 4, 0)},
  };
  for (const auto& [name, binding, count, store] : cases)
  {
    Boot({"Main.Interface.DebugModeEnabled=True"});
    MemChecks& checks = system.GetPowerPC().GetMemChecks();
    checks.Add({.start_address = DATA,
                .end_address = DATA + 7,
                .break_on_write = true,
                .break_on_hit = true,
                .condition = Expression{
                    "",
                    ExprNode::Binary(Kind::Equal, ExprNode::Variable(0), ExprNode::Constant(50)),
                    {{name, binding}}}});

    state.gpr[3] = state.gpr[5] = 0;
    state.gpr[4] = DATA;
    state.ps[1].SetBoth(0, 0);
    state.ps[2].SetBoth(1, 1);
    Load({count, store, D(addi, 5, 5, 1), Branch(-3)});
    // A condition that is never seen true leaves the loop running until the ticks are up.
    RunFrom(CODE, 1'000'000);
    const bool floating = binding.kind == RegisterBinding::Kind::FPR;
    EXPECT_EQ(state.pc, CODE + 4) << name;
    EXPECT_EQ(floating ? state.ps[1].PS0() : state.gpr[3], 50) << name;
    EXPECT_EQ(state.gpr[5], 49u) << name;

    checks.Clear();
    system.GetPowerPC().GetBreakPoints().SetTemporary(CODE);
    machine->RunToBreak();
    EXPECT_EQ(floating ? memory.ReadU64(DATA) : memory.ReadU32(DATA),
              floating ? std::bit_cast<u64>(50.0) : 50)
        << name;
    EXPECT_EQ(state.gpr[5], 50u) << name;
  }
}

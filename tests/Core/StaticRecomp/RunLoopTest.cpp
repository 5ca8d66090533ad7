/*
 * Pins down how the static core's run loop spends time, carries registers across, ends bursts and
 * decides when the module may run. Each test boots the fixture's machine and lets a script stand
 * in for the module's translated code. The script works on the CPUState it is handed, while
 * State() reaches the emulator's own registers, so a test can change either side and see what the
 * loop carries over. What happened is then read from the dispatched addresses, the statistics and
 * the guest's registers.
 */
#include <gmock/gmock.h>

#include "Common/ScopeGuard.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/Config/ConfigManager.h"
#include "ScriptedModule.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Support;
using RunLoop = ScriptedModule;
using testing::HasSubstr;

// The physical address. Code is written there through 0x8000'0000 on top, yet pc is found at the
// bare 0x500, since taking an exception turns address translation off.
constexpr u32 INTERRUPT_VECTOR = 0x500;

// A dispatch costs what the script leaves in state.cycles, counted downwards: -25 costs 25 ticks,
// while 0 and 7 are still charged one. Without that minimum, a block that reports nothing would
// never use up its slice.
TEST_F(RunLoop, EveryDispatchCostsTimeAndTheTimeBaseKeepsStep)
{
  Boot();
  std::vector<std::pair<u64, u64>> times;
  script = [&](CPUState& state) {
    times.emplace_back(machine->GetTicks(), state.time_base);
    // The size is read after the push, so the first dispatch takes index 1, the second 2 and the
    // third 0.
    state.cycles = std::array{-25, 0, 7}[times.size() % 3];
  };
  ASSERT_TRUE(RunsNatively(CODE));

  ASSERT_GT(times.size(), 30u);
  for (size_t i = 1; i < times.size(); ++i)
  {
    // The gap before entry i is the cost of the dispatch that ran with a size of i. Entry 3
    // therefore comes 25 ticks after entry 2, while entries 1 and 2 come one tick after theirs.
    EXPECT_EQ(times[i].first - times[i - 1].first, i % 3 == 0 ? 25u : 1u);
    // The time base advances once in 12 ticks, counted from tick zero and not from the first
    // dispatch. Going from tick 23 to 24 moves it by one and from 24 to 35 not at all, so both
    // ends are divided before they are subtracted.
    EXPECT_EQ(times[i].second - times[0].second, times[i].first / 12 - times[0].first / 12);
  }
}

// Every register is seen in the block as the emulator held it, and comes back as the block left it,
// on each way that the host has of moving the floating-point registers. Their words include
// signalling NaNs, which no move may quiet.
TEST_F(RunLoop, TheRegistersCrossIntoTheBlockAndBackWhole)
{
  constexpr std::pair<u32 CPUState::*, u32> SPRS[] = {
      {&CPUState::lr, SPR_LR},     {&CPUState::ctr, SPR_CTR},  {&CPUState::srr0, SPR_SRR0},
      {&CPUState::srr1, SPR_SRR1}, {&CPUState::dar, SPR_DAR},  {&CPUState::dsisr, SPR_DSISR},
      {&CPUState::ear, SPR_EAR},   {&CPUState::hid2, SPR_HID2}};
  // With an empty payload this is the pattern of infinity. The i + 1 put into the low bits makes
  // it a signalling NaN, as it leaves the quiet bit clear.
  constexpr u64 SIGNALLING_NAN = 0x7FF0'0000'0000'0000;
  const HostCpuInfo host = cpu_info;
  // Puts the flag back even when an ASSERT leaves the test early, so that later tests do not
  // inherit the setting of a pass.
  const Common::ScopeGuard restore([&] { cpu_info = host; });
  std::vector<std::pair<const char*, bool>> moves = {{"SSE2", false}};
  if (host.bAVX)
    moves.emplace_back("AVX", true);

  Boot();
  PowerPC::PowerPCState& ppc = State();
  for (u32 pass = 0; pass < moves.size(); ++pass)
  {
    const auto [name, avx] = moves[pass];
    SCOPED_TRACE(name);
    cpu_info.bAVX = avx;
    // The values carry the pass number, so nothing left over from the SSE2 pass can satisfy the
    // AVX one. In the second pass r5 goes in as 0x1015 and must come back as 0x1115.
    const u32 in = 0x1000 * pass;
    const u32 out = in + 0x100;
    const u64 tag = u64{pass} << 8;
    for (u32 i = 0; i < 32; ++i)
    {
      ppc.gpr[i] = in + 0x10 + i;
      ppc.ps[i] = {SIGNALLING_NAN | tag | (i + 1), 0xB000'0000'0000'0000 | tag | i};
    }
    for (u32 i = 0; i < 16; ++i)
      ppc.sr[i] = in + 0x20 + i;
    for (u32 i = 0; i < 8; ++i)
      ppc.spr[SPR_GQR0 + i] = in + 0x30 + i;
    for (u32 i = 0; i < std::size(SPRS); ++i)
      ppc.spr[SPRS[i].second] = in + 0x40 + i;
    ppc.cr.Set(0x0123'4F67 + pass);
    // Sets SO, OV and CA with a byte count of 0x45. The block returns CA alone with a count of
    // 0x7F, so both parts of the register have to change.
    ppc.SetXER(0xE000'0045 + pass);

    std::optional<CPUState> seen;
    InDispatch([&](CPUState& state) {
      seen = state;
      for (u32 i = 0; i < 32; ++i)
      {
        state.gpr[i] = out + 0x10 + i;
        // The swap brings the NaN in through ps0 and sends it out through ps1, so each half
        // carries it in one direction.
        std::swap(state.ps0[i], state.ps1[i]);
      }
      for (u32 i = 0; i < 16; ++i)
        state.sr[i] = out + 0x20 + i;
      for (u32 i = 0; i < 8; ++i)
        state.gqr[i] = out + 0x30 + i;
      for (u32 i = 0; i < std::size(SPRS); ++i)
        state.*SPRS[i].first = out + 0x40 + i;
      state.cr = 0xF765'4321 - pass;
      state.xer = 0x2000'007F - pass;
    });

    ASSERT_TRUE(seen);
    for (u32 i = 0; i < 32; ++i)
    {
      EXPECT_EQ(seen->gpr[i], in + 0x10 + i);
      EXPECT_EQ(seen->ps0[i], SIGNALLING_NAN | tag | (i + 1));
      EXPECT_EQ(seen->ps1[i], 0xB000'0000'0000'0000 | tag | i);
      EXPECT_EQ(ppc.gpr[i], out + 0x10 + i);
      EXPECT_EQ(ppc.ps[i], (PowerPC::PairedSingle{0xB000'0000'0000'0000 | tag | i,
                                                  SIGNALLING_NAN | tag | (i + 1)}));
    }
    for (u32 i = 0; i < 16; ++i)
    {
      EXPECT_EQ(seen->sr[i], in + 0x20 + i);
      EXPECT_EQ(ppc.sr[i], out + 0x20 + i);
    }
    for (u32 i = 0; i < 8; ++i)
    {
      EXPECT_EQ(seen->gqr[i], in + 0x30 + i);
      EXPECT_EQ(ppc.spr[SPR_GQR0 + i], out + 0x30 + i);
    }
    for (u32 i = 0; i < std::size(SPRS); ++i)
    {
      EXPECT_EQ((*seen).*SPRS[i].first, in + 0x40 + i);
      EXPECT_EQ(ppc.spr[SPRS[i].second], out + 0x40 + i);
    }
    EXPECT_EQ(seen->cr, 0x0123'4F67u + pass);
    EXPECT_EQ(seen->xer, 0xE000'0045u + pass);
    EXPECT_EQ(ppc.cr.Get(), 0xF765'4321u - pass);
    EXPECT_EQ(ppc.GetXER(), 0x2000'007Fu - pass);
  }

  // What the emulator does to the condition register between bursts is seen by the next one.
  std::optional<CPUState> seen;
  // Neighbouring values differ in one or two fields only, so a conversion kept from the burst
  // before would show.
  for (const u32 cr : {0xF765'4321u, 0xF765'4320u, 0x7765'4321u})
  {
    ppc.cr.Set(cr);
    seen.reset();
    InDispatch([&](CPUState& state) { seen = state; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->cr, cr);
  }
  // Field 3 is the fourth digit from the left. A result of zero with the overflow flag gives EQ
  // and SO, 2 + 1, so the 5 in 0x77654321 becomes 3.
  ppc.cr.fields[3] = PowerPC::ConditionRegister::FromResult(0, true);
  InDispatch([&](CPUState& state) { seen = state; });
  EXPECT_EQ(seen->cr, 0x7763'4321u);

  // And what a burst leaves there, untouched in between, is what the next one finds.
  for (const u32 cr : {0x1234'5678u, 0x8765'4321u})
  {
    InDispatch([&](CPUState& state) { state.cr = cr; });
    InDispatch([&](CPUState& state) { seen = state; });
    EXPECT_EQ(seen->cr, cr);
    EXPECT_EQ(ppc.cr.Get(), cr);
  }
}

// The interrupt is pending and MSR[EE] is set from the first dispatch on, yet the burst goes on
// through CODE and CODE + 4. It ends at CODE + 8, where guest memory holds mtmsr, and SRR0 then
// names the instruction after it.
TEST_F(RunLoop, AnInterruptEndsABurstOnlyRightAfterMtmsr)
{
  Boot();
  Write(CODE + 8, Op(OpId::mtmsr, 3));
  // The vector lies outside the module's code ranges, so it is not dispatched, and its `b .` keeps
  // pc there until the run is over.
  Write(0x8000'0000 + INTERRUPT_VECTOR, Branch(0));
  script = [this](CPUState& state) {
    State().Exceptions |= EXCEPTION_EXTERNAL_INT;
    state.msr |= MSR_EE;
    state.pc += 4;
  };
  ASSERT_TRUE(RunsNatively(CODE));

  EXPECT_THAT(dispatched, testing::ElementsAre(CODE, CODE + 4, CODE + 8));
  EXPECT_EQ(State().pc, INTERRUPT_VECTOR);
  EXPECT_EQ(State().SRR0(), CODE + 12);
}

// Each dispatch looks once for any of the rare things: of what it finds, only an exception that
// must be taken now ends the burst, and only the low half of the module's word says one was
// delivered.
TEST_F(RunLoop, OnlyAnExceptionThatMustBeTakenEndsABurst)
{
  constexpr u32 DSI_VECTOR = 0x300;
  constexpr u64 HIGH_HALF_ONLY = 0x0000'0001'0000'0000;
  Boot();
  Write(0x8000'0000 + DSI_VECTOR, Branch(0));
  std::vector<u64> pending_seen;
  // Each dispatch sees what the one before it left. The high half alone stays as it is. The
  // decrementer waits for MSR[EE], which this script does not set. A bit in the low half counts as
  // a delivered exception, and the whole word is cleared while the burst continues. A DSI cannot
  // be masked, so the fourth dispatch is the last.
  script = [&](CPUState& state) {
    pending_seen.push_back(state.pending_exception);
    switch (pending_seen.size())
    {
    case 1:
      state.pending_exception = HIGH_HALF_ONLY;
      break;
    case 2:
      State().Exceptions |= EXCEPTION_DECREMENTER;
      break;
    case 3:
      state.pending_exception |= 0x20;
      break;
    case 4:
      State().Exceptions |= EXCEPTION_DSI;
      break;
    }
    state.pc += 4;
  };
  ASSERT_TRUE(RunsNatively(CODE));

  EXPECT_THAT(dispatched, testing::ElementsAre(CODE, CODE + 4, CODE + 8, CODE + 12));
  EXPECT_THAT(pending_seen, testing::ElementsAre(0, HIGH_HALF_ONLY, HIGH_HALF_ONLY, 0));
  EXPECT_EQ(Stats().native_exceptions, 1u);
  EXPECT_EQ(Stats().native_bursts, 1u);
  EXPECT_EQ(State().pc, DSI_VECTOR);
  EXPECT_EQ(State().Exceptions & EXCEPTION_DSI, 0u);
}

// The end of a range is exclusive: CODE + 0x1C falls back and CODE + 0x20 is native. The entry
// that is no range and the one that ends before it starts exclude nothing, as CODE + 0x2C shows.
TEST_F(RunLoop, FallbackRangesAndAnotherGameKeepTheModuleOut)
{
  Boot({"Main.Core.StaticRecompFallbackRanges=80004010-80004020,nonsense,80004030-80004028"});
  EXPECT_FALSE(RunsNatively(CODE + 0x1C));
  EXPECT_GT(Stats().fallback_steps, 0u);
  EXPECT_TRUE(RunsNatively(CODE + 0x20));
  EXPECT_TRUE(RunsNatively(CODE + 0x2C));

  ConfigManager::GetInstance().SetRunningGameFromID("GXYZ01");
  EXPECT_FALSE(RunsNatively(CODE));
  ConfigManager::GetInstance().SetRunningGameFromID("GTST01");
  EXPECT_TRUE(RunsNatively(CODE));
}

// A disc changed while the game runs is seen at the next slice, not only at the next run.
TEST_F(RunLoop, AGameChangedWhileRunningTakesTheModuleOutAtTheNextSlice)
{
  Boot();
  script = [this](CPUState& state) {
    if (dispatched.size() == 1)
      ConfigManager::GetInstance().SetRunningGameFromID("GXYZ01");
    state.cycles -= CYCLES;
  };
  // RunsNatively would stop after ten dispatches' worth of time. This run lasts for a thousand,
  // which leaves ample room for a second burst to start.
  State().pc = State().npc = CODE;
  machine->RunTicks(1000 * CYCLES);

  // The burst under way runs to the end of its slice, and no other follows it while the run goes
  // on well past it.
  EXPECT_GT(dispatched.size(), 1u);
  EXPECT_EQ(Stats().native_bursts, 1u);
  // Each dispatch took CYCLES ticks, so the right side is the burst's own time plus 10,000 ticks
  // that must have passed without the module.
  EXPECT_GT(machine->GetTicks(), 100 * CYCLES + dispatched.size() * CYCLES);
}

// A dispatch at the idle address ends its slice, so bursts and dispatches stay equal. From CODE
// the same Spin fits several dispatches into a burst, which pulls the two totals apart.
TEST_F(RunLoop, TheIdleAddressEndsTheSlice)
{
  Boot({"Main.Core.StaticRecompIdlePC=0x80004010"});
  ASSERT_TRUE(RunsNatively(CODE + 0x10));
  EXPECT_EQ(Stats().native_dispatches, Stats().native_bursts);
  ASSERT_TRUE(RunsNatively(CODE));
  EXPECT_GT(Stats().native_dispatches, Stats().native_bursts);
}

// At DECLINING the hook returns false, and the guest's own code adds 1 to r3 and jumps through CTR
// to REPLACING. The hook there sets pc itself, back to DECLINING twice and to CODE the third time.
// Three arrivals at each address leave 3 in both counters and in r3, so a hook that declined must
// not be asked again before the code under it has run.
TEST_F(RunLoop, AHookRunsOnceForEachArrival)
{
  constexpr u32 DECLINING = CODE + 0x10;
  constexpr u32 REPLACING = CODE + 0x20;
  u32 declined = 0;
  u32 replaced = 0;
  hooks.Add(DECLINING, [&](CPUState&) { return ++declined, false; });
  hooks.Add(REPLACING, [&](CPUState& state) {
    state.pc = ++replaced < 3 ? DECLINING : CODE;
    return true;
  });
  Boot();
  // Has to follow Boot, which fills this memory with `b .`.
  machine->LoadCode(DECLINING, {AddImmediate(3, 1), Op(OpId::bcctrx, 20)});
  State().gpr[3] = 0;
  State().CTR() = REPLACING;

  EXPECT_TRUE(RunsNatively(DECLINING));
  EXPECT_EQ(declined, 3u);
  EXPECT_EQ(replaced, 3u);
  EXPECT_EQ(State().gpr[3], 3u);
  EXPECT_THAT(dispatched, testing::Each(CODE));
}

// The variables are set before Boot, and the results are read once Stop has printed the sample
// line. Two line ends in the trace mean a heading and one row, although the run makes several
// dispatches.
TEST_F(RunLoop, TheFirstDispatchIsTracedAndSampled)
{
  const ScratchFolder folder;
  const ScopedVariable trace("STATICRECOMP_TRACE_FILE", folder.Path("trace.csv"));
  const ScopedVariable samples("STATICRECOMP_DISPATCH_SAMPLES", "0");
  Boot();
  State().LR() = 0x1234;
  ASSERT_TRUE(RunsNatively(CODE + 8));

  testing::internal::CaptureStderr();
  Stop();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[staticrecomp] dispatch-site pc=80004008 samples=1"));
  const std::string text = folder.Read("trace.csv");
  EXPECT_THAT(text, testing::StartsWith("dispatch,pc,lr,ctr,cr,timebase,ppc_downcount"));
  EXPECT_THAT(text, HasSubstr("\n0,80004008,00001234,"));
  EXPECT_EQ(std::ranges::count(text, '\n'), 2);
}
}  // namespace

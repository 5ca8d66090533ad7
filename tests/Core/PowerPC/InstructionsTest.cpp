// What qemu-ppc cannot judge: results that the architecture leaves open, and supervisor state.

#include "Core/HW/Memmap.h"
#include "Processor.h"
#include "Support/AlertCapture.h"

namespace
{
using namespace Support;
using Instructions = ProcessorTest;

TEST_F(Instructions, DivisionWithoutAQuotientGivesTheProcessorsResult)
{
  // Without a quotient, the signed division gives the dividend's sign in every bit: 5 / 0 is 0,
  // while -5 / 0 and 0x8000'0000 / -1 are 0xFFFF'FFFF. The unsigned one gives 0 even with the top
  // bit set.
  const struct
  {
    OpId id;
    u32 dividend, divisor, result;
  } cases[] = {
      {OpId::divwox, 5, 0, 0},
      {OpId::divwox, u32(-5), 0, 0xFFFF'FFFF},
      {OpId::divwox, 0x8000'0000, u32(-1), 0xFFFF'FFFF},
      {OpId::divwuox, 0x8000'0005, 0, 0},
  };
  for (const auto& [id, dividend, divisor, result] : cases)
  {
    // The 77 in the result register shows that an expected 0 was really written.
    state.gpr = {0, dividend, divisor, 77};
    // SO is sticky, so without this the first row would leave it set for the others.
    state.SetXER(0);
    EXPECT_EQ(Execute(Op(id, 3, 1, 2)), 40);
    EXPECT_EQ(state.gpr[3], result) << dividend << " / " << divisor;
    EXPECT_EQ(state.GetXER(), 0xC000'0000);
  }
}

TEST_F(Instructions, BranchesLinkOnlyWhenTakenAndAreWatched)
{
  BranchWatch& watch = power_pc.GetBranchWatch();
  watch.Start();
  const u32 call_if_less = OpImmediate(OpId::bcx, PowerPC::BO_BRANCH_IF_TRUE | 4, 0, 0x100) | LK;
  state.LR() = 0;
  state.cr.Set(0);
  Execute(call_if_less);
  EXPECT_EQ(state.LR(), 0u);

  // Sets LT in field 0, the bit that the branch tests, so the next two runs are taken and the one
  // before was not. The hit counts below must be 2 and 1.
  state.cr.Set(0x8000'0000);
  Execute(call_if_less);
  Execute(call_if_less);
  EXPECT_EQ(state.LR(), CODE + 4);

  const auto key = [&](u32 to) {
    return BranchWatch::Key{BranchWatch::PackAddresses(CODE, to), call_if_less};
  };
  EXPECT_EQ(watch.GetHits(true, true), (BranchWatch::HitCounts{{key(CODE + 0x100), 2}}));
  EXPECT_EQ(watch.GetHits(false, true), (BranchWatch::HitCounts{{key(CODE + 4), 1}}));
  watch.Pause();
  watch.Clear();

  // The count is neither tested nor decremented, although BO asks for a zero count. Only the
  // target loses its two low bits.
  state.CTR() = 0x1237;
  Execute(Op(OpId::bcctrx, PowerPC::BO_DONT_TEST_CONDITION | PowerPC::BO_BRANCH_IF_CTR_ZERO));
  EXPECT_EQ(state.pc, 0x1234u);
  EXPECT_EQ(state.CTR(), 0x1237u);

  // Unlike the branch through CTR, rfi keeps the low bits of the address. It drops POW from the
  // restored MSR but takes PR.
  state.SRR0() = 0x1237;
  state.SRR1() = boot_msr | MSR_POW | MSR_PR;
  Execute(Op(OpId::rfi));
  EXPECT_EQ(state.pc, 0x1237u);
  EXPECT_EQ(state.msr.hex, boot_msr | MSR_PR);
}

TEST_F(Instructions, AFailedConditionalStoreKeepsTheReservation)
{
  state.gpr = {0, DATA, DATA + 4, 0x1234};
  // A conditional store copies SO into the condition field, and `store_at` compares that whole
  // field with CR_EQ.
  state.SetXER(0);
  const auto store_at = [&](u32 gpr) {
    Execute(Op(OpId::stwcxd, 3, 0, gpr) | RC);
    return state.cr.GetField(0) == PowerPC::CR_EQ;
  };
  EXPECT_FALSE(store_at(1));
  Execute(Op(OpId::lwarx, 4, 0, 1));
  // The wrong address fails but leaves the reservation, so the next store to DATA succeeds. That
  // one uses it up, and the last attempt fails.
  EXPECT_FALSE(store_at(2));
  EXPECT_TRUE(store_at(1));
  EXPECT_FALSE(store_at(1));
  EXPECT_EQ(Read(DATA), 0x1234u);
  EXPECT_EQ(Read(DATA + 4), 0u);
}

TEST(DataFaults, LeaveRegistersAloneExceptInMultipleTransfers)
{
  Processor cpu("interpreter", {"Main.Core.MMU=True"});
  auto& state = cpu.state;

  // The BAT is cut down to 128 KiB.
  constexpr u32 END = 0x8002'0000;
  state.gpr[0] = 0x8000'0002;
  cpu.Execute(OpSPR(OpId::mtspr, 0, SPR_DBAT0U));
  cpu.Write(END - 4, 0xAABB'CCDD);

  // Register 1 holds END - 4, so the single accesses at offset 4 miss the mapping entirely. The
  // multiple transfers complete one word first: lmw loads r29 and stops, and lswi has also cleared
  // r30 before its first byte. stmw has to be last, because it overwrites the word that those two
  // rows expect.
  const struct
  {
    u32 word;
    u32 r29, r30;
    std::string_view alert;
  } cases[] = {
      {OpImmediate(OpId::lwzu, 29, 1, 4), 1, 2, ""},
      {OpImmediate(OpId::stwu, 29, 1, 4), 1, 2, ""},
      {OpImmediate(OpId::lfdu, 29, 1, 4), 1, 2, ""},
      {OpImmediate(OpId::psq_lu, 29, 1, 4), 1, 2, ""},
      {OpImmediate(OpId::lmw, 29, 1, 0), 0xAABB'CCDD, 2, "DSI exception in lmw"},
      {Op(OpId::lswi, 29, 1, 8), 0xAABB'CCDD, 0, "DSI exception in lsw."},
      {OpImmediate(OpId::stmw, 29, 1, 0), 1, 2, "DSI exception in stmw"},
  };
  for (const auto& [word, r29, r30, alert] : cases)
  {
    SCOPED_TRACE(PPCTables::GetOpInfo(word).opname);
    const AlertCapture alerts;
    // The exception of the previous row changed the MSR, so translation has to be switched on
    // again.
    cpu.SetMSR(cpu.boot_msr);
    state.gpr[1] = END - 4;
    state.gpr[29] = 1;
    state.gpr[30] = 2;
    state.ps[29] = {3, 4};
    cpu.Execute(word);

    EXPECT_EQ(state.pc, 0x300u);
    EXPECT_EQ(state.SRR0(), CODE);
    EXPECT_EQ(state.gpr[1], END - 4);
    EXPECT_EQ(std::pair(state.gpr[29], state.gpr[30]), std::pair(r29, r30));
    EXPECT_EQ(state.ps[29], (PowerPC::PairedSingle{3, 4}));
    EXPECT_EQ(alerts.Count(alert), alert.empty() ? 0u : 1u);
  }
  cpu.SetMSR(cpu.boot_msr);
  // The word from r29 that stmw stored before it faulted.
  EXPECT_EQ(cpu.Read(END - 4), 1u);
}

TEST_F(Instructions, SpecialRegistersReadBackAsTheProcessorHasThem)
{
  constexpr u32 THRESHOLD_30 = 30 << 23;
  // Some registers are written under one number and read under another. The order matters for
  // THRM1: it reads back as written until THRM3 is set to 1, and then shows its two top bits as
  // well.
  const struct
  {
    u32 written, value, read, result;
  } cases[] = {
      {SPR_XER, 0xFFFF'FFFF, SPR_XER, 0xE000'FF7F},
      {SPR_PVR, 1, SPR_PVR, 0x0008'3214},
      {SPR_HID2, 0xFFFF'FFFF, SPR_HID2, 0xF0FF'0000},
      {SPR_HID1, 0xFFFF'FFFF, SPR_HID1, 0xF800'0000},
      {SPR_HID0, 0xC800, SPR_HID0, 0xC000},
      {SPR_IABR, 0x1237, SPR_IABR, 0x1236},
      {SPR_PMC4, 99, SPR_UPMC4, 99},
      {SPR_TU_W, 7, SPR_TU, 7},
      {SPR_DEC, 1000, SPR_DEC, 1000},
      {SPR_THRM1, THRESHOLD_30 | 1, SPR_THRM1, THRESHOLD_30 | 1},
      {SPR_THRM3, 1, SPR_THRM1, 0xC000'0000 | THRESHOLD_30 | 1},
      {SPR_THRM2, THRESHOLD_30 | 5, SPR_THRM2, 0x4000'0000 | THRESHOLD_30 | 5},
  };
  for (const auto& [written, value, read, result] : cases)
  {
    state.gpr[3] = value;
    Execute(OpSPR(OpId::mtspr, 3, written));
    Execute(OpSPR(OpId::mfspr, 4, read));
    EXPECT_EQ(state.gpr[4], result) << "SPR " << written;
  }

  EXPECT_EQ(state.Exceptions & EXCEPTION_DECREMENTER, 0u);
  state.gpr[3] = 0xFFFF'FFFF;
  // The decrementer held a small positive value from the table, so this write turns its top bit
  // on, and that raises the exception.
  Execute(OpSPR(OpId::mtspr, 3, SPR_DEC));
  EXPECT_NE(state.Exceptions & EXCEPTION_DECREMENTER, 0u);
}

TEST_F(Instructions, LockedCacheDMAOfLengthZeroMovesAFullPage)
{
  // Length zero stands for 128 lines of 32 bytes, so the last word moved is at 4092. The word at
  // 4096 is filled too, to show that the copy stops there.
  constexpr u32 LAST_WORD = 128 * 32 - 4;
  Write(DATA + LAST_WORD, 0x1111'1111);
  Write(DATA + LAST_WORD + 4, 0x2222'2222);
  const auto transfer = [&](u32 memory, u32 lower) {
    state.gpr = {memory & 0x0FFF'FFFF, lower};
    Execute(OpSPR(OpId::mtspr, 0, SPR_DMAU));
    Execute(OpSPR(OpId::mtspr, 1, SPR_DMAL));
    // Bit 2 starts the transfer and must read back as clear.
    EXPECT_EQ(state.spr[SPR_DMAL], lower & ~2u);
  };
  // With 0x10 set, the page goes from memory to the locked cache. The next call, without it,
  // writes the page out to a second address.
  transfer(DATA, 0xE000'0012);
  transfer(DATA + 0x2000, 0xE000'0002);
  EXPECT_EQ(Read(DATA + 0x2000 + LAST_WORD), 0x1111'1111u);
  EXPECT_EQ(Read(DATA + 0x2000 + LAST_WORD + 4), 0u);
}

TEST(LowMemory, IsSparedFromDcbzWhenTheSettingAsks)
{
  Processor cpu("interpreter", {"Main.Core.LowDCBZHack=True"});
  // The two lines lie on either side of the limit at 0x8000: the lower one keeps its 5 and the
  // upper one is cleared.
  for (const auto& [address, result] : {std::pair{0x8000'7FFCu, 5u}, {0x8000'8000u, 0u}})
  {
    cpu.Write(address, 5);
    cpu.state.gpr[1] = address;
    cpu.Execute(Op(OpId::dcbz, 0, 0, 1));
    EXPECT_EQ(cpu.Read(address), result);
  }
}
}  // namespace

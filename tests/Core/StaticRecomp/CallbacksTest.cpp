/*
 * Runs test bodies inside a dispatch of the scripted module, where they call the function pointers
 * of CPUState as translated code would. Two sets of registers are in play, the block's own in s
 * and the emulator's in State(), and the checks on both show what a callback carries across. A
 * body that moves pc or msr and is to end normally puts them back before it returns.
 */
#include <fmt/format.h>

#include "Core/HW/Memmap.h"
#include "ScriptedModule.h"
#include "Support/LogCapture.h"

namespace
{
using namespace Support;
using Callbacks = ScriptedModule;

TEST_F(Callbacks, ReachMemoryAndTheGatherPipe)
{
  Boot();
  const LogCapture log;
  InDispatch([this](CPUState& s) {
    // Guest memory is big-endian and a narrow write takes the low bytes of its value: 0xFFAB at
    // size 1 puts AB over 01, so the two bytes at DATA read as AB 02.
    s.write_memory(&s, DATA, 0x0102'0304'0506'0708, 8);
    s.write_memory(&s, DATA, 0xFFAB, 1);
    s.write_u32(&s, DATA + 8, 9);
    EXPECT_EQ(s.read_memory(&s, DATA, 2), 0xAB02u);
    EXPECT_EQ(s.read_u32(&s, DATA + 8), 9u);
    EXPECT_EQ(s.read_memory(&s, DATA, 3), 0u);

    // A write of three bytes is taken, unlike a read of three: 22 33 44, then 55 66. Five bytes
    // complete no burst, so they still lie between base and cursor.
    s.write_memory(&s, 0xCC00'8FFC, 0x11'223344, 3);
    s.write_memory(&s, 0xCC00'8000, 0x5566, 2);
    EXPECT_EQ(std::vector(State().gather_pipe_base, State().gather_pipe_cursor),
              (std::vector<u8>{0x22, 0x33, 0x44, 0x55, 0x66}));

    EXPECT_EQ(s.locked_cache_pointer(&s, 0xE000'0020, 4), System().GetMemory().GetL1Cache() + 0x20);
    // 0x20 plus this size wraps to 0x10 in 32 bits, so a bound check on the wrapped sum would let
    // the range through.
    EXPECT_EQ(s.locked_cache_pointer(&s, 0xE000'0020, 0xFFFF'FFF0), nullptr);
  });
  EXPECT_TRUE(log.Contains("external read of bad size 3 at 0x80008000"));
}

TEST_F(Callbacks, AnAccessAtAddressZeroIsReportedAndStillDone)
{
  Boot();
  testing::internal::CaptureStderr();
  InDispatch([](CPUState& s) {
    // Untranslated, address 0 is the start of RAM.
    const u32 msr = std::exchange(s.msr, s.msr & ~MSR_DR);
    // State().pc stays at CODE meanwhile, so the report shows two different addresses.
    s.pc = CODE + 8;
    s.lr = CODE + 0x20;
    s.write_memory(&s, 0, 0x5A, 1);
    EXPECT_EQ(s.read_memory(&s, 0, 2), 0x5A00u);
    EXPECT_EQ(s.read_u32(&s, 0), 0x5A00'0000u);
    s.msr = msr;
    s.pc = CODE;
  });
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string where =
      fmt::format("guest_pc={:08x} ppc_pc={:08x} lr={:08x}\n", CODE + 8, CODE, CODE + 0x20);
  EXPECT_EQ(errors, "[zero-access] write size=1 " + where + "[zero-access] read size=2 " + where);
}

TEST_F(Callbacks, ADataFaultKeepsItsAddressAndCause)
{
  Boot({"Main.Core.MMU=True"});
  // The handler is a branch to itself. It is written through the cached mapping but entered at
  // 0x300, as the exception turns translation off.
  Write(0x8000'0300, Branch(0));
  InDispatch([](CPUState& s) { s.write_memory(&s, UNMAPPED + 4, 0, 4); });

  EXPECT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(State().pc, 0x300u);
  EXPECT_EQ(State().spr[SPR_DAR], UNMAPPED + 4);
  EXPECT_EQ(State().spr[SPR_DSISR], 0x4200'0000u);
}

TEST_F(Callbacks, TheFallbackRunsOneInstructionOnTheBlocksRegisters)
{
  Boot();
  const u32 mtsprg = OpSPR(OpId::mtspr, 3, SPR_SPRG1);
  const u32 dcbi = Op(OpId::dcbi, 0, 0, 3);
  machine->LoadCode(CODE + CHUNK, {mtsprg, dcbi});
  InDispatch([&](CPUState& s) {
    s.gpr[3] = DATA;
    s.fallback(&s, mtsprg, CODE + CHUNK);
    EXPECT_EQ(State().spr[SPR_SPRG1], DATA);
    EXPECT_EQ(s.pc, CODE + CHUNK + 4);

    const s32 downcount = State().downcount;
    s.fallback(&s, dcbi, CODE + CHUNK + 4);
    EXPECT_EQ(downcount - State().downcount, 5);

    // dcbi is privileged, so user mode turns it into a program exception, and srr0 keeps the
    // instruction's own address. Both this line and the exception change msr, hence the saved
    // copy.
    const u32 msr = std::exchange(s.msr, s.msr | MSR_PR);
    s.fallback(&s, dcbi, CODE + CHUNK + 4);
    EXPECT_EQ(s.pc, 0x700u);
    EXPECT_EQ(s.srr0, CODE + CHUNK + 4);
    s.msr = msr;
    s.pc = CODE;
  });
  EXPECT_EQ(Stats().hook_fallback_instructions, 3u);
}

// The fallback's instruction reads the condition register that the block holds, and the block
// sees whatever the instruction makes of it, also when it sets back a value that the block held.
TEST_F(Callbacks, TheFallbackReadsAndWritesTheBlocksConditionRegister)
{
  Boot();
  const u32 mfcr = Op(OpId::mfcr, 4);
  const u32 compare_cr7 = OpImmediate(OpId::cmpi, 7 << 2, 3, 0);
  const u32 mtcrf_all = Op(OpId::mtcrf, 5) | 0xFF << 12;
  machine->LoadCode(CODE + CHUNK, {mfcr, compare_cr7, mtcrf_all});
  InDispatch([&](CPUState& s) {
    // A compare copies XER's summary overflow bit into its field. With that clear, 0 against 0
    // gives 2, and cr's last digit goes from 8 to 2.
    s.xer = 0;
    s.cr = 0x1234'5678;
    s.fallback(&s, mfcr, CODE + CHUNK);
    EXPECT_EQ(s.gpr[4], 0x1234'5678u);
    EXPECT_EQ(s.cr, 0x1234'5678u);

    s.gpr[3] = 0;
    s.fallback(&s, compare_cr7, CODE + CHUNK + 4);
    EXPECT_EQ(s.cr, 0x1234'5672u);

    s.gpr[5] = 0x1234'5678;
    s.fallback(&s, mtcrf_all, CODE + CHUNK + 8);
    EXPECT_EQ(s.cr, 0x1234'5678u);

    s.cr = 0x8765'4321;
    s.fallback(&s, mfcr, CODE + CHUNK);
    EXPECT_EQ(s.gpr[4], 0x8765'4321u);
    s.pc = CODE;
  });
  EXPECT_EQ(State().cr.Get(), 0x8765'4321u);
}

TEST_F(Callbacks, SpecialRegistersHaveTheirSideEffects)
{
  Boot();
  Write(DATA + 127 * 32, 0x1234);
  InDispatch([](CPUState& s) {
    const u32 version = s.mfspr(&s, SPR_PVR, CODE);
    s.mtspr(&s, SPR_PVR, 0, CODE);
    EXPECT_EQ(s.mfspr(&s, 0x1'0000 + SPR_PVR, CODE), version);

    s.mtspr(&s, SPR_DMAU, DATA & 0x0FFF'FFFF, CODE);
    s.mtspr(&s, SPR_DMAL, 0xE000'0012, CODE);
    EXPECT_EQ(s.locked_cache_pointer(&s, 0xE000'0000 + 127 * 32, 4)[3], 0x34);

    // The failing read works on a copy, so the exception leaves the pc of the running dispatch
    // alone.
    CPUState faulted = s;
    faulted.msr |= MSR_IP;
    s.mfspr(&faulted, 1024, CODE);
    EXPECT_EQ(faulted.pc, 0xFFF0'0700u);
    EXPECT_EQ(faulted.pending_exception, 0x0008'0000'0000'0001u);
  });
}
}  // namespace

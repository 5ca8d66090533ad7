/*
 * Checks what the DSP's interpreter computes, first through its helpers for addresses, registers
 * and products, then by running whole programs. A program is assembled or given as words, loaded
 * into IRAM and run until it halts, and the registers and state are compared with values worked
 * out by hand. Further tests cover the count of steps, the start from guest memory and random
 * code. Registers keep what a test puts in them, so within a test the order of the changes
 * matters.
 */
#include <gtest/gtest.h>

#include "Core/DSP/DSPTables.h"
#include "DSPRig.h"
#include "Support/LogCapture.h"

using namespace DSP;

using DSPInterpreterTest = DSPRig;

TEST_F(DSPInterpreterTest, AddressRegistersWrapWithinTheirMasks)
{
  // These calls return the new address and leave the register alone, which is why both of the last
  // two start from 0x0016.
  Interpreter::DSPInterpreter& dsp = Interpreter();
  // A mask of 0x000F makes a ring of 16 words around the address: 0x010F is followed by 0x0100,
  // and the other way round. With 0xFFFF the ring is the whole address space.
  Regs().wr[0] = 0x000F;
  Regs().ar[0] = 0x010F;
  EXPECT_EQ(dsp.IncrementAR(0), 0x0100);
  Regs().ar[0] = 0x0100;
  EXPECT_EQ(dsp.DecrementAR(0), 0x010F);
  Regs().wr[0] = 0xFFFF;
  Regs().ar[0] = 0;
  EXPECT_EQ(dsp.AddIndexToAR(0, -1), 0xFFFF);
  // The ring is 0x0010 to 0x0017. Adding 3 to 0x0016 gives 0x0019, less 8 is 0x0011. Subtracting 7
  // gives 0x000F, plus 8 is 0x0017.
  Regs().wr[1] = 0x0007;
  Regs().ar[1] = 0x0016;
  EXPECT_EQ(dsp.AddIndexToAR(1, 3), 0x0011);
  EXPECT_EQ(dsp.SubtractIndexFromAR(1, 7), 0x0017);
}

TEST_F(DSPInterpreterTest, RegistersReadAndWriteByTheirRules)
{
  Interpreter::DSPInterpreter& dsp = Interpreter();
  // In 40-bit mode a read of the middle part saturates when the accumulator does not fit into 32
  // bits: just above the range it gives 0x7FFF, just below it 0x8000. With the bit clear the same
  // negative value gives its plain bits 16 to 31, 0x7FFF.
  Regs().sr |= SR_BIT_40;
  Regs().ac[0] = s64(1) << 31;
  EXPECT_EQ(dsp.OpReadRegister(REG_AC0_M), 0x7FFF);
  Regs().ac[0] = -(s64(1) << 31) - 1;
  EXPECT_EQ(dsp.OpReadRegister(REG_AC0_M), 0x8000);
  Regs().sr &= ~SR_BIT_40;
  EXPECT_EQ(dsp.OpReadRegister(REG_AC0_M), 0x7FFF);

  // The high part keeps 8 bits and extends their sign, so 0x0180 becomes 0xFF80. The accumulator's
  // unused upper bits must follow the sign too, since its value is compared and shifted as an s64.
  dsp.OpWriteRegister(REG_AC0_H, 0x0180);
  EXPECT_EQ(dsp.OpReadRegister(REG_AC0_H), 0xFF80);
  EXPECT_EQ(u64(Regs().ac[0]) >> 48, 0xFFFFu);
  dsp.OpWriteRegister(REG_CR, 0x1234);
  EXPECT_EQ(Regs().cr, 0x0034);
  dsp.OpWriteRegister(REG_SR, 0xFFFF);
  // Bit 8 of the status register cannot be set by a write.
  EXPECT_EQ(Regs().sr, 0xFEFF);
}

TEST_F(DSPInterpreterTest, TheMultiplierDoublesUnlessTold)
{
  Interpreter::DSPInterpreter& dsp = Interpreter();
  // 0x8000 is -32768, whose square is 2^30, and doubling makes it 2^31. That needs more than a
  // signed 32-bit result.
  EXPECT_EQ(dsp.Multiply(0x8000, 0x8000), s64(1) << 31);
  Regs().sr |= SR_BIT_NO_DOUBLE;
  EXPECT_EQ(dsp.Multiply(0x8000, 0x8000), s64(1) << 30);
  Regs().sr |= SR_BIT_UNSIGNED_MUL;
  EXPECT_EQ(dsp.MultiplyOperands(0xFFFF, 0xFFFF, Interpreter::MultiplyMode::Unsigned),
            s64(0xFFFF) * 0xFFFF);
  // Mixed takes one operand as unsigned and the other as signed: 65535 times -1. Doubling is still
  // switched off from above.
  EXPECT_EQ(dsp.MultiplyOperands(0xFFFF, 0xFFFF, Interpreter::MultiplyMode::Mixed), -0xFFFF);
}

struct Program
{
  const char* name;
  const char* source;
  // Gets the registers and the state as const after the halt, so a check can only look.
  std::function<void(const DSPRegisters&, const DSPCoreState&)> check;
};

TEST_F(DSPInterpreterTest, ProgramsLeaveTheStateTheInstructionsSay)
{
  const Program programs[] = {
      {"call and return", R"(
          call 0x0010
          halt
          .org 0x0010
          lri $AX0.L, #0x0002
          ret)",
       [](const DSPRegisters& r, const DSPCoreState& s) {
         EXPECT_EQ(u16(r.ax[0]), 0x0002);
         // The call takes words 0 and 1, so it returns to the HALT at 2, where pc then stays.
         EXPECT_EQ(s.pc, 0x0002);
       }},
      {"a failed condition skips a two-word instruction", R"(
          lri $AC0.M, #0
          tst $ACC0
          ifnz
          lri $AX0.H, #0x1234
          lri $AX1.L, #5
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // Skipping one word only would run the immediate 0x1234 as an instruction. The 5 shows
         // that execution went on at the right place.
         EXPECT_EQ(r.ax[0], 0u);
         EXPECT_EQ(r.ax[1], 5u);
       }},
      {"a loop with a count of zero skips its body", R"(
          bloopi #0, end
          lri $AX0.L, #1
      end:
          lri $AX0.H, #2
          lri $AX1.L, #3
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // The label names the last instruction of the body, not the one after it, so $AX0.H stays
         // 0 too. Both of its words have to be skipped for the next LRI to run.
         EXPECT_EQ(r.ax[0], 0u);
         EXPECT_EQ(r.ax[1], 3u);
       }},
      {"a single loop repeats the next instruction and pops its stacks", R"(
          loopi #3
          inc $ACC0
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         EXPECT_EQ(r.ac[0], 3);
         EXPECT_EQ(r.st[STACK_LOOP_COUNTER], 0);
         EXPECT_EQ(r.st[STACK_CALL], 0);
       }},
      {"shifts count their fields backwards", R"(
          lri $AC0.H, #0x00ff
          lri $AC0.M, #0xffff
          lri $AC0.L, #0xfffe
          lri $AC1.M, #0x0010
          asr $ACC1, #-1
          lsr $ACC0, #-1
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // A count of -1 in the source shifts right by one: 0x10'0000 becomes 0x8'0000. The
         // logical shift brings a zero into bit 39, so forty bits of FF'FFFF'FFFE become
         // 7F'FFFF'FFFF, although the s64 that holds them is negative.
         EXPECT_EQ(r.ac[1], 0x8'0000);
         EXPECT_EQ(r.ac[0], (s64(1) << 39) - 1);
       }},
      {"shifts by register go opposite ways", R"(
          lri $AC1.M, #0x0041
          lri $AC0.L, #1
          asrn
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // Shifted left by 63, the one bit is gone from the 40 that are kept.
         EXPECT_EQ(r.ac[0], 0);
         // As a signed field of seven bits, 0x41 is -63, and a negative count turns ASRN's right
         // shift to the left. The flag has to be taken after the cut to 40 bits, because the full
         // s64 would still hold bit 63.
         EXPECT_TRUE(r.sr & SR_BIT_ZERO);
       }},
      {"ANDCF asks whether all the bits are set and leaves the flags", R"(
          lri $AC0.M, #0x00f0
          lri $AC1.M, #1
          tst $ACC1
          andcf $AC0.M, #0x0030
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // 0x00f0 has both bits of 0x0030. The zero flag is still the one TST left for $ACC1,
         // which is not zero.
         EXPECT_TRUE(r.sr & SR_BIT_LOGIC_ZERO);
         EXPECT_FALSE(r.sr & SR_BIT_ZERO);
       }},
      {"MULAC adds the product from before", R"(
          lri $AX0.L, #2
          lri $AX0.H, #3
          mul $AX0.L, $AX0.H
          mulac $AX0.L, $AX0.H, $ACC1
          mulac $AX0.L, $AX0.H, $ACC1
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // 2 times 3, doubled, is 12. The first MULAC adds the 12 of MUL and the second the 12 of
         // the first. The last product is still waiting in the product register.
         EXPECT_EQ(r.ac[1], 24);
         EXPECT_EQ(ProductValue(r.prod), 12);
       }},
      {"two loads in one bank read one word", R"(
          lri $AR0, #0x0010
          lri $AR3, #0x0020
          si @0x0010, #0x1111
          si @0x0020, #0x2222
          nx'ld : $AX0.L, $AX1.L, @$AR0
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // Both addresses lie in the same bank, so the word at $AR0 goes to both registers and
         // 0x2222 is not read. Both address registers still move on by one.
         EXPECT_EQ(u16(r.ax[0]), 0x1111);
         EXPECT_EQ(u16(r.ax[1]), 0x1111);
         EXPECT_EQ(r.ar[0], 0x0011);
         EXPECT_EQ(r.ar[3], 0x0021);
       }},
      {"a load into the middle part in 40-bit mode overrides the main instruction", R"(
          set40
          lri $AR1, #0x0005
          si @0x0005, #0x8000
          lri $AC0.L, #0x1234
          inc'l $ACC0 : $AC0.M, @$AR1
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // The load extends the sign upwards and clears the low part, so neither 0x1234 nor the
         // result of INC is left.
         EXPECT_EQ(r.ac[0], -(s64(0x8000) << 16));
         EXPECT_EQ(r.ar[1], 0x0006);
       }},
      {"the extension's write of a register wins", R"(
          lri $AR0, #0x0003
          si @0x0003, #0x4444
          movr'l $ACC0, $AX0.L : $AX0.L, @$AR0
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) { EXPECT_EQ(u16(r.ax[0]), 0x4444); }},
      {"CLRP reads as a product of zero", R"(
          lri $AX0.L, #7
          lri $AX0.H, #7
          mul $AX0.L, $AX0.H
          clrp
          tstprod
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // The register holds this pattern and not 0, so its raw bits must not be taken for the
         // product. TSTPROD, which reads the value, finds zero.
         EXPECT_EQ(r.prod, 0x0010'00FF'FFF0'0000u);
         EXPECT_TRUE(r.sr & SR_BIT_ZERO);
       }},
      {"a flag comes from the 40 bits that are kept", R"(
          lri $AC0.M, #0x0080
          lsl $ACC0, #16
          halt)",
       [](const DSPRegisters& r, const DSPCoreState&) {
         // 0x80 in the middle part is bit 23. Shifted by 16 it is bit 39, the sign of a 40-bit
         // number, though the same value in an s64 would be positive.
         EXPECT_EQ(r.ac[0], -(s64(1) << 39));
         EXPECT_TRUE(r.sr & SR_BIT_SIGN);
         EXPECT_FALSE(r.sr & SR_BIT_ZERO);
       }},
      {"HALT stays where it is and leaves the stacks", R"(
          call 0x0004
          nop
          nop
          halt)",
       [](const DSPRegisters& r, const DSPCoreState& s) {
         EXPECT_EQ(s.pc, 0x0004);
         // The return address, the word after the two of CALL, is still on the stack.
         EXPECT_EQ(r.st[STACK_CALL], 0x0002);
       }},
  };
  for (const Program& program : programs)
  {
    SCOPED_TRACE(program.name);
    // Each program starts from a fresh core, so no register or memory content carries over from
    // the one before.
    m_core.Initialize(OurRomOptions());
    m_core.Reset();
    LoadProgram(program.source);
    RunToHalt();
    program.check(Regs(), State());
  }
}

TEST_F(DSPInterpreterTest, RunCyclesStopsAtTheCountOrAHalt)
{
  LoadProgram("nop\nnop\nnop\nnop\nnop\nnop\nnop\nnop\nhalt");
  // The result is the number of cycles left over. After the HALT below it is also 0, although one
  // step was executed, so a halted DSP uses up the rest of its time.
  EXPECT_EQ(Interpreter().RunCycles(5), 0);
  EXPECT_EQ(State().steps_executed, 5u);
  LoadProgram("halt");
  // Set back by hand, so that the count is that of the second program alone.
  State().steps_executed = 0;
  EXPECT_EQ(Interpreter().RunCycles(5), 0);
  EXPECT_EQ(State().steps_executed, 1u);
}

TEST_F(DSPInterpreterTest, WordsOfNoInstructionAreLoggedUnlessZero)
{
  Support::LogCapture log;
  LoadWords(std::vector<u16>{0x0000, 0x0020, 0x0021});
  RunToHalt();
  // Zero runs as a NOP without a message, 0x0020 is reported once, and 0x0021 halts the run.
  EXPECT_EQ(log.Count("Unrecognized opcode"), 1u);
  EXPECT_TRUE(log.Contains("0x0020"));
}

TEST_F(DSPInterpreterTest, ClearingInitCopiesTheInitCodeFromGuestMemory)
{
  std::vector<u16> code(2048, 0x0021);
  code[0] = 0x8E00;
  // The code must be in guest memory before the control register is written, as that write does
  // the copying: 2048 words to the start of IRAM, with pc at 0.
  m_host.PutWords(0x8100'0000, code);
  m_host.time_base = 1000;
  Interpreter().WriteControlRegister(0);
  EXPECT_EQ(State().pc, 0);
  EXPECT_EQ(State().iram[0], 0x8E00);
  EXPECT_EQ(State().iram[2047], 0x0021);
  // The bit stays set for a while, measured on the host's time base, so that a CPU waiting for it
  // sees it change. It is still set at 1000 and gone at 1130. The CPU's slice is shortened once so
  // that it gets to look again soon.
  EXPECT_TRUE(Interpreter().ReadControlRegister() & DSP_CONTROL_INIT_CODE);
  EXPECT_EQ(m_host.shortened_slices, 1);
  m_host.time_base = 1130;
  EXPECT_FALSE(Interpreter().ReadControlRegister() & DSP_CONTROL_INIT_CODE);
}

// Random words, in IRAM and as data, must not take the DSP anywhere it cannot go.
TEST_F(DSPInterpreterTest, RandomWordsRunSafely)
{
  Support::LogCapture log;
  // A fixed seed gives the same words in each run, so a failure can be repeated. The upper half of
  // the generator's state is used because its low bits repeat after short periods.
  u32 seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525 + 1013904223;
    return u16(seed >> 16);
  };
  for (int round = 0; round < 20; ++round)
  {
    std::vector<u16> words(IRAM_WORDS);
    for (u16& word : words)
      word = next();
    LoadWords(words);
    for (u32 i = 0; i < DRAM_WORDS; ++i)
      State().dram[i] = next();
    for (int i = 0; i < 20000; ++i)
    {
      // A random word may halt the DSP, and without this the remaining steps of the round would do
      // nothing.
      State().dsp_control &= ~DSP_CONTROL_HALT;
      Interpreter().Step();
    }
  }
}

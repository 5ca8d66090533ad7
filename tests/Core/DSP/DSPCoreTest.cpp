/*
 * Checks the DSP's state around the instructions: memory map, stacks, exceptions, mailboxes, DMA,
 * saved states, symbols and capture. Each test works on the core of the DSPRig fixture, mostly by
 * writing hardware registers as DSP code would, and then looks at the memories, the rig's host or
 * the log. The host stands for the rest of the console, with guest memory and a count of
 * interrupts. Accesses that the DSP cannot carry out are expected to leave a message and let the
 * process go on.
 */
#include <atomic>
#include <string>

#include <fmt/format.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Hash.h"
#include "Common/PointerWrap.h"
#include "Core/DSP/DSPTables.h"
#include "Core/HW/DSPLLE/DSPSymbols.h"
#include "DSPRig.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

using namespace DSP;

using DSPCoreTest = DSPRig;

TEST_F(DSPCoreTest, InitializeLeavesTheDSPHaltedWithHaltsInIram)
{
  EXPECT_EQ(State().dsp_control, 0x0804);
  // Looked at before Shutdown, which sets the pointer to null. The second Shutdown finds nothing
  // left to release and has to accept that.
  EXPECT_TRUE(std::all_of(State().iram, State().iram + IRAM_WORDS,
                          [](u16 word) { return word == HALT_WORD; }));
  EXPECT_EQ(State().pc, RESET_VECTOR);
  EXPECT_EQ(Regs().wr[3], 0xFFFF);
  m_core.Shutdown();
  EXPECT_EQ(State().iram, nullptr);
  m_core.Shutdown();
}

// One flipped bit is enough to change the hash. The answer given to the alert decides what happens
// next: with stop, Initialize fails, otherwise it goes on with the ROM it was given.
TEST_F(DSPCoreTest, RomsOtherThanOursRaiseTheQuestion)
{
  for (const bool stop : {true, false})
  {
    Support::AlertCapture alerts(stop);
    // Made anew in each round because Initialize takes the options over by move.
    DSPCoreOptions options = OurRomOptions();
    options.irom_image[0] ^= 1;
    DSPCore core(m_host);
    EXPECT_EQ(core.Initialize(std::move(options)), !stop);
    EXPECT_TRUE(alerts.Contains("Your DSP ROMs have incorrect hashes."));
  }
}

TEST_F(DSPCoreTest, TheDataMapHasDramCoefficientsAndMirroredRegisters)
{
  Support::LogCapture log;
  State().dram[5] = 0x1234;
  EXPECT_EQ(State().ReadDataMemory(0x0005), 0x1234);
  // The coefficients appear at 0x1800 and again at 0x1000. They are read-only to the DSP, so the
  // write is logged as one to unknown memory and changes nothing.
  EXPECT_EQ(State().ReadDataMemory(0x1800), State().coef[0]);
  EXPECT_EQ(State().ReadDataMemory(0x1000), State().coef[0]);
  State().WriteDataMemory(0x1800, 0x5555);
  EXPECT_NE(State().coef[0], 0x5555);
  EXPECT_TRUE(log.Contains("DSP ERROR: Write to UNKNOWN (1800) memory"));

  State().WriteMailHigh(MAILBOX_DSP, 0x0042);
  // Registers answer at 0xF0FC as at 0xFFFC. The address 0xEFFF below is the last one before them
  // and belongs to nothing.
  EXPECT_EQ(State().ReadDataMemory(0xF0FC), State().ReadDataMemory(0xFFFC));
  EXPECT_EQ(State().ReadDataMemory(0xF0FC), 0x0042);

  EXPECT_EQ(State().ReadDataMemory(0x2000), 0);
  EXPECT_TRUE(log.Contains("DSP ERROR: Read from UNKNOWN (2000) memory"));
  State().WriteDataMemory(0xEFFF, 1);
  EXPECT_TRUE(log.Contains("Write to UNKNOWN (efff) memory"));

  // IRAM has 0x1000 words, so this is the first address past it. Fetching there gives 0, as
  // reading unmapped data does.
  EXPECT_EQ(State().ReadInstructionMemory(0x1000), 0);
  EXPECT_TRUE(log.Contains("DSP ERROR: Executing from invalid (1000) memory"));
}

// The 33 values are the one in the stack's register and the 32 entries behind it. The 33 pops from
// 34 down to 2 bring the index round to the entry that the last push filled with 33, so one more
// pop gives 33 again.
TEST_F(DSPCoreTest, StacksHoldThirtyThreeValuesAndWrap)
{
  for (u16 value = 1; value <= 34; ++value)
    State().PushStack(STACK_DATA, value);
  // The 34th push overwrote the entry of the first value.
  for (u16 expected = 34; expected >= 2; --expected)
    EXPECT_EQ(State().PopStack(STACK_DATA), expected);
  EXPECT_EQ(State().PopStack(STACK_DATA), 33);
}

TEST_F(DSPCoreTest, TheHighestPendingExceptionIsTakenFirst)
{
  // With this bit clear the external interrupt is still taken, but the accelerator's exception has
  // to wait. It stays pending through the second call and is taken once the bit is set.
  Regs().sr &= ~SR_BIT_INT_ENABLE;
  State().pc = 0x0123;
  State().RaiseException(EXC_ACCEL_SAMPLE_END);
  State().RaiseException(EXC_EXTERNAL);
  EXPECT_TRUE(State().TakePendingException());
  EXPECT_EQ(State().pc, 0x000E);
  // The interrupted address goes to the call stack so that the handler can return to it.
  EXPECT_EQ(Regs().st[STACK_CALL], 0x0123);
  EXPECT_FALSE(Regs().sr & SR_BIT_EXT_INT_ENABLE);
  EXPECT_FALSE(State().TakePendingException());

  Regs().sr |= SR_BIT_INT_ENABLE;
  EXPECT_TRUE(State().TakePendingException());
  EXPECT_EQ(State().pc, 0x000A);
  EXPECT_EQ(State().pending_exceptions, 0);

  // With the external interrupt disabled by the first, a second one is lost.
  State().LatchExternalInterrupt();
  EXPECT_EQ(State().pending_exceptions, 0);
}

// Bit 15 of the high half is the pending bit and does not come from the value written: 0x8123
// alone leaves the mail not pending. Writing the low half sets the bit and reading the low half
// clears it, hence 0x8123 first and 0x0123 afterwards. A sender therefore writes the high half
// first.
TEST_F(DSPCoreTest, MailWrittenInHalvesIsReadWithItsPendingBit)
{
  State().WriteHwRegister(0xFFFC, 0x8123);
  EXPECT_FALSE(State().IsMailPending(MAILBOX_DSP));
  State().WriteHwRegister(0xFFFD, 0x4567);
  EXPECT_EQ(State().ReadMailHigh(MAILBOX_DSP), 0x8123);
  EXPECT_EQ(State().ReadMailLow(MAILBOX_DSP), 0x4567);
  EXPECT_EQ(State().ReadMailHigh(MAILBOX_DSP), 0x0123);
}

// The CPU reads the low half, which clears the pending bit, while the DSP writes the high half:
// neither may undo the other's change.
TEST_F(DSPCoreTest, MailboxChangesFromTwoThreadsAreNotLost)
{
  // Atomic because the reader polls it while this thread sets it. It must be set before join, or
  // the reader would not end.
  std::atomic<bool> done = false;
  std::thread reader([&] {
    while (!done)
      State().ReadMailLow(MAILBOX_DSP);
  });
  int lost = 0;
  for (u16 i = 0; i < 50000; ++i)
  {
    // Masked to 15 bits, so the value reads back as written, with no pending bit. If the reader's
    // clearing wrote back an older high half, the comparison would count it as lost.
    State().WriteMailHigh(MAILBOX_DSP, i & 0x7FFF);
    lost += State().ReadMailHigh(MAILBOX_DSP) != (i & 0x7FFF);
  }
  done = true;
  reader.join();
  EXPECT_EQ(lost, 0);
}

TEST_F(DSPCoreTest, DmaMovesWordsWithinTheDSPsMemoryOnly)
{
  Support::LogCapture log;
  const std::vector<u16> words = {0x1111, 0x2222, 0x3333, 0x4444};
  m_host.PutWords(0x1000, words);
  // Writing the length to 0xFFCB starts the transfer, so it has to come last, after direction,
  // guest address and DSP address. The transfer is over when that write returns: the length reads
  // 0 and the busy bit, 4, is clear, for refused transfers too. The length is in bytes and the DSP
  // address in words, so 8 bytes fill four words.
  const auto dma = [&](u16 control, u32 guest, u16 dsp_word, u16 length) {
    State().WriteHwRegister(0xFFC9, control);
    State().WriteHwRegister(0xFFCE, u16(guest >> 16));
    State().WriteHwRegister(0xFFCF, u16(guest));
    State().WriteHwRegister(0xFFCD, dsp_word);
    State().WriteHwRegister(0xFFCB, length);
    EXPECT_EQ(State().ReadHwRegister(0xFFCB), 0);
    EXPECT_EQ(State().ReadHwRegister(0xFFC9) & 4, 0);
  };

  dma(0, 0x8000'1000, 0x0010, 8);
  EXPECT_TRUE(std::equal(words.begin(), words.end(), State().dram + 0x10));

  // Eleven words, both ways: eight at a time and the three after them.
  std::vector<u16> eleven(11);
  for (size_t i = 0; i < eleven.size(); ++i)
    eleven[i] = u16(0x8001 + 0x0302 * i);
  // Each word has two different bytes and differs from the others, so swapped bytes or a misplaced
  // word would show.
  m_host.PutWords(0x1100, eleven);
  dma(0, 0x8000'1100, 0x0100, 22);
  EXPECT_TRUE(std::equal(eleven.begin(), eleven.end(), State().dram + 0x100));
  dma(1, 0x8000'1200, 0x0100, 22);
  for (size_t i = 0; i < eleven.size(); ++i)
    EXPECT_EQ(m_host.GetWord(0x1200 + 2 * u32(i)), eleven[i]) << i;

  // A doubled DSP address beyond 16 bits wraps, so 0x8000 is word 0.
  dma(0, 0x8000'1000, 0x8000, 2);
  EXPECT_EQ(State().dram[0], 0x1111);

  // Too long: refused with a message, and the process goes on.
  dma(0, 0x8000'1000, 0x0020, 0x4001);
  EXPECT_TRUE(log.Contains("DMA ERROR"));
  EXPECT_EQ(State().dram[0x20], 0);

  // Cut at the end of DRAM: the last word is written and nothing beyond it.
  dma(0, 0x8000'1000, 0x0FFF, 8);
  EXPECT_EQ(State().dram[0xFFF], 0x1111);

  // Sends back the four words that the first transfer left at 0x10. The fourth lands 6 bytes in,
  // at 0x2006.
  dma(1, 0x8000'2000, 0x0010, 8);
  EXPECT_EQ(m_host.GetWord(0x2006), 0x4444);

  // While this register holds 1, transfers are skipped with a message. It is set back to 0 so that
  // the ones after it run.
  State().WriteHwRegister(0xFFEF, 1);
  dma(0, 0x8000'1000, 0x0030, 8);
  EXPECT_EQ(State().dram[0x30], 0);
  EXPECT_TRUE(log.Contains("Masked DMA skipped"));
  State().WriteHwRegister(0xFFEF, 0);

  // Guest memory that is not there moves nothing.
  dma(0, 0x8300'0000, 0x0040, 8);
  EXPECT_EQ(State().dram[0x40], 0);
  dma(3, 0x8000'1000, 0x0040, 8);
  EXPECT_TRUE(log.Contains("idma_out"));
}

TEST_F(DSPCoreTest, DmaIntoIramLoadsCode)
{
  m_host.PutWords(0x3000, std::vector<u16>{0x8E00, 0x0021});
  // Control 2 chooses IRAM as the target. Loading code there also renews what is derived from it:
  // the checksum, taken over the bytes with the high one of each word first, and the analysis,
  // which finds that the one-word 0x8E00 puts the next instruction at 1.
  State().WriteHwRegister(0xFFC9, 2);
  State().WriteHwRegister(0xFFCE, 0x8000);
  State().WriteHwRegister(0xFFCF, 0x3000);
  State().WriteHwRegister(0xFFCD, 0);
  State().WriteHwRegister(0xFFCB, 4);
  EXPECT_EQ(State().iram[0], 0x8E00);
  EXPECT_EQ(State().iram[1], 0x0021);
  const u8 bytes[] = {0x8E, 0x00, 0x00, 0x21};
  EXPECT_EQ(State().iram_crc, HashRotatingXor(bytes));
  EXPECT_TRUE(State().analyzer.IsInstructionStart(1));
}

TEST_F(DSPCoreTest, TheInterruptRequestInterruptsTheCPUOnlyForBitZero)
{
  Support::LogCapture log;
  State().WriteHwRegister(0xFFFB, 2);
  EXPECT_EQ(m_host.cpu_interrupts, 0);
  EXPECT_TRUE(log.Contains("Unknown Interrupt Request"));
  State().WriteHwRegister(0xFFFB, 1);
  EXPECT_EQ(m_host.cpu_interrupts, 1);

  // A register without a function of its own keeps what is written to it, and the access is
  // logged.
  State().WriteHwRegister(0xFF00, 7);
  EXPECT_EQ(State().ReadHwRegister(0xFF00), 7);
  EXPECT_TRUE(log.Contains("MR ff00 (0007)"));
  // Between the accelerator's registers too.
  State().WriteHwRegister(0xFFD2, 9);
  EXPECT_EQ(State().ReadHwRegister(0xFFD2), 9);
  EXPECT_TRUE(log.Contains("MR ffd2 (0009)"));
}

TEST_F(DSPCoreTest, StatesRoundTripAndRefuseBadStackIndices)
{
  Regs().ac[0] = -5;
  State().PushStack(STACK_CALL, 0x1234);
  State().dram[7] = 0x7777;
  std::vector<u8> buffer(0x10000);
  PointerWrap save(buffer, PointerWrap::Mode::Write);
  m_core.DoState(save);
  // PointerWrap reports failure by changing its mode, so a mode that is still Write means that the
  // state was saved in full.
  ASSERT_EQ(save.GetMode(), PointerWrap::Mode::Write);

  Regs().ac[0] = 0;
  State().dram[7] = 0;
  PointerWrap load(buffer, PointerWrap::Mode::Read);
  m_core.DoState(load);
  EXPECT_EQ(load.GetMode(), PointerWrap::Mode::Read);
  EXPECT_EQ(Regs().ac[0], -5);
  EXPECT_EQ(State().dram[7], 0x7777);
  EXPECT_EQ(State().PopStack(STACK_CALL), 0x1234);

  // The stack indices follow the 72 bytes of registers, pc, control and the init time.
  buffer[72 + 2 + 2 + 8] = 32;
  PointerWrap bad(buffer, PointerWrap::Mode::Read);
  m_core.DoState(bad);
  EXPECT_EQ(bad.GetMode(), PointerWrap::Mode::Verify);
}

TEST_F(DSPCoreTest, NewCodeIsDumpedAndDisassembledIntoTheSymbols)
{
  Support::ScratchFolder folder;
  m_host.dump_ucode = true;
  m_host.dump_folder = folder.Path();
  LoadWords(std::vector<u16>{0x8E00, 0x0021});
  // The name comes from the checksum of the code just loaded, so it can be formed only after
  // LoadWords.
  const std::string name = fmt::format("DSP_UC_{:08X}", State().iram_crc);
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  EXPECT_EQ(folder.Read(name + ".bin"), std::string("\x8e\x00\x00\x21", 4));
  EXPECT_NE(folder.Read(name + ".txt").find("0001 0021      halt"), std::string::npos);

  EXPECT_TRUE(Symbols::GetLine(0).value_or("").starts_with("0000 8e00      set16"));
  EXPECT_EQ(Symbols::AddressToLine(0x0001), 1);
  // The listing goes on after IRAM with code at higher addresses, so a line's number equals its
  // address only at the start.
  EXPECT_EQ(Symbols::LineToAddress(Symbols::LineCount() - 1), 0x8FFF);
}

TEST_F(DSPCoreTest, ASymbolMapThatCannotFinishSaysWhere)
{
  std::vector<u16> words(IRAM_WORDS, 0);
  words.back() = 0x0080;  // LRI, whose immediate would lie past IRAM
  Support::LogCapture log;
  LoadWords(words);
  EXPECT_TRUE(log.Contains("disasm failed at 0fff"));
  EXPECT_EQ(Symbols::AddressToLine(0x0FFE), 0x0FFE);
}

TEST_F(DSPCoreTest, TheCaptureHoldsRegisterAccessesAndDma)
{
  Support::ScratchFolder folder;
  DSPCoreOptions options = OurRomOptions();
  // The core owns the logger from Initialize on, and the file is read only after Shutdown, when it
  // is complete.
  options.capture_logger = std::make_unique<PCAPDSPCaptureLogger>(folder.Path("dsp.pcap"));
  ASSERT_TRUE(m_core.Initialize(std::move(options)));
  m_host.PutWords(0x1000, std::vector<u16>{0xABCD});
  State().WriteHwRegister(0xFFCF, 0x1000);
  State().WriteHwRegister(0xFFCB, 2);
  m_core.Shutdown();

  const std::string capture = folder.Read("dsp.pcap");
  // The file's header, then each packet behind a header of 16 bytes.
  const std::string first = capture.substr(24 + 16, 6);
  // Register and value are stored low byte first: 0xFFCF as cf ff and 0x1000 as 00 10.
  EXPECT_EQ(first, std::string("\x00\x00\xcf\xff\x00\x10", 6));
  // The last packet is the transfer, with 11 bytes of its own header and then the one word moved,
  // 13 in all.
  const std::string dma = capture.substr(capture.size() - 13);
  // DSCR says that the transfer is under way.
  EXPECT_EQ(dma.substr(0, 3), std::string("\x01\x04\x00", 3));
  EXPECT_EQ(dma.substr(11), std::string("\xcd\xab", 2));
}

// Every direction, guest addresses across the whole space and DSP addresses across all of theirs.
TEST_F(DSPCoreTest, DmaToAndFromAnyAddressStaysInBounds)
{
  // What is asked here is that none of these transfers brings the process down, so their results
  // are not compared.
  Support::LogCapture log;
  for (u16 control = 0; control < 4; ++control)
  {
    // Wider than the address it holds, so the loop can pass 0xFFFF'FFFF and end. A u32 would wrap
    // and go round again. The step is no round number, which varies the low bits too: 0,
    // 0x3FFF'F001, 0x7FFF'E002 and so on. The DSP address is a u32 for the same reason.
    for (u64 guest = 0; guest <= 0xFFFF'FFFF; guest += 0x3FFF'F001)
    {
      for (u32 dsp_word = 0; dsp_word <= 0xFFFF; dsp_word += 0x1FFF)
      {
        // The lengths are a single word, an odd number of bytes, one byte less than the 0x4001
        // refused above, and the largest the register can hold.
        for (const u16 length : {u16(2), u16(0x0101), u16(0x4000), u16(0xFFFF)})
        {
          State().WriteHwRegister(0xFFC9, control);
          State().WriteHwRegister(0xFFCE, u16(guest >> 16));
          State().WriteHwRegister(0xFFCF, u16(guest));
          State().WriteHwRegister(0xFFCD, u16(dsp_word));
          State().WriteHwRegister(0xFFCB, length);
        }
      }
    }
  }
  EXPECT_EQ(State().ReadHwRegister(0xFFCB), 0);
}

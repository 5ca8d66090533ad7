/*
 * Checks the DSP's opcode tables, disassembler, assembler and analyzer, largely against each
 * other. The table tests compare the lookup with a plain scan of the rows, the text tests send
 * words through the disassembler and back through the assembler, and the analyzer test loads a
 * program through the rig and reads the marks on its addresses. The table tests call
 * BuildOpcodeLookup before they look anything up; the rig's constructor does so for the analyzer
 * test.
 */
#include <algorithm>
#include <ranges>
#include <string>

#include <gtest/gtest.h>

#include "Assembler.h"
#include "Core/DSP/DSPDisassembler.h"
#include "Core/DSP/DSPTables.h"
#include "Core/HW/DSPLLE/DSPLLE.h"
#include "DSPRig.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"

using namespace DSP;

namespace
{
DisassemblerSettings PlainText()
{
  DisassemblerSettings settings;
  settings.symbolic_addresses = true;
  settings.symbolic_registers = true;
  settings.lowercase_mnemonics = true;
  return settings;
}

// Prints just the instruction at word 0; a word after it serves as its operand if it takes one.
std::string DisassembleOne(std::span<const u16> code)
{
  std::string text;
  u16 pc = 0;
  DSPDisassembler(PlainText()).DisassembleInstruction(code, pc, text);
  return text;
}
}  // namespace

TEST(DSPTables, EveryWordDecodesOnceAndOnlyOnce)
{
  BuildOpcodeLookup();
  int unmatched = 0;
  for (u32 word = 0; word < 0x10000; ++word)
  {
    // With two matching rows the result would depend on the order of the table, so the scan allows
    // one at most.
    const auto matches = std::ranges::count_if(
        g_main_opcode_table, [word](const DSPOpcodeInfo& row) { return row.Matches(u16(word)); });
    ASSERT_LE(matches, 1) << std::hex << word;
    const DSPOpcodeInfo* expected = FindOpcodeInfo(u16(word));
    unmatched += expected == nullptr;
    // FindOpcodeInfo gives null for a word without a row, where LookupOpcodeInfo gives the default
    // row.
    EXPECT_EQ(LookupOpcodeInfo(u16(word)), expected ? expected : &g_default_opcode);
  }
  EXPECT_EQ(unmatched, 1215);

  // LDAX and LD share the sixteen bytes whose low two bits are 3; LDAX comes first.
  int shared = 0;
  for (u32 bits = 0; bits < 0x100; ++bits)
  {
    const auto matches = std::ranges::count_if(
        g_ext_opcode_table, [bits](const DSPOpcodeInfo& row) { return row.Matches(u16(bits)); });
    EXPECT_GE(matches, 1) << bits;
    shared += matches == 2;
  }
  EXPECT_EQ(shared, 16);
}

TEST(DSPTables, WordsAndNamesLookUpAsTheTablesSay)
{
  BuildOpcodeLookup();
  const std::pair<u16, std::string_view> words[] = {
      {0x0021, "HALT"},  {0x0020, "CW"},  {0x02DF, "RET"},   {0x8900, "CLR"},
      {0xFFFF, "MOVPZ"}, {0x0294, "JNZ"}, {0x171F, "CALLR"},
  };
  for (const auto& [word, name] : words)
    EXPECT_EQ(LookupOpcodeInfo(word)->name, name) << std::hex << word;
  // 0xC3 ends in the bits 11 and fits both rows, so the earlier one, LDAX, must win; 0xC0 is LD.
  EXPECT_EQ(FindExtOpcodeInfo(0x00C3)->name, "LDAX");
  EXPECT_EQ(FindExtOpcodeInfo(0x00C0)->name, "LD");
  EXPECT_EQ(FindExtOpcodeInfo(0x0000)->name, "XXX");
  EXPECT_EQ(HwRegisterLabel(0xFFFC), "DMBH");
  EXPECT_EQ(HwRegisterLabel(0xFFB0), "0xffb0");
  EXPECT_EQ(HwRegisterLabel(0x0123), "0x0123");
  EXPECT_EQ(RegisterName(21), "PROD.M1");
}

TEST(DSPDisassembler, PrintsOperandsExtensionsAndUnknownWords)
{
  const std::pair<std::vector<u16>, std::string> cases[] = {
      {{0x0020}, "cw          0x0020\t\t; *** UNKNOWN OPCODE ***"},
      {{0x4C05}, "add'dr      $ACC0, $ACC1 : $AR1"},
      {{0x16FC, 0x8071}, "si          @DMBH, #0x8071"},
      {{0x14FF}, "asr         $ACC0, #-1"},
      {{0x1FDA}, "mrr         $AC0.M, $AX0.H"},
  };
  for (const auto& [words, text] : cases)
    EXPECT_EQ(DisassembleOne(words), text);

  DisassemblerSettings settings;
  settings.show_words = true;
  std::string text;
  // 0x0080 needs a second word for its immediate. The input ends first, so Disassemble returns
  // false but still writes a line about it.
  const u16 lri[] = {0x0080};
  EXPECT_FALSE(DSPDisassembler(settings).Disassemble(lri, text));
  EXPECT_EQ(text, "0080 ???? ; Insufficient data for large immediate");
}

// Bits that no operand uses are lost, so the text of the reassembled word is what must agree.
TEST(DSPDisassembler, EveryWordsTextAssemblesToAWordOfTheSameText)
{
  for (u32 word = 0; word < 0x10000; ++word)
  {
    // 0xBEEF is the second word for those instructions that take one.
    const u16 code[] = {u16(word), 0xBEEF};
    const std::string text = DisassembleOne(code);
    const DSPAssembler::Result result = DSPAssembler::Assemble(text);
    ASSERT_FALSE(result.error) << text << ": " << result.error->message;
    std::vector<u16> again = result.program->words;
    // The assembler may have produced a single word. With 0xBEEF behind it, the second disassembly
    // has the same operand at hand as the first.
    again.push_back(0xBEEF);
    ASSERT_EQ(DisassembleOne(again), text) << std::hex << word;
  }
}

TEST(DSPDisassembler, OurRomAssemblesBackToTheSameWords)
{
  std::vector<u16> words(IROM_WORDS);
  ASSERT_TRUE(LLE::LoadRomImage(words, Support::BuildPath("bin/Sys/GC/dsp_rom.bin")));
  std::string text;
  ASSERT_TRUE(DSPDisassembler(PlainText()).Disassemble(words, text));
  // Here the words themselves must agree, so this ROM may hold no bit that its text fails to show.
  EXPECT_EQ(AssembleOrFail(text), words);
}

TEST(DSPAssembler, RefusesWhatDoesNotEncode)
{
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"lri $AC0.M", "takes 2 operands"},
      {"frob $AR0", "unknown instruction"},
      {"addis $ACC0, #1", "cannot be used here"},
      {"lrs $AX0.L, @0x1234", "out of reach"},
      {"jmp nowhere", "unknown name"},
      {"mrr'dr $AR0, $AR1", "takes no extension"},
      {"loopi #0x100", "does not fit"},
      {"x: nop\nx: nop", "defined twice"},
  };
  for (const auto& [source, message] : cases)
  {
    const DSPAssembler::Result result = DSPAssembler::Assemble(source);
    ASSERT_TRUE(result.error) << source;
    EXPECT_NE(result.error->message.find(message), std::string::npos)
        << source << ": " << result.error->message;
  }
}

class DSPAnalyzerTest : public DSPRig
{
};

TEST_F(DSPAnalyzerTest, MarksLoopsIdleLoopsAndExceptionChecks)
{
  Support::LogCapture log;
  // The .org lines keep the cases apart. The first three instructions take one, two and two words
  // and so fill addresses 0 to 4.
  LoadProgram(R"(
        lrs     $AC0.M, @CMBH
        andcf   $AC0.M, #0x8000
        jlnz    0x0000
        .org    0x0005
        bloopi  #4, 0x0010
        .org    0x0020
        loop    $AX0.L
        .org    0x0030
        srs     @0x0010, $AC0.L
        .org    0x0040
        add'dr  $ACC0, $ACC1 : $AR1
  )");
  const DSPAnalyzer& analyzer = State().analyzer;
  EXPECT_TRUE(analyzer.IsIdleSkip(0x0000));
  EXPECT_TRUE(log.Contains("Idle skip location found at 00 (sigNum:3)"));
  EXPECT_TRUE(analyzer.IsLoopStart(0x0005));
  EXPECT_TRUE(analyzer.IsLoopEnd(0x0010));
  // The loop at 0x0020 is one word long and repeats the instruction after it, so its end is
  // 0x0021. For bloopi the end is the address it names.
  EXPECT_TRUE(analyzer.IsLoopEnd(0x0021));
  // The mark belongs to the address after the memory access: the store at 0x0030 marks 0x0031.
  EXPECT_TRUE(analyzer.NeedsExceptionCheck(0x0031));
  EXPECT_TRUE(analyzer.NeedsExceptionCheck(0x0041));
  EXPECT_FALSE(analyzer.NeedsExceptionCheck(0x0022));
  // Our ROM waits for mail in loops of the known shape.
  EXPECT_TRUE(std::ranges::any_of(std::views::iota(0x8000, 0x9000),
                                  [&](int a) { return analyzer.IsIdleSkip(u16(a)); }));
}

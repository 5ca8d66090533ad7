/*
 * Checks the text of the PowerPC disassembler in three ways. Chosen words are compared with exact
 * strings, in which a tab parts the mnemonic from the operands; the mnemonics of bare opcode
 * patterns are compared with the instruction table; and a sweep over the opcode bits looks for
 * placeholders left in the output.
 */
#include "Common/PowerPCDisassembler.h"

#include <map>
#include <random>

#include <gtest/gtest.h>

#include "Core/PowerPC/Tables/PPCTables.h"

using PowerPCDisassembler::Disassemble;
using PowerPCDisassembler::DisassembleInstruction;

TEST(Disassembler, WritesEachFormInItsOwnStyle)
{
  // Relative branches count from the address 0x80004000 used below, so an offset of -16 prints
  // 0x80003FF0, while ba prints its target as it is. Without a hint bit a conditional branch gets
  // + when it goes backwards and - when it goes forwards. The mask after rlwinm shows the source
  // bits that survive: rotating left by 8 and keeping bits 24 to 31 picks the top byte, ff000000.
  const std::pair<u32, const char*> cases[] = {
      {0x00000000, "\t---"},
      {0x00000001, "(ill)\t00000001"},
      {0x38600000, "li\tr3, 0"},
      {0x3C60FFFF, "lis\tr3, 0xFFFF"},
      {0x3861FFF0, "subi\tr3, sp, 16"},
      {0x34628000, "subic.\tr3, rtoc, 32768"},
      {0x60000000, "nop\t"},
      {0x60630000, "ori\tr3, r3, 0x0000"},
      {0x0C83FFFF, "tweqi\tr3, -1"},
      {0x7FE00008, "trap\t"},
      {0x44000002, "sc\t"},
      {0x4BFFFFF1, "bl\t->0x80003FF0"},
      {0x48000102, "ba\t->0x00000100"},
      {0x40820010, "bne-\t ->0x80004010"},
      {0x4086FFF0, "bne+\tcr1 ->0x80003FF0"},
      {0x4200FFFC, "bdnz+\t ->0x80003FFC"},
      {0x42800008, "bc\t20, 0 ->0x80004008"},
      {0x4C450020, "bdzflr-\t5"},
      {0x4DA20020, "beqlr+\t"},
      {0x4E800421, "bctrl\t"},
      {0x4CC63182, "crclr\t6, 6"},
      {0x4C411382, "cror\t2, 1, 2"},
      {0x7C0802A6, "mflr\tr0"},
      {0x7CB0E2A6, "mfspr\tr5, GQR0"},
      {0x7CB983A6, "mtspr\tDBAT0L, r5"},
      {0x7CA8FAA6, "mfspr\tr5, 1000"},
      {0x7C6D42E6, "mftbu\tr3"},
      {0x7C680120, "mtcrf\t0x80,r3"},
      {0x7C832379, "mr.\tr3, r4"},
      {0x7C642C51, "subo.\tr3, r5, r4"},
      {0x7C831E70, "srawi\tr3, r4,3"},
      {0x7C832000, "cmpw\tcr1,r3, r4"},
      {0x2C830005, "cmpwi\tcr1, r3, 5"},
      {0x2803FFFF, "cmplwi\tr3, 65535"},
      {0x8064FFF0, "lwz\tr3, -0x0010 (r4)"},
      {0xD8210000, "stfd\tf1, 0 (sp)"},
      {0xE8640012, "lwa\tr3, 0x0010 (r4)"},
      {0x5483463E, "rlwinm\tr3, r4, 8, 24, 31 (ff000000)"},
      {0x54830706, "rlwinm\tr3, r4, 0, 28, 3 (f000000f)"},
      {0x7C64292D, "stwcx.\tr3, r4, r5"},
      {0x7C64292C, "(ill)\t7c64292c"},
      {0x7C201FEC, "(ill)\t7c201fec"},
      {0xEC2220FB, "fmadds.\tf1, f2, f3, f4"},
      {0xFC20048E, "mffs\tf1"},
      {0xFDFE0D8E, "mtfsf\t0xff, f1"},
      {0xE021AFF8, "psq_l\tp1, -0x0008(r1), 1, qr2"},
      {0x1023254E, "psq_stux\tp1, r3, r4, 1, qr2"},
      {0x102220FE, "ps_nmadd\tp1, -(p2*p3+p4)"},
      {0x10821840, "ps_cmpo0\tcr1, p2, p3"},
      {0x10000002, "ps_1\t---"},
  };
  for (const auto& [word, text] : cases)
    EXPECT_EQ(DisassembleInstruction(word, 0x8000'4000), text) << std::hex << word;
  // With false as the last argument the word is taken as byte-swapped: 0x2000804E is read as
  // 0x4E800020, blr.
  EXPECT_EQ(DisassembleInstruction(0x2000804E, 0, false), "blr\t");
}

TEST(Disassembler, AgreesWithTheInstructionTableOnNames)
{
  // What these are called when all their operands are zero.
  const std::map<std::string, std::string> simplified = {
      {"addi", "li"},         {"addis", "lis"},   {"addic_rc", "addic."}, {"andi_rc", "andi."},
      {"andis_rc", "andis."}, {"ori", "nop"},     {"or", "mr"},           {"nor", "not"},
      {"subf", "sub"},        {"subfc", "subc"},  {"subfo", "subo"},      {"subfco", "subco"},
      {"cmp", "cmpw"},        {"cmpi", "cmpwi"},  {"cmpl", "cmplw"},      {"cmpli", "cmplwi"},
      {"crnor", "crnot"},     {"crxor", "crclr"}, {"creqv", "crset"},     {"cror", "crmove"},
      {"dcba", "(ill)"},
  };
  for (const GekkoOPInfo& info : PPCTables::OP_INFOS)
  {
    const bool needs_operands =
        info.Id() == OpId::sc || info.Id() == OpId::tw || info.Id() == OpId::stwcxd;
    // Branches are left out because their names depend on the condition fields, and subtables are
    // not instructions. stwcx. needs its record bit: 0x7C64292D is valid but 0x7C64292C is not.
    if (info.Id() == OpId::unknown_instruction || info.type == OpType::Subtable ||
        info.type == OpType::Branch || needs_operands)
    {
      continue;
    }

    std::string name = info.opname;
    // This x stands for an optional record bit. One that belongs to the name, as in lwzx, has to
    // stay.
    if (name.ends_with('x') && info.Has(FL_RC_WRITES_CR0 | FL_RC_WRITES_CR1))
      name.pop_back();
    // The map's keys have no such x, so this lookup has to follow the trimming.
    if (simplified.contains(name))
      name = simplified.at(name);
    EXPECT_EQ(Disassemble(PPCTables::GetOpcodePattern(info.Id()).bits, 0).mnemonic, name);
  }
}

TEST(Disassembler, LeavesNoFieldOfAPatternUnfilled)
{
  // The fixed seed makes a failing word come up again on the next run.
  std::mt19937 random(1);
  for (u32 opcodes = 0; opcodes < 64 * 1024; ++opcodes)
  {
    // The counter supplies the primary opcode and the ten-bit extended one, and the random bits
    // fill the rest. For example, 31 * 1024 + 266 gives 0x7C000214 before the random bits, which
    // is add.
    const u32 word = opcodes / 1024 << 26 | opcodes % 1024 << 1 | (random() & 0x03FF'F801);
    ASSERT_FALSE(DisassembleInstruction(word, 0).contains('{')) << std::hex << word;
  }
}

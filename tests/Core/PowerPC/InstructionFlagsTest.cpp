// The instruction table against what the routines really do.

#include <cstring>
#include <random>

#include "Core/HW/Memmap.h"
#include "Core/PowerPC/Analysis/AnalyzedBlock.h"
#include "Processor.h"

namespace
{
using namespace Support;
using BlockAnalysis::AnalyzedOp;
using PowerPC::Instruction;

// With translation off, every address that the registers and offsets below can form is in here.
constexpr u32 MEMORY_BYTES = 0x1400;

// What an instruction may change, in a form that compares as a whole. `After` fills it by
// position, so the order of the fields matters: several neighbours are u32 and could be swapped
// without an error.
struct Snapshot
{
  bool operator==(const Snapshot&) const = default;

  std::array<u32, 32> gpr;
  std::array<PowerPC::PairedSingle, 32> ps;
  std::array<u32, 8> cr;
  u8 carry;
  u8 so_ov;
  u32 fpscr;
  u32 npc;
  u32 msr;
  u32 ctr;
  u32 exceptions;
  std::array<u8, MEMORY_BYTES> memory;
};

class InstructionFlags : public ProcessorTest
{
protected:
  // For loads and stores, gives word-aligned values from 0x400 to 0x7FC, so that two registers add
  // up to at most 0xFF8, which leaves room below MEMORY_BYTES for the longer transfers. Otherwise
  // half the values lie between -2 and 2, where carries, zeros and sign changes are likely.
  u32 RandomGPR(const GekkoOPInfo& info)
  {
    if (info.Has(FL_LOAD_STORE))
      return 0x400 + m_random() % 0x100 * 4;
    return m_random() % 2 ? m_random() : m_random() % 5 - 2;
  }

  PowerPC::PairedSingle RandomFPR()
  {
    std::normal_distribution<double> number;
    return {std::bit_cast<u64>(number(m_random)), std::bit_cast<u64>(number(m_random))};
  }

  // Keeps the bits that identify the instruction and draws the rest at random.
  Instruction RandomWord(OpId id)
  {
    const PPCTables::OpcodePattern pattern = PPCTables::GetOpcodePattern(id);
    Instruction inst = pattern.bits | (u32(m_random()) & ~pattern.mask);
    // A mask that covers bit 1 belongs to an extended opcode, which leaves no room for an offset
    // in the low half.
    const bool has_offset =
        pattern.mask >> 1 & 1 ? false : PPCTables::GetOpInfo(id).Has(FL_LOAD_STORE);
    if (has_offset)
      inst.SetBits<0, 16>(inst.hex & (inst.Opcode() >= 56 ? 0xF3FC : 0x3FC));
    if (id == OpId::mfspr || id == OpId::mtspr || id == OpId::mftb)
      inst = OpSPR(id, inst.RD(), std::array{SPR_XER, SPR_CTR}[m_random() % 2]);
    return inst;
  }

  Snapshot RandomState(const GekkoOPInfo& info)
  {
    // CTR is 0, 1 or 2, so a decrementing branch meets the wrap, the zero and the nonzero case.
    // `exceptions` is left out and starts at zero.
    Snapshot s{.npc = CODE + 4, .msr = MSR_FP, .ctr = u32(m_random() % 3)};
    for (u32 i = 0; i < 32; ++i)
    {
      s.gpr[i] = RandomGPR(info);
      s.ps[i] = RandomFPR();
      s.cr[i / 4] = m_random() % 16;
    }
    s.carry = m_random() % 2;
    s.so_ov = m_random() % 4;
    // Only the result class is random, so exceptions stay disabled and rounding goes to nearest.
    s.fpscr = m_random() & FPSCR_FPRF;
    for (u8& byte : s.memory)
      byte = u8(m_random());
    return s;
  }

  // Changes everything that the instruction is not said to read.
  Snapshot Disturbed(Snapshot s, const AnalyzedOp& op)
  {
    // New values come from `RandomGPR` again, which keeps addresses inside the compared memory
    // even when a register is wrongly left out of `gprs_read`.
    for (const int i : ~op.gprs_read)
      s.gpr[i] = RandomGPR(*op.info);
    for (const int i : ~op.fprs_read)
      s.ps[i] = RandomFPR();
    for (const int i : ~op.crs_read)
      s.cr[i] ^= 0xF;
    s.carry ^= !op.wants_ca;
    s.fpscr ^= op.wants_fprf ? 0 : u32{FPSCR_FPRF};
    return s;
  }

  // `s` with everything that the instruction is said to write taken from `result`.
  static Snapshot WithOutputs(Snapshot s, const Snapshot& result, const AnalyzedOp& op)
  {
    // What is not copied here keeps its old value, so an undeclared write shows up as a difference
    // when the snapshots are compared.
    for (const int i : op.gprs_written)
      s.gpr[i] = result.gpr[i];
    for (const int i : op.FPRsWritten())
      s.ps[i] = result.ps[i];
    for (const int i : op.crs_written)
      s.cr[i] = result.cr[i];
    if (op.sets_ca)
      s.carry = result.carry;
    // mtspr is named here and for CTR below because its target depends on the register number in
    // the word.
    if (op.info->Has(FL_WRITES_OV) || op.Id() == OpId::mtspr)
      s.so_ov = result.so_ov;

    const u32 status = op.info->Has(FL_FLOAT_EXCEPTION) ? ~FPSCR_FPRF : 0;
    const u32 written = status | (op.sets_fprf ? u32{FPSCR_FPRF} : 0);
    s.fpscr = (s.fpscr & ~written) | (result.fpscr & written);

    if (op.can_end_block)
      std::tie(s.npc, s.msr) = std::tie(result.npc, result.msr);
    if (op.branch_decrements_ctr || op.Id() == OpId::mtspr)
      s.ctr = result.ctr;
    if (op.can_cause_exception)
      s.exceptions = result.exceptions;
    if (op.info->Has(FL_LOAD_STORE))
      s.memory = result.memory;
    return s;
  }

  Snapshot After(Instruction inst, Snapshot s)
  {
    u8* const ram = system.GetMemory().GetRAM();
    std::memcpy(ram, s.memory.data(), MEMORY_BYTES);
    std::tie(state.gpr, state.ps, state.xer_carry, state.xer_so_ov, state.fpscr.hex, state.npc,
             state.CTR(), state.Exceptions) =
        std::tie(s.gpr, s.ps, s.carry, s.so_ov, s.fpscr, s.npc, s.ctr, s.exceptions);
    for (u32 i = 0; i < s.cr.size(); ++i)
      state.cr.SetField(i, s.cr[i]);
    // State outside the snapshot gets the same values before each run, so that two runs can differ
    // only through their snapshots.
    state.pc = state.LR() = state.SRR0() = CODE;
    state.SRR1() = MSR_FP;
    state.xer_byte_count = 21;
    state.reservation_valid = true;
    // Reserves the address that the indexed form computes, with RA = 0 read as zero, so that a
    // conditional store succeeds and its write is seen.
    state.reservation_address = s.gpr[inst.RB()] + (inst.RA() ? s.gpr[inst.RA()] : 0);
    SetMSR(s.msr);
    // An earlier instruction may have left another rounding mode on the host, and FPSCR was just
    // replaced directly.
    power_pc.RoundingModeUpdated();

    RunRoutine(inst.hex);

    s = {state.gpr, state.ps,      {},          state.xer_carry, state.xer_so_ov, state.fpscr.hex,
         state.npc, state.msr.hex, state.CTR(), state.Exceptions};
    for (u32 i = 0; i < s.cr.size(); ++i)
      s.cr[i] = state.cr.GetField(i);
    std::memcpy(s.memory.data(), ram, MEMORY_BYTES);
    return s;
  }

  std::mt19937 m_random{7};
};

TEST_F(InstructionFlags, CoverWhatEveryInstructionReadsAndWrites)
{
  // These two stay set for the whole test, since the random mtspr words reach only XER and CTR.
  state.spr[SPR_EAR] = 0x8000'0000;
  state.spr[SPR_HID2] = 0xF000'0000;

  for (const GekkoOPInfo& info : PPCTables::OP_INFOS)
  {
    const bool only_alerts = info.type == OpType::Unknown || info.Id() == OpId::dcba;
    if (info.type == OpType::Subtable || only_alerts)
      continue;

    for (int round = 0; round < 50; ++round)
    {
      const Instruction inst = RandomWord(info.Id());
      SCOPED_TRACE(testing::Message() << info.opname << " " << std::hex << inst.hex);
      const AnalyzedOp op = BlockAnalysis::DescribeInstruction(inst, CODE);
      ASSERT_EQ(op.info, &info);

      const Snapshot before = RandomState(info);
      const Snapshot after = After(inst, before);
      ASSERT_TRUE(after == WithOutputs(before, after, op)) << "writes more than its flags say";

      // The second run must give the outputs of the first, though the unread inputs differ. If an
      // add is said to read r1 and r2, changing r4 must not change its sum, and r4 itself must
      // keep the new value.
      const Snapshot other = Disturbed(before, op);
      ASSERT_TRUE(After(inst, other) == WithOutputs(other, after, op))
          << "reads more than its flags say";
    }
  }
}

TEST(InstructionTable, DecodesOnlyWhatTheProcessorHas)
{
  // The same low bits can be valid under one primary opcode and not another: 0x30 is fresx under
  // 59 but unknown under 63. The fdivsx and ps_add rows fill the C field, which they do not use,
  // and still decode. Zero cycles marks a word as invalid.
  const struct
  {
    u32 word;
    std::string_view name;
    u32 cycles;
  } cases[] = {
      {0x0000'0000, "unknown_instruction", 0},
      {0xFC00'002C, "unknown_instruction", 0},  // fsqrt
      {0xFC00'0030, "unknown_instruction", 0},  // fre
      {0xEC00'0030, "fresx", 1},
      {0xEC00'07E4, "fdivsx", 17},
      {0x1000'07EA, "ps_add", 1},
      {0x1000'07CC, "psq_lux", 1},
      {0x1000'07EC, "dcbz_l", 1},
      {0x7C00'04AC, "sync", 3},
      {0x7C00'0614, "addox", 1},
  };
  for (const auto& [word, name, cycles] : cases)
  {
    EXPECT_EQ(PPCTables::GetOpInfo(word).opname, name);
    EXPECT_EQ(PPCTables::GetOpInfo(word).num_cycles, cycles) << name;
    EXPECT_EQ(PPCTables::IsValidInstruction(word), cycles != 0) << name;
  }
}
}  // namespace

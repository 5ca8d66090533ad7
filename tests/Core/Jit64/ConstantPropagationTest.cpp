// What the compiler works out from the registers it knows must hold whatever the others hold.

#include <array>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Assembler.h"
#include "Common/BitSet.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Jit64/ConstantPropagation.h"
#include "Core/PowerPC/PowerPC.h"
#include "Support/Machine.h"

namespace
{
using PowerPC::Instruction;
using PowerPC::PowerPCState;

// The values sit at the edges of the arithmetic: 0 as a divisor, 0x8000'0000 divided by
// 0xFFFF'FFFF, which overflows, and 40 as a shift count beyond 31.
constexpr std::array<u32, 9> VALUES = {
    0, 1, 3, 40, 0x7FFF'FFFF, 0x8000'0000, 0xFFFF'8000, 0xFFFF'FFFE, 0xFFFF'FFFF};
// The register fields from the top: apart, aliased, the zero of rA, and shifts of 0, 5 and 31.
constexpr std::array<std::array<u32, 3>, 7> FIELDS = {
    {{3, 4, 5}, {3, 4, 4}, {4, 4, 5}, {5, 4, 5}, {3, 0, 5}, {3, 4, 0}, {3, 4, 31}}};
// The low halves of the immediate and rotate forms: immediates, and rotations under a mask of one
// bit, of every bit, of bits that wrap around and of a plain run.
constexpr std::array<u16, 10> LOW_HALVES = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFF,
                                            0x843E, 0x0020, 0x003E, 0x583E, 0x2D08};
constexpr u32 UNTOUCHED = 0x5EED'0000;
constexpr u32 ALL_XER_FLAGS =
    XER_SO_MASK << XER_OV_SHIFT | XER_OV_MASK << XER_OV_SHIFT | 1u << XER_CA_SHIFT;

// Builds the forms of one instruction to try. Primary opcode 31 holds register forms, which are
// tried with and without the record bit; for the others the low half is replaced by each of
// LOW_HALVES.
std::vector<Instruction> Encodings(const GekkoOPInfo& info)
{
  const bool has_immediate_half = PPCTables::GetOpcodePattern(info.Id()).bits >> 26 != 31;
  std::vector<Instruction> encodings;
  for (const auto& [d, a, b] : FIELDS)
  {
    const u32 fields = Asm::X(info.Id(), d, a, b);
    if (has_immediate_half)
    {
      // As a rotate, 0x2D08 shifts by 5 under a mask from bit 20 round to bit 4. Odd halves also
      // set the record bit of the rotate forms.
      for (const u16 low : LOW_HALVES)
        encodings.emplace_back((fields & 0xFFFF'0000) | low);
    }
    else
    {
      encodings.insert(encodings.end(), {fields, fields | Asm::RECORD});
    }
  }
  // Overwriting the low half or setting the record bit can produce another instruction or none, so
  // only words that still decode to this one are kept.
  std::erase_if(encodings, [&](Instruction inst) { return PPCTables::Decode(inst) != info.Id(); });
  return encodings;
}

// The set merges aliased fields, so a register used twice cannot be both known and unknown. With
// rA of 0, r0 is listed even where the instruction reads a literal zero, which exposes a fold that
// uses r0's value instead.
std::vector<u32> RegistersRead(const GekkoOPInfo& info, Instruction inst)
{
  std::set<u32> regs;
  if (info.Has(FL_READS_S))
    regs.insert(inst.RS());
  if (info.Has(FL_READS_A | FL_READS_A0))
    regs.insert(inst.RA());
  if (info.Has(FL_READS_B))
    regs.insert(inst.RB());
  return {regs.begin(), regs.end()};
}

// Calls `visit` with every assignment of VALUES to the registers.
template <typename Visit>
void ForEachAssignment(const std::vector<u32>& regs, std::array<u32, 32>& gprs, Visit visit,
                       size_t first = 0)
{
  // Two registers give 81 visits, and an empty list gives exactly one. The values are written into
  // `gprs` in place and the last ones remain there afterwards.
  if (first == regs.size())
  {
    visit();
    return;
  }
  for (const u32 value : VALUES)
  {
    gprs[regs[first]] = value;
    ForEachAssignment(regs, gprs, visit, first + 1);
  }
}

// Empty when the interpreter, starting from `gprs` and `xer`, agrees with the result.
std::string Disagreement(Interpreter& interpreter, PowerPCState& state, Instruction inst,
                         const ConstantPropagationResult& result, const std::array<u32, 32>& gprs,
                         u32 xer)
{
  state.gpr = gprs;
  state.SetXER(xer);
  state.cr.Set(0);
  state.pc = 0x8000'4000;
  state.npc = state.pc + 4;
  Interpreter::RunInstruction(interpreter, inst);

  std::string text;
  for (u32 reg = 0; reg < 32; ++reg)
  {
    // Every register other than the target must keep its value, so an unexpected write is caught
    // as well.
    const u32 expected = result.target == reg ? result.value : gprs[reg];
    if (state.gpr[reg] != expected)
      text += fmt::format(" r{} is {:x}, folded {:x};", reg, state.gpr[reg], expected);
  }
  // An empty carry or overflow means that the instruction leaves the flag alone, so the incoming
  // XER bit is expected.
  const bool carry = result.carry.value_or(xer >> XER_CA_SHIFT & 1);
  if (state.xer_carry != carry)
    text += fmt::format(" CA is {}, folded {};", state.xer_carry, carry);
  const bool overflow = result.overflow.value_or(xer >> XER_OV_SHIFT & XER_OV_MASK);
  if (const bool set = state.xer_so_ov & XER_OV_MASK; set != overflow)
    text += fmt::format(" OV is {}, folded {};", set, overflow);
  // The compiled record forms leave SO to the XER.
  using PowerPC::ConditionRegister;
  // CR was cleared before the run, so a form that does not record must leave CR0 at 0. A recorded
  // result of 0 expects 2, the EQ bit, and 0xFFFF'FFFF expects 8, the LT bit.
  const u32 cr0 =
      result.record
          ? ConditionRegister::ToNibble(ConditionRegister::FromResult(result.value, false))
          : 0;
  if ((state.cr.GetField(0) & ~PowerPC::CR_SO) != cr0)
    text += fmt::format(" CR0 is {:x}, folded {:x};", state.cr.GetField(0), cr0);
  return text;
}
}  // namespace

// Tries each encoding with every split of its source registers into known and unknown. The
// compiler's class is told only the known values; if it folds the instruction, the interpreter
// must reach the same result for all VALUES in the unknown registers. That catches a fold that
// quietly depends on a register it was not given.
TEST(JitConstantPropagation, FoldsOnlyWhatTheInterpreterComputesForAnyUnknownValue)
{
  using enum OpId;
  const std::set<OpId> folding = {
      mulli,  subfic, addic,   addic_rc, addi,     addis, rlwimix, rlwinmx, rlwnmx, ori,
      oris,   xori,   xoris,   andi_rc,  andis_rc, negx,  negox,   cntlzwx, srawix, extshx,
      extsbx, subfcx, subfx,   subfcox,  subfox,   addcx, addx,    addcox,  addox,  mulhwux,
      mulhwx, mullwx, mullwox, divwux,   divwuox,  divwx, divwox,  andx,    slwx,   andcx,
      norx,   eqvx,   xorx,    orcx,     orx,      nandx, srwx,    srawx};

  Support::Machine machine;
  Interpreter& interpreter = machine.GetSystem().GetInterpreter();
  PowerPCState& state = machine.GetSystem().GetPPCState();

  std::set<OpId> folded;
  std::string report;
  size_t disagreements = 0;
  for (const GekkoOPInfo& info : PPCTables::OP_INFOS)
  {
    if (info.Id() <= RunTable63)
      continue;
    for (const Instruction inst : Encodings(info))
    {
      const std::vector<u32> read = RegistersRead(info, inst);
      // Each bit marks one register as known: with r4 and r5 read, mask 1 means that r4 is known
      // and r5 is not. Mask 0 covers folds that need no register, such as addi with rA of 0.
      for (u32 known_mask = 0; known_mask < 1u << read.size(); ++known_mask)
      {
        std::vector<u32> known, unknown;
        for (size_t i = 0; i < read.size(); ++i)
          (known_mask >> i & 1 ? known : unknown).push_back(read[i]);

        std::array<u32, 32> gprs;
        // Each register starts with a different value, so a write to the wrong one, or a copy from
        // it, shows up.
        for (u32 reg = 0; reg < 32; ++reg)
          gprs[reg] = UNTOUCHED + reg;
        ForEachAssignment(known, gprs, [&] {
          ConstantPropagation constants;
          for (const u32 reg : known)
            constants.SetGPR(reg, gprs[reg]);
          const auto result = constants.EvaluateInstruction(inst);
          if (!result)
            return;
          folded.insert(info.Id());
          // Disagreement compares only the GPRs, CA, OV and CR0, so it is used for integer
          // instructions alone. Others are noted here, and their ids still count in the final
          // comparison of the sets.
          if (info.type != OpType::Integer)
          {
            report += fmt::format("{:08x} {} is folded\n", inst.hex, info.opname);
            return;
          }

          ForEachAssignment(unknown, gprs, [&] {
            // Starting with the flags all clear and then all set shows whether a flag that the
            // fold calls unchanged, or gives a value, really behaves so.
            for (const u32 xer : {0u, ALL_XER_FLAGS})
            {
              const std::string text = Disagreement(interpreter, state, inst, *result, gprs, xer);
              // Every disagreement is counted, but only the first 20 are written out, to keep the
              // report readable.
              if (!text.empty() && ++disagreements <= 20)
              {
                report += fmt::format("{:08x} {} with", inst.hex, info.opname);
                for (const u32 reg : read)
                  report += fmt::format(" r{}={:x}{}", reg, gprs[reg],
                                        constants.HasGPRBit(reg) ? " (known)" : "");
                report += fmt::format(" XER {:x}:{}\n", xer, text);
              }
            }
          });
        });
      }
    }
  }
  EXPECT_EQ(disagreements, 0u) << report;
  // The sets must match both ways: an instruction that stops being folded fails here, and a newly
  // folded one has to be added to the list.
  EXPECT_EQ(folded, folding);
}

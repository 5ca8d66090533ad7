// The module's routines and the interpreter's were written apart. Here every translated instruction
// runs on both, from the same special and random operands, in every rounding mode.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "../Core/PowerPC/Processor.h"
#include "Chunk.h"
#include "Common/Host/Mxcsr.h"
#include "Core/HW/Memmap.h"
#include "Operands.h"

namespace
{
using namespace Support;
using PowerPC::Instruction;

// Each macro keeps just the name of an entry in Operations.inc, so an instruction added there is
// tested here without further work. The branches are added by hand.
constexpr OpId TRANSLATED[] = {
#define RESULT(name, ...) OpId::name,
#define COMPARE RESULT
#define ACTION RESULT
#define MAY_LEAVE RESULT
#include "Operations.inc"
    OpId::bx, OpId::bcx, OpId::bclrx, OpId::bcctrx};

// The instructions of the machine state, where the two differ by design, have tests of their own.
bool IsComparable(OpId id)
{
  return !std::ranges::count(std::array{OpId::sc, OpId::rfi, OpId::mtmsr, OpId::dcbz_l, OpId::mftb,
                                        OpId::mfspr, OpId::mtspr},
                             id);
}

class AgainstInterpreter : public ProcessorTest
{
protected:
  static constexpr u32 DATA_SIZE = 0x100;

  template <typename T, size_t count>
  T Pick(const T (&choices)[count])
  {
    // Listing a value twice in choices doubles its chance, which the callers use to favour some
    // cases.
    return choices[random() % count];
  }

  u32 RandomInteger()
  {
    // Half the values are arbitrary. The others are the edges of shift counts and of signed
    // arithmetic: all ones, 0x7FFF'FFFF and 0x8000'0000 among them, which arbitrary numbers would
    // hardly ever hit.
    return random() % 2 ? u32(random()) : Pick<u32>({0, 1, 31, 32, 63, ~0u, ~0u >> 1, 1u << 31});
  }

  u64 RandomDouble()
  {
    // The ends of the ranges of doubles, singles, estimates and integers, and the middle.
    const u64 exponent = Pick<u64>({0,    1,    873,  874,  894,  895,  896,  897,  960,  1022,
                                    1023, 1023, 1023, 1024, 1030, 1053, 1054, 1148, 1149, 1150,
                                    1151, 2046, 2047, 0,    1000, 1047, 1021, 1025});
    // Shifting down and up again clears low bits. Clearing 29 of the 52 leaves the 23 that a
    // single holds exactly, and clearing 28 leaves one more, so that the value may lie halfway
    // between two singles. The rest are a lone bit, all ones, or ones from the top down to a
    // random place.
    const u64 bits = random() >> 12;
    const u64 fraction = Pick<u64>({0, 1, bits, bits, bits >> 29 << 29, bits >> 28 << 28,
                                    bits >> 27 << 27, bits >> 40 << 40, ~u64{0} >> 12,
                                    u64{1} << random() % 52, ~u64{0} << random() % 52 << 12 >> 12});
    return random() << 63 | exponent << 52 | fraction;
  }

  // Memory operands are aligned and lie in DATA.
  Instruction RandomInstruction(OpId id)
  {
    // The pattern fixes the bits that identify the instruction, and the others stay random:
    // registers, immediates and flags such as the record bit.
    const auto [bits, mask] = PPCTables::GetOpcodePattern(id);
    const GekkoOPInfo& info = PPCTables::GetOpInfo(id);
    Instruction inst = bits | (u32(random()) & ~mask);
    if (!info.Has(FL_LOAD_STORE))
      return inst;

    // Makes r1 the base register and, for indexed forms, r2 the index. The address is then DATA +
    // 16 - 8 = DATA + 8 with a displacement, or DATA + 16 + 4 = DATA + 20 with an index. A paired
    // access has only 12 bits of displacement, and the bits above them, which choose the
    // quantization register, stay random.
    inst.SetBits<16, 5>(1);
    if (info.Has(FL_READS_B))
      inst.SetBits<11, 5>(2);
    else if (info.type == OpType::LoadPS || info.type == OpType::StorePS)
      inst.SetBits<0, 12>(u32(-8) & 0xFFF);
    else
      inst.SetBits<0, 16>(u16(-8));
    // Overwrites two registers that Randomize has filled, so this method has to run after it.
    state.gpr[1] = DATA + 16;
    state.gpr[2] = 4;
    return inst;
  }

  // Gives the interpreter a new state for one round; ToBlock then copies it for the module. In the
  // quantization registers the mask keeps the two scales, and the multiplication by 0x1'0001 puts
  // the same type into the load half and the store half.
  void Randomize()
  {
    std::ranges::generate(state.gpr, [this] { return RandomInteger(); });
    for (PowerPC::PairedSingle& pair : state.ps)
      pair = {RandomDouble(), RandomDouble()};
    // Half the words are arbitrary. In the others the exponent of a single is cleared and then
    // left at zero or set to all ones, so that loads meet zeros, denormals, infinities and NaNs.
    for (u32 offset = 0; offset < DATA_SIZE; offset += 4)
      Write(DATA + offset, random() % 2
                               ? u32(random())
                               : (u32(random()) & 0x807F'FFFF) ^ Pick<u32>({0, 0x7F80'0000}));
    // The interpreter complains of the types that are not defined.
    for (u32 index = SPR_GQR0; index <= SPR_GQR7; ++index)
      state.spr[index] = (random() & 0x3F00'3F00) | Pick<u32>({0, 0, 4, 5, 6, 7}) * 0x1'0001;

    state.cr.Set(u32(random()));
    state.SetXER(u32(random()));
    state.LR() = u32(random());
    state.CTR() = RandomInteger();
    // The second operand always has its low eight bits set, so the exception enables, the non-IEEE
    // bit and the rounding mode are each set half the time, and the status bits above them a
    // quarter of the time.
    state.fpscr.hex = u32(random()) & u32(random() | 0xFF) & ~FPSCR_RESERVED;
    state.pc = CODE;
    state.npc = CODE + 4;
  }

  // Copies the interpreter's state into the module's layout. It serves both for the state before
  // an instruction and for the interpreter's result, so the two blocks that are compared are laid
  // out alike. Fields not named here stay zero, the RAM pointer among them, and the caller has to
  // set that for a block that is to run.
  CPUState ToBlock()
  {
    CPUState block{.pc = state.pc,
                   .lr = state.LR(),
                   .ctr = state.CTR(),
                   .cr = state.cr.Get(),
                   .xer = state.GetXER(),
                   .fpscr = state.fpscr.hex,
                   .msr = state.msr.hex,
                   .hid2 = state.spr[SPR_HID2]};
    for (u32 i = 0; i < 32; ++i)
    {
      block.gpr[i] = state.gpr[i];
      SetPair(block, i, state.ps[i].ps0, state.ps[i].ps1);
    }
    std::ranges::copy(state.sr, block.sr);
    std::copy_n(&state.spr[SPR_GQR0], 8, block.gqr);
    return block;
  }

  // Prints the registers that the instruction's fields name, whether or not it uses them, since
  // those are the likeliest to differ.
  static std::string Describe(const CPUState& s, Instruction inst)
  {
    std::string text =
        fmt::format("pc {:x} cr {:08x} xer {:08x} fpscr {:08x}", s.pc, s.cr, s.xer, s.fpscr);
    for (const u32 i : {inst.RD(), inst.RA(), inst.RB(), inst.FC()})
      text += fmt::format("\n  {:2}: {:08x} {:016x} {:016x}", i, s.gpr[i], s.ps0[i], s.ps1[i]);
    return text;
  }

  // The seed is fixed, so a failure comes back in the next run with the same operands.
  std::mt19937_64 random{1};
};

TEST_F(AgainstInterpreter, EveryTranslatedInstructionGivesTheSameResult)
{
  u8* const data = system.GetMemory().GetRAM() + DATA - CACHED_MEM1_BASE;
  // The module works on memory of its own, just long enough to reach the end of DATA at the same
  // offset as in the emulated RAM. Stores by one side thus can't hide a missing store by the
  // other.
  std::vector<u8> module_ram(DATA - CACHED_MEM1_BASE + DATA_SIZE);
  const std::span module_data = std::span(module_ram).last(DATA_SIZE);

  for (const OpId id : TRANSLATED)
  {
    const GekkoOPInfo& info = PPCTables::GetOpInfo(id);
    // Floating-point instructions have far more special operands to combine, hence the 4000
    // rounds. One that is not comparable runs no round at all.
    for (int round = info.Has(FL_USES_FPU) ? 4000 : 200; IsComparable(id) && round > 0; --round)
    {
      Randomize();
      const Instruction inst = RandomInstruction(id);
      // The module's scalar fused singles leave the flushing of the non-IEEE mode to the host.
      if (info.type == OpType::SingleFP && info.Has(FL_READS_FB) && info.Has(FL_READS_FC))
        state.fpscr.hex &= ~FPSCR_NI;
      CPUState before = ToBlock();
      // The module may adjust the FPSCR here, so its value goes back to the interpreter and both
      // sides start from the same register. The interpreter is then told, since the register was
      // written directly.
      module_sync_fpscr(&before);
      state.fpscr.hex = before.fpscr;
      power_pc.RoundingModeUpdated();

      CPUState native = before;
      native.mem1_base = module_ram.data();
      native.mem1_size = u32(module_ram.size());
      // Copied before the interpreter runs, because that one stores straight into the emulated
      // RAM. Copied later, the module would start from the interpreter's results.
      std::copy_n(data, DATA_SIZE, module_data.begin());
      UpdateRamWindow(native);
      StepToBranch(native, CODE, &inst.hex, 1);

      RunRoutine(inst.hex);
      // The interpreter leaves the next address in npc, which is the target of a taken branch or
      // CODE + 4. Moving it to pc makes it comparable with the module's.
      state.pc = state.npc;
      CPUState interpreted = ToBlock();

      // The comparison is of bytes, so NaN payloads and the signs of zeros count. It stops before
      // pending_exception, as fields such as mem1_base were given to the module's block alone.
      if (std::memcmp(&native, &interpreted, offsetof(CPUState, pending_exception)) != 0 ||
          !std::ranges::equal(module_data, std::span(data, DATA_SIZE)))
      {
        ADD_FAILURE() << fmt::format("{} {:08x}\nbefore: {}\nmodule: {}\ninterpreter: {}",
                                     info.opname, inst.hex, Describe(before, inst),
                                     Describe(native, inst), Describe(interpreted, inst));
        // One report for each instruction is enough; the outer loop goes on with the next.
        break;
      }
    }
  }
}

TEST_F(AgainstInterpreter, AFusedSingleIsRoundedOnlyOnce)
{
  // The product lies just between two singles, and the addend is too small for a double to show.
  CPUState s{};
  s.ps0[1] = BitsOf(1 + 0x1p-24);
  s.ps0[2] = BitsOf(1.0);
  // The exact sum is 1 + 2^-24 + 2^-90, just above the midpoint of 1 and 1 + 2^-23, so it rounds
  // up. Rounded to a double first, the addend would vanish, the tie would go to the even
  // neighbour, and the result would be 1.0. With the negative addend the sum lies below the
  // midpoint and 1.0 is right.
  for (const auto& [addend, sum] : {std::pair(0x1p-90, 1 + 0x1p-23), std::pair(-0x1p-90, 1.0)})
  {
    s.ps0[3] = BitsOf(addend);
    ppc_fmadds(s, 0, 1, 2, 3, FUSED_ADD);
    EXPECT_EQ(AsDouble(s.ps0[0]), sum);
    ppc_ps_madd(s, 0, 1, 2, 3, FUSED_NEGATE);
    EXPECT_EQ(AsDouble(s.ps0[0]), -sum);
  }
}
// Results that both routines must give, whatever else they agree on.
TEST(FloatingPointRoutines, GiveTheArchitecturesResultsAtTheEdges)
{
  constexpr u64 DEFAULT_NAN = 0x7FF8'0000'0000'0000;
  // Put into the destination beforehand. Finding it there afterwards shows that a trapped
  // operation has written no result.
  constexpr u64 UNTOUCHED = 0x1234'5678'9ABC'DEF0;
  // Its payload survives the quieting and the narrowing to single precision.
  constexpr u64 SIGNALLING_NAN = 0x7FF4'0000'0000'0000;
  // The signalling pattern with the quiet bit, the highest of the fraction, set as well: 0x7FF4
  // becomes 0x7FFC.
  constexpr u64 QUIETED_NAN = 0x7FFC'0000'0000'0000;
  constexpr u32 VE = 0x80, ZE = 0x10;
  const struct
  {
    const char* name;
    void (*run)(CPUState&);
    u32 fpscr_before;
    u64 a, b;
    // The expected first half of register 0. For fctiw, 2147483647.4 rounds to 0x7FFF'FFFF and is
    // merely inexact, while 2147483647.5 rounds to 2^31, which no word holds: the same number
    // comes out, but saturated and flagged as invalid.
    u64 result;
    // The bits that the operation must newly set. The plain hexadecimal parts lie in FPRF and give
    // the class of the result, such as 0x11000 for a NaN and 0x4000 for a positive normal number.
    u32 fpscr_set;
  } cases[] = {
      {"fadds inf - inf", [](CPUState& s) { ppc_fadds(s, 0, 1, 2); }, 0, BitsOf(INFINITY),
       BitsOf(-INFINITY), DEFAULT_NAN, FPSCR_VXISI | FPSCR_VX | FPSCR_FX | 0x11000},
      {"fadds inf - inf trapped", [](CPUState& s) { ppc_fadds(s, 0, 1, 2); }, VE, BitsOf(INFINITY),
       BitsOf(-INFINITY), UNTOUCHED, FPSCR_VXISI | FPSCR_VX | FPSCR_FX | FPSCR_FEX},
      {"fdivs 1 / 0 trapped", [](CPUState& s) { ppc_fdivs(s, 0, 1, 2); }, ZE, BitsOf(1.0),
       BitsOf(0.0), UNTOUCHED, FPSCR_ZX | FPSCR_FX | FPSCR_FEX},
      {"fctiw just below 2^31", [](CPUState& s) { ppc_fctiw(s, 0, 2, false); }, 0, 0,
       BitsOf(2147483647.4), 0x7FFF'FFFF, FPSCR_XX | FPSCR_FI | FPSCR_FX},
      {"fctiw of 2^31 - 0.5", [](CPUState& s) { ppc_fctiw(s, 0, 2, false); }, 0, 0,
       BitsOf(2147483647.5), 0x7FFF'FFFF, FPSCR_VXCVI | FPSCR_VX | FPSCR_FX},
      {"fctiwz of -0.5", [](CPUState& s) { ppc_fctiw(s, 0, 2, true); }, 0, 0, BitsOf(-0.5),
       0xFFF8'0001'0000'0000, FPSCR_XX | FPSCR_FI | FPSCR_FX},
      {"frsqrte of -0", [](CPUState& s) { ppc_frsqrte(s, 0, 2); }, 0, 0, BitsOf(-0.0),
       BitsOf(-INFINITY), FPSCR_ZX | FPSCR_FX},
      {"frsqrte of -1", [](CPUState& s) { ppc_frsqrte(s, 0, 2); }, 0, 0, BitsOf(-1.0), DEFAULT_NAN,
       FPSCR_VXSQRT | FPSCR_VX | FPSCR_FX},
      {"fres of -2^-130", [](CPUState& s) { ppc_fres(s, 0, 2); }, 0, 0, BitsOf(-0x1p-130),
       BitsOf(-double(FLT_MAX)), 0},
      {"fadds of a signalling NaN", [](CPUState& s) { ppc_fadds(s, 0, 1, 2); }, 0, BitsOf(1.0),
       SIGNALLING_NAN, QUIETED_NAN, FPSCR_VXSNAN | FPSCR_VX | FPSCR_FX | 0x11000},
      {"fmuls rounds frC to 25 bits", [](CPUState& s) { ppc_fmuls(s, 0, 1, 2); }, 0,
       BitsOf(1 + 0x1p-23), BitsOf(1 + 0x1p-25), BitsOf(1 + 0x1p-22), 0x4000},
      {"frsp of 2^-130", [](CPUState& s) { ppc_frsp(s, 0, 2); }, 0, 0, BitsOf(0x1p-130),
       BitsOf(0x1p-130), 0x14000},
      {"frsp of 2^-130 flushed", [](CPUState& s) { ppc_frsp(s, 0, 2); }, FPSCR_NI, 0,
       BitsOf(0x1p-130), 0, FPSCR_FI | FPSCR_XX | FPSCR_FX | 0x2000},
      {"ps_madd of a signalling NaN trapped",
       [](CPUState& s) { ppc_ps_madd(s, 0, 1, 2, 2, FUSED_ADD); }, VE, SIGNALLING_NAN, BitsOf(1.0),
       QUIETED_NAN, FPSCR_VXSNAN | FPSCR_VX | FPSCR_FX | FPSCR_FEX | 0x11000},
  };
  // In the fmuls case the multiplier 1 + 2^-25 is first rounded to 1 + 2^-24. The product then
  // lies just above the midpoint of 1 + 2^-23 and 1 + 2^-22 and rounds up; with the multiplier as
  // given it would round down to 1 + 2^-23.
  for (const auto& [name, run, fpscr_before, a, b, result, fpscr_set] : cases)
  {
    CPUState s{.fpscr = fpscr_before};
    SetBoth(s, 0, UNTOUCHED);
    SetBoth(s, 1, a);
    SetBoth(s, 2, b);
    run(s);
    // fctiw leaves an undefined upper word, but for -0 it is the one named.
    const u64 mask = std::string_view(name).starts_with("fctiw ") ? 0xFFFF'FFFF : ~u64{0};
    EXPECT_EQ(s.ps0[0] & mask, result) << name;
    // Leaves out the bits that were set beforehand, and FPRF, which is compared separately below.
    // A row that names no class therefore makes no claim about it.
    EXPECT_EQ(s.fpscr & ~fpscr_before & ~u32{FPSCR_FPRF}, fpscr_set & ~u32{FPSCR_FPRF}) << name;
    if (fpscr_set & FPSCR_FPRF)
    {
      EXPECT_EQ(s.fpscr & FPSCR_FPRF, fpscr_set & FPSCR_FPRF) << name;
    }
  }
}

// Registers as generated code holds them: in locals, with the block's copies spoilt, so that a
// routine sees only what the inline case puts there for it.
struct HeldRegisters
{
  // Gives access to the two arrays themselves, so that TakeFromBlock and the inline cases can
  // write through the returned object. The index tells which register of the block it belongs to.
  FloatRegister operator[](u32 index) { return {ps0[index], ps1[index], index}; }
  std::array<u64, 4> ps0;
  std::array<u64, 4> ps1;
};
// A signalling NaN, so an operation that reads the block's copy by mistake gives a visibly
// different result.
constexpr u64 SPOILT = 0x7FF0'DEAD'0000'BEEF;

// The inline ordinary case hands whatever is not ordinary to its routine, from registers that it
// has not touched, held in locals or not: the two leave the same state, in every rounding mode,
// with the exceptions enabled or not, and with the host's fused operation or without it.
TEST(FloatingPointRoutines, TheInlineCaseGivesTheRoutinesStateOnAnyOperands)
{
  // Each row pairs an inline case with the routine it must match. Register 0 is the destination, 1
  // and 2 hold the operands that the loops below choose, and 3 is the third operand where there is
  // one.
  const struct
  {
    const char* name;
    void (*inline_case)(CPUState&, HeldFPSCR&, HeldRegisters&);
    void (*routine)(CPUState&);
  } instructions[] = {
      {"fadd",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) { FastAdd(s, fpscr, f[0], f[1], f[2]); },
       [](CPUState& s) { ppc_fadd(s, 0, 1, 2); }},
      {"fsub",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastSubtract(s, fpscr, f[0], f[1], f[2]);
       },
       [](CPUState& s) { ppc_fsub(s, 0, 1, 2); }},
      {"fmul",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastMultiply(s, fpscr, f[0], f[1], f[2]);
       },
       [](CPUState& s) { ppc_fmul(s, 0, 1, 2); }},
      {"fdiv",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastDivide(s, fpscr, f[0], f[1], f[2]);
       },
       [](CPUState& s) { ppc_fdiv(s, 0, 1, 2); }},
      {"fnmsub",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastMultiplyAdd(s, fpscr, f[0], f[1], f[2], f[3], FUSED_SUBTRACT | FUSED_NEGATE);
       },
       [](CPUState& s) { ppc_fmadd(s, 0, 1, 2, 3, FUSED_SUBTRACT | FUSED_NEGATE); }},
      {"fadds",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastAddSingle(s, fpscr, f[0], f[1], f[2]);
       },
       [](CPUState& s) { ppc_fadds(s, 0, 1, 2); }},
      {"fsubs",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastSubtractSingle(s, fpscr, f[0], f[1], f[2]);
       },
       [](CPUState& s) { ppc_fsubs(s, 0, 1, 2); }},
      {"fmuls",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         // The inline case takes its multiplier already rounded to 25 bits through this type,
         // whereas the routine is given the plain register. The rows with a RoundedMultiplier
         // check that the two ways agree.
         FastMultiplySingle(s, fpscr, f[0], f[1], RoundedMultiplier{f[2]});
       },
       [](CPUState& s) { ppc_fmuls(s, 0, 1, 2); }},
      {"fdivs",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastDivideSingle(s, fpscr, f[0], f[1], f[2]);
       },
       [](CPUState& s) { ppc_fdivs(s, 0, 1, 2); }},
      {"fmadds",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastMultiplyAddSingle(s, fpscr, f[0], f[1], RoundedMultiplier{f[2]}, f[3], FUSED_ADD);
       },
       [](CPUState& s) { ppc_fmadds(s, 0, 1, 2, 3, FUSED_ADD); }},
      {"fctiwz",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         // With a single operand the source is register 2, so it is b that varies in a useful way
         // and a that is ignored.
         FastConvertTowardZero(s, fpscr, f[0], f[2]);
       },
       [](CPUState& s) { ppc_fctiw(s, 0, 2, true); }},
      {"frsp",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastRoundToSingle(s, fpscr, f[0], f[2]);
       },
       [](CPUState& s) { ppc_frsp(s, 0, 2); }},
      {"fctiw",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastConvertToInteger(s, fpscr, f[0], f[2]);
       },
       [](CPUState& s) { ppc_fctiw(s, 0, 2, false); }},
      {"fres",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastReciprocal(s, fpscr, f[0], f[2]);
       },
       [](CPUState& s) { ppc_fres(s, 0, 2); }},
      {"frsqrte",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastReciprocalSquareRoot(s, fpscr, f[0], f[2]);
       },
       [](CPUState& s) { ppc_frsqrte(s, 0, 2); }},
      {"fcmpo",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastCompare(s, fpscr, 3, f[1].ps0, f[2].ps0, true);
       },
       [](CPUState& s) { ppc_fcmp(s, 3, s.ps0[1], s.ps0[2], true); }},
      {"ps_cmpu1",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         // Compares the second halves, which are not the loops' a and b but the values picked at
         // random beside them.
         FastCompare(s, fpscr, 6, f[1].ps1, f[2].ps1, false);
       },
       [](CPUState& s) { ppc_fcmp(s, 6, s.ps1[1], s.ps1[2], false); }},
      {"ps_add",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastPairedAdd(s, fpscr, f[0], f[1], f[2]);
       },
       [](CPUState& s) { ppc_ps_add(s, 0, 1, 2); }},
      {"ps_sub",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastPairedSubtract(s, fpscr, f[0], f[1], f[2]);
       },
       [](CPUState& s) { ppc_ps_sub(s, 0, 1, 2); }},
      {"ps_mul",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastPairedMultiply(s, fpscr, f[0], f[1], RoundedMultiplier{f[2]});
       },
       [](CPUState& s) { ppc_ps_mul(s, 0, 1, 2); }},
      {"ps_muls1",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         // The template argument chooses the half of the multiplier that is used for both
         // products: true for the second, false for the first, as in ps_madds0 below.
         FastPairedMultiplyByHalf<true>(s, fpscr, f[0], f[1], RoundedMultiplier{f[2]});
       },
       [](CPUState& s) { ppc_ps_muls1(s, 0, 1, 2); }},
      {"ps_nmsub",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastPairedMultiplyAdd(s, fpscr, f[0], f[1], RoundedMultiplier{f[2]}, f[3],
                               FUSED_SUBTRACT | FUSED_NEGATE);
       },
       [](CPUState& s) { ppc_ps_madd(s, 0, 1, 2, 3, FUSED_SUBTRACT | FUSED_NEGATE); }},
      {"ps_madds0",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastPairedMultiplyAddByHalf<false>(s, fpscr, f[0], f[1], RoundedMultiplier{f[2]}, f[3]);
       },
       [](CPUState& s) { ppc_ps_madds0(s, 0, 1, 2, 3); }},
      {"ps_div",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastPairedDivide(s, fpscr, f[0], f[1], f[2]);
       },
       [](CPUState& s) { ppc_ps_div(s, 0, 1, 2); }},
      {"ps_sum0",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         // Register 3 comes before register 2 here, in the routine's order as well: the sum takes
         // the second half of register 2, and register 3 supplies the half that is passed through.
         FastPairedSum<false>(s, fpscr, f[0], f[1], f[3], f[2]);
       },
       [](CPUState& s) { ppc_ps_sum0(s, 0, 1, 3, 2); }},
      {"ps_sum1",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastPairedSum<true>(s, fpscr, f[0], f[1], f[3], f[2]);
       },
       [](CPUState& s) { ppc_ps_sum1(s, 0, 1, 3, 2); }},
      {"ps_res",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastPairedReciprocal(s, fpscr, f[0], f[2]);
       },
       [](CPUState& s) { ppc_ps_res(s, 0, 2); }},
      {"ps_rsqrte",
       [](CPUState& s, HeldFPSCR& fpscr, HeldRegisters& f) {
         FastPairedReciprocalSquareRoot(s, fpscr, f[0], f[2]);
       },
       [](CPUState& s) { ppc_ps_rsqrte(s, 0, 2); }},
  };
  // A NaN of each kind, denormals, infinity, zero, what overflows or underflows a single or a
  // double, products and sums that tie between two singles, ordinary numbers, the edges of what
  // fits in a word, and those of the reciprocal estimate's range.
  const double operands[] = {AsDouble(0x7FF4'0000'0000'0000),
                             AsDouble(0xFFF8'0000'0000'0001),
                             AsDouble(0x0000'0000'0800'0001),
                             0x1p-1040,
                             INFINITY,
                             -0.0,
                             0x1p127,
                             0x1p-127,
                             0x1p1000,
                             0x1p-1000,
                             1 + 0x1p-24,
                             1 + 0x1p-25,
                             1.0,
                             0x1p-90,
                             -3.25,
                             0.1,
                             -0x1p31,
                             0x1p31 - 0.5,
                             0x1p31 - 1.5,
                             -0x1p31 + 2.5,
                             -0.5,
                             0x1p-129,
                             -0x1p126};
  // Either nothing is enabled, or all five exceptions together with the non-IEEE mode.
  constexpr u32 ENABLES[] = {0, FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE | FPSCR_NI};
  std::mt19937 random{1};
  for (const auto& [name, inline_case, routine] : instructions)
  {
    for (const double a : operands)
    {
      for (const double b : operands)
      {
        // The rounding mode is the lowest two bits of the FPSCR, so it can be merged in as it is.
        // One mode is drawn for each pair of operands instead of trying all four.
        const u32 mode = random() % 4;
        const u32 fpscr = ENABLES[random() % 2] | mode | (u32(random()) & (FPSCR_FPRF | FPSCR_XX));
        CPUState before{.fpscr = fpscr};
        SetPair(before, 0, 0x1234'5678'9ABC'DEF0, 0x0FED'CBA9'8765'4321);
        const auto any = [&] { return BitsOf(operands[random() % std::size(operands)]); };
        SetPair(before, 1, BitsOf(a), any());
        SetPair(before, 2, BitsOf(b), random() % 2 ? BitsOf(a) : any());
        SetPair(before, 3, any(), any());
        // As a kernel holds it, maybe with FPRF still to come from an earlier result.
        HeldFPSCR held{fpscr};
        // Leaves a classification pending in held. The assignment to before.fpscr then takes the
        // complete value, so the routine starts from a finished register while the inline case
        // still carries the pending one.
        if (random() % 2)
          held.Classify(random() % 2 ? -3.25 : 0x1p-90);
        before.fpscr = held;
        CPUState inlined = before, called = before;
        HeldRegisters registers;
        // The order matters: the values are taken out before the block's copies are spoilt. The
        // routine's block keeps its registers, as it has nowhere else to read them.
        for (u32 index = 0; index < registers.ps0.size(); ++index)
        {
          TakeFromBlock(inlined, registers[index]);
          SetPair(inlined, index, SPOILT, SPOILT);
        }
        // Inline code computes with the host's own arithmetic, so the host must round and flush as
        // the guest's FPSCR says before either side runs.
        SetMxcsrRoundingMode(mode, fpscr & FPSCR_NI);
        inline_case(inlined, held, registers);
        // The inline case has left its results in held and registers. They have to be back in the
        // block before the two states can be compared.
        inlined.fpscr = held;
        for (u32 index = 0; index < registers.ps0.size(); ++index)
          PutInBlock(inlined, registers[index]);
        routine(called);
        // Restored before the report is formatted and the next operands are drawn, which should
        // not run in the guest's rounding mode.
        LoadDefaultMxcsr();
        // Compares the whole block, so a stray write to any other register or field also fails,
        // and equal NaNs count as equal.
        EXPECT_EQ(std::memcmp(&inlined, &called, sizeof(CPUState)), 0) << fmt::format(
            "{} of {} and {} in mode {}: {:016x} {:08x} against {:016x} {:08x}", name, a, b, mode,
            inlined.ps0[0], inlined.fpscr, called.ps0[0], called.fpscr);
      }
    }
  }
}

// A zero result is written inline, from the FPSCR in the block as from a kernel's (a fused one
// where the host fuses): in every rounding mode, with the non-IEEE mode or without it, it leaves
// the routine's state, with the sign that the mode gives it and the class of a zero in FPRF.
TEST(FloatingPointRoutines, AZeroResultIsTheRoutines)
{
  using Operation = void (*)(CPUState&);
  const struct
  {
    const char* name;
    Operation inline_case;
    Operation routine;
    // Chosen so that the first half of the result is zero, by exact cancellation or by a zero
    // factor or dividend, with both signs among the operands.
    double a, b;
  } cases[] = {
      {"fadd",
       [](CPUState& s) { FastAdd(s, s.fpscr, InBlock(s, 0), InBlock(s, 1), InBlock(s, 2)); },
       [](CPUState& s) { ppc_fadd(s, 0, 1, 2); }, 3.25, -3.25},
      {"fsub",
       [](CPUState& s) { FastSubtract(s, s.fpscr, InBlock(s, 0), InBlock(s, 1), InBlock(s, 2)); },
       [](CPUState& s) { ppc_fsub(s, 0, 1, 2); }, -0.1, -0.1},
      {"fmul",
       [](CPUState& s) { FastMultiply(s, s.fpscr, InBlock(s, 0), InBlock(s, 1), InBlock(s, 2)); },
       [](CPUState& s) { ppc_fmul(s, 0, 1, 2); }, -0.0, 7.5},
      {"fdiv",
       [](CPUState& s) { FastDivide(s, s.fpscr, InBlock(s, 0), InBlock(s, 1), InBlock(s, 2)); },
       [](CPUState& s) { ppc_fdiv(s, 0, 1, 2); }, 0.0, -2.0},
      {"fadds",
       [](CPUState& s) { FastAddSingle(s, s.fpscr, InBlock(s, 0), InBlock(s, 1), InBlock(s, 2)); },
       [](CPUState& s) { ppc_fadds(s, 0, 1, 2); }, -0x1p-130, 0x1p-130},
      {"fmuls",
       [](CPUState& s) {
         FastMultiplySingle(s, s.fpscr, InBlock(s, 0), InBlock(s, 1),
                            RoundedMultiplier{InBlock(s, 2)});
       },
       [](CPUState& s) { ppc_fmuls(s, 0, 1, 2); }, 1.5, -0.0},
      {"fdivs",
       [](CPUState& s) {
         FastDivideSingle(s, s.fpscr, InBlock(s, 0), InBlock(s, 1), InBlock(s, 2));
       },
       [](CPUState& s) { ppc_fdivs(s, 0, 1, 2); }, -0.0, 0x1p100},
      {"ps_sub",
       [](CPUState& s) {
         FastPairedSubtract(s, s.fpscr, InBlock(s, 0), InBlock(s, 1), InBlock(s, 2));
       },
       [](CPUState& s) { ppc_ps_sub(s, 0, 1, 2); }, 2.0, 2.0},
      {"ps_mul",
       [](CPUState& s) {
         FastPairedMultiply(s, s.fpscr, InBlock(s, 0), InBlock(s, 1),
                            RoundedMultiplier{InBlock(s, 2)});
       },
       [](CPUState& s) { ppc_ps_mul(s, 0, 1, 2); }, 0.0, -5.0},
      // The addend, frB, is register 3, which holds zeros.
      {"fnmsub",
       [](CPUState& s) {
         // Register 3 was never set and so holds +0. The product is zero too, and the sign of the
         // result depends on the subtraction, the negation and the rounding mode together.
         FastMultiplyAdd(s, s.fpscr, InBlock(s, 0), InBlock(s, 1), InBlock(s, 2), InBlock(s, 3),
                         FUSED_SUBTRACT | FUSED_NEGATE);
       },
       [](CPUState& s) { ppc_fmadd(s, 0, 1, 2, 3, FUSED_SUBTRACT | FUSED_NEGATE); }, 0.0, 5.0},
      {"fmadds",
       [](CPUState& s) {
         FastMultiplyAddSingle(s, s.fpscr, InBlock(s, 0), InBlock(s, 1),
                               RoundedMultiplier{InBlock(s, 2)}, InBlock(s, 3), FUSED_ADD);
       },
       [](CPUState& s) { ppc_fmadds(s, 0, 1, 2, 3, FUSED_ADD); }, -3.0, 0.0},
      {"ps_nmadd",
       [](CPUState& s) {
         FastPairedMultiplyAdd(s, s.fpscr, InBlock(s, 0), InBlock(s, 1),
                               RoundedMultiplier{InBlock(s, 2)}, InBlock(s, 3), FUSED_NEGATE);
       },
       [](CPUState& s) { ppc_ps_madd(s, 0, 1, 2, 3, FUSED_NEGATE); }, 0.0, 0.5},
  };
  for (const auto& [name, inline_case, routine, a, b] : cases)
  {
    // The mode decides the sign of a cancelled sum: 3.25 + -3.25 is +0 in modes 0 to 2 but -0 in
    // mode 3, which rounds toward minus infinity.
    for (u32 mode = 0; mode < 4; ++mode)
    {
      for (const u32 ni : {u32{0}, u32{FPSCR_NI}})
      {
        // These status bits are set beforehand so that a difference in how the two sides clear or
        // keep them shows up.
        CPUState before{.fpscr = mode | ni | FPSCR_FI | FPSCR_FR | FPSCR_XX};
        SetPair(before, 0, 0x1234'5678'9ABC'DEF0, 0x0FED'CBA9'8765'4321);
        // The other halves are ordinary, which a paired operation takes too.
        SetPair(before, 1, BitsOf(a), BitsOf(1.5));
        SetPair(before, 2, BitsOf(b), BitsOf(-0.25));
        CPUState inlined = before, called = before;
        SetMxcsrRoundingMode(mode, ni != 0);
        inline_case(inlined);
        routine(called);
        LoadDefaultMxcsr();
        // Makes sure that the case still yields a zero, of either sign; otherwise the comparison
        // below could pass without testing what it is for.
        EXPECT_EQ(AsDouble(called.ps0[0]), 0) << name;
        EXPECT_EQ(std::memcmp(&inlined, &called, sizeof(CPUState)), 0)
            << fmt::format("{} in mode {} {}: {:016x} {:08x} against {:016x} {:08x}", name, mode,
                           ni, inlined.ps0[0], inlined.fpscr, called.ps0[0], called.fpscr);
      }
    }
  }
}

// Generated code that knows a multiplier to hold a single does not round it: a single has no more
// than 25 bits to keep, whatever it is.
TEST(FloatingPointRoutines, ASingleNeedsNoRoundingAsAMultiplier)
{
  std::mt19937 random{2};
  // Both zeros, the ends of the denormals and of the normal numbers, an infinity and NaNs of both
  // kinds, which the random words below would seldom contain.
  const u32 singles[] = {0x0000'0000, 0x8000'0000, 0x0000'0001, 0x807F'FFFF, 0x0080'0000,
                         0x3F80'0001, 0x7F7F'FFFF, 0x7F80'0000, 0xFF80'0001, 0x7FC0'0000};
  std::vector<u32> words(std::begin(singles), std::end(singles));
  for (int i = 0; i < 10000; ++i)
    words.push_back(u32(random()));
  for (const u32 word : words)
  {
    const u64 widened = ppc_single_to_double(word);
    // Compared as bits, because a NaN never equals itself and a lost sign of zero would go
    // unnoticed.
    EXPECT_EQ(BitsOf(Float::RoundTo25Bits(AsDouble(widened))), widened)
        << fmt::format("{:08x}", word);
  }
}

TEST(FloatingPointRoutines, AnOrderedComparisonOfANaNIsInvalid)
{
  constexpr u64 QUIET_NAN = 0x7FF8'0000'0000'0001;
  for (const bool ordered : {false, true})
  {
    CPUState s{};
    ppc_fcmp(s, 0, QUIET_NAN, BitsOf(1.0), ordered);
    // Field 0 is the top four bits of the condition register, and 1 is its unordered bit. Both
    // kinds of comparison set it, but only the ordered one also flags a quiet NaN as invalid.
    EXPECT_EQ(s.cr >> 28, 1u) << ordered;
    EXPECT_EQ((s.fpscr & FPSCR_VXVC) != 0, ordered);
  }
}
}  // namespace

#include "RandomProgram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Common/Host/Mxcsr.h"
#include "Common/Math/FloatUtil.h"
#include "Common/ScopeGuard.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/Analysis/Analyzer.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

using namespace Asm;
using PowerPC::Instruction;

namespace
{
constexpr u32 UNCACHED_MIRROR = 0x4000'0000;
constexpr u32 LONGEST_SKIP = 4;
constexpr u32 LONGEST_LOOP = 60;
// A loop that a time slice ends inside is kept short, as each of its rounds is interpreted twice.
constexpr u32 LONGEST_LONG_RUNNING_LOOP = 12;
// Room behind a loop's body for the last few instructions that the body ran over by.
constexpr u32 LOOP_EXIT_SLACK = 16;
// More than any loop that the plans make runs for; a program whose branches on older results keep
// it going round for longer is left out.
constexpr u32 LONGEST_RUN = 50'000;
// A branch's numbers for the bits of a field.
constexpr u32 GREATER_BIT = 1;
constexpr u32 EQUAL_BIT = 2;

bool IsAnyOf(OpId id, std::initializer_list<OpId> ids)
{
  return std::ranges::count(ids, id) != 0;
}

bool IsQuantized(const GekkoOPInfo& info)
{
  return info.type == OpType::LoadPS || info.type == OpType::StorePS;
}

bool IsArithmetic(Instruction inst)
{
  const GekkoOPInfo& info = PPCTables::GetOpInfo(inst);
  return info.Has(FL_FLOAT_EXCEPTION) && info.type != OpType::SystemFP;
}

bool IsSignalling(u64 bits)
{
  return std::isnan(std::bit_cast<double>(bits)) && !(bits & DOUBLE_QUIET_BIT);
}
}  // namespace

RegisterFile::RegisterFile(const PowerPC::PowerPCState& state)
    : gpr(state.gpr), ps(state.ps), cr(state.cr.Get()), xer(state.GetXER()), fpscr(state.fpscr.hex),
      pc(state.pc)
{
  std::ranges::transform(SPRS, spr.begin(), [&](u32 number) { return state.spr[number]; });
}

void RegisterFile::Restore(PowerPC::PowerPCState& state) const
{
  state.gpr = gpr;
  state.ps = ps;
  for (size_t i = 0; i < SPRS.size(); ++i)
    state.spr[SPRS[i]] = spr[i];
  state.cr.Set(cr);
  state.SetXER(xer);
  state.fpscr.hex = fpscr;
  state.pc = state.npc = pc;
}

std::vector<OpId> RandomProgram::Repertoire(const JitBase& jit)
{
  std::vector<OpId> ids;
  for (const GekkoOPInfo& info : PPCTables::OP_INFOS)
  {
    const OpId id = info.Id();
    const bool interpreted = IsAnyOf(id, {lwarx, stwcxd, mtsr, mtsrin, mfsr, mfsrin, tlbie, eciwx,
                                          ecowx, lswx, lswi, stswx, stswi, icbi}) ||
                             (jit.jo.memory_checks && IsAnyOf(id, {lmw, stmw}));
    if (id > RunTable63 && !interpreted && !IsAnyOf(id, {sc, rfi, mtmsr, mftb, dcba, dcbz_l}))
      ids.push_back(id);
  }
  return ids;
}

RandomProgram::RandomProgram(Core::System& system, const JitBase& jit, u32 seed)
    : m_system(system), m_state(system.GetPPCState()), m_jit(jit), m_random(seed),
      m_first_register(Below(32)), m_register_count(AnyOf(std::array{3, 4, 8, 32})),
      m_constant_rarity(AnyOf(std::array{2, 5, 50}))
{
  for (u32 i = 0; i < 32; ++i)
  {
    m_state.gpr[i] = AnyInteger();
    m_state.ps[i] = {AnyFloat(), AnyFloat()};
    m_state.spr[SPR_GQR0 + i % 8] = AnyGQR();
  }
  m_state.CTR() = 1 + Below(4);
  if (OneIn(2))
    PlanLoop();
  m_state.cr.Set(m_random());
  m_state.SetXER(m_random());
  m_state.Exceptions = 0;
  // Now and then a rounding mode other than the nearest, or the non-IEEE mode.
  m_state.fpscr.hex = OneIn(4) ? Below(8) : 0;
  m_state.pc = CODE_ADDRESS;

  for (u32 offset = 0; offset < DATA_SIZE; offset += sizeof(u32))
  {
    const u32 single = std::bit_cast<u32>(float(std::bit_cast<double>(AnyFloat())));
    system.GetMemory().WriteU32(OneIn(4) ? AnyInteger() : single, DATA_ADDRESS + offset);
  }
}

u32 RandomProgram::AnyInteger()
{
  constexpr u32 EDGES[] = {0,    0,      1,           0xFFFF'FFFF, 0x8000'0000, 0x7FFF'FFFF,
                           0xFF, 0xFFFF, 0x8000'0001, 0x7F80'0001, 0xFFFF'8000};
  const u32 power = 1u << Below(32);
  return AnyOf(std::array{AnyOf(EDGES), AnyOf(EDGES), u32(m_random()), u32(m_random()), Below(70),
                          -Below(12), power, -power, power - 1, power + 1});
}

u64 RandomProgram::AnyFloat()
{
  constexpr double EDGES[] = {0.0,          -0.0,    1.0,   -1.0,     0.5,
                              2147483647.5, 3e9,     -3e9,  0x1p-130, 0x1p-149,
                              0x1p-1060,    0x1p127, 1e300, INFINITY, -INFINITY};
  constexpr u64 NANS[] = {0x7FF8'1000'0000'0000, 0xFFF9'0000'0000'0000, 0x7FF0'2000'0000'0000};
  if (OneIn(8))
    return OneIn(4) ? AnyOf(NANS) : std::bit_cast<u64>(AnyOf(EDGES));

  // Products of 25 bits lie halfway between two singles, and a tiny addend decides their rounding.
  const double sign = OneIn(2) ? 1 : -1;
  const double halves[] = {1 + Below(1 << 12) * 0x1p-12, std::ldexp(1 + Below(9), -70),
                           float(m_random() * 0x1p-24), m_random() / 4097.0, double(Below(300))};
  return std::bit_cast<u64>(sign * AnyOf(halves));
}

u32 RandomProgram::AnyGQR()
{
  const auto half = [this] {
    return AnyOf(std::array{0, 0, 4, 5, 6, 7}) | AnyOf(std::array{0u, Below(9), Below(64)}) << 8;
  };
  return half() << 16 | half();
}

u32 RandomProgram::AnyRegister()
{
  for (;;)
  {
    if (const u32 reg = (m_first_register + Below(m_register_count)) % 32; !m_counters[reg])
      return reg;
  }
}

// Outside the registers that the rest of the program uses, if there are any.
u32 RandomProgram::AnyCounter()
{
  for (;;)
  {
    const u32 reg = 1 + Below(31);
    const bool used_by_others = (reg + 32 - m_first_register) % 32 < m_register_count;
    if ((m_register_count == 32 || !used_by_others) && !m_counters[reg])
    {
      m_counters.Set(int(reg));
      return reg;
    }
  }
}

u32 RandomProgram::AnyNonZeroRegister(u32 other_than)
{
  for (;;)
  {
    if (const u32 reg = AnyRegister(); reg != 0 && reg != other_than)
      return reg;
  }
}

u32 RandomProgram::AnyReadableCRBit(u32 field)
{
  return field * 4 + Below(m_in_loop || m_inexact_so[field] ? 3 : 4);
}

Instruction RandomProgram::AnyEncoding(OpId id)
{
  const GekkoOPInfo& info = PPCTables::GetOpInfo(id);
  Instruction inst = OneIn(2) ? u32(m_random()) : (m_random() & 0xFFFF'0000) | u16(AnyInteger());
  if (IsAnyOf(id, {rlwinmx, rlwimix}) && OneIn(2))
  {
    const u32 shift = AnyOf(std::array{inst.SH(), Below(4), Below(4) * 8});
    const auto [begin, end] = AnyOf(std::array<std::pair<u32, u32>, 5>{
        {{0, 31 - shift}, {32 - shift, 31}, {24, 31}, {16, 31}, {inst.MB(), 31}}});
    inst.SetBits<1, 15>(shift << 10 | begin % 32 << 5 | end);
  }

  if (info.Has(FL_READS_S | FL_WRITES_D | FL_READS_FS | FL_WRITES_FD))
    inst.SetBits<21, 5>(AnyRegister());
  if (info.Has(FL_READS_A | FL_READS_A0 | FL_WRITES_A | FL_READS_FA))
    inst.SetBits<16, 5>(info.Has(FL_READS_A0) && OneIn(8) ? 0 : AnyRegister());
  if (info.Has(FL_READS_B | FL_READS_FB))
    inst.SetBits<11, 5>(AnyRegister());
  if (info.Has(FL_READS_FC))
    inst.SetBits<6, 5>(AnyRegister());
  if (info.Has(FL_RC_WRITES_CR1) || (info.Has(FL_RC_WRITES_CR0) && OneIn(2)))
    inst.SetBit<0>(false);
  if (info.type == OpType::CR)
  {
    inst.SetBits<16, 5>(AnyReadableCRBit(Below(8)));
    inst.SetBits<11, 5>(OneIn(4) ? inst.CRBA() : AnyReadableCRBit(Below(8)));
  }

  const auto [bits, mask] = PPCTables::GetOpcodePattern(id);
  return (inst.hex & ~mask) | bits;
}

bool RandomProgram::Generate(const std::vector<OpId>& repertoire, size_t length)
{
  m_system.GetPowerPC().RoundingModeUpdated();
  const Common::ScopeGuard restore_rounding(LoadDefaultMxcsr);
  if (m_loop && !AddLoop(repertoire, 1 + Below(m_loop->long_running ? LONGEST_LONG_RUNNING_LOOP
                                                                    : LONGEST_LOOP)))
  {
    return false;
  }
  // Some programs end with their loop, so that what its way out leaves is seen as it is.
  if (!m_loop || !OneIn(4))
    AddUpTo(repertoire, length);

  // Also where the branches that were not taken would have led.
  m_code.insert(m_code.end(), LONGEST_SKIP + 1, HALT);
  return true;
}

void RandomProgram::AddUpTo(const std::vector<OpId>& repertoire, size_t length)
{
  while (m_code.size() < length)
  {
    if (OneIn(m_constant_rarity))
      AddConstant(AnyNonZeroRegister(), AnyInteger());
    if (OneIn(40))
      AddGatherPipeWrite();
    Add(AnyOf(repertoire));
  }
}

void RandomProgram::PlanLoop()
{
  using enum LoopPlan::Closing;
  LoopPlan& plan = m_loop.emplace();
  plan.closing = AnyOf(std::array{CountDown, CountDown, Counter, Counter, Always});
  plan.exits_by_ctr = OneIn(2);
  plan.goes_back_from_middle = plan.closing != Always && OneIn(3);
  plan.head_inside_block = OneIn(2);
  plan.ends_block_in_body = OneIn(3);
  plan.long_running = OneIn(6);
  plan.nested = !plan.long_running && OneIn(4);
  plan.compares_at_head = !OneIn(3);
  plan.head_field = plan.closing == Counter && !OneIn(4) ? 0 : Below(8);

  const u32 rounds = plan.long_running ? 100 + Below(300) : 2 + Below(4);
  m_outer_counter = AnyCounter();
  m_state.gpr[m_outer_counter] = rounds;
  // The branch from the middle is not taken in the first round, which decrements the counter.
  m_middle_limit = Below(rounds - 1);
  if (plan.UsesCTR())
    m_state.CTR() = plan.goes_back_from_middle ? 1 + Below(4) : rounds;
  if (plan.nested && plan.UsesCTR())
    m_inner_counter = AnyCounter();
}

// Only the first round is made to measure, so a later one may turn out not to be comparable.
bool RandomProgram::AddLoop(const std::vector<OpId>& repertoire, size_t length)
{
  using enum LoopPlan::Closing;
  const LoopPlan& plan = *m_loop;
  // The instructions before the head run once and leave CTR alone.
  for (u32 constants = plan.head_inside_block ? 1 + Below(2) : 0; constants > 0; --constants)
    AddConstant(AnyNonZeroRegister(), AnyInteger());
  m_in_loop = true;
  // A branch from before the head may skip the head's first instruction, into the loop.
  const bool entered_past_head = OneIn(4);
  if (entered_past_head)
    AddSkippableFiller();
  const u32 head = EndAddress() - (entered_past_head ? 4 : 0);
  const size_t end = m_code.size() + length;
  const auto to = [this](u32 target) { return s32(target - EndAddress()) / 4; };

  const u32 counter = m_outer_counter;
  if (plan.compares_at_head && plan.closing != Counter && OneIn(2))
    Execute(X(cmp, plan.head_field * 4, AnyRegister(), AnyRegister()));
  else if (plan.compares_at_head)
    Execute(D(cmpi, plan.head_field * 4, counter, 0));
  if (plan.DecrementsAtHead())
    Execute(D(addi, counter, counter, -1));
  // Before the inner loop sets CTR, a round may read what the last one left there, and the first
  // what the program began with.
  if (plan.nested && !plan.UsesCTR() && OneIn(2))
    Execute(MoveSPR(mfspr, AnyNonZeroRegister(), SPR_CTR));
  AddUpTo(repertoire, m_code.size() + length / 2);
  if (plan.nested && !AddInnerLoop(repertoire))
    return false;
  if (plan.ends_block_in_body)
    AddBlockEnd();
  // A way out of the middle on the counter, to behind the loop, in a later round. Where the rest of
  // the loop runs over by more than the room kept, it is a branch forward within the loop.
  if ((plan.closing == Counter || plan.DecrementsAtHead()) && m_state.gpr[counter] > 0 && OneIn(2))
  {
    const u32 exit_field = AnyLoopField();
    Execute(D(cmpi, exit_field * 4, counter, s32(Below(m_state.gpr[counter]))));
    const u32 rest = u32(std::max(end, m_code.size() + 1) - m_code.size());
    Execute(
        BranchIf(false, exit_field * 4 + GREATER_BIT, s32(rest + 2 * LOOP_EXIT_SLACK + Below(3))));
  }

  const u32 field = AnyLoopField();
  // Now and then the way out leads right behind the closing branch, which nothing runs on past.
  const u32 slack =
      plan.closing == Always && OneIn(2) ? (plan.exits_by_ctr ? 1 : 0) : LOOP_EXIT_SLACK;
  const u32 exit = EndAddress() + 4 * (u32(std::max(end, m_code.size() + 1) - m_code.size()) +
                                       (plan.exits_by_ctr ? 0 : 1) + slack);
  if (plan.closing == Always && plan.exits_by_ctr)
  {
    Execute(
        D(bcx, PowerPC::BO_DONT_TEST_CONDITION | PowerPC::BO_BRANCH_IF_CTR_ZERO, 0, to(exit) * 4));
  }
  else if (plan.closing == Always)
  {
    Execute(D(cmpi, field * 4, counter, 0));
    Execute(BranchIf(false, field * 4 + GREATER_BIT, to(exit)));
  }
  else if (plan.goes_back_from_middle)
  {
    // Unsigned, so that the branch lets go once the counter passes zero.
    Execute(D(cmpli, field * 4, counter, s32(m_middle_limit)));
    Execute(BranchIf(false, field * 4 + GREATER_BIT, to(head)));
  }
  AddUpTo(repertoire, end);
  if (plan.compares_at_head && OneIn(2))
    AddSkippableCompareAndBranch(plan.head_field);

  if (plan.closing == CountDown)
    Execute(Bdnz(to(head)));
  else if (plan.closing == Counter)
    AddCounterClosing(counter, head, !plan.DecrementsAtHead(), !plan.goes_back_from_middle);
  else if (EndAddress() < exit)
    Execute(Branch(to(head)));
  else
    return false;
  m_in_loop = false;

  if (!RunRounds())
    return false;
  AddSkippedCode();
  return true;
}

// Often the field that the head writes, which a branch back further on may then carry.
u32 RandomProgram::AnyLoopField()
{
  return m_loop->compares_at_head && OneIn(2) ? m_loop->head_field : Below(8);
}

// On whichever of CTR and a counter the outer loop leaves alone.
bool RandomProgram::AddInnerLoop(const std::vector<OpId>& repertoire)
{
  const u32 rounds = 2 + Below(3);
  const bool counts_down = !m_loop->UsesCTR();
  if (counts_down)
  {
    const u32 gpr = AnyNonZeroRegister();
    AddConstant(gpr, rounds);
    Execute(MoveSPR(mtspr, gpr, SPR_CTR));
  }
  else
  {
    AddConstant(m_inner_counter, rounds);
  }

  const u32 head = EndAddress();
  AddUpTo(repertoire, m_code.size() + 1 + Below(8));
  if (counts_down)
    Execute(Bdnz(s32(head - EndAddress()) / 4));
  else
    AddCounterClosing(m_inner_counter, head, true, true);
  return RunRounds();
}

// Goes back to the head while the counter is above zero. Without `exact`, the counter may have
// gone past zero before the test, which must then be signed.
void RandomProgram::AddCounterClosing(u32 counter, u32 head, bool decrements, bool exact)
{
  const auto back_if = [&](bool set, u32 bit) {
    Execute(BranchIf(set, bit, s32(head - EndAddress()) / 4));
  };
  if (decrements && OneIn(3))
  {
    Execute(D(addic_rc, counter, counter, -1));
    if (OneIn(2))
      AddBetweenCompareAndBranch();
    exact ? back_if(false, EQUAL_BIT) : back_if(true, GREATER_BIT);
    return;
  }
  const u32 field = Below(8);
  if (OneIn(4))
  {
    // The branch back reads whichever of two compares ran last; both end the loop.
    if (decrements)
      Execute(D(addi, counter, counter, -1));
    Execute(D(cmpi, field * 4, counter, s32(Below(3))));
    AddBetweenCompareAndBranch();
    Execute(BranchIf(OneIn(2), AnyReadableCRBit(Below(8)), 2));
    const u32 second = D(exact && OneIn(2) ? cmpli : cmpi, field * 4, counter, s32(Below(3)));
    m_state.pc == EndAddress() ? void(Execute(second)) : m_code.push_back(second);
    AddBetweenCompareAndBranch();
    back_if(true, field * 4 + GREATER_BIT);
    return;
  }

  if (decrements)
    Execute(D(addi, counter, counter, -1));
  if (exact && OneIn(3))
  {
    // Counters stay below 0x10000. A load may overwrite the AND's result before the branch, and
    // half of the loads are made to.
    // Or the AND reads a copy of the counter, which changes before the branch.
    const u32 result = AnyNonZeroRegister();
    const u32 copy = OneIn(2) ? AnyNonZeroRegister(result) : counter;
    if (copy != counter)
      Execute(X(orx, counter, copy, counter));
    Execute(D(andi_rc, copy, result, 0xFFFF));
    if (copy != counter)
      Execute(D(addi, copy, copy, 1));
    Instruction access = AnyEncoding(AnyOf(std::array{lwz, lbz, stw, sth, stb}));
    if (PPCTables::GetOpInfo(access).type == OpType::Load && OneIn(2))
      access.SetBits<21, 5>(result);
    AddAccess(access);
    back_if(false, EQUAL_BIT);
    return;
  }
  if (exact && OneIn(2))
  {
    Execute(D(cmpli, field * 4, counter, 0));
    AddBetweenCompareAndBranch();
    back_if(false, field * 4 + EQUAL_BIT);
  }
  else
  {
    Execute(D(cmpi, field * 4, counter, 0));
    AddBetweenCompareAndBranch();
    back_if(true, field * 4 + GREATER_BIT);
  }
}

// Now and then something that leaves the fields alone: an access, which may call the host or be
// interpreted, arithmetic that may be interpreted, or a branch over an instruction, whose target
// the code after it then joins.
void RandomProgram::AddBetweenCompareAndBranch()
{
  switch (Below(6))
  {
  case 0:
    AddAccess(AnyEncoding(AnyOf(std::array{lwz, lhzu, lbzx, stw, sthu, stbx, lfd, stfs, psq_l})));
    break;
  case 1:
    Execute(AnyEncoding(AnyOf(std::array{ps_add, fmulx, addcx, subfex})).hex & ~RECORD);
    break;
  case 2:
    AddSkippableFiller();
    break;
  case 3:
    AddGatherPipeWrite();
    break;
  default:
    break;
  }
}

// Stores to the gather pipe, after which the pipe may be checked for a full burst, and the FIFO's
// write pointer read, which a burst moves as soon as the pipe fills.
void RandomProgram::AddGatherPipeWrite()
{
  constexpr u32 GATHER_PIPE = 0xCC00'8000;
  constexpr u32 FIFO_WRITE_POINTER = 0xCC00'3014;
  const u32 base = AnyNonZeroRegister();
  AddAdjustment(base, GATHER_PIPE);
  for (u32 stores = 1 + Below(4); stores > 0; --stores)
    Execute(D(AnyOf(std::array{stb, sth, stw, stw, stfs, stfd}), AnyRegister(), base, 0));
  if (OneIn(2))
  {
    const u32 pointer = AnyNonZeroRegister();
    AddAdjustment(pointer, FIFO_WRITE_POINTER);
    Execute(D(lwz, AnyRegister(), pointer, 0));
  }
}

// A branch over an instruction that writes no field, which later rounds may run.
void RandomProgram::AddSkippableFiller()
{
  Execute(BranchIf(OneIn(2), AnyReadableCRBit(Below(8)), 2));
  const u32 filler = X(xorx, AnyRegister(), AnyRegister(), AnyRegister());
  m_state.pc == EndAddress() ? void(Execute(filler)) : m_code.push_back(filler);
}

// A return to the next instruction, which no block goes past.
void RandomProgram::AddBlockEnd()
{
  const u32 gpr = AnyNonZeroRegister();
  AddConstant(gpr, EndAddress() + 4 * 4);
  Execute(MoveSPR(mtspr, gpr, SPR_LR));
  Execute(BLR);
}

// The rounds after the first, up to where the loop is left.
bool RandomProgram::RunRounds()
{
  for (u32 steps = 0; m_state.pc < EndAddress(); ++steps)
  {
    if (steps == LONGEST_RUN)
      return false;
    const u32 flags = m_state.fpscr.hex & FPSCR_ANY_EXCEPTION;
    const Instruction inst = m_code[(m_state.pc - CODE_ADDRESS) / 4];
    if (!IsMapped(inst) || !Interpret(inst) ||
        (IsArithmetic(inst) && flags != (m_state.fpscr.hex & FPSCR_ANY_EXCEPTION)))
      return false;
  }
  return true;
}

// Only the first round aims the accesses. A later one may come to an access past what set up its
// address, as where the way out of the middle lands within the loop, and reach memory that nothing
// maps. Such a program is not comparable: the fault is an alert, or with memory checks a DSI left
// pending for the next program.
bool RandomProgram::IsMapped(Instruction inst) const
{
  const GekkoOPInfo& info = PPCTables::GetOpInfo(inst);
  if (!info.Has(FL_LOAD_STORE))
    return true;
  const u32 base = inst.RA() == 0 ? 0 : m_state.gpr[inst.RA()];
  const u32 offset = info.Has(FL_READS_B) ? m_state.gpr[inst.RB()]
                     : IsQuantized(info)  ? u32(inst.SIMM12())
                                          : u32(inst.SIMM());
  const u32 address = base + offset;
  const u32 last = IsAnyOf(info.Id(), {lmw, stmw}) ? address + 4 * (31 - inst.RD()) : address;
  PowerPC::MMU& mmu = m_system.GetMMU();
  return mmu.GetTranslatedAddress(address) && mmu.GetTranslatedAddress(last);
}

void RandomProgram::Add(OpId id)
{
  const GekkoOPInfo& info = PPCTables::GetOpInfo(id);
  Instruction inst = AnyEncoding(id);
  // A difference into one of its own operands.
  if (IsAnyOf(id, {subfx, subfcx}) && OneIn(3))
    inst.SetBits<21, 5>(OneIn(2) ? inst.RA() : inst.RB());
  // A compare into the field that the loop's head writes, which a branch back may then carry.
  if (m_in_loop && m_loop && m_loop->compares_at_head && IsAnyOf(id, {cmp, cmpi, cmpl, cmpli}) &&
      OneIn(2))
  {
    inst.SetBits<23, 3>(m_loop->head_field);
  }
  if (info.type == OpType::Branch)
    AddBranch(id, Below(8));
  else if (info.type == OpType::SPR)
    AddSPRMove(id);
  else if (info.Has(FL_LOAD_STORE))
    AddAccess(inst);
  else if (id == tw || id == twi)
    AddTrap(inst);
  else if (id == mulli && OneIn(2))
    AddProductAndSum(inst);
  else if (IsAnyOf(id, {andi_rc, andis_rc}) && OneIn(2))
    AddOverwrittenAND(inst);
  else if (Execute(inst) && (id == mfcr || OneIn(2)))
    AddFollower(inst);
}

// A product by a factor next to a power of two that an addition adds to another register, which
// the JIT may sum at once: maybe past instructions that read or write that register or the product,
// access memory, are interpreted, leave the block or make another such pair, or a branch over the
// addition, or with a branch over the multiplication to the addition. The factor may be the
// product's own register.
void RandomProgram::AddProductAndSum(Instruction multiply)
{
  multiply.SetBits<0, 16>((2u << Below(14)) + (OneIn(2) ? 1 : -1));
  if (OneIn(4))
    multiply.SetBits<16, 5>(multiply.RD());
  const u32 addend = AnyRegister();
  const Instruction add =
      OneIn(2) ? X(addx, addend, addend, multiply.RD()) : X(addx, addend, multiply.RD(), addend);
  const auto skippable = [this](Instruction inst) {
    Execute(BranchIf(OneIn(2), AnyReadableCRBit(Below(8)), 2));
    m_state.pc == EndAddress() ? void(Execute(inst)) : m_code.push_back(inst.hex);
  };
  OneIn(4) ? skippable(multiply) : void(Execute(multiply));
  if (OneIn(4))
  {
    skippable(add);
    return;
  }
  for (u32 between = OneIn(3) ? 0 : 1 + Below(2); between > 0; --between)
  {
    const u32 either = OneIn(2) ? addend : multiply.RD();
    switch (Below(6))
    {
    case 0:
      Execute(D(addi, AnyRegister(), AnyRegister(), s16(AnyInteger())));
      break;
    case 1:
      OneIn(2) ? Execute(D(addi, AnyRegister(), either, s16(AnyInteger())))
               : Execute(D(addi, either, AnyRegister(), s16(AnyInteger())));
      break;
    case 2:
      if (!m_in_loop)
        AddBlockEnd();
      break;
    case 3:
      AddProductAndSum(AnyEncoding(mulli));
      break;
    default:
      AddBetweenCompareAndBranch();
      break;
    }
  }
  Execute(add);
}

// The pairs that the JIT compiles as one.
void RandomProgram::AddFollower(Instruction previous)
{
  const auto op = BlockAnalysis::DescribeInstruction(previous, 0);
  if (op.Id() == mfcr)
  {
    Execute(D(oris, previous.RD(), previous.RD(), 0x1111));
    Execute(D(ori, previous.RD(), previous.RD(), 0x1111));
  }
  else if (IsAnyOf(op.Id(), {subfx, subfox, subfcx, subfcox}) && OneIn(2))
  {
    // A sum that may be fused with the difference, then maybe a reader of the carry that the
    // difference set or left.
    Execute(D(OneIn(2) ? addi : addis, previous.RD(), previous.RD(), s16(AnyInteger())));
    if (OneIn(2))
      Add(AnyOf(std::array{addex, addzex, subfex, subfmex}));
  }
  else if (op.sets_ca && !OneIn(4))
  {
    Add(AnyOf(std::array{addex, addeox, addzex, addmex, subfex, subfeox, subfzex, subfmex}));
  }
  else if (op.crs_written.Count() == 1)
  {
    const u32 field = *op.crs_written.begin();
    if (op.info->Has(FL_USES_FPU) && OneIn(2))
      Execute(X(cror, field * 4 + Below(4), AnyReadableCRBit(field), AnyReadableCRBit(field)));
    if (field == 0 && op.info->type == OpType::Integer && OneIn(2))
    {
      AddBeforeLaterReader(previous);
      return;
    }
    AddBranch(AnyOf(std::array{bcx, bcx, bcx, bclrx, bcctrx}), field);
  }
}

// A record form's CR0 that a branch further on reads, and that the way on overwrites: between
// them, update forms, which may write either as their base, writers of the result or of a source
// as a load's target, by a multiple load or by arithmetic, and accesses and arithmetic that may
// leave both alone.
void RandomProgram::AddBeforeLaterReader(Instruction record)
{
  const std::array operands = {record.RD(), record.RA(), record.RB()};
  for (u32 count = 1 + Below(3); count > 0; --count)
  {
    // A loop's counters are written by its closing alone.
    u32 operand = AnyOf(operands);
    if (m_counters[operand])
      operand = AnyRegister();
    switch (Below(6))
    {
    case 0:
      AddAccess(AnyEncoding(AnyOf(std::array{lwzu, lbzu, sthu, stwu, lhzux, stbux})));
      break;
    case 1:
    {
      Instruction load = AnyEncoding(AnyOf(std::array{lwz, lbz, lhz}));
      load.SetBits<21, 5>(operand);
      AddAccess(load);
      break;
    }
    case 2:
      if (operand >= 28 && !m_jit.jo.memory_checks)
        AddAccess(D(lmw, operand, AnyNonZeroRegister(), 0));
      break;
    case 3:
      Execute(D(addi, operand, operand, s16(AnyInteger())));
      break;
    case 4:
      Execute(X(norx, AnyRegister(), AnyRegister(), AnyRegister()));
      break;
    default:
      AddAccess(AnyEncoding(AnyOf(std::array{lwz, stw, lbzx, sth})));
      break;
    }
  }
  Execute(BranchIf(OneIn(2), AnyReadableCRBit(0), 2));
  const u32 overwrite = D(cmpi, 0, AnyRegister(), s16(AnyInteger()));
  m_state.pc == EndAddress() ? void(Execute(overwrite)) : m_code.push_back(overwrite);
}

// An AND with an immediate whose result is overwritten before a branch further on reads its CR0,
// which is then kept as the source under the mask, with or without its sign.
// The fields are then copied out, as the way on may overwrite CR0.
void RandomProgram::AddOverwrittenAND(Instruction record)
{
  // Often negative: a mask and a source with their sign set.
  if (PPCTables::Decode(record) == andis_rc && OneIn(2))
  {
    record.SetBit<15>(true);
    Execute(D(oris, record.RS(), record.RS(), 0x8000));
  }
  if (!Execute(record))
    return;
  const u32 result = record.RA();
  Execute(D(addi, result, OneIn(2) ? result : 0, s16(AnyInteger())));
  AddBeforeLaterReader(record);
  // With the summary bits, which the JIT leaves as they were, set.
  const Instruction copy = X(mfcr, AnyRegister());
  if (Execute(copy))
    AddFollower(copy);
}

void RandomProgram::AddConstant(u32 gpr, u32 value)
{
  Execute(D(addis, gpr, 0, value >> 16));
  Execute(D(ori, gpr, gpr, value));
}

// Unlike a constant, this tells the JIT nothing new about the register.
void RandomProgram::AddAdjustment(u32 gpr, u32 value)
{
  if (m_in_loop)
  {
    AddConstant(gpr, value);
    return;
  }
  const u32 difference = value - m_state.gpr[gpr];
  Execute(D(addis, gpr, gpr, (difference + 0x8000) >> 16));
  Execute(D(addi, gpr, gpr, difference));
}

void RandomProgram::AddAccess(Instruction inst)
{
  const GekkoOPInfo& info = PPCTables::GetOpInfo(inst);
  const bool indexed = info.Has(FL_READS_B);
  const bool is_multiple = IsAnyOf(info.Id(), {lmw, stmw});
  // A load of many registers would reach the counters above it.
  if (m_in_loop && info.Id() == lmw && (m_counters.Mask() >> inst.RD()) != 0)
    return;
  if (info.Has(FL_WRITES_A) || !indexed)
    inst.SetBits<16, 5>(AnyNonZeroRegister(info.Has(FL_WRITES_D) ? inst.RD() : 0));
  if (inst.RA() == 0)
    inst.SetBits<11, 5>(AnyNonZeroRegister());

  // The uncached mirror is not plain RAM to the JIT, and so takes the slow paths. A plain
  // floating-point access that is not word aligned is an alignment exception to the interpreter
  // alone; a quantized one may lie anywhere.
  const bool aligned = (info.Has(FL_USES_FPU) && !IsQuantized(info)) || is_multiple || OneIn(2);
  u32 address = DATA_ADDRESS + (Below(DATA_SIZE - 32 * sizeof(u32)) & (aligned ? ~3u : ~0u));
  if (aligned && OneIn(4))
    address |= UNCACHED_MIRROR;

  if (m_in_loop && indexed)
    AddConstant(inst.RB(), AnyInteger());
  if (inst.RA() == 0)
    AddAdjustment(inst.RB(), address);
  else if (indexed && inst.RA() == inst.RB())
    AddAdjustment(inst.RA(), address / 2);
  else if (indexed)
    AddAdjustment(inst.RA(), address - m_state.gpr[inst.RB()]);
  else
    AddAdjustment(inst.RA(), address - (IsQuantized(info) ? inst.SIMM12() : inst.SIMM()));

  // A signed compare of what a zero-extending load left, which a branch may go past the load to.
  if (IsAnyOf(info.Id(), {lbz, lbzu, lbzx, lbzux, lhz, lhzu, lhzx, lhzux, lhbrx}) && OneIn(2))
  {
    if (OneIn(2))
      Execute(BranchIf(OneIn(2), AnyReadableCRBit(Below(8)), 2));
    m_state.pc == EndAddress() ? void(Execute(inst)) : m_code.push_back(inst.hex);
    AddSignedCompareOf(inst.RD());
    return;
  }
  if (!Execute(inst))
    return;
  if (IsAnyOf(info.Id(), {lbz, lbzu, lbzx, lbzux}) && OneIn(2))
  {
    Execute(X(extsbx, inst.RD(), inst.RD()));
  }
  else if (IsAnyOf(info.Id(), {lbz, lbzu, lbzx, lbzux, lhz, lhzu, lhzx, lhzux, lhbrx, lha}) &&
           OneIn(2))
  {
    // A mask that may or may not clear only what the load left clear.
    const u32 begin = AnyOf(std::array{16u, 24u, 25u});
    const u32 target = OneIn(2) ? inst.RD() : AnyRegister();
    Execute(X(rlwinmx, inst.RD(), target, 0) | begin << 6 | 31 << 1 | u32(OneIn(4)));
  }
}

// Its field may then be branched on.
void RandomProgram::AddSignedCompareOf(u32 reg)
{
  const u32 field = m_in_loop ? AnyLoopField() : Below(8);
  const u32 other = AnyRegister();
  const Instruction compare = AnyOf(std::array{
      X(cmp, field * 4, reg, other), X(cmp, field * 4, other, reg),
      D(cmpi, field * 4, reg, s16(AnyInteger())), D(cmpi, field * 4, reg, s32(Below(0x100)))});
  if (Execute(compare) && OneIn(2))
    AddFollower(compare);
}

void RandomProgram::AddBranch(OpId id, u32 field)
{
  // In a loop, a branch must neither count nor skip half of what makes an address valid. Now and
  // then it skips a compare whose field a branch back may carry.
  const bool head_field_written = m_in_loop && m_loop && m_loop->compares_at_head;
  if (head_field_written && OneIn(3))
  {
    AddSkippableCompareAndBranch(m_loop->head_field);
    return;
  }
  if (m_in_loop)
  {
    Execute(BranchIf(OneIn(2), AnyReadableCRBit(field), 2));
    const bool over_compare = head_field_written && OneIn(2);
    if (m_state.pc == EndAddress())
    {
      Execute(over_compare ? X(cmp, m_loop->head_field * 4, AnyRegister(), AnyRegister())
                           : AnyEncoding(xorx).hex);
    }
    else if (over_compare)
    {
      m_code.push_back(X(cmp, m_loop->head_field * 4, AnyRegister(), AnyRegister()));
    }
    else
    {
      AddSkippedCode();
    }
    return;
  }

  if (OneIn(3))
  {
    AddBranchOverExit(field);
    return;
  }
  const u32 distance = 1 + Below(LONGEST_SKIP);
  const u32 options = (OneIn(4) ? Below(32) : Below(2) * PowerPC::BO_BRANCH_IF_TRUE) |
                      (id == bcctrx || OneIn(2) ? u32{PowerPC::BO_DONT_DECREMENT} : 0);
  u32 word = id == bx ? Branch(s32(distance)) : X(id, options, AnyReadableCRBit(field));
  if (id == bcx)
  {
    word |= distance * 4;
  }
  else if (id != bx)
  {
    const u32 gpr = AnyNonZeroRegister();
    AddConstant(gpr, m_state.pc + (3 + distance) * 4 + Below(4));
    Execute(MoveSPR(mtspr, gpr, id == bclrx ? SPR_LR : SPR_CTR));
  }

  Execute(word | (OneIn(4) ? LINK : 0));
  AddSkippedCode();
}

// A branch forward over a way out, a branch, a return or a jump through CTR, to the code right
// behind it, which only the branch reaches. The way out skips some of that code.
void RandomProgram::AddBranchOverExit(u32 field)
{
  const u32 fillers = Below(3);
  const u32 skipped = 1 + Below(LONGEST_SKIP);
  const u32 kind = Below(3);
  // The way out lands `skipped` instructions into the code behind it, after its target is set.
  const u32 setup = kind == 0 ? 0 : 3;
  const u32 exit_target = EndAddress() + 4 * (setup + 1 + fillers + 1 + skipped);
  if (kind != 0)
  {
    const u32 gpr = AnyNonZeroRegister();
    AddConstant(gpr, exit_target);
    Execute(MoveSPR(mtspr, gpr, kind == 1 ? SPR_LR : SPR_CTR));
    if (EndAddress() + 4 * (1 + fillers + 1 + skipped) != exit_target)
      return;
  }

  Code over(fillers, X(xorx, AnyRegister(), AnyRegister(), AnyRegister()));
  over.push_back(kind == 0 ? Branch(s32(1 + skipped)) : kind == 1 ? BLR : BCTR);
  Execute(BranchIf(OneIn(2), AnyReadableCRBit(field), s32(over.size() + 1)));
  for (const u32 word : over)
    m_state.pc == EndAddress() ? void(Execute(word)) : m_code.push_back(word);
  AddSkippedCode();
}

// A branch over a compare and the branch forward that reads it, both landing at one instruction: a
// branch back further on may carry a field that one way to it has not written.
void RandomProgram::AddSkippableCompareAndBranch(u32 field)
{
  Execute(BranchIf(OneIn(2), AnyReadableCRBit(Below(8)), 4));
  const Code skippable = {X(cmp, field * 4, AnyRegister(), AnyRegister()),
                          BranchIf(OneIn(2), AnyReadableCRBit(field), 2),
                          X(xorx, AnyRegister(), AnyRegister(), AnyRegister())};
  if (m_state.pc != EndAddress())
  {
    m_code.insert(m_code.end(), skippable.begin(), skippable.end());
    return;
  }
  Execute(skippable[0]);
  Execute(skippable[1]);
  m_state.pc == EndAddress() ? void(Execute(skippable[2])) : m_code.push_back(skippable[2]);
}

void RandomProgram::AddSkippedCode()
{
  while (EndAddress() < m_state.pc)
    m_code.push_back(AnyEncoding(AnyOf(std::array{addic_rc, xorx, ps_add})).hex);
}

// It gets only the conditions that do not hold.
void RandomProgram::AddTrap(Instruction inst)
{
  using namespace PowerPC;
  const u32 a = m_state.gpr[inst.RA()];
  const u32 b = PPCTables::Decode(inst) == tw ? m_state.gpr[inst.RB()] : u32(inst.SIMM());
  const u32 holding = a == b ? u32{TO_EQUAL}
                             : (a < b ? TO_LESS_UNSIGNED : TO_GREATER_UNSIGNED) |
                                   (s32(a) < s32(b) ? TO_LESS : TO_GREATER);
  inst.SetBits<21, 5>(m_in_loop ? 0 : inst.TO() & ~holding);
  Execute(inst);
}

void RandomProgram::AddSPRMove(OpId id)
{
  const u32 spr = OneIn(3) ? SPR_XER : AnyOf(RegisterFile::SPRS);
  const u32 gpr = AnyNonZeroRegister();
  if (id == mtspr && spr >= SPR_GQR0)
    AddAdjustment(gpr, AnyGQR());
  if (!m_in_loop || spr != SPR_CTR)
    Execute(MoveSPR(id, gpr, spr));
}

// Appends the instruction, unless it turns out to be one that the JIT need not match.
bool RandomProgram::Execute(Instruction inst)
{
  const u32 old_fpscr = m_state.fpscr.hex;
  if (!Interpret(inst))
    return false;
  m_code.push_back(inst.hex);
  m_executed.push_back(PPCTables::Decode(inst));

  // The JIT's estimates raise exceptions without their summaries; any such write catches up.
  constexpr u32 OVERFLOW_ENABLE_BIT = 25;
  if (IsArithmetic(inst) && ((m_state.fpscr.hex ^ old_fpscr) & FPSCR_ANY_EXCEPTION))
    Execute(X(mtfsb0x, OVERFLOW_ENABLE_BIT));
  return true;
}

bool RandomProgram::Interpret(Instruction inst)
{
  if (!StoresAlike(inst))
    return false;

  // The JIT's arithmetic does not look at the enable bits.
  const RegisterFile before(m_state);
  const bool compiled_arithmetic = IsCompiledArithmetic(inst);
  if (compiled_arithmetic)
    m_state.fpscr.hex &= ~(FPSCR_ANY_ENABLE | FPSCR_ANY_EXCEPTION);

  m_state.npc = m_state.pc + 4;
  Interpreter::RunInstruction(m_system.GetInterpreter(), inst);
  m_state.pc = m_state.npc;

  // An exception that the instruction raised is left pending, where the JIT would take it at its
  // next check; a program takes none.
  const bool raised = m_state.Exceptions != 0;
  m_state.Exceptions = 0;
  m_cycles += PPCTables::GetOpInfo(inst).num_cycles;

  if (raised || !ComputedAlike(inst, before))
  {
    before.Restore(m_state);
    return false;
  }
  if (compiled_arithmetic)
    KeepWhatTheJitKeeps(inst, before);
  TrackSummaryOverflow(inst);
  return true;
}

// Arithmetic that the settings leave to the interpreter keeps the FPSCR as the interpreter does.
bool RandomProgram::IsCompiledArithmetic(Instruction inst) const
{
  const JitSettings& settings = m_jit.GetSettings();
  const bool paired_only = IsAnyOf(PPCTables::Decode(inst), {ps_muls0, ps_muls1, ps_sum0, ps_sum1});
  return IsArithmetic(inst) && !settings.jit_off && !settings.float_exceptions &&
         !(paired_only ? settings.paired_off : settings.floating_point_off);
}

// A quantized store clamps NaNs, and rounds a float where the interpreter cuts it off.
bool RandomProgram::StoresAlike(Instruction inst) const
{
  const GekkoOPInfo& info = PPCTables::GetOpInfo(inst);
  const PowerPC::PairedSingle& pair = m_state.ps[inst.FS()];
  // A single made before the mode changed is flushed only by the JIT.
  if (info.type == OpType::StoreFP && m_state.fpscr.NI())
    return pair.PS0() == 0 || !(std::abs(pair.PS0()) < std::numeric_limits<float>::min());
  if (info.type != OpType::StorePS)
    return true;

  const PowerPC::GQR gqr = m_state.GetGQR(info.Has(FL_READS_B) ? inst.IIndexed() : inst.I());
  return std::ranges::all_of(std::array{pair.PS0(), pair.PS1()}, [&](double value) {
    if (gqr.StoreType() != PowerPC::QuantizeType::Float)
      return !std::isnan(value);
    return float(value) == value && std::fpclassify(float(value)) != FP_SUBNORMAL;
  });
}

bool RandomProgram::ComputedAlike(Instruction inst, const RegisterFile& before) const
{
  const GekkoOPInfo& info = PPCTables::GetOpInfo(inst);
  const OpId id = info.Id();
  const PowerPC::PairedSingle& result = m_state.ps[inst.FD()];
  if (info.type == OpType::LoadPS)
    return !IsSignalling(result.ps0) && !IsSignalling(result.ps1);
  // Only the JIT cuts the payload of a NaN down to that of a single here.
  if (IsArithmetic(inst) && !IsCompiledArithmetic(inst))
    return true;
  if (id == ps_res)
    return (result.ps0 | result.ps1) % (1 << 29) == 0;
  if (!info.Has(FL_READS_FA) || !info.Has(FL_WRITES_FD) || !info.Has(FL_WRITES_FPRF))
    return true;

  // The interpreter rounds these multipliers with more care.
  const bool single = info.type != OpType::DoubleFP;
  const auto is_odd_multiplier = [](double c) {
    return std::fpclassify(c) == FP_SUBNORMAL || (std::isnan(c) && u32(std::bit_cast<u64>(c)) != 0);
  };
  const PowerPC::PairedSingle& c = before.ps[inst.FC()];
  if (single && info.Has(FL_READS_FC) && (is_odd_multiplier(c.PS0()) || is_odd_multiplier(c.PS1())))
    return false;

  const bool is_sum = !info.Has(FL_READS_FC | FL_FLOAT_DIVIDE) || IsAnyOf(id, {ps_sum0, ps_sum1});
  if (m_jit.GetSettings().accurate_nans)
    return !is_sum || !(m_state.fpscr.hex & FPSCR_VXISI);
  return !std::isnan(result.PS0()) && !(single && std::isnan(result.PS1()));
}

void RandomProgram::KeepWhatTheJitKeeps(Instruction inst, const RegisterFile& before)
{
  const OpId id = PPCTables::Decode(inst);
  const u32 result_class = m_jit.GetSettings().fprf ? u32{FPSCR_FPRF} : 0;
  const u32 raised = IsAnyOf(id, {fresx, frsqrtex, ps_res, ps_rsqrte})
                         ? m_state.fpscr.hex & (FPSCR_ZX | FPSCR_VXSQRT) & ~before.fpscr
                         : 0;
  m_state.fpscr.hex = (before.fpscr & ~result_class) | (m_state.fpscr.hex & result_class) |
                      (raised ? raised | FPSCR_FX : 0);

  constexpr u64 NEGATIVE_ZERO_MARK = u64{1} << 32;
  if (id == fctiwx || id == fctiwzx)
    m_state.ps[inst.FD()].ps0 &= ~NEGATIVE_ZERO_MARK;
}

void RandomProgram::TrackSummaryOverflow(Instruction inst)
{
  const auto op = BlockAnalysis::DescribeInstruction(inst, 0);
  if (op.info->type == OpType::Integer)
    m_inexact_so |= op.crs_written;
  else if (op.Id() == mcrf)
    m_inexact_so.Set(inst.CRFD(), m_inexact_so[inst.CRFS()]);
  else if (op.info->Has(FL_WRITES_CRFD))
    m_inexact_so &= ~op.crs_written;
}

u32 RandomProgram::GetComparableCRBits() const
{
  u32 bits = ~0u;
  for (const int field : m_inexact_so)
    bits &= ~(PowerPC::CR_SO << (28 - 4 * field));
  return bits;
}

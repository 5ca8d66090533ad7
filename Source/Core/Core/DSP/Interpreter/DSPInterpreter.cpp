/*
 * Executes DSP code one instruction at a time against the core's state. The first construction
 * fills two static tables, so that a fetched word indexes straight to its handler; Step then does
 * the work for both run loops, from pending exceptions to the loop end. Handlers come back into
 * this class for registers by number, circular addresses, products and flags, and the flags left
 * in SR are what TestCondition reads. The control register functions halt and reset the DSP and
 * load its first code into IRAM.
 */
#include "Core/DSP/Interpreter/DSPInterpreter.h"

#include <mutex>
#include <string_view>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Core/DSP/DSPHost.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Interpreter/DSPIntHandlers.h"

namespace DSP::Interpreter
{
namespace
{
struct NamedHandler
{
  std::string_view name;
  Handler handler;
};

using namespace Ops;

// Keyed by the names in the opcode table, so a renamed row there needs the same change here. Names
// may share a handler, as the six that go to srbith do; it receives the whole instruction word.
constexpr NamedHandler MAIN_HANDLERS[] = {
    {"NOP", nop},         {"DAR", dar},       {"IAR", iar},         {"SUBARN", subarn},
    {"ADDARN", addarn},   {"HALT", halt},     {"SBCLR", sbclr},     {"SBSET", sbset},
    {"LSL", lsl},         {"LSR", lsr},       {"ASL", lsl},         {"ASR", asr},
    {"LSRN", lsrn},       {"ASRN", asrn},     {"LRI", lri},         {"LR", lr},
    {"SR", sr},           {"MRR", mrr},       {"SI", si},           {"ADDIS", addis},
    {"CMPIS", cmpis},     {"LRIS", lris},     {"ADDI", addi},       {"XORI", xori},
    {"ANDI", andi},       {"ORI", ori},       {"CMPI", cmpi},       {"ANDF", andf},
    {"ANDCF", andcf},     {"ILRR", ilrr},     {"ILRRD", ilrrd},     {"ILRRI", ilrri},
    {"ILRRN", ilrrn},     {"LOOP", loop},     {"BLOOP", bloop},     {"LOOPI", loopi},
    {"BLOOPI", bloopi},   {"LRR", lrr},       {"LRRD", lrrd},       {"LRRI", lrri},
    {"LRRN", lrrn},       {"SRR", srr},       {"SRRD", srrd},       {"SRRI", srri},
    {"SRRN", srrn},       {"LRS", lrs},       {"SRSH", srsh},       {"SRS", srs},
    {"XORR", xorr},       {"ANDR", andr},     {"ORR", orr},         {"ANDC", andc},
    {"ORC", orc},         {"XORC", xorc},     {"NOT", notc},        {"LSRNRX", lsrnrx},
    {"ASRNRX", asrnrx},   {"LSRNR", lsrnr},   {"ASRNR", asrnr},     {"ADDR", addr},
    {"ADDAX", addax},     {"ADD", add},       {"ADDP", addp},       {"SUBR", subr},
    {"SUBAX", subax},     {"SUB", sub},       {"SUBP", subp},       {"MOVR", movr},
    {"MOVAX", movax},     {"MOV", mov},       {"MOVP", movp},       {"ADDAXL", addaxl},
    {"INCM", incm},       {"INC", inc},       {"DECM", decm},       {"DEC", dec},
    {"NEG", neg},         {"MOVNP", movnp},   {"NX", nop},          {"CLR", clr},
    {"CMP", cmp},         {"MULAXH", mulaxh}, {"CLRP", clrp},       {"TSTPROD", tstprod},
    {"TSTAXH", tstaxh},   {"M2", srbith},     {"M0", srbith},       {"CLR15", srbith},
    {"SET15", srbith},    {"SET16", srbith},  {"SET40", srbith},    {"MUL", mul},
    {"ASR16", asr16},     {"MULMVZ", mulmvz}, {"MULAC", mulac},     {"MULMV", mulmv},
    {"MULX", mulx},       {"ABS", abs},       {"MULXMVZ", mulxmvz}, {"MULXAC", mulxac},
    {"MULXMV", mulxmv},   {"TST", tst},       {"MULC", mulc},       {"CMPAXH", cmpaxh},
    {"MULCMVZ", mulcmvz}, {"MULCAC", mulcac}, {"MULCMV", mulcmv},   {"MADDX", maddx},
    {"MSUBX", msubx},     {"MADDC", maddc},   {"MSUBC", msubc},     {"LSL16", lsl16},
    {"MADD", madd},       {"LSR16", lsr16},   {"MSUB", msub},       {"ADDPAXZ", addpaxz},
    {"CLRL", clrl},       {"MOVPZ", movpz},
};

// Each conditional family has one handler, found by its pattern without the condition.
constexpr std::pair<u16, Handler> FAMILY_HANDLERS[] = {
    {0x02D0, ret}, {0x02F0, rti},    {0x02B0, call},  {0x0270, ifcc},
    {0x0290, jcc}, {0x1700, jmprcc}, {0x1710, callr},
};

constexpr NamedHandler EXT_HANDLERS[] = {
    {"XXX", ext_nop},       {"DR", ext_dr},     {"IR", ext_ir},       {"NR", ext_nr},
    {"MV", ext_mv},         {"S", ext_s},       {"SN", ext_sn},       {"L", ext_l},
    {"LN", ext_ln},         {"LS", ext_ls},     {"SL", ext_sl},       {"LSN", ext_lsn},
    {"SLN", ext_sln},       {"LSM", ext_lsm},   {"SLM", ext_slm},     {"LSNM", ext_lsnm},
    {"SLNM", ext_slnm},     {"LDAX", ext_ldax}, {"LDAXN", ext_ldaxn}, {"LDAXM", ext_ldaxm},
    {"LDAXNM", ext_ldaxnm}, {"LD", ext_ld},     {"LDN", ext_ldn},     {"LDM", ext_ldm},
    {"LDNM", ext_ldnm},
};

// A linear search, which is good enough because it runs only while the tables are built. A name
// that is not listed gives nullptr, which MainHandlerFor uses to move on to the families.
template <size_t N>
Handler FindHandler(const NamedHandler (&list)[N], std::string_view name)
{
  for (const NamedHandler& entry : list)
  {
    if (entry.name == name)
      return entry.handler;
  }
  return nullptr;
}

Handler MainHandlerFor(const DSPOpcodeInfo& row)
{
  if (Handler handler = FindHandler(MAIN_HANDLERS, row.name))
    return handler;
  for (const auto& [pattern, handler] : FAMILY_HANDLERS)
  {
    // The low four bits hold the condition, so a row with opcode 0x0295 becomes 0x0290 and finds
    // jcc.
    if ((row.opcode & 0xFFF0) == pattern)
      return handler;
  }
  ASSERT_MSG(DSPLLE, false, "No handler for {}", row.name);
  return unknown;
}

constexpr int INSTRUCTIONS_BEFORE_IDLE_CHECKS = 8;
constexpr int INSTRUCTIONS_WITHOUT_CHECKS = 200;
constexpr u64 INIT_CODE_TICKS = 130;
constexpr int INIT_CODE_POLL_CYCLES = 50;
constexpr u32 INIT_CODE_ADDRESS = 0x8100'0000;
constexpr u32 INIT_CODE_BYTES = 0x1000;
}  // namespace

// Indexed by the whole instruction word, so finding a handler takes no decoding. All interpreters
// share these tables.
std::array<Handler, 0x10000> DSPInterpreter::s_ops;
std::array<Handler, 0x100> DSPInterpreter::s_ext_ops;

DSPInterpreter::DSPInterpreter(DSPCore& core) : m_core(core), m_state(core.GetState())
{
  static std::once_flag built;
  // The tables depend on nothing in the instance, so later constructions reuse them, and
  // constructions on two threads at once cannot both fill them.
  std::call_once(built, BuildHandlerTables);
}

void DSPInterpreter::BuildHandlerTables()
{
  // Each row's handler is looked up once by name; the 65536 words then need only their row's
  // index, which is the distance of its pointer from the table's start. Words without a row run
  // unknown.
  std::array<Handler, g_main_opcode_table.size()> main;
  for (size_t i = 0; i < main.size(); ++i)
    main[i] = MainHandlerFor(g_main_opcode_table[i]);
  for (u32 word = 0; word < s_ops.size(); ++word)
  {
    const DSPOpcodeInfo* row = FindOpcodeInfo(u16(word));
    s_ops[word] = row ? main[row - g_main_opcode_table.data()] : unknown;
  }

  for (u32 bits = 0; bits < s_ext_ops.size(); ++bits)
  {
    const DSPOpcodeInfo* row = FindExtOpcodeInfo(u16(bits));
    s_ext_ops[bits] = row ? FindHandler(EXT_HANDLERS, row->name) : unknown;
  }
}

// Not a plain read: the stack registers pop, so a second read gives another value. Only the low
// five bits of the number count.
u16 DSPInterpreter::OpReadRegister(int number)
{
  number &= 0x1F;
  const DSPRegisters& r = m_state.r;
  switch (number)
  {
  case REG_AR0 ... REG_AR0 + 3:
    return r.ar[number - REG_AR0];
  case REG_IX0 ... REG_IX0 + 3:
    return r.ix[number - REG_IX0];
  case REG_WR0 ... REG_WR0 + 3:
    return r.wr[number - REG_WR0];
  case REG_ST0 ... REG_ST3:
    return m_state.PopStack(number - REG_ST0);
  case REG_AC0_H:
  case REG_AC1_H:
    // The accumulator is kept sign-extended to 64 bits, so its top part reads sign-extended too: a
    // high byte of 0x80 gives 0xFF80.
    return u16(r.ac[number - REG_AC0_H] >> 32);
  case REG_CR:
    return r.cr;
  case REG_SR:
    return r.sr;
  case REG_PROD_L:
    return u16(r.prod);
  case REG_PROD_M1:
    return u16(r.prod >> 16);
  case REG_PROD_H:
    return u16(r.prod >> 32);
  case REG_PROD_M2:
    return u16(r.prod >> 48);
  case REG_AX0_L:
  case REG_AX1_L:
    return u16(r.ax[number - REG_AX0_L]);
  case REG_AX0_H:
  case REG_AX1_H:
    return u16(r.ax[number - REG_AX0_H] >> 16);
  case REG_AC0_L:
  case REG_AC1_L:
    return u16(r.ac[number - REG_AC0_L]);
  default:
  {
    // The other cases take 30 of the 32 numbers, which leaves the two accumulator middles. In
    // 40-bit mode a value too large for 32 signed bits reads as the nearest limit: 0x00'8000'0000
    // gives 0x7FFF, where its raw middle would be 0x8000.
    const int n = number - REG_AC0_M;
    const s64 acc = r.ac[n];
    if ((r.sr & SR_BIT_40) && IsAboveS32(acc))
      return acc > 0 ? 0x7FFF : 0x8000;
    return u16(acc >> 16);
  }
  }
}

namespace
{
template <int SHIFT>
void SetField(u64& word, u16 value)
{
  word = (word & ~(u64(0xFFFF) << SHIFT)) | (u64(value) << SHIFT);
}

template <int SHIFT>
void SetField(s64& word, u16 value)
{
  u64 bits = u64(word);
  SetField<SHIFT>(bits, value);
  word = s64(bits);
}

template <int SHIFT>
void SetField(u32& word, u16 value)
{
  word = (word & ~(u32(0xFFFF) << SHIFT)) | (u32(value) << SHIFT);
}
}  // namespace

// The counterpart of OpReadRegister: writing a stack register pushes. An accumulator's middle is
// written alone, and a caller that wants the 40-bit mode's extension calls ExtendAccumOnMidLoad
// afterwards.
void DSPInterpreter::OpWriteRegister(int number, u16 value)
{
  number &= 0x1F;
  DSPRegisters& r = m_state.r;
  switch (number)
  {
  case REG_AR0 ... REG_AR0 + 3:
    r.ar[number - REG_AR0] = value;
    break;
  case REG_IX0 ... REG_IX0 + 3:
    r.ix[number - REG_IX0] = value;
    break;
  case REG_WR0 ... REG_WR0 + 3:
    r.wr[number - REG_WR0] = value;
    break;
  case REG_ST0 ... REG_ST3:
    m_state.PushStack(number - REG_ST0, value);
    break;
  case REG_AC0_H:
  case REG_AC1_H:
  {
    s64& acc = r.ac[number - REG_AC0_H];
    // Only the low byte counts, and its sign fills the bits above, which keeps the accumulator a
    // sign-extended 40-bit value: 0x0080 is stored as -128 in the upper 32 bits.
    acc = (acc & 0xFFFF'FFFF) | (s64(s8(value)) << 32);
    break;
  }
  case REG_CR:
    r.cr = value & 0x00FF;
    break;
  case REG_SR:
    r.sr = value & SR_WRITABLE;
    break;
  case REG_PROD_L:
    SetField<0>(r.prod, value);
    break;
  case REG_PROD_M1:
    SetField<16>(r.prod, value);
    break;
  case REG_PROD_H:
    SetField<32>(r.prod, value & 0x00FF);
    break;
  case REG_PROD_M2:
    SetField<48>(r.prod, value);
    break;
  case REG_AX0_L:
  case REG_AX1_L:
    SetField<0>(r.ax[number - REG_AX0_L], value);
    break;
  case REG_AX0_H:
  case REG_AX1_H:
    SetField<16>(r.ax[number - REG_AX0_H], value);
    break;
  case REG_AC0_L:
  case REG_AC1_L:
    SetField<0>(r.ac[number - REG_AC0_L], value);
    break;
  default:
    SetField<16>(r.ac[number - REG_AC0_M], value);
    break;
  }
}

void DSPInterpreter::ExtendAccumOnMidLoad(int number)
{
  if ((number != REG_AC0_M && number != REG_AC1_M) || !(m_state.r.sr & SR_BIT_40))
    return;
  const int n = number - REG_AC0_M;
  // Works from the middle just written, so it must come after that write. The sign fills the high
  // part and the low part becomes 0: a middle of 0x8000 makes the accumulator 0xFF'8000'0000.
  m_state.r.ac[n] = s64(s16(ReadAccMid(n))) << 16;
}

void DSPInterpreter::ApplyExtWrites()
{
  // The first -1 ends the queue, so slots must be filled from 0 without gaps. There is one
  // register entry more than there are values, and it stays -1 to stop a full queue. Clearing each
  // entry leaves the queue empty for the next instruction.
  for (size_t slot = 0; m_ext_registers[slot] != -1; ++slot)
  {
    OpWriteRegister(m_ext_registers[slot], u16(m_ext_values[slot]));
    m_ext_registers[slot] = -1;
  }
}

void DSPInterpreter::CheckLoopEnd()
{
  DSPRegisters& r = m_state.r;
  if (r.st[STACK_LOOP_ADDRESS] == 0 || r.st[STACK_LOOP_COUNTER] == 0)
    return;
  // The program counter has already moved past the instruction, and the stack holds the address of
  // the loop's last word. In 32 bits a counter of 0 gives 0xFFFFFFFF, which matches no address.
  if (u32(m_state.pc) - 1 != r.st[STACK_LOOP_ADDRESS])
    return;
  // The count is of passes still to finish, this one included: starting from 3, the body ends with
  // 2 and 1 left and goes back, then with 0 and falls through after dropping its stack entries.
  if (--r.st[STACK_LOOP_COUNTER] != 0)
  {
    m_state.pc = r.st[STACK_CALL];
    return;
  }
  m_state.PopStack(STACK_CALL);
  m_state.PopStack(STACK_LOOP_ADDRESS);
  m_state.PopStack(STACK_LOOP_COUNTER);
}

void DSPInterpreter::Step()
{
  m_state.TakePendingException();
  ++m_state.steps_executed;
  const u16 word = m_state.FetchNext();
  const DSPOpcodeInfo* row = LookupOpcodeInfo(word);
  // The extension runs first but queues its register writes, so the main operation still sees the
  // old registers. The queue is applied after it, and so wins where both write the same register.
  if (row->has_extension)
    GetExtOpHandler(word)(*this, word);
  GetOpHandler(word)(*this, word);
  if (row->has_extension)
    ApplyExtWrites();
  if (m_state.analyzer.IsLoopEnd(u16(m_state.pc - 1)))
    CheckLoopEnd();
}

bool DSPInterpreter::IsIdlePoint() const
{
  return (m_state.dsp_control & DSP_CONTROL_HALT) || m_state.analyzer.IsIdleSkip(m_state.pc);
}

int DSPInterpreter::RunCycles(int cycles)
{
  // The first instructions run without the idle test, so that a run which starts at an idle point
  // still gets past it or sees what it waits for. A halt is still respected.
  for (int i = 0; i < INSTRUCTIONS_BEFORE_IDLE_CHECKS; ++i)
  {
    if (m_state.dsp_control & DSP_CONTROL_HALT)
      return 0;
    Step();
    if (--cycles <= 0)
      return 0;
  }
  while (true)
  {
    for (int i = 0; i < INSTRUCTIONS_BEFORE_IDLE_CHECKS; ++i)
    {
      if (IsIdlePoint())
        return 0;
      Step();
      if (--cycles <= 0)
        return 0;
    }
    // A stretch without tests keeps their cost low; a halt or idle point met here is noticed only
    // after it. With 300 cycles the run goes 8, 8 tested, 200 untested, 8 tested and 76 untested.
    for (int i = 0; i < INSTRUCTIONS_WITHOUT_CHECKS; ++i)
    {
      Step();
      if (--cycles <= 0)
        return 0;
    }
  }
}

int DSPInterpreter::RunCyclesOnThread(int cycles)
{
  while (true)
  {
    if (m_state.dsp_control & DSP_CONTROL_HALT)
      return 0;
    // The exchange takes the request and clears it in one step, so one that arrives just after is
    // kept for the next round. Latching comes before Step, which begins by taking pending
    // exceptions.
    if (m_state.ext_int_pending.exchange(false))
      m_state.LatchExternalInterrupt();
    Step();
    if (--cycles <= 0)
      return 0;
  }
}

u16 DSPInterpreter::ReadControlRegister()
{
  if (m_state.dsp_control & DSP_CONTROL_INIT_CODE)
  {
    // The bit is cleared by the first read at or after the set time, not by a timer. A read before
    // then shortens the CPU's slice, so that a CPU polling the bit does not spin through a long
    // one.
    if (m_core.GetHost().GetTimeBase() >= m_state.init_code_clear_time)
      m_state.dsp_control &= ~DSP_CONTROL_INIT_CODE;
    else
      m_core.GetHost().ShortenCpuSlice(INIT_CODE_POLL_CYCLES);
  }
  return m_state.dsp_control;
}

void DSPInterpreter::WriteControlRegister(u16 value)
{
  const u16 old = m_state.dsp_control;
  if ((old ^ value) & DSP_CONTROL_HALT)
  {
    LOG_INFO(DSPLLE, "DSP_CONTROL halt bit changed: {:04x} -> {:04x}, PC {:04x}", old, value,
             m_state.pc);
  }
  if (value & DSP_CONTROL_RESET)
  {
    LOG_INFO(DSPLLE, "DSP_CONTROL RESET");
    m_core.Reset();
    // The reset is complete by now, so the bit is dropped and does not read back as set.
    value &= ~DSP_CONTROL_RESET;
  }
  // Code is loaded only when INIT goes from set to clear, judged by the value from before any
  // reset above.
  if ((old & DSP_CONTROL_INIT) && !(value & DSP_CONTROL_INIT))
  {
    LOG_INFO(DSPLLE, "DSP_CONTROL INIT");
    m_state.pc = 0;
    const std::span<u8> code = m_core.GetHost().GuestRange(INIT_CODE_ADDRESS, INIT_CODE_BYTES);
    m_state.UnprotectIram();
    // Guest memory is big-endian: bytes 0x12 and 0x34 make the word 0x1234, and 0x1000 bytes fill
    // 0x800 words. IRAM must be unprotected around the copy, and OnCodeLoaded follows once the new
    // words are in place.
    for (size_t i = 0; i < code.size() / 2; ++i)
      m_state.iram[i] = u16(code[2 * i] << 8 | code[2 * i + 1]);
    m_state.ProtectIram();
    m_state.OnCodeLoaded(code);
    m_state.init_code_clear_time = m_core.GetHost().GetTimeBase() + INIT_CODE_TICKS;
    value = (value & ~DSP_CONTROL_INIT) | DSP_CONTROL_INIT_CODE;
  }
  m_state.dsp_control = value;
}

s64 DSPInterpreter::ReadProductRounded() const
{
  const s64 product = ReadProduct();
  // Rounds to the nearest multiple of 0x10000, with ties going to the even one: 0x18000 has bit 16
  // set and becomes 0x20000, while 0x28000 has it clear and also becomes 0x20000.
  const s64 rounding = (product & 0x10000) ? 0x8000 : 0x7FFF;
  return (product + rounding) & ~s64(0xFFFF);
}

u16 DSPInterpreter::IncrementAR(int n) const
{
  const u32 ar = m_state.r.ar[n];
  const u32 wr = m_state.r.wr[n];
  u32 nar = ar + 1;
  // A carry past the bits that WR covers means the step left the ring of WR + 1 words. With WR 7,
  // 7 + 1 = 8 differs from 7 by 0xF, above 14, and wraps to 0; 3 + 1 differs by 7 and stays 4. The
  // sums need 32 bits so that a carry out of bit 15 is seen.
  if ((nar ^ ar) > ((wr | 1) << 1))
    nar -= wr + 1;
  return u16(nar);
}

u16 DSPInterpreter::DecrementAR(int n) const
{
  const u32 ar = m_state.r.ar[n];
  const u32 wr = m_state.r.wr[n];
  // Adding WR is one step back plus a whole ring, which is taken off again unless the step
  // wrapped. With WR 7, 3 gives 10 and then 2, while 0 gives 7 and stays.
  u32 nar = ar + wr;
  if (((nar ^ ar) & ((wr | 1) << 1)) > wr)
    nar -= wr + 1;
  return u16(nar);
}

u16 DSPInterpreter::AddIndexToAR(int n, s16 ix) const
{
  const u32 ar = m_state.r.ar[n];
  const u32 wr = m_state.r.wr[n];
  const u32 index = u32(s32(ix));
  const u32 mx = (wr | 1) << 1;
  u32 nar = ar + index;
  // The exclusive-or of a sum and its operands leaves the carry into each bit. With WR 7, 6 + 3 =
  // 9 leaves 12 under the mask, above 7, so it wraps to 1. Going back, 1 - 3 = -2 leaves 2, which
  // the test below turns into -2 + 8 = 6.
  const u32 dar = (nar ^ ar ^ index) & mx;
  if (ix >= 0)
  {
    if (dar > wr)
      nar -= wr + 1;
  }
  else if ((((nar + wr + 1) ^ nar) & dar) <= wr)
  {
    nar += wr + 1;
  }
  return u16(nar);
}

u16 DSPInterpreter::SubtractIndexFromAR(int n, s16 ix) const
{
  const u32 ar = m_state.r.ar[n];
  const u32 wr = m_state.r.wr[n];
  const u32 index = u32(s32(ix));
  const u32 mx = (wr | 1) << 1;
  u32 nar = ar - index;
  // Subtracting is adding the complement plus one, so the complement stands in for the index in
  // the carry test. The branches change places with the sign, except that -32768 goes with the
  // non-negative steps.
  const u32 dar = (nar ^ ar ^ ~index) & mx;
  if (ix < 0 && ix != -32768)
  {
    if (dar > wr)
      nar -= wr + 1;
  }
  else if ((((nar + wr + 1) ^ nar) & dar) <= wr)
  {
    nar += wr + 1;
  }
  return u16(nar);
}

s64 DSPInterpreter::MultiplyOperands(u16 a, u16 b, MultiplyMode mode) const
{
  s64 product;
  // The mode matters only while SR enables unsigned multiplication; otherwise both operands are
  // signed. In Mixed mode the first is unsigned and the second signed.
  if (!(m_state.r.sr & SR_BIT_UNSIGNED_MUL) || mode == MultiplyMode::Signed)
    product = s64(s16(a)) * s64(s16(b));
  else if (mode == MultiplyMode::Unsigned)
    product = s64(u64(a) * u64(b));
  else
    product = s64(a) * s64(s16(b));
  if (!(m_state.r.sr & SR_BIT_NO_DOUBLE))
    product <<= 1;
  return product;
}

void DSPInterpreter::SetFlags16(s16 value, bool carry, bool overflow, bool above_s32)
{
  u16& sr = m_state.r.sr;
  sr &= ~SR_FLAG_GROUP;
  if (carry)
    sr |= SR_BIT_CARRY;
  if (overflow)
    sr |= SR_BIT_OVERFLOW | SR_BIT_OVERFLOW_STICKY;
  if (value == 0)
    sr |= SR_BIT_ZERO;
  if (value < 0)
    sr |= SR_BIT_SIGN;
  if (above_s32)
    sr |= SR_BIT_ABOVE_S32;
  // True when the top two bits are equal: 00 up to 0x3FFF, 11 from 0xC000. Whether the full value
  // exceeds 32 bits cannot be told from 16, so the caller passes it.
  if (u16(value) < 0x4000 || u16(value) > 0xBFFF)
    sr |= SR_BIT_TOP2;
}

void DSPInterpreter::SetFlags40(s64 value, bool carry, bool overflow)
{
  u16& sr = m_state.r.sr;
  sr &= ~SR_FLAG_GROUP;
  if (carry)
    sr |= SR_BIT_CARRY;
  if (overflow)
    sr |= SR_BIT_OVERFLOW | SR_BIT_OVERFLOW_STICKY;
  if (value == 0)
    sr |= SR_BIT_ZERO;
  if (value < 0)
    sr |= SR_BIT_SIGN;
  if (IsAboveS32(value))
    sr |= SR_BIT_ABOVE_S32;
  if (((value >> 30) & 3) == 0 || ((value >> 30) & 3) == 3)
    sr |= SR_BIT_TOP2;
}

void DSPInterpreter::SetFlagsAdd(s64 a, s64 b, s64 result)
{
  // The result must be the sum as stored, wrapped to 40 bits. 0x7F'FFFF'FFFF + 1 is stored as a
  // negative value, so both operands differ from it in sign, which means overflow; the unwrapped
  // sum would hide this.
  const bool carry = u64(result) < u64(a);
  const bool overflow = ((a ^ result) & (b ^ result)) < 0;
  SetFlags40(result, carry, overflow);
}

void DSPInterpreter::SetFlagsSub(s64 a, s64 b, s64 result)
{
  // Carry here means no borrow: 5 - 3 sets it, while 3 - 5 gives -2, a huge unsigned number, and
  // does not. Overflow is tested as for adding -b.
  const bool carry = u64(a) >= u64(result);
  const bool overflow = ((a ^ result) & (-b ^ result)) < 0;
  SetFlags40(result, carry, overflow);
}

void DSPInterpreter::SetLogicZero(bool zero)
{
  if (zero)
    m_state.r.sr |= SR_BIT_LOGIC_ZERO;
  else
    m_state.r.sr &= ~SR_BIT_LOGIC_ZERO;
}

bool DSPInterpreter::TestCondition(int cc) const
{
  const u16 sr = m_state.r.sr;
  // An overflow inverts the stored sign, so the two flags together give the sign of the true
  // result.
  const bool less = bool(sr & SR_BIT_OVERFLOW) != bool(sr & SR_BIT_SIGN);
  const bool zero = sr & SR_BIT_ZERO;
  const bool xa = (sr & (SR_BIT_ABOVE_S32 | SR_BIT_TOP2)) && !zero;
  // Codes 0x0 to 0xD come in pairs, the odd one being the opposite of the even one before it. 0xE
  // tests overflow, and 0xF always holds. The mask lets a caller pass a word with other bits set.
  switch (cc & 0xF)
  {
  case 0x0:
    return !less;
  case 0x1:
    return less;
  case 0x2:
    return !less && !zero;
  case 0x3:
    return less || zero;
  case 0x4:
    return !zero;
  case 0x5:
    return zero;
  case 0x6:
    return !(sr & SR_BIT_CARRY);
  case 0x7:
    return sr & SR_BIT_CARRY;
  case 0x8:
    return !(sr & SR_BIT_ABOVE_S32);
  case 0x9:
    return sr & SR_BIT_ABOVE_S32;
  case 0xA:
    return xa;
  case 0xB:
    return !xa;
  case 0xC:
    return !(sr & SR_BIT_LOGIC_ZERO);
  case 0xD:
    return sr & SR_BIT_LOGIC_ZERO;
  case 0xE:
    return sr & SR_BIT_OVERFLOW;
  default:
    return true;
  }
}
}  // namespace DSP::Interpreter

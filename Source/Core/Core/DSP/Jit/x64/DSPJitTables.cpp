// The emitter of each instruction word. Rows are found in the DSP's one instruction table, so the
// patterns and masks are the interpreter's; only the emitters are named here.

#include <array>
#include <mutex>
#include <string_view>
#include <utility>

#include "Common/Assert.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"

namespace DSP::JIT::x64
{
namespace
{
using Emitter = DSPEmitter::Emitter;
using E = DSPEmitter;

// The name has to match the opcode table's row exactly, because FindEmitter compares whole
// strings.
struct NamedEmitter
{
  std::string_view name;
  Emitter emitter;
};

// Names may share an emitter: ASL takes lsl just as LSL does, and M2, M0, CLR15, SET15, SET16 and
// SET40 all take srbith. A main row whose name is not listed here must fit a pattern in
// FAMILY_EMITTERS, or the assertion in MainEmitterFor fires.
constexpr NamedEmitter MAIN_EMITTERS[] = {
    {"NOP", &E::EmitNothing}, {"DAR", &E::dar},         {"IAR", &E::iar},
    {"SUBARN", &E::subarn},   {"ADDARN", &E::addarn},   {"HALT", &E::halt},
    {"SBCLR", &E::sbclr},     {"SBSET", &E::sbset},     {"LSL", &E::lsl},
    {"LSR", &E::lsr},         {"ASL", &E::lsl},         {"ASR", &E::asr},
    {"LSRN", &E::lsrn},       {"ASRN", &E::asrn},       {"LRI", &E::lri},
    {"LR", &E::lr},           {"SR", &E::sr},           {"MRR", &E::mrr},
    {"SI", &E::si},           {"ADDIS", &E::addis},     {"CMPIS", &E::cmpis},
    {"LRIS", &E::lris},       {"ADDI", &E::addi},       {"XORI", &E::xori},
    {"ANDI", &E::andi},       {"ORI", &E::ori},         {"CMPI", &E::cmpi},
    {"ANDF", &E::andf},       {"ANDCF", &E::andcf},     {"ILRR", &E::ilrr},
    {"ILRRD", &E::ilrrd},     {"ILRRI", &E::ilrri},     {"ILRRN", &E::ilrrn},
    {"LOOP", &E::loop},       {"BLOOP", &E::bloop},     {"LOOPI", &E::loopi},
    {"BLOOPI", &E::bloopi},   {"LRR", &E::lrr},         {"LRRD", &E::lrrd},
    {"LRRI", &E::lrri},       {"LRRN", &E::lrrn},       {"SRR", &E::srr},
    {"SRRD", &E::srrd},       {"SRRI", &E::srri},       {"SRRN", &E::srrn},
    {"LRS", &E::lrs},         {"SRSH", &E::srsh},       {"SRS", &E::srs},
    {"XORR", &E::xorr},       {"ANDR", &E::andr},       {"ORR", &E::orr},
    {"ANDC", &E::andc},       {"ORC", &E::orc},         {"XORC", &E::xorc},
    {"NOT", &E::notc},        {"LSRNRX", &E::lsrnrx},   {"ASRNRX", &E::asrnrx},
    {"LSRNR", &E::lsrnr},     {"ASRNR", &E::asrnr},     {"ADDR", &E::addr},
    {"ADDAX", &E::addax},     {"ADD", &E::add},         {"ADDP", &E::addp},
    {"SUBR", &E::subr},       {"SUBAX", &E::subax},     {"SUB", &E::sub},
    {"SUBP", &E::subp},       {"MOVR", &E::movr},       {"MOVAX", &E::movax},
    {"MOV", &E::mov},         {"MOVP", &E::movp},       {"ADDAXL", &E::addaxl},
    {"INCM", &E::incm},       {"INC", &E::inc},         {"DECM", &E::decm},
    {"DEC", &E::dec},         {"NEG", &E::neg},         {"MOVNP", &E::movnp},
    {"NX", &E::EmitNothing},  {"CLR", &E::clr},         {"CMP", &E::cmp},
    {"MULAXH", &E::mulaxh},   {"CLRP", &E::clrp},       {"TSTPROD", &E::tstprod},
    {"TSTAXH", &E::tstaxh},   {"M2", &E::srbith},       {"M0", &E::srbith},
    {"CLR15", &E::srbith},    {"SET15", &E::srbith},    {"SET16", &E::srbith},
    {"SET40", &E::srbith},    {"MUL", &E::mul},         {"ASR16", &E::asr16},
    {"MULMVZ", &E::mulmvz},   {"MULAC", &E::mulac},     {"MULMV", &E::mulmv},
    {"MULX", &E::mulx},       {"ABS", &E::abs},         {"MULXMVZ", &E::mulxmvz},
    {"MULXAC", &E::mulxac},   {"MULXMV", &E::mulxmv},   {"TST", &E::tst},
    {"MULC", &E::mulc},       {"CMPAXH", &E::cmpaxh},   {"MULCMVZ", &E::mulcmvz},
    {"MULCAC", &E::mulcac},   {"MULCMV", &E::mulcmv},   {"MADDX", &E::maddx},
    {"MSUBX", &E::msubx},     {"MADDC", &E::maddc},     {"MSUBC", &E::msubc},
    {"LSL16", &E::lsl16},     {"MADD", &E::madd},       {"LSR16", &E::lsr16},
    {"MSUB", &E::msub},       {"ADDPAXZ", &E::addpaxz}, {"CLRL", &E::clrl},
    {"MOVPZ", &E::movpz},
};

// Each conditional family has one emitter, which reads the condition from the word.
constexpr std::pair<u16, Emitter> FAMILY_EMITTERS[] = {
    {0x02D0, &E::ret}, {0x02F0, &E::rti},    {0x02B0, &E::call},  {0x0270, &E::ifcc},
    {0x0290, &E::jcc}, {0x1700, &E::jmprcc}, {0x1710, &E::callr},
};

// Searched only for rows of the extension table. XXX is listed too, so that its row gets a
// non-null emitter which writes no code.
constexpr NamedEmitter EXT_EMITTERS[] = {
    {"XXX", &E::EmitNothing}, {"DR", &E::dr},     {"IR", &E::ir},       {"NR", &E::nr},
    {"MV", &E::mv},           {"S", &E::s},       {"SN", &E::sn},       {"L", &E::l},
    {"LN", &E::ln},           {"LS", &E::ls},     {"SL", &E::sl},       {"LSN", &E::lsn},
    {"SLN", &E::sln},         {"LSM", &E::lsm},   {"SLM", &E::slm},     {"LSNM", &E::lsnm},
    {"SLNM", &E::slnm},       {"LDAX", &E::ldax}, {"LDAXN", &E::ldaxn}, {"LDAXM", &E::ldaxm},
    {"LDAXNM", &E::ldaxnm},   {"LD", &E::ld},     {"LDN", &E::ldn},     {"LDM", &E::ldm},
    {"LDNM", &E::ldnm},
};

// The first match wins, and null means the name is not listed. N is deduced, so a new entry in
// either list needs no count changed. The linear search runs only while the tables are filled, not
// for each lookup.
template <size_t N>
Emitter FindEmitter(const NamedEmitter (&list)[N], std::string_view name)
{
  for (const NamedEmitter& entry : list)
  {
    if (entry.name == name)
      return entry.emitter;
  }
  return nullptr;
}

Emitter MainEmitterFor(const DSPOpcodeInfo& row)
{
  if (const Emitter emitter = FindEmitter(MAIN_EMITTERS, row.name))
    return emitter;
  // Rows not found by name are told by the upper twelve bits of their opcode: 0x0295 & 0xFFF0 is
  // 0x0290, which gives jcc.
  for (const auto& [pattern, emitter] : FAMILY_EMITTERS)
  {
    if ((row.opcode & 0xFFF0) == pattern)
      return emitter;
  }
  ASSERT_MSG(DSPLLE, false, "No emitter for {}", row.name);
  return nullptr;
}

// One entry for each possible instruction word. All entries are null until FillEmitterTables, the
// only writer, has run.
std::array<Emitter, 0x10000> s_main_emitters{};
std::array<Emitter, 0x100> s_ext_emitters{};

void FillEmitterTables()
{
  // Each row's emitter is resolved once here, so the loop over all 65536 words copies a pointer
  // instead of comparing names again.
  std::array<Emitter, g_main_opcode_table.size()> by_row;
  for (size_t i = 0; i < by_row.size(); ++i)
    by_row[i] = MainEmitterFor(g_main_opcode_table[i]);
  // The counter is wider than the word: a u16 would wrap from 0xFFFF to 0 and never reach 0x10000.
  for (u32 word = 0; word < s_main_emitters.size(); ++word)
  {
    const DSPOpcodeInfo* const row = FindOpcodeInfo(u16(word));
    // The subtraction turns the row's address into its index, so FindOpcodeInfo must return a
    // pointer into g_main_opcode_table itself, not to a copy. Words without a row stay null.
    s_main_emitters[word] = row ? by_row[size_t(row - g_main_opcode_table.data())] : nullptr;
  }
  for (u32 bits = 0; bits < s_ext_emitters.size(); ++bits)
  {
    const DSPOpcodeInfo* const row = FindExtOpcodeInfo(u16(bits));
    s_ext_emitters[bits] = row ? FindEmitter(EXT_EMITTERS, row->name) : nullptr;
  }
}
}  // namespace

// Must have returned before the first lookup, which would otherwise find null. Threads that call
// it at the same time wait until the one fill is done; later calls do nothing.
void BuildEmitterTables()
{
  static std::once_flag built;
  std::call_once(built, FillEmitterTables);
}

// Every u16 is a valid index. Null means that no row covers the word.
Emitter LookupMainEmitter(u16 word)
{
  return s_main_emitters[word];
}

// Takes the whole instruction word and cuts out the index itself.
Emitter LookupExtEmitter(u16 word)
{
  return s_ext_emitters[ExtensionBits(word)];
}

// Shared by NOP and other entries that need no code. Being non-null, it keeps them distinct from
// words that have no emitter.
void DSPEmitter::EmitNothing(u16) {}
}  // namespace DSP::JIT::x64

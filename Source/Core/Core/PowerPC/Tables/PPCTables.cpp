#include "Core/PowerPC/Tables/PPCTables.h"

#include <span>

namespace PPCTables
{
namespace
{
// The shapes that the instruction list is written in.
constexpr u64 D_FROM_A = FL_WRITES_D | FL_READS_A | FL_RC_WRITES_CR0;
constexpr u64 D_FROM_AB = D_FROM_A | FL_READS_B;
constexpr u64 A_FROM_S = FL_WRITES_A | FL_READS_S | FL_RC_WRITES_CR0;
constexpr u64 A_FROM_SB = A_FROM_S | FL_READS_B;
constexpr u64 CARRIES = FL_READS_CA | FL_WRITES_CA;
constexpr u64 LEAVES_BLOCK = FL_ENDS_BLOCK | FL_MAY_RAISE;

constexpr u64 AT_OFFSET = FL_LOAD_STORE | FL_READS_A0;
constexpr u64 AT_OFFSET_UPDATE = FL_LOAD_STORE | FL_READS_A | FL_WRITES_A;
constexpr u64 AT_INDEX = AT_OFFSET | FL_READS_B;
constexpr u64 AT_INDEX_UPDATE = AT_OFFSET_UPDATE | FL_READS_B;

constexpr u64 TO_BOTH = FL_USES_FPU | FL_WRITES_FD;
constexpr u64 TO_PS0 = TO_BOTH | FL_READS_FD;
constexpr u64 FROM_FS = FL_USES_FPU | FL_READS_FS;
constexpr u64 FROM_FAB = FL_READS_FA | FL_READS_FB;
constexpr u64 FROM_FAC = FL_READS_FA | FL_READS_FC;
constexpr u64 FROM_FABC = FROM_FAB | FL_READS_FC;
constexpr u64 ARITHMETIC = FL_WRITES_FPRF | FL_FLOAT_EXCEPTION | FL_RC_WRITES_CR1;
constexpr u64 DIVISION = ARITHMETIC | FL_FLOAT_DIVIDE;
constexpr u64 PAIRED = TO_BOTH | FL_MAY_RAISE;
constexpr u64 PAIRED_MOVE = PAIRED | FL_READS_FB | FL_COPIES_FB | FL_RC_WRITES_CR1;

// A scalar move keeps the target's ps1, so the pair does not take on the precision of the source.
constexpr u64 SCALAR_MOVE = TO_PS0 | FL_READS_FB | FL_RC_WRITES_CR1;

// These write only part of FPRF, and so depend on the rest.
constexpr u64 EDITS_FPRF = FL_USES_FPU | FL_READS_FPRF | FL_WRITES_FPRF | FL_FLOAT_EXCEPTION;
constexpr u64 FLOAT_COMPARE = EDITS_FPRF | FROM_FAB | FL_WRITES_CRFD;
constexpr u64 TO_FPSCR = EDITS_FPRF | FL_RC_WRITES_CR1;

struct Encoding
{
  u32 primary;
  u32 extended;
  u32 extended_mask;
};

// clang-format off
constexpr Encoding Unassigned()                         { return {0, 0, 0}; }
constexpr Encoding Primary(u32 primary)                 { return {primary, 0, 0}; }
constexpr Encoding Extended5(u32 primary, u32 extended) { return {primary, extended, 0x1F}; }
constexpr Encoding Extended6(u32 primary, u32 extended) { return {primary, extended, 0x3F}; }
constexpr Encoding Extended(u32 primary, u32 extended)  { return {primary, extended, 0x3FF}; }
// clang-format on

constexpr std::array<Encoding, OP_COUNT> ENCODINGS = {
#define OP(name, encoding, ...) encoding,
#include "Core/PowerPC/Tables/InstructionList.inc"
};

// Empty for a primary opcode that is a whole instruction.
consteval auto Subtable(auto& map, u32 primary)
{
  using Table = decltype(std::span(map.primary).first(0));
  switch (map.primary[primary])
  {
  case OpId::RunTable4:
    return Table(map.table4);
  case OpId::RunTable19:
    return Table(map.table19);
  case OpId::RunTable31:
    return Table(map.table31);
  case OpId::RunTable59:
    return Table(map.table59);
  case OpId::RunTable63:
    return Table(map.table63);
  default:
    return Table();
  }
}

// Not constexpr, so a call while the map is built stops the compilation.
[[maybe_unused]] void TwoInstructionsShareAnEncoding() {}

consteval void Assign(OpId& slot, OpId id)
{
  if (slot != OpId::unknown_instruction)
    TwoInstructionsShareAnEncoding();
  slot = id;
}

// An extended opcode that is shorter than its table's index takes every slot that ends in it.
consteval OpcodeMap BuildOpcodeMap()
{
  OpcodeMap map{};
  for (size_t index = 0; index < OP_COUNT; ++index)
  {
    const Encoding& encoding = ENCODINGS[index];
    if (encoding.extended_mask == 0)
    {
      Assign(map.primary[encoding.primary], OpId(index));
      continue;
    }

    const std::span<OpId> table = Subtable(map, encoding.primary);
    for (u32 slot = encoding.extended; slot < table.size(); slot += encoding.extended_mask + 1)
      Assign(table[slot], OpId(index));
  }
  return map;
}

consteval std::array<OpcodeLookup, 64> BuildLookups(const OpcodeMap& map)
{
  std::array<OpcodeLookup, 64> lookups{};
  for (u32 primary = 0; primary < lookups.size(); ++primary)
  {
    const std::span<const OpId> table = Subtable(map, primary);
    lookups[primary] = table.empty() ? OpcodeLookup{&map.primary[primary], 0}
                                     : OpcodeLookup{table.data(), u32(table.size() - 1)};
  }
  return lookups;
}

GekkoOPStats s_stats[OP_COUNT];
}  // namespace

static_assert(OP_COUNT == 243);

constexpr OpcodeMap OPCODE_MAP = BuildOpcodeMap();
constexpr std::array<OpcodeLookup, 64> OPCODE_LOOKUPS = BuildLookups(OPCODE_MAP);

constinit const std::array<GekkoOPInfo, OP_COUNT> OP_INFOS = {{
#define OP(name, encoding, type, cycles, flags)                                                    \
  {#name, OpType::type, cycles, flags, &s_stats[size_t(OpId::name)]},
#include "Core/PowerPC/Tables/InstructionList.inc"
}};

OpcodePattern GetOpcodePattern(OpId id)
{
  const Encoding& encoding = ENCODINGS[size_t(id)];
  return {encoding.primary << 26 | encoding.extended << 1,
          0x3Fu << 26 | encoding.extended_mask << 1};
}

void RecordInstructionCompile(const GekkoOPInfo& info, u32 address)
{
  ++info.stats->compile_count;
  info.stats->last_compiled_address = address;
}
}  // namespace PPCTables

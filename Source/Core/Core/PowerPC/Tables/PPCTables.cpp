/*
 * Expands the instruction list into constant tables that decode and describe an instruction word.
 * The flag combinations come first because the list's flags column is expanded after them.
 * BuildLookups reduces the opcode map to a pointer and a mask for each primary opcode; Decode
 * follows them to an OpId, which is then the index into OP_INFOS. The infos are constant, and the
 * counters they point to are what changes at run time.
 */
#include "Core/PowerPC/Tables/PPCTables.h"

#include <span>

#include "Core/PowerPC/Tables/OpcodeMap.h"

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
// The update forms write the address back to rA, so they read the register itself even where
// AT_OFFSET would take field 0 as the number.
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

// The lookups point into `map`, so it needs static storage.
consteval std::array<OpcodeLookup, 64> BuildLookups(const OpcodeMap& map)
{
  std::array<OpcodeLookup, 64> lookups{};
  for (u32 primary = 0; primary < lookups.size(); ++primary)
  {
    const std::span<const OpId> table = OpcodeMapBuilder::Subtable(map, primary);
    // A whole instruction gets mask 0, so its index is 0 whatever the extended bits hold.
    // Sub-table sizes are powers of two, which makes size minus one a mask: 0x3FF for 1024 slots,
    // 0x1F for 32.
    lookups[primary] = table.empty() ? OpcodeLookup{&map.primary[primary], 0}
                                     : OpcodeLookup{table.data(), u32(table.size() - 1)};
  }
  return lookups;
}

GekkoOPStats s_stats[OP_COUNT];
}  // namespace

static_assert(OP_COUNT == 243);

constexpr std::array<OpcodeLookup, 64> OPCODE_LOOKUPS = BuildLookups(OPCODE_MAP);

// Expands the same list as OpId, so position equals id; GekkoOPInfo::Id relies on this.
constinit const std::array<GekkoOPInfo, OP_COUNT> OP_INFOS = {{
#define OP(name, encoding, type, cycles, flags)                                                    \
  {#name, OpType::type, cycles, flags, &s_stats[size_t(OpId::name)]},
#include "Core/PowerPC/Tables/InstructionList.inc"
}};

// The primary opcode fills the top six bits and the extended one starts just above the lowest bit.
// Extended(31, 266) gives bits 0x7C000214 and mask 0xFC0007FE.
OpcodePattern GetOpcodePattern(OpId id)
{
  const OpcodeMapBuilder::Encoding& encoding = OpcodeMapBuilder::ENCODINGS[size_t(id)];
  return {encoding.primary << 26 | encoding.extended << 1,
          0x3Fu << 26 | encoding.extended_mask << 1};
}

void RecordInstructionCompile(const GekkoOPInfo& info, u32 address)
{
  ++info.stats->compile_count;
  info.stats->last_compiled_address = address;
}
}  // namespace PPCTables

// What an instruction word is: its name, class, cost and properties. The tables depend on nothing
// else in the emulator, so build-time tools link them alone (the library `ppctables`).

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/Instruction.h"

// One value an instruction, named like its interpreter routine.
enum class OpId : u8
{
#define OP(name, ...) name,
#include "Core/PowerPC/Tables/InstructionList.inc"
  Count,
};

enum class OpType : u32
{
  Invalid,
  Subtable,
  Integer,
  CR,
  SPR,
  System,
  SystemFP,
  Load,
  Store,
  LoadFP,
  StoreFP,
  DoubleFP,
  SingleFP,
  LoadPS,
  StorePS,
  PS,
  DataCache,
  InstructionCache,
  Branch,
  Unknown,
};

// Bits of GekkoOPInfo::flags. A, B, D, S and FA to FS name the register fields of the word.
enum : u64
{
  FL_WRITES_CR0 = 1ull << 0,
  FL_WRITES_CR1 = 1ull << 1,
  FL_WRITES_CRFD = 1ull << 2,
  FL_WRITES_CA = 1ull << 3,
  FL_READS_CA = 1ull << 4,
  FL_RC_WRITES_CR0 = 1ull << 5,
  FL_RC_WRITES_CR1 = 1ull << 6,
  FL_ENDS_BLOCK = 1ull << 7,
  FL_READS_A = 1ull << 8,
  // Reads rA unless the field is 0, which stands for the number.
  FL_READS_A0 = 1ull << 9,
  FL_READS_B = 1ull << 10,
  FL_READS_C = 1ull << 11,
  FL_READS_S = 1ull << 12,
  FL_WRITES_D = 1ull << 13,
  FL_WRITES_A = 1ull << 14,
  FL_READS_TIME = 1ull << 15,
  FL_SYNCHRONIZES = 1ull << 17,
  FL_USES_FPU = 1ull << 18,
  FL_LOAD_STORE = 1ull << 19,
  FL_WRITES_FPRF = 1ull << 20,
  FL_READS_FPRF = 1ull << 21,
  FL_WRITES_OV = 1ull << 22,
  FL_READS_FA = 1ull << 23,
  FL_READS_FB = 1ull << 24,
  FL_READS_FC = 1ull << 25,
  FL_READS_FS = 1ull << 26,
  // Writes only ps0, so ps1 of the target lives on.
  FL_READS_FD = 1ull << 27,
  FL_WRITES_FD = 1ull << 28,
  // Both halves of the result are unrounded copies from these operands and keep their precision.
  FL_COPIES_FA = 1ull << 29,
  FL_COPIES_FB = 1ull << 30,
  FL_COPIES_FC = 1ull << 31,
  // Can raise an exception other than by a memory access or by arithmetic.
  FL_MAY_RAISE = 1ull << 32,
  FL_FLOAT_EXCEPTION = 1ull << 33,
  FL_FLOAT_DIVIDE = 1ull << 34,
  FL_WRITES_ALL_CR = 1ull << 35,
  FL_READS_CRFS = 1ull << 36,
  FL_READS_CR_BI = 1ull << 37,
  FL_READS_ALL_CR = 1ull << 38,
  FL_CHANGES_MEMORY_BASE = 1ull << 39,
};

struct GekkoOPStats
{
  u64 run_count = 0;
  u32 compile_count = 0;
  u32 last_compiled_address = 0;
};

struct GekkoOPInfo
{
  constexpr bool Has(u64 any_of) const { return (flags & any_of) != 0; }
  constexpr bool IsStore() const
  {
    return type == OpType::Store || type == OpType::StoreFP || type == OpType::StorePS;
  }
  OpId Id() const;

  const char* opname;
  OpType type;
  u32 num_cycles;
  u64 flags;
  GekkoOPStats* stats;
};
static_assert(sizeof(GekkoOPInfo) == 32);

namespace PPCTables
{
constexpr size_t OP_COUNT = size_t(OpId::Count);

struct OpcodeMap
{
  std::array<OpId, 64> primary;
  std::array<OpId, 1024> table4;
  std::array<OpId, 1024> table19;
  std::array<OpId, 1024> table31;
  std::array<OpId, 32> table59;
  std::array<OpId, 1024> table63;
};

// The part of the map that a primary opcode leads to: a sub-table, or its own single entry.
struct OpcodeLookup
{
  const OpId* table;
  u32 mask;
};

extern const std::array<OpcodeLookup, 64> OPCODE_LOOKUPS;
extern const std::array<GekkoOPInfo, OP_COUNT> OP_INFOS;

// Never answers one of the RunTable entries. It has no branch, which the interpreter would
// mispredict.
inline OpId Decode(PowerPC::Instruction inst)
{
  const OpcodeLookup& lookup = OPCODE_LOOKUPS[inst.Opcode()];
  return lookup.table[inst.ExtendedOpcode() & lookup.mask];
}

inline const GekkoOPInfo& GetOpInfo(OpId id)
{
  return OP_INFOS[size_t(id)];
}

inline const GekkoOPInfo& GetOpInfo(PowerPC::Instruction inst)
{
  return GetOpInfo(Decode(inst));
}

inline bool IsValidInstruction(PowerPC::Instruction inst)
{
  return Decode(inst) != OpId::unknown_instruction;
}

// The opcode bits of an instruction, and the mask of the bits that they occupy.
struct OpcodePattern
{
  u32 bits;
  u32 mask;
};
OpcodePattern GetOpcodePattern(OpId id);

void RecordInstructionCompile(const GekkoOPInfo& info, u32 address);
}  // namespace PPCTables

inline OpId GekkoOPInfo::Id() const
{
  return OpId(this - PPCTables::OP_INFOS.data());
}

// Which emitter compiles each instruction, and when it must leave it to the interpreter.

#include "Core/PowerPC/Jit64/Jit.h"

namespace
{
// The interpreter alone keeps CR1 and the exception bits of the FPSCR.
enum Exclusion : u8
{
  RECORD_FORM = 1,
  FLOAT_EXCEPTIONS = 2,
  DIVIDE_EXCEPTIONS = 4,
  // One exception check could not tell which of the accesses faulted.
  MEMORY_CHECKS = 8,

  ARITHMETIC = RECORD_FORM | FLOAT_EXCEPTIONS,
  DIVISION = ARITHMETIC | DIVIDE_EXCEPTIONS,
};

using Switch = bool JitSettings::*;
constexpr Switch INTEGER = &JitSettings::integer_off;
constexpr Switch BRANCH = &JitSettings::branch_off;
constexpr Switch SYSTEM = &JitSettings::system_registers_off;
constexpr Switch LOAD_STORE = &JitSettings::load_store_off;
constexpr Switch LOAD_STORE_FLOAT = &JitSettings::load_store_floating_off;
constexpr Switch LOAD_STORE_PAIRED = &JitSettings::load_store_paired_off;
constexpr Switch FLOATING_POINT = &JitSettings::floating_point_off;
constexpr Switch PAIRED = &JitSettings::paired_off;
}  // namespace

struct Jit64::TableEntry
{
  void (Jit64::*emit)(Instruction) = &Jit64::FallBackToInterpreter;
  // The setting that turns the instruction's family off.
  Switch family = nullptr;
  u8 exclusions = 0;
};

const Jit64::TableEntry& Jit64::FindTableEntry(OpId id)
{
  static constexpr auto TABLE = [] {
    using enum OpId;
    std::array<TableEntry, PPCTables::OP_COUNT> table;
    const auto set = [&table](TableEntry entry, std::initializer_list<OpId> ids) {
      for (const OpId op : ids)
        table[size_t(op)] = entry;
    };

    set({&Jit64::DoNothing}, {isync, sync, tlbsync, dcba});

    set({&Jit64::addx, INTEGER}, {addx, addox, addcx, addcox});
    set({&Jit64::subfx, INTEGER}, {subfx, subfox, subfcx, subfcox});
    set({&Jit64::subfic, INTEGER}, {subfic});
    set({&Jit64::negx, INTEGER}, {negx, negox});
    set({&Jit64::extendedArithx, INTEGER}, {addex, addeox, addmex, addmeox, addzex, addzeox, subfex,
                                            subfeox, subfmex, subfmeox, subfzex, subfzeox});
    set({&Jit64::immediateOpx, INTEGER},
        {addi, addis, addic, addic_rc, ori, oris, xori, xoris, andi_rc, andis_rc});
    set({&Jit64::cmpXX, INTEGER}, {cmp, cmpl, cmpi, cmpli});
    set({&Jit64::logicalx, INTEGER}, {andx, andcx, nandx, orx, orcx, norx, xorx, eqvx});
    set({&Jit64::extsx, INTEGER}, {extsbx, extshx});
    set({&Jit64::cntlzwx, INTEGER}, {cntlzwx});
    set({&Jit64::rlwinmx, INTEGER}, {rlwinmx});
    set({&Jit64::rlwimix, INTEGER}, {rlwimix});
    set({&Jit64::rlwnmx, INTEGER}, {rlwnmx});
    set({&Jit64::shiftx, INTEGER}, {slwx, srwx});
    set({&Jit64::srawx, INTEGER}, {srawx});
    set({&Jit64::srawix, INTEGER}, {srawix});
    set({&Jit64::mulli, INTEGER}, {mulli});
    set({&Jit64::mullwx, INTEGER}, {mullwx, mullwox});
    set({&Jit64::mulhwx, INTEGER}, {mulhwx, mulhwux});
    set({&Jit64::divwux, INTEGER}, {divwux, divwuox});
    set({&Jit64::divwx, INTEGER}, {divwx, divwox});
    set({&Jit64::trapx, INTEGER}, {tw, twi});

    set({&Jit64::branchx, BRANCH}, {bx, bcx, bclrx, bcctrx});
    set({&Jit64::sc, BRANCH}, {sc});
    set({&Jit64::rfi, BRANCH}, {rfi});

    set({&Jit64::crLogical, SYSTEM}, {crand, crandc, crnand, cror, crorc, crnor, crxor, creqv});
    set({&Jit64::mcrf, SYSTEM}, {mcrf});
    set({&Jit64::mcrxr, SYSTEM}, {mcrxr});
    set({&Jit64::mfcr, SYSTEM}, {mfcr});
    set({&Jit64::mtcrf, SYSTEM}, {mtcrf});
    set({&Jit64::mfmsr, SYSTEM}, {mfmsr});
    set({&Jit64::mtmsr, SYSTEM, FLOAT_EXCEPTIONS}, {mtmsr});
    set({&Jit64::mfspr, SYSTEM}, {mfspr, mftb});
    set({&Jit64::mtspr, SYSTEM}, {mtspr});
    set({&Jit64::mcrfs, SYSTEM}, {mcrfs});
    set({&Jit64::mffsx, SYSTEM, RECORD_FORM}, {mffsx});
    set({&Jit64::mtfsb0x, SYSTEM, RECORD_FORM}, {mtfsb0x});
    set({&Jit64::mtfsb1x, SYSTEM, ARITHMETIC}, {mtfsb1x});
    set({&Jit64::mtfsfix, SYSTEM, ARITHMETIC}, {mtfsfix});
    set({&Jit64::mtfsfx, SYSTEM, ARITHMETIC}, {mtfsfx});

    set({&Jit64::lXXx, LOAD_STORE}, {lbz, lbzu, lbzx, lbzux, lhz, lhzu, lhzx, lhzux, lha, lhau,
                                     lhax, lhaux, lwz, lwzu, lwzx, lwzux, lhbrx, lwbrx});
    set({&Jit64::stXx, LOAD_STORE},
        {stb, stbu, stbx, stbux, sth, sthu, sthx, sthux, stw, stwu, stwx, stwux, sthbrx, stwbrx});
    set({&Jit64::lmw, LOAD_STORE, MEMORY_CHECKS}, {lmw});
    set({&Jit64::stmw, LOAD_STORE, MEMORY_CHECKS}, {stmw});
    set({&Jit64::dcbt, LOAD_STORE}, {dcbt, dcbtst});
    set({&Jit64::dcbx, LOAD_STORE}, {dcbst, dcbf, dcbi});
    set({&Jit64::dcbz, LOAD_STORE}, {dcbz, dcbz_l});
    set({&Jit64::eieio, LOAD_STORE}, {eieio});
    set({&Jit64::lfXXX, LOAD_STORE_FLOAT}, {lfs, lfsu, lfsx, lfsux, lfd, lfdu, lfdx, lfdux});
    set({&Jit64::stfXXX, LOAD_STORE_FLOAT},
        {stfs, stfsu, stfsx, stfsux, stfd, stfdu, stfdx, stfdux, stfiwx});
    set({&Jit64::psq_lXX, LOAD_STORE_PAIRED}, {psq_l, psq_lu, psq_lx, psq_lux});
    set({&Jit64::psq_stXX, LOAD_STORE_PAIRED}, {psq_st, psq_stu, psq_stx, psq_stux});

    set({&Jit64::fp_arith, FLOATING_POINT, ARITHMETIC},
        {faddx, faddsx, ps_add, fsubx, fsubsx, ps_sub, fmulx, fmulsx, ps_mul});
    set({&Jit64::fp_arith, FLOATING_POINT, DIVISION}, {fdivx, fdivsx, ps_div});
    set({&Jit64::fmaddXX, FLOATING_POINT, ARITHMETIC},
        {fmaddx, fmaddsx, ps_madd, fmsubx, fmsubsx, ps_msub, fnmaddx, fnmaddsx, ps_nmadd, fnmsubx,
         fnmsubsx, ps_nmsub, ps_madds0, ps_madds1});
    set({&Jit64::fsign, FLOATING_POINT, RECORD_FORM},
        {fnegx, ps_neg, fabsx, ps_abs, fnabsx, ps_nabs});
    set({&Jit64::fselx, FLOATING_POINT, RECORD_FORM}, {fselx, ps_sel});
    set({&Jit64::fmrx, FLOATING_POINT, RECORD_FORM}, {fmrx});
    set({&Jit64::fcmpX, FLOATING_POINT, FLOAT_EXCEPTIONS},
        {fcmpu, fcmpo, ps_cmpu0, ps_cmpo0, ps_cmpu1, ps_cmpo1});
    set({&Jit64::fctiwx, FLOATING_POINT, ARITHMETIC}, {fctiwx, fctiwzx});
    set({&Jit64::frspx, FLOATING_POINT, ARITHMETIC}, {frspx});
    set({&Jit64::fresx, FLOATING_POINT, DIVISION}, {fresx});
    set({&Jit64::frsqrtex, FLOATING_POINT, DIVISION}, {frsqrtex});
    set({&Jit64::ps_estimate, FLOATING_POINT, DIVISION}, {ps_res, ps_rsqrte});

    set({&Jit64::ps_mergeXX, PAIRED, RECORD_FORM},
        {ps_merge00, ps_merge01, ps_merge10, ps_merge11});
    set({&Jit64::fmrx, PAIRED, RECORD_FORM}, {ps_mr});
    set({&Jit64::ps_muls, PAIRED, ARITHMETIC}, {ps_muls0, ps_muls1});
    set({&Jit64::ps_sum, PAIRED, ARITHMETIC}, {ps_sum0, ps_sum1});
    return table;
  }();
  return TABLE[size_t(id)];
}

void Jit64::CompileInstruction(const AnalyzedOp& op)
{
  const TableEntry& entry = FindTableEntry(op.Id());
  const bool switched_off = entry.family && (m_settings.jit_off || m_settings.*entry.family);
  const int circumstances =
      (op.inst.Rc() ? RECORD_FORM : 0) | (jo.float_exceptions ? FLOAT_EXCEPTIONS : 0) |
      (jo.div_by_zero_exceptions ? DIVIDE_EXCEPTIONS : 0) | (jo.memory_checks ? MEMORY_CHECKS : 0);

  if (op.info->Has(FL_LOAD_STORE))
    FlushForMemoryCheckConditions();
  if (switched_off || (entry.exclusions & circumstances))
    FallBackToInterpreter(op.inst);
  else
    (this->*entry.emit)(op.inst);
  PPCTables::RecordInstructionCompile(*op.info, op.address);
}

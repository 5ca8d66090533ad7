// Which emitter compiles each instruction: a primary table by major opcode and five sub-tables by
// extended opcode, slot for slot as the interpreter's, filled from the instruction map when the
// program is built.

#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/PowerPC/Tables/OpcodeMap.h"

// Array sizes follow the fields that index them: a six-bit major opcode gives 64 slots, a ten-bit
// extended opcode 1024, and the five-bit one of table59 only 32.
struct Jit64::InstructionTables
{
  std::array<Emitter, 64> primary;
  std::array<Emitter, 1024> table4;
  std::array<Emitter, 1024> table19;
  std::array<Emitter, 1024> table31;
  std::array<Emitter, 32> table59;
  std::array<Emitter, 1024> table63;
};

// Every instruction that the list leaves out, and every slot that names none, falls back.
consteval std::array<Jit64::Emitter, PPCTables::OP_COUNT> Jit64::EmittersByInstruction()
{
  using enum OpId;
  std::array<Emitter, PPCTables::OP_COUNT> emitters;
  // Filled before the lists below run, so no entry is ever null and the dispatchers can call
  // through a slot without a check.
  emitters.fill(&Jit64::FallBackToInterpreter);
  // Overwrites whatever an entry holds. An instruction named in two lists would silently get the
  // emitter of the later one, so name it once.
  const auto set = [&emitters](Emitter emitter, std::initializer_list<OpId> ids) {
    for (const OpId op : ids)
      emitters[size_t(op)] = emitter;
  };

  set(&Jit64::RunTable4, {RunTable4});
  set(&Jit64::RunTable19, {RunTable19});
  set(&Jit64::RunTable31, {RunTable31});
  set(&Jit64::RunTable59, {RunTable59});
  set(&Jit64::RunTable63, {RunTable63});
  set(&Jit64::DoNothing, {isync, sync, tlbsync, dcba});

  set(&Jit64::addx, {addx, addox, addcx, addcox});
  set(&Jit64::subfx, {subfx, subfox, subfcx, subfcox});
  set(&Jit64::subfic, {subfic});
  set(&Jit64::negx, {negx, negox});
  set(&Jit64::extendedArithx, {addex, addeox, addmex, addmeox, addzex, addzeox, subfex, subfeox,
                               subfmex, subfmeox, subfzex, subfzeox});
  set(&Jit64::immediateOpx,
      {addi, addis, addic, addic_rc, ori, oris, xori, xoris, andi_rc, andis_rc});
  set(&Jit64::cmpXX, {cmp, cmpl, cmpi, cmpli});
  set(&Jit64::logicalx, {andx, andcx, nandx, orx, orcx, norx, xorx, eqvx});
  set(&Jit64::extsx, {extsbx, extshx});
  set(&Jit64::cntlzwx, {cntlzwx});
  set(&Jit64::rlwinmx, {rlwinmx});
  set(&Jit64::rlwimix, {rlwimix});
  set(&Jit64::rlwnmx, {rlwnmx});
  set(&Jit64::slwx, {slwx});
  set(&Jit64::srwx, {srwx});
  set(&Jit64::srawx, {srawx});
  set(&Jit64::srawix, {srawix});
  set(&Jit64::mulli, {mulli});
  set(&Jit64::mullwx, {mullwx, mullwox});
  set(&Jit64::mulhwx, {mulhwx, mulhwux});
  set(&Jit64::divwux, {divwux, divwuox});
  set(&Jit64::divwx, {divwx, divwox});
  set(&Jit64::trapx, {tw, twi});

  set(&Jit64::bx, {bx});
  set(&Jit64::bcx, {bcx});
  set(&Jit64::bclrx, {bclrx});
  set(&Jit64::bcctrx, {bcctrx});
  set(&Jit64::sc, {sc});
  set(&Jit64::rfi, {rfi});

  set(&Jit64::crLogical, {crand, crandc, crnand, cror, crorc, crnor, crxor, creqv});
  set(&Jit64::mcrf, {mcrf});
  set(&Jit64::mcrxr, {mcrxr});
  set(&Jit64::mfcr, {mfcr});
  set(&Jit64::mtcrf, {mtcrf});
  set(&Jit64::mfmsr, {mfmsr});
  set(&Jit64::mtmsr, {mtmsr});
  set(&Jit64::mfspr, {mfspr});
  set(&Jit64::mftb, {mftb});
  set(&Jit64::mtspr, {mtspr});
  set(&Jit64::mcrfs, {mcrfs});
  set(&Jit64::mffsx, {mffsx});
  set(&Jit64::mtfsb0x, {mtfsb0x});
  set(&Jit64::mtfsb1x, {mtfsb1x});
  set(&Jit64::mtfsfix, {mtfsfix});
  set(&Jit64::mtfsfx, {mtfsfx});

  set(&Jit64::lXXx, {lbz, lbzu, lbzx, lbzux, lhz, lhzu, lhzx, lhzux, lha, lhau, lhax, lhaux, lwz,
                     lwzu, lwzx, lwzux, lhbrx, lwbrx});
  set(&Jit64::stX, {stb, stbu, sth, sthu, stw, stwu});
  set(&Jit64::stXx, {stbx, stbux, sthx, sthux, stwx, stwux, sthbrx, stwbrx});
  set(&Jit64::lmw, {lmw});
  set(&Jit64::stmw, {stmw});
  set(&Jit64::dcbt, {dcbt, dcbtst});
  set(&Jit64::dcbx, {dcbst, dcbf, dcbi});
  set(&Jit64::dcbz, {dcbz, dcbz_l});
  set(&Jit64::eieio, {eieio});
  set(&Jit64::lfXXX, {lfs, lfsu, lfsx, lfsux, lfd, lfdu, lfdx, lfdux});
  set(&Jit64::stfXXX, {stfs, stfsu, stfsx, stfsux, stfd, stfdu, stfdx, stfdux});
  set(&Jit64::stfiwx, {stfiwx});
  set(&Jit64::psq_lXX, {psq_l, psq_lu, psq_lx, psq_lux});
  set(&Jit64::psq_stXX, {psq_st, psq_stu, psq_stx, psq_stux});

  set(&Jit64::fp_arith,
      {faddx, faddsx, ps_add, fsubx, fsubsx, ps_sub, fmulx, fmulsx, ps_mul, fdivx, fdivsx, ps_div});
  set(&Jit64::fmaddXX, {fmaddx, fmaddsx, ps_madd, fmsubx, fmsubsx, ps_msub, fnmaddx, fnmaddsx,
                        ps_nmadd, fnmsubx, fnmsubsx, ps_nmsub, ps_madds0, ps_madds1});
  set(&Jit64::fsign, {fnegx, ps_neg, fabsx, ps_abs, fnabsx, ps_nabs});
  set(&Jit64::fselx, {fselx, ps_sel});
  set(&Jit64::fmrx, {fmrx});
  set(&Jit64::fcmpX, {fcmpu, fcmpo});
  set(&Jit64::ps_cmpXX, {ps_cmpu0, ps_cmpo0, ps_cmpu1, ps_cmpo1});
  set(&Jit64::fctiwx, {fctiwx, fctiwzx});
  set(&Jit64::frspx, {frspx});
  set(&Jit64::fresx, {fresx});
  set(&Jit64::frsqrtex, {frsqrtex});
  set(&Jit64::ps_res, {ps_res});
  set(&Jit64::ps_rsqrte, {ps_rsqrte});

  set(&Jit64::ps_mergeXX, {ps_merge00, ps_merge01, ps_merge10, ps_merge11});
  set(&Jit64::ps_mr, {ps_mr});
  set(&Jit64::ps_muls, {ps_muls0, ps_muls1});
  set(&Jit64::ps_sum, {ps_sum0, ps_sum1});
  // The result is indexed by instruction id, not by opcode. Tables() turns it into opcode order.
  return emitters;
}

const Jit64::InstructionTables& Jit64::Tables()
{
  // Evaluated when the program is built, so the lookups pay for no initialization at run time.
  static constexpr InstructionTables TABLES = [] {
    constexpr auto EMITTERS = EmittersByInstruction();
    // A slot's instruction id selects its emitter. Where the map names addx, the slot gets
    // &Jit64::addx; where the primary map names RunTable31, it gets the member that does the
    // second lookup. A map table shorter than its emitter table would stop the build, as the read
    // past its end happens in constant evaluation.
    const auto fill = [&](auto& emitters, const auto& instructions) {
      for (size_t slot = 0; slot < emitters.size(); ++slot)
        emitters[slot] = EMITTERS[size_t(instructions[slot])];
    };
    const PPCTables::OpcodeMap& map = PPCTables::OPCODE_MAP;
    // Starts without values, which a constant allows only if every slot has been written by the
    // end. Leaving out one of the fills below is therefore a build error, not a null pointer at
    // run time.
    InstructionTables tables;
    fill(tables.primary, map.primary);
    fill(tables.table4, map.table4);
    fill(tables.table19, map.table19);
    fill(tables.table31, map.table31);
    fill(tables.table59, map.table59);
    fill(tables.table63, map.table63);
    return tables;
  }();
  return TABLES;
}

// Second step of the dispatch: CompileInstruction finds this member in the primary table, and the
// same instruction word is looked up again by its extended opcode. An extended opcode without an
// emitter of its own lands in FallBackToInterpreter.
void Jit64::RunTable4(Instruction inst)
{
  (this->*Tables().table4[inst.ExtendedOpcode()])(inst);
}

void Jit64::RunTable19(Instruction inst)
{
  (this->*Tables().table19[inst.ExtendedOpcode()])(inst);
}

// The ten-bit index includes the overflow-enable bit as its top bit. That is why addx (266) and
// addox (266 + 512 = 778) have separate slots and must both be listed for their emitter.
void Jit64::RunTable31(Instruction inst)
{
  (this->*Tables().table31[inst.ExtendedOpcode()])(inst);
}

// Has to index with the five-bit opcode. The five bits above it can hold a register operand, as in
// fmaddsx, and would lead past the 32 slots.
void Jit64::RunTable59(Instruction inst)
{
  (this->*Tables().table59[inst.ExtendedOpcode5()])(inst);
}

// Indexed with ten bits although fmaddx and its like have a five-bit opcode and a register operand
// above it. Such an instruction must fill 32 slots of the map, one for each value of those upper
// bits.
void Jit64::RunTable63(Instruction inst)
{
  (this->*Tables().table63[inst.ExtendedOpcode()])(inst);
}

// True means that FallBackToInterpreter has already dealt with the instruction, so the calling
// emitter must return without emitting anything for it.
bool Jit64::FallsBack(Instruction inst, Switch family, u8 exclusions)
{
  // One bit for each condition that holds now. Only those that the emitter names in `exclusions`
  // count: with RECORD_FORM there, an instruction with Rc set falls back, while active memory
  // checks alone do not matter. With 0, the switches decide alone.
  const int circumstances =
      (inst.Rc() ? RECORD_FORM : 0) | (jo.float_exceptions ? FLOAT_EXCEPTIONS : 0) |
      (jo.div_by_zero_exceptions ? DIVIDE_EXCEPTIONS : 0) | (jo.memory_checks ? MEMORY_CHECKS : 0);
  if (!m_settings.jit_off && !(m_settings.*family) && !(exclusions & circumstances))
    return false;
  FallBackToInterpreter(inst);
  return true;
}

void Jit64::CompileInstruction(const AnalyzedOp& op)
{
  // Comes before the dispatch, so that load and store emitters and the interpreter fallback alike
  // start from the state that the flush leaves.
  if (op.info->Has(FL_LOAD_STORE))
    FlushForMemoryCheckConditions();
  (this->*Tables().primary[op.inst.Opcode()])(op.inst);
  // Reached after a fallback too, so the record covers instructions without an emitter.
  PPCTables::RecordInstructionCompile(*op.info, op.address);
}

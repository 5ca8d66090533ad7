// Integer loads and stores, and the address arithmetic of all accesses. An update form changes its
// base register only after the access, so a fault leaves it intact.

#include "Common/Assert.h"
#include "Core/HW/GPFifo.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

namespace
{
// A larger offset is added in a register, where the sum wraps as the guest's does.
constexpr s32 LARGEST_DISPLACEMENT = 0x10000;

// No access at all for an instruction that is not an integer load or store.
struct IntegerFormat
{
  int bits;
  bool sign_extends = false;
  bool byte_reversed = false;
};

constexpr IntegerFormat FormatOf(OpId id)
{
  using enum OpId;
  // clang-format off
  switch (id)
  {
  case lbz: case lbzu: case lbzx: case lbzux: case stb: case stbu: case stbx: case stbux:
    return {8};
  case lhz: case lhzu: case lhzx: case lhzux: case sth: case sthu: case sthx: case sthux:
    return {16};
  case lha: case lhau: case lhax: case lhaux:
    return {.bits = 16, .sign_extends = true};
  case lhbrx: case sthbrx:
    return {.bits = 16, .byte_reversed = true};
  case lwz: case lwzu: case lwzx: case lwzux: case stw: case stwu: case stwx: case stwux:
    return {32};
  case lwbrx: case stwbrx:
    return {.bits = 32, .byte_reversed = true};
  default:
    return {0};
  }
  // clang-format on
}

bool IsSwitchedOff(OpId id, const JitSettings& settings)
{
  return (settings.load_store_lwz_off && id == OpId::lwz) ||
         (settings.load_store_lbzx_off && id == OpId::lbzx) ||
         (settings.load_store_lxz_off && (id == OpId::lwz || id == OpId::lhz || id == OpId::lbz));
}
}  // namespace

// A check of the gather pipe follows an access that wrote to the pipe before, and a store once the
// stores to known addresses in the pipe since the last check may fill a burst. Only stores to known
// addresses count towards one, so the stores of the block up to an instruction bound what it may
// have found.
void Jit64::FindGatherPipeChecks()
{
  const auto ops = std::span(m_code_buffer).first(code_block.instruction_count);
  m_may_check_gather_pipe_after.assign(ops.size(), false);
  u32 bytes = 0;
  for (size_t i = 0; i < ops.size(); ++i)
  {
    const AnalyzedOp& op = ops[i];
    if (op.Id() == OpId::eieio)
      bytes += GPFifo::BURST_SIZE;
    else if (op.Id() == OpId::stmw)
      bytes += (32 - op.inst.RS()) * sizeof(u32);
    else if (op.info->type == OpType::Store && FormatOf(op.Id()).bits != 0)
      bytes += u32(FormatOf(op.Id()).bits) / 8;
    else if (op.info->Has(FL_LOAD_STORE) && op.info->type != OpType::Load)
      bytes += GPFifo::BURST_SIZE;
    m_may_check_gather_pipe_after[i] =
        (op.info->Has(FL_LOAD_STORE) && js.gatherWriteAddresses.contains(op.address)) ||
        (jo.optimize_gather_pipe && bytes >= GPFifo::BURST_SIZE);
  }
}

// Without memory checks compiled code takes a DSI only once the block is left, and a plain load or
// store raises nothing else. The check of the gather pipe that may follow a store, and the one that
// follows an access that wrote to the pipe before, may leave the block.
bool Jit64::IsPlainAccess(const AnalyzedOp& op) const
{
  using enum OpId;
  const size_t index = size_t(&op - m_code_buffer.data());
  if (jo.memory_checks || index >= m_may_check_gather_pipe_after.size() ||
      m_may_check_gather_pipe_after[index])
  {
    return false;
  }
  if (op.info->type == OpType::Load)
    return op.Id() != lwarx && op.Id() != lswi && op.Id() != lswx;
  return op.info->type == OpType::Store && FormatOf(op.Id()).bits != 0;
}

// Known summands become plain immediates, which stay valid if the instruction overwrites them.
Jit64::EffectiveAddress Jit64::RequestAddress(Instruction inst, s32 displacement)
{
  const u32 a = inst.RA(), b = inst.RB();
  const bool indexed = CurrentOpHas(FL_READS_B);
  const bool index_known = !indexed || gpr.IsKnownConstant(b);
  const u32 index = indexed && index_known ? gpr.Imm32(b) : u32(displacement);

  EffectiveAddress address;
  address.index = index_known ? RCOperand::FromImmediate(index) : gpr.UseAnywhere(b, Read);
  const bool is_update_form = CurrentOpHas(FL_WRITES_A);
  if (is_update_form && !(index_known && index == 0))
    address.updated_gpr = a;

  if (a == 0 && !is_update_form)
    address.base = RCOperand::FromImmediate(0);
  else if (gpr.IsKnownConstant(a) && (!address.updated_gpr || (index_known && !jo.memory_checks)))
    address.base = RCOperand::FromImmediate(gpr.Imm32(a));
  else if (address.updated_gpr)
    address.base = gpr.BindHost(a, ReadWrite);
  else if (index_known)
    address.base = gpr.BindHost(a, Read);
  else
    address.base = gpr.UseAnywhere(a, Read);
  return address;
}

// All of the instruction's registers must have been realized.
MemoryAccess Jit64::ComputeAccess(const EffectiveAddress& address, int bits, u8 flags)
{
  const auto& [base, index, updated_gpr] = address;
  MemoryAccess access{.bits = bits, .live = CallerSavedRegistersInUse(), .flags = flags};

  if (base.IsImm() && index.IsImm())
  {
    access.address = Imm32(base.Imm32() + index.Imm32());
  }
  else if (index.IsImm() && std::abs(s64{s32(index.Imm32())}) <= LARGEST_DISPLACEMENT)
  {
    access.address = base;
    access.offset = s32(index.Imm32());
  }
  else if (base.Location().IsZero() && index.IsSimpleReg())
  {
    access.address = index;
  }
  else
  {
    MOVSum(32, RSCRATCH2, base, index);
    access.address = RSCRATCH2;
    if (updated_gpr)
      access.live |= GeneralMask({RSCRATCH2});
  }
  return access;
}

// `computed` is the address operand of the access, which may still hold the sum.
void Jit64::UpdateBase(const EffectiveAddress& address, const X64Operand& computed)
{
  const auto& [base, index, updated_gpr] = address;
  if (!updated_gpr)
    return;

  if (base.IsImm())
    gpr.AssignConstant(*updated_gpr, base.Imm32() + index.Imm32());
  else if (computed.IsSimpleReg(RSCRATCH2))
    MOV(32, base, RSCRATCH2);
  else
    ADD(32, base, index);
}

RCHostReg Jit64::BindLoadTarget(JitRegCache& cache, u32 reg, RCPart part)
{
  return jo.memory_checks ? cache.BindHostRevertable(reg, Write, part)
                          : cache.BindHost(reg, Write, part);
}

void Jit64::lXXx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_off))
    return;
  const u32 d = inst.RD();
  IntegerFormat format = FormatOf(js.currentOp->Id());
  const bool invalid =
      format.bits == 0 || (CurrentOpHas(FL_WRITES_A) && (inst.RA() == 0 || inst.RA() == d));
  if (invalid)
    ALERT_WARNING("Invalid instruction");
  if (invalid || IsSwitchedOff(js.currentOp->Id(), m_settings))
  {
    FallBackToInterpreter(inst);
    return;
  }

  // There is no instruction that loads a signed byte, so compilers use this pair.
  if (const AnalyzedOp* const next = MergeCandidate();
      format.bits == 8 && next && next->Id() == OpId::extsbx && next->inst.RS() == d &&
      next->inst.RA() == d && !next->inst.Rc())
  {
    ConsumeNextInstruction();
    format.sign_extends = true;
  }

  const auto [address, Rd] = Realized(RequestAddress(inst, inst.SIMM()), BindLoadTarget(gpr, d));
  MemoryAccess access =
      ComputeAccess(address, format.bits, format.sign_extends ? ACCESS_SIGN_EXTEND : 0);
  access.value = Rd;
  SafeLoadToReg(access);
  if (format.byte_reversed)
    BSWAP(format.bits, Rd);
  UpdateBase(address, access.address);
}

// The value is RSCRATCH, which may be overwritten, or a guest register wherever it is.
void Jit64::EmitStore(const EffectiveAddress& address, const X64Operand& value, int bits, u8 flags)
{
  MemoryAccess access = ComputeAccess(address, bits, flags);
  const bool swap = !(flags & ACCESS_NO_SWAP);

  if (access.address.IsImm() && swap)
  {
    StoreToConstAddress(bits, value, u32(access.address.ImmValue()), access.live);
  }
  else
  {
    if (access.address.IsImm())
      MOV(32, RSCRATCH2, std::exchange(access.address, RSCRATCH2));
    access.value = value;
    if (value.IsMemory() || (value.IsSimpleReg() && StoreClobbersValue(bits, swap)))
      Copy32(RSCRATCH, std::exchange(access.value, RSCRATCH));
    SafeStoreFromReg(access);
  }
  UpdateBase(address, access.address);
}

void Jit64::StoreGPR(Instruction inst, u32 s, s32 displacement, int bits, u8 flags)
{
  const auto [address, Rs] = Realized(RequestAddress(inst, displacement), gpr.UseAnywhere(s, Read));
  EmitStore(address, Rs, bits, flags);
}

void Jit64::stX(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_off))
    return;
  if (CurrentOpHas(FL_WRITES_A) && inst.RA() == 0)
    ALERT_WARNING("Invalid stX");

  const IntegerFormat format = FormatOf(js.currentOp->Id());
  if (format.bits == 0)
  {
    ASSERT_MSG(JIT, false, "stX: Invalid access size.");
    FallBackToInterpreter(inst);
    return;
  }
  StoreGPR(inst, inst.RS(), inst.SIMM(), format.bits);
}

void Jit64::stXx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_off))
    return;
  const IntegerFormat format = FormatOf(js.currentOp->Id());
  if (format.bits == 0)
  {
    ALERT_WARNING("stXx: invalid access size");
    FallBackToInterpreter(inst);
    return;
  }
  StoreGPR(inst, inst.RS(), 0, format.bits, format.byte_reversed ? ACCESS_NO_SWAP : 0);
}

void Jit64::lmw(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_off, MEMORY_CHECKS))
    return;
  {
    const auto [Ra] = Realized(gpr.UseBase(inst.RA()));
    MOVSum(32, RSCRATCH2, Ra, Imm32(inst.SIMM()));
  }
  for (u32 d = inst.RD(); d < 32; ++d)
  {
    const auto [Rd] = Realized(gpr.BindHost(d, Write));
    SafeLoadToReg({.value = Rd,
                   .address = RSCRATCH2,
                   .offset = s32((d - inst.RD()) * sizeof(u32)),
                   .live = CallerSavedRegistersInUse(GeneralMask({RSCRATCH2}))});
  }
}

void Jit64::stmw(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_off, MEMORY_CHECKS))
    return;
  for (u32 s = inst.RS(); s < 32; ++s)
    StoreGPR(inst, s, inst.SIMM() + s32((s - inst.RS()) * sizeof(u32)), 32);
}

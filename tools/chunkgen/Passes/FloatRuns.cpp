#include "Passes/FloatRuns.h"

namespace ChunkGen
{
namespace
{
constexpr std::string_view FAST = "Fast";
constexpr std::string_view PLAIN = "Plain";
constexpr std::string_view STATE_ARGUMENTS = "(s, fpscr, ";

FloatRegisters One(u32 index)
{
  FloatRegisters one;
  one.Set(int(index));
  return one;
}

bool IsSingle(const Slot& slot)
{
  return slot.op.info->type == OpType::SingleFP || slot.op.info->type == OpType::PS;
}
}  // namespace

RunRole RoleInFloatRun(const Slot& slot)
{
  const GekkoOPInfo& info = *slot.op.info;
  const Operation::Kind kind = slot.operation.kind;
  if (info.Has(FL_USES_FPU))
  {
    // A record form shows the FPSCR in CR1.
    if (slot.op.inst.Rc())
      return RunRole::None;
    switch (slot.op.Id())
    {
    case OpId::faddx:
    case OpId::fsubx:
    case OpId::fmulx:
    case OpId::fdivx:
    case OpId::fmaddx:
    case OpId::fmsubx:
    case OpId::fnmaddx:
    case OpId::fnmsubx:
    case OpId::faddsx:
    case OpId::fsubsx:
    case OpId::fmulsx:
    case OpId::fdivsx:
    case OpId::ps_add:
    case OpId::ps_sub:
    case OpId::ps_mul:
    case OpId::ps_muls0:
    case OpId::ps_muls1:
    case OpId::ps_div:
      return RunRole::Arithmetic;
    case OpId::fmrx:
    case OpId::fnegx:
    case OpId::fabsx:
    case OpId::fnabsx:
    case OpId::ps_mr:
    case OpId::ps_neg:
    case OpId::ps_abs:
    case OpId::ps_nabs:
    case OpId::ps_merge00:
    case OpId::ps_merge01:
    case OpId::ps_merge10:
    case OpId::ps_merge11:
      return RunRole::Move;
    default:
      return RunRole::None;
    }
  }
  const bool computes = kind == Operation::Kind::Result || kind == Operation::Kind::Compare;
  if (!computes || info.Has(FL_LOAD_STORE) || slot.operation.HasSlowPath() ||
      NamesStateBlock(slot.operation.text))
  {
    return RunRole::None;
  }
  return RunRole::Bystander;
}

FloatHalves HalvesReadInRun(const Slot& slot)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const FloatRegisters a = One(inst.FA()), b = One(inst.FB()), c = One(inst.FC());
  switch (slot.op.Id())
  {
  case OpId::fmulx:
  case OpId::fmulsx:
    return {a | c, {}};
  case OpId::fmaddx:
  case OpId::fmsubx:
  case OpId::fnmaddx:
  case OpId::fnmsubx:
    return {a | b | c, {}};
  case OpId::faddx:
  case OpId::fsubx:
  case OpId::fdivx:
  case OpId::faddsx:
  case OpId::fsubsx:
  case OpId::fdivsx:
    return {a | b, {}};
  case OpId::ps_add:
  case OpId::ps_sub:
  case OpId::ps_div:
    return {a | b, a | b};
  case OpId::ps_mul:
    return {a | c, a | c};
  case OpId::ps_muls0:
    return {a | c, a};
  case OpId::ps_muls1:
    return {a, a | c};
  case OpId::ps_mr:
  case OpId::ps_neg:
  case OpId::ps_abs:
  case OpId::ps_nabs:
    return {b, b};
  case OpId::ps_merge00:
    return {a | b, {}};
  case OpId::ps_merge01:
    return {a, b};
  case OpId::ps_merge10:
    return {b, a};
  case OpId::ps_merge11:
    return {{}, a | b};
  default:
    return {b, {}};
  }
}

std::string PlainText(const Slot& slot)
{
  std::string text(slot.operation.text);
  if (RoleInFloatRun(slot) != RunRole::Arithmetic)
    return text;
  if (const size_t at = text.find(STATE_ARGUMENTS); at != std::string::npos)
    text.replace(at, STATE_ARGUMENTS.size(), "(");
  if (text.starts_with(FAST))
    text.replace(0, FAST.size(), PLAIN);
  return text;
}

FloatRun Detail::RunFrom(std::span<const Slot> slots, size_t from, size_t length)
{
  FloatRun run;
  run.first = slots[from].op.address;
  run.end = slots[from + length - 1].Next();
  for (const Slot& slot : slots.subspan(from, length))
  {
    const RunRole role = RoleInFloatRun(slot);
    if (role == RunRole::Bystander)
      continue;
    const FloatHalves read = HalvesReadInRun(slot);
    run.operands |= FloatHalves{read.first & ~run.written.first, read.second & ~run.written.second};
    run.written |= HalvesWrittenBy(slot);
    if (role != RunRole::Arithmetic)
      continue;
    const OpId id = slot.op.Id();
    run.last_target = int(slot.op.inst.FD());
    run.last_is_single = IsSingle(slot);
    run.rounds_to_single |= IsSingle(slot);
    run.multiplies |= id == OpId::fmulx || id == OpId::fmulsx;
    run.fuses |=
        id == OpId::fmaddx || id == OpId::fmsubx || id == OpId::fnmaddx || id == OpId::fnmsubx;
  }
  return run;
}
}  // namespace ChunkGen

#include "Passes/FloatRuns.h"

namespace ChunkGen
{
namespace
{
constexpr std::string_view FAST = "Fast";
constexpr std::string_view PLAIN = "Plain";
constexpr std::string_view STATE_ARGUMENTS = "(s, fpscr, ";

// The operands of an arithmetic instruction or a move, without the target that it reads only for
// the half that it keeps.
FloatRegisters OperandsOf(const Slot& slot)
{
  const PowerPC::Instruction inst = slot.op.inst;
  FloatRegisters operands;
  switch (slot.op.Id())
  {
  case OpId::fmulx:
    operands.Set(int(inst.FA()));
    operands.Set(int(inst.FC()));
    break;
  case OpId::fmaddx:
  case OpId::fmsubx:
  case OpId::fnmaddx:
  case OpId::fnmsubx:
    operands.Set(int(inst.FC()));
    [[fallthrough]];
  case OpId::faddx:
  case OpId::fsubx:
  case OpId::fdivx:
    operands.Set(int(inst.FA()));
    [[fallthrough]];
  default:
    operands.Set(int(inst.FB()));
    break;
  }
  return operands;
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
      return RunRole::Arithmetic;
    case OpId::fmrx:
    case OpId::fnegx:
    case OpId::fabsx:
    case OpId::fnabsx:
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
    run.operands |= OperandsOf(slot) & ~run.written;
    const int target = int(slot.op.inst.FD());
    run.written.Set(target);
    if (role != RunRole::Arithmetic)
      continue;
    run.last_target = target;
    run.multiplies |= slot.op.Id() == OpId::fmulx;
    run.fuses |= slot.op.Id() != OpId::faddx && slot.op.Id() != OpId::fsubx &&
                 slot.op.Id() != OpId::fmulx && slot.op.Id() != OpId::fdivx;
  }
  return run;
}
}  // namespace ChunkGen

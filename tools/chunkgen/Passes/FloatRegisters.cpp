/*
 * Describes how single instructions use the floating-point registers, as sets of registers or of
 * their halves, and puts register names into instruction texts. SinglesAfter can be chained over
 * straight code, each result being the `before` of the next instruction. MultipliesBySingles sets
 * such a result against MultiplierHalves to tell whether a product's multiplier needs no rounding,
 * a choice that NameFloatRegisters takes as its flag. The functions keep no state between calls.
 */
#include "Passes/FloatRegisters.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

namespace ChunkGen
{
namespace
{
constexpr std::string_view REGISTER = "fr(";
constexpr std::string_view MULTIPLIER = "multiplier(";
constexpr std::string_view SINGLE_OPERAND = "single(";
constexpr std::array<std::string_view, 4> OPERANDS = {"fd", "fa", "fb", "fc"};

bool IsWordCharacter(char c)
{
  // std::isalnum takes only the values of an unsigned char, or EOF, so a negative `char` has to be
  // converted first.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether the text names the operand as a word of its own, not inside `fr(...)`, `multiplier(...)`
// or `single(...)`.
bool NamesBareOperand(std::string_view text, std::string_view operand)
{
  for (size_t at = text.find(operand); at != std::string_view::npos;
       at = text.find(operand, at + 1))
  {
    // In `fr(fa) + fabs(fb)`, the first `fa` is held, the one in `fabs` runs on into a letter, and
    // `fb` stands bare.
    const size_t end = at + operand.size();
    const bool is_word = (at == 0 || !IsWordCharacter(text[at - 1])) &&
                         (end == text.size() || !IsWordCharacter(text[end]));
    const std::string_view before = text.substr(0, at);
    const bool is_held = before.ends_with(REGISTER) || before.ends_with(MULTIPLIER) ||
                         before.ends_with(SINGLE_OPERAND);
    if (is_word && !is_held)
      return true;
  }
  return false;
}
}  // namespace

FloatRegisters FloatsReadBy(const Slot& slot)
{
  return slot.op.info->Has(FL_USES_FPU) ? FloatRegisters{slot.op.fprs_read} : FloatRegisters{};
}

FloatRegisters FloatsWrittenBy(const Slot& slot)
{
  return slot.op.info->Has(FL_USES_FPU) ? FloatRegisters{slot.op.FPRsWritten()} : FloatRegisters{};
}

FloatHalves& FloatHalves::operator|=(const FloatHalves& other)
{
  first |= other.first;
  second |= other.second;
  return *this;
}

FloatHalves FloatHalves::operator&(FloatRegisters registers) const
{
  return {first & registers, second & registers};
}

FloatHalves FloatHalves::operator&(const FloatHalves& other) const
{
  return {first & other.first, second & other.second};
}

FloatHalves FloatHalves::Without(const FloatHalves& other) const
{
  return {first & ~other.first, second & ~other.second};
}

// What writes `ps0` alone keeps the target's `ps1`, and so reads the target as well.
FloatHalves HalvesWrittenBy(const Slot& slot)
{
  const FloatRegisters written = FloatsWrittenBy(slot);
  return {written, slot.op.info->Has(FL_READS_FD) ? FloatRegisters{} : written};
}

FloatRegisters FloatsOf(std::span<const Slot> slots)
{
  FloatRegisters used;
  for (const Slot& slot : slots)
    used |= FloatsReadBy(slot) | FloatsWrittenBy(slot);
  return used;
}

bool ReachesFloatsInLocals(const Slot& slot)
{
  if (slot.operation.kind == Operation::Kind::Untranslated)
    return false;
  for (const std::string_view operand : OPERANDS)
  {
    if (NamesBareOperand(slot.operation.text, operand))
      return false;
  }
  // A text that names none of the operands ends up here as well, and so counts as reaching its
  // registers in locals.
  return true;
}

std::string FloatRegisterName(int index)
{
  return fmt::format("f{}", index);
}

// Filled in, the operand is a constant such as `12u`.
std::string NameFloatRegisters(std::string_view text, bool multiplies_by_singles)
{
  const std::array<std::string_view, 3> markers = {REGISTER, MULTIPLIER, SINGLE_OPERAND};
  std::string named;
  size_t from = 0;
  while (true)
  {
    size_t at = std::string_view::npos;
    std::string_view marker;
    for (const std::string_view each : markers)
    {
      if (const size_t found = text.find(each, from); found < at)
        at = found, marker = each;
    }
    if (at == std::string_view::npos)
      break;
    const size_t number = at + marker.size();
    const size_t end = text.find(')', number);
    // A marker inside a longer word, as in `xfr(3u)`, or without a closing parenthesis is copied
    // as it stands, and the search goes on behind it.
    if ((at > 0 && IsWordCharacter(text[at - 1])) || end == std::string_view::npos)
    {
      named.append(text.substr(from, number - from));
      from = number;
      continue;
    }
    std::string_view constant = text.substr(number, end - number);
    if (constant.ends_with('u'))
      constant.remove_suffix(1);
    // Base 0 takes decimal and `0x` forms alike. The operand must be a number by now, since
    // std::stoi throws on a name such as `fa`. `multiplier(3u)` gives `RoundedMultiplier{f3}` by
    // default, and `single(3u)` gives `SingleOperand{f3}`.
    const std::string name = FloatRegisterName(std::stoi(std::string(constant), nullptr, 0));
    named.append(text.substr(from, at - from));
    if (marker == MULTIPLIER)
      named += fmt::format("{}{{{}}}",
                           multiplies_by_singles ? "SingleMultiplier" : "RoundedMultiplier", name);
    else if (marker == SINGLE_OPERAND)
      named += fmt::format("SingleOperand{{{}}}", name);
    else
      named += name;
    from = end + 1;
  }
  named.append(text.substr(from));
  return named;
}

FloatHalves SinglesAfter(const Slot& slot, FloatHalves before, bool writes_target)
{
  const FloatRegisters written = FloatsWrittenBy(slot);
  if (written.Empty())
    return before;
  const PowerPC::Instruction inst = slot.op.inst;
  const int d = int(inst.FD());
  const auto first = [&](u32 index) { return before.first[int(index)]; };
  const auto second = [&](u32 index) { return before.second[int(index)]; };
  FloatHalves after = before;
  const auto set = [&](bool ps0, bool ps1) {
    after.first.Set(d, ps0);
    after.second.Set(d, ps1);
  };
  switch (slot.op.Id())
  {
  // Loads of singles and these paired operations leave singles in both halves, whatever the
  // register held before.
  case OpId::lfs:
  case OpId::lfsu:
  case OpId::lfsx:
  case OpId::lfsux:
  case OpId::psq_l:
  case OpId::psq_lu:
  case OpId::psq_lx:
  case OpId::psq_lux:
  case OpId::ps_add:
  case OpId::ps_sub:
  case OpId::ps_mul:
  case OpId::ps_muls0:
  case OpId::ps_muls1:
  case OpId::ps_madd:
  case OpId::ps_msub:
  case OpId::ps_nmadd:
  case OpId::ps_nmsub:
  case OpId::ps_madds0:
  case OpId::ps_madds1:
  case OpId::ps_div:
  case OpId::ps_sum0:
  case OpId::ps_sum1:
  case OpId::ps_rsqrte:
    set(true, true);
    break;
  // These leave the target as it was where they raise an enabled exception.
  case OpId::faddsx:
  case OpId::fsubsx:
  case OpId::fmulsx:
  case OpId::fdivsx:
  case OpId::fmaddsx:
  case OpId::fmsubsx:
  case OpId::fnmaddsx:
  case OpId::fnmsubsx:
  case OpId::frspx:
  case OpId::fresx:
  {
    // Either the result fills both halves or the old target stays, so without `writes_target` the
    // halves are known only if both held singles before. With f1 a single in `ps0` alone, neither
    // stays known.
    const bool kept = first(inst.FD()) && second(inst.FD());
    set(writes_target || kept, writes_target || kept);
    break;
  }
  // Copying a value or changing its sign leaves a single a single; `ps1` keeps its own state, as
  // these write `ps0` alone.
  case OpId::fmrx:
  case OpId::fnegx:
  case OpId::fabsx:
  case OpId::fnabsx:
    set(first(inst.FB()), second(inst.FD()));
    break;
  // Either source may be taken, so both have to hold singles.
  case OpId::fselx:
    set(first(inst.FC()) && first(inst.FB()), second(inst.FD()));
    break;
  case OpId::ps_mr:
  case OpId::ps_neg:
  case OpId::ps_abs:
  case OpId::ps_nabs:
    set(first(inst.FB()), second(inst.FB()));
    break;
  // The digits name the halves taken: ps_merge10 puts frA's `ps1` into `ps0` and frB's `ps0` into
  // `ps1`.
  case OpId::ps_merge00:
    set(first(inst.FA()), first(inst.FB()));
    break;
  case OpId::ps_merge01:
    set(first(inst.FA()), second(inst.FB()));
    break;
  case OpId::ps_merge10:
    set(second(inst.FA()), first(inst.FB()));
    break;
  case OpId::ps_merge11:
    set(second(inst.FA()), second(inst.FB()));
    break;
  case OpId::ps_sel:
    set(first(inst.FC()) && first(inst.FB()), second(inst.FC()) && second(inst.FB()));
    break;
  default:
  {
    // Knowledge goes just for the halves written: fadd drops the target from `first`, while a
    // single in `ps1` remains known.
    const FloatHalves halves = HalvesWrittenBy(slot);
    after.first &= ~halves.first;
    after.second &= ~halves.second;
    break;
  }
  }
  return after;
}

FloatHalves MultiplierHalves(const Slot& slot)
{
  FloatRegisters c;
  c.Set(int(slot.op.inst.FC()));
  switch (slot.op.Id())
  {
  case OpId::fmulsx:
  case OpId::fmaddsx:
  case OpId::fmsubsx:
  case OpId::fnmaddsx:
  case OpId::fnmsubsx:
  case OpId::ps_muls0:
  case OpId::ps_madds0:
    return {c, {}};
  // Both halves of frA are multiplied by frC's `ps1`, so its `ps0` does not matter; ps_muls0 and
  // ps_madds0 are the reverse.
  case OpId::ps_muls1:
  case OpId::ps_madds1:
    return {{}, c};
  case OpId::ps_mul:
  case OpId::ps_madd:
  case OpId::ps_msub:
  case OpId::ps_nmadd:
  case OpId::ps_nmsub:
    return {c, c};
  default:
    return {};
  }
}

bool MultipliesBySingles(const Slot& slot, FloatHalves singles)
{
  const FloatHalves multiplier = MultiplierHalves(slot);
  // Without the first test an instruction with no multiplier would pass, as empty equals empty.
  // ps_mul by an f2 that holds a single in `ps0` alone fails, because the `ps1` half is missing
  // from the intersection.
  return !multiplier.Empty() && (multiplier & singles) == multiplier;
}
}  // namespace ChunkGen

#include "Passes/BoundedIndexes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <ranges>
#include <utility>

#include "Operands.h"
#include "Registers.h"

namespace ChunkGen
{
namespace
{
using Kind = Operation::Kind;
constexpr int GPRS = 32;
constexpr int NO_REGISTER = -1;
// The most spans that one function tests, one bit each of what a place knows to be tested.
constexpr size_t MOST_SPANS = 64;
// Displacements beyond this are left to the access's own test.
constexpr s64 FARTHEST_DISPLACEMENT = 1 << 24;
// A mask that lets more values through than this bounds no span.
constexpr u32 WIDEST_MASK = 1 << 24;

// Guest registers by bit.
using GPRSet = u32;

constexpr GPRSet Bit(int index)
{
  return 1u << index;
}

int LowestOf(GPRSet set)
{
  return std::countr_zero(set);
}

// A register's value as a sum of `base`'s value (or none), a constant and `scale` times an index
// that lies below each register of `bounds`, and no higher than `most` where a mask bounds it, and
// which `index` still holds, where one does: a comparison of that register that comes after bounds
// the value too.
struct Scaled
{
  bool operator==(const Scaled&) const = default;

  bool Knows() const { return bounds != 0 || index != NO_REGISTER || most; }

  int base;
  s32 displacement;
  u32 scale;
  GPRSet bounds;
  int index;
  std::optional<u32> most;
};

struct Value
{
  bool operator==(const Value&) const = default;

  std::optional<u32> constant;
  // The registers that the value lies below, unsigned.
  GPRSet below = 0;
  std::optional<Scaled> scaled;
  // The highest that a mask leaves it.
  std::optional<u32> most;
};

std::optional<u32> Highest(std::optional<u32> a, std::optional<u32> b)
{
  return a && b ? std::optional{std::max(*a, *b)} : std::nullopt;
}

struct Facts
{
  bool operator==(const Facts&) const = default;

  std::array<Value, GPRS> registers{};
  // A constant that each register lies above, unsigned.
  std::array<std::optional<u32>, GPRS> above{};
  std::array<std::optional<ComparedInField>, 8> fields{};
  // The spans that a test has found in the window, by bit.
  u64 tested = 0;
};

Value Meet(const Value& a, const Value& b)
{
  Value met;
  if (a.constant == b.constant)
    met.constant = a.constant;
  met.below = a.below & b.below;
  if (a.scaled && b.scaled && a.scaled->base == b.scaled->base &&
      a.scaled->displacement == b.scaled->displacement && a.scaled->scale == b.scaled->scale)
  {
    const Scaled scaled{a.scaled->base,
                        a.scaled->displacement,
                        a.scaled->scale,
                        a.scaled->bounds & b.scaled->bounds,
                        a.scaled->index == b.scaled->index ? a.scaled->index : NO_REGISTER,
                        Highest(a.scaled->most, b.scaled->most)};
    if (scaled.Knows())
      met.scaled = scaled;
  }
  met.most = Highest(a.most, b.most);
  return met;
}

Facts Meet(const Facts& a, const Facts& b)
{
  Facts met;
  for (int index = 0; index < GPRS; ++index)
  {
    met.registers[index] = Meet(a.registers[index], b.registers[index]);
    if (a.above[index] && b.above[index])
      met.above[index] = std::min(*a.above[index], *b.above[index]);
  }
  for (size_t field = 0; field < met.fields.size(); ++field)
  {
    if (a.fields[field] == b.fields[field])
      met.fields[field] = a.fields[field];
  }
  met.tested = a.tested & b.tested;
  return met;
}

// The value no longer depends on a register that has been written.
void ForgetIn(Value& value, int written)
{
  value.below &= ~Bit(written);
  if (!value.scaled)
    return;
  value.scaled->bounds &= ~Bit(written);
  if (value.scaled->index == written)
    value.scaled->index = NO_REGISTER;
  if (value.scaled->base == written || !value.scaled->Knows())
    value.scaled.reset();
}

// A register below each register that lies above a constant at least as great as it.
Value ConstantValue(const Facts& facts, u32 constant)
{
  Value value{constant};
  for (int index = 0; index < GPRS; ++index)
  {
    if (facts.above[index] && *facts.above[index] >= constant)
      value.below |= Bit(index);
  }
  return value;
}

void LearnBelow(Facts& facts, int index, int bound)
{
  if (index == bound)
    return;
  facts.registers[index].below |= Bit(bound);
  for (Value& value : facts.registers)
  {
    if (value.scaled && value.scaled->index == index)
      value.scaled->bounds |= Bit(bound);
  }
}

void LearnAbove(Facts& facts, int index, u32 constant)
{
  if (facts.above[index] && *facts.above[index] >= constant)
    return;
  facts.above[index] = constant;
  for (int other = 0; other < GPRS; ++other)
  {
    const std::optional<u32> held = facts.registers[other].constant;
    if (other != index && held && *held <= constant)
      facts.registers[other].below |= Bit(index);
  }
}

// A register lies below the register that adds one to it, where that sum of zero, which the
// register of all ones gives, counts as 2^32: every test of a span counts its bound so.
void LearnFromIncrement(const Slot& slot, Facts& facts)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const int a = int(inst.RA());
  const int d = int(inst.RD());
  if (slot.op.Id() == OpId::addi && a != 0 && a != d && inst.SIMM() == 1)
    LearnBelow(facts, a, d);
}

// What the branch's way tells of the registers that its field compared.
void LearnFromBranch(Facts& facts, const Slot& slot, bool taken)
{
  const PowerPC::Instruction inst = slot.op.inst;
  if (!slot.TestsCondition() || (!taken && slot.DecrementsCTR()))
    return;
  const std::optional<ComparedInField>& compared = facts.fields[inst.BI() / 4];
  if (!compared)
    return;
  const bool holds = taken == inst.BranchesIfTrue();
  const int left = compared->left;
  const int right = compared->right;
  const bool against_constant = right == ComparedInField::CONSTANT;
  constexpr u32 LESS = 0, GREATER = 1, EQUAL = 2;
  const u32 bit = inst.BI() % 4;
  // Unequal to zero, signed or unsigned, is above zero unsigned.
  if (bit == EQUAL && !holds && against_constant && compared->constant == 0)
    return LearnAbove(facts, left, 0);
  if (compared->is_signed)
    return;
  if (bit == LESS && holds && !against_constant)
    LearnBelow(facts, left, right);
  else if (bit == LESS && !holds && against_constant && compared->constant != 0)
    LearnAbove(facts, left, compared->constant - 1);
  else if (bit == GREATER && holds)
    against_constant ? LearnAbove(facts, left, compared->constant) : LearnBelow(facts, right, left);
}

std::optional<ComparedInField> ComparisonOf(const Slot& slot)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const int a = int(inst.RA());
  switch (slot.op.Id())
  {
  case OpId::cmp:
    return ComparedInField{true, a, int(inst.RB()), 0};
  case OpId::cmpl:
    return ComparedInField{false, a, int(inst.RB()), 0};
  case OpId::cmpi:
    return ComparedInField{true, a, ComparedInField::CONSTANT, u32(inst.SIMM())};
  case OpId::cmpli:
    return ComparedInField{false, a, ComparedInField::CONSTANT, inst.UIMM()};
  default:
    return std::nullopt;
  }
}

std::optional<Scaled> Displaced(std::optional<Scaled> scaled, s64 displacement)
{
  if (!scaled)
    return std::nullopt;
  const s64 moved = scaled->displacement + displacement;
  if (moved < -FARTHEST_DISPLACEMENT || moved > FARTHEST_DISPLACEMENT)
    return std::nullopt;
  scaled->displacement = s32(moved);
  return scaled;
}

// What a mask leaves: an index no higher than the mask, where that bounds a span.
Value MaskedBy(u32 mask)
{
  Value value;
  if (mask >= WIDEST_MASK)
    return value;
  value.most = mask;
  value.scaled = Scaled{NO_REGISTER, 0, 1, 0, NO_REGISTER, mask};
  return value;
}

// The register that the instruction writes and what it leaves there, where the pass follows it.
std::optional<std::pair<int, Value>> ResultOf(const Slot& slot, const Facts& facts)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const int a = int(inst.RA());
  const int b = int(inst.RB());
  const int d = int(inst.RD());
  switch (slot.op.Id())
  {
  case OpId::addi:
  case OpId::addis:
  {
    const u32 added = slot.op.Id() == OpId::addi ? u32(inst.SIMM()) : inst.UIMM() << 16;
    if (a == 0)
      return std::pair{d, Value{added}};
    const Value& from = facts.registers[a];
    Value value;
    if (from.constant)
      value.constant = *from.constant + added;
    if (slot.op.Id() == OpId::addi)
      value.scaled = Displaced(from.scaled, inst.SIMM());
    // Taking from a register that lies above a constant no smaller than what is taken cannot
    // wrap, and leaves less than the register.
    const std::optional<u32>& above = facts.above[a];
    if (slot.op.Id() == OpId::addi && inst.SIMM() < 0 && above &&
        u64(*above) + 1 >= u64(-s64(inst.SIMM())))
    {
      value.below = from.below | Bit(a);
    }
    return std::pair{d, value};
  }
  case OpId::orx:
    if (inst.RS() != inst.RB())
      return std::nullopt;
    return std::pair{a, facts.registers[inst.RS()]};
  case OpId::rlwinmx:
  {
    const Value& from = facts.registers[inst.RS()];
    Value value;
    // A shift left, or one by fewer places with the low bits cleared as a shift by more would
    // clear them: a multiple of the register shifted right, which is no greater than the
    // register, so that what bounds the register bounds the index too.
    const u32 places = 31 - inst.ME();
    if (inst.MB() == 0 && inst.SH() <= places)
    {
      if (from.constant)
        value.constant = std::rotl(*from.constant, int(inst.SH())) & inst.RotationMask();
      value.scaled = Scaled{NO_REGISTER, 0, 1u << places, from.below, int(inst.RS()), from.most};
      return std::pair{a, value};
    }
    // Any other mask leaves no more than itself, and a shift right, or a mask of the low bits, no
    // more than what it shifts or masks.
    if (inst.MB() <= inst.ME())
      value = MaskedBy(inst.RotationMask());
    if (inst.ME() == 31 && (inst.SH() == 0 || inst.SH() + inst.MB() == 32))
      value.below = from.below;
    return std::pair{a, value};
  }
  case OpId::andi_rc:
    return std::pair{a, MaskedBy(inst.UIMM())};
  case OpId::mulli:
  {
    if (inst.SIMM() <= 0)
      return std::nullopt;
    const Value& from = facts.registers[a];
    Value value;
    if (from.constant)
      value.constant = *from.constant * u32(inst.SIMM());
    value.scaled = Scaled{NO_REGISTER, 0, u32(inst.SIMM()), from.below, a, from.most};
    return std::pair{d, value};
  }
  case OpId::addx:
  {
    if (inst.OE())
      return std::nullopt;
    const Value& left = facts.registers[a];
    const Value& right = facts.registers[b];
    Value value;
    if (left.constant && right.constant)
      value.constant = *left.constant + *right.constant;
    if (a != b && left.scaled && left.scaled->base == NO_REGISTER)
      value.scaled = left.scaled, value.scaled->base = b;
    else if (a != b && right.scaled && right.scaled->base == NO_REGISTER)
      value.scaled = right.scaled, value.scaled->base = a;
    return std::pair{d, value};
  }
  default:
    return std::nullopt;
  }
}

// Whether the instruction may reach the host otherwise than through an access's slow path, or
// writes registers that the pass does not follow.
bool ForgetsAll(const Slot& slot)
{
  const Kind kind = slot.operation.kind;
  if (slot.IsCall() || kind == Kind::Untranslated || kind == Kind::MayLeave)
    return true;
  if (slot.op.info->Has(FL_LOAD_STORE))
    return !slot.operation.HasSlowPath();
  // A move between a GPR and CTR or LR touches those two alone.
  if (MovesSpecialRegister(slot, SPR_CTR) || MovesSpecialRegister(slot, SPR_LR))
    return false;
  return !slot.IsBranch() && NamesStateBlock(slot.operation.text);
}

// Where an access lies: off a register, a displacement and a multiple of an index below
// registers.
struct Reach
{
  bool Bounded() const { return bounds != 0 || most; }

  int base;
  s32 displacement;
  u32 scale;
  GPRSet bounds;
  std::optional<u32> most;
};

std::optional<Reach> ReachOf(const Slot& slot, const Facts& facts)
{
  const GekkoOPInfo& info = *slot.op.info;
  if (!info.Has(FL_LOAD_STORE) || info.Has(FL_USES_FPU) || !slot.operation.HasSlowPath())
    return std::nullopt;
  const int a = int(slot.op.inst.RA());
  if (a == 0)
    return std::nullopt;
  if (!info.Has(FL_READS_B))
  {
    const std::optional<Scaled> scaled =
        Displaced(facts.registers[a].scaled, DisplacementOf(info, slot.op.inst));
    if (!scaled || scaled->base == NO_REGISTER || (scaled->bounds == 0 && !scaled->most))
      return std::nullopt;
    return Reach{scaled->base, scaled->displacement, scaled->scale, scaled->bounds, scaled->most};
  }
  const int b = int(slot.op.inst.RB());
  for (const auto& [index, other] : {std::pair{a, b}, std::pair{b, a}})
  {
    const std::optional<Scaled>& scaled = facts.registers[index].scaled;
    if (scaled && scaled->base == NO_REGISTER && (scaled->bounds != 0 || scaled->most) &&
        other != index)
      return Reach{other, scaled->displacement, scaled->scale, scaled->bounds, scaled->most};
  }
  return std::nullopt;
}

class Analysis
{
public:
  Analysis(const ChunkFlow& flow, StaticRecompRange scope) : m_flow(flow), m_scope(scope)
  {
    for (const Slot& slot : flow.GetSlots(scope))
    {
      m_forgets_all.push_back(ForgetsAll(slot));
      m_written.push_back(WrittenBy(slot));
    }
  }

  // What each place knows, where `spans` are tested before the instructions of `tests`, and the
  // jump table's ways into the places of `regions` test the facts that bear on their spans.
  std::vector<std::optional<Facts>> Run(const std::vector<BoundedSpan>& spans,
                                        const std::map<u32, std::vector<size_t>>& tests,
                                        const std::vector<std::vector<StaticRecompRange>>& regions,
                                        bool keeps_all)
  {
    m_spans = &spans;
    m_tests = &tests;
    m_regions = &regions;
    m_keeps_all = keeps_all;
    const std::span<const Slot> slots = m_flow.GetSlots(m_scope);
    m_before.assign(slots.size(), std::nullopt);
    m_pending.clear();
    Seed(0);
    for (const Slot& slot : slots)
    {
      if (slot.is_entry && slot.in_kernel)
        Seed(Index(slot.op.address));
    }
    // A place that the dispatcher enters otherwise than after a spent budget knows nothing, and
    // neither does a loop's head that no way from inside reaches from there. Each is settled only
    // once the ways from inside have brought all they can to the rest.
    Settle();
    for (const bool otherwise : {true, false})
    {
      for (bool more = true; more;)
      {
        more = false;
        for (const Slot& slot : slots)
        {
          if (slot.is_entry && (slot.is_entered_otherwise || !otherwise) &&
              !m_before[Index(slot.op.address)])
          {
            Seed(Index(slot.op.address));
            more = true;
          }
        }
        if (more)
          Settle();
      }
    }
    return m_before;
  }

  Facts After(const Slot& slot, Facts facts) const
  {
    if (m_forgets_all[Index(slot.op.address)])
      return {};
    const std::optional<std::pair<int, Value>> result = ResultOf(slot, facts);
    const Registers written = m_written[Index(slot.op.address)];
    for (int index = 0; index < GPRS; ++index)
    {
      if (written[index])
        Forget(facts, index);
    }
    for (const int field : slot.op.crs_written)
      facts.fields[size_t(field)].reset();
    if (const std::optional<ComparedInField> compared = ComparisonOf(slot))
      facts.fields[slot.op.inst.CRFD()] = compared;
    if (result)
    {
      Value value = result->second;
      for (int index = 0; index < GPRS; ++index)
      {
        if (written[index])
          ForgetIn(value, index);
      }
      if (value.constant)
        value.below |= ConstantValue(facts, *value.constant).below;
      facts.registers[result->first] = value;
    }
    LearnFromIncrement(slot, facts);
    return facts;
  }

private:
  size_t Index(u32 address) const { return (address - m_scope.start) / sizeof(u32); }

  void Forget(Facts& facts, int written) const
  {
    for (Value& value : facts.registers)
      ForgetIn(value, written);
    facts.registers[written] = {};
    facts.above[written].reset();
    for (std::optional<ComparedInField>& field : facts.fields)
    {
      if (field && (field->left == written || field->right == written))
        field.reset();
    }
    for (size_t span = 0; span < m_spans->size(); ++span)
    {
      const BoundedSpan& tested = (*m_spans)[span];
      if (tested.base == written || tested.bound == written)
        facts.tested &= ~(u64{1} << span);
    }
  }

  // A way that the jump table takes into a place brings, tested, only what bears on the spans of
  // the loops that hold the place; nothing is known of constants there.
  Facts TestedAtWayIn(u32 address, Facts facts) const
  {
    GPRSet bounds = 0;
    u64 spans = 0;
    for (size_t span = 0; span < m_spans->size(); ++span)
    {
      const bool inside =
          std::ranges::any_of((*m_regions)[span], [address](StaticRecompRange range) {
            return range.Contains(address);
          });
      if (inside || m_keeps_all)
      {
        if (!(*m_spans)[span].IsBoundByCount())
          bounds |= Bit((*m_spans)[span].bound);
        spans |= u64{1} << span;
      }
    }
    if (m_keeps_all)
      bounds = ~GPRSet{0};
    // What is known of an index that lies below a bound bears on the span too: a subtraction
    // from it stays below the bound only where the index lies above what it takes.
    GPRSet bearing = bounds;
    for (int index = 0; index < GPRS; ++index)
    {
      Value& value = facts.registers[index];
      value.constant.reset();
      value.most.reset();
      value.below &= bounds;
      if (value.below != 0)
        bearing |= Bit(index);
      if (value.scaled)
      {
        value.scaled->bounds &= bounds, value.scaled->index = NO_REGISTER;
        value.scaled->most.reset();
      }
      if (value.scaled && !value.scaled->Knows())
        value.scaled.reset();
    }
    for (int index = 0; index < GPRS; ++index)
    {
      if (!(bearing & Bit(index)))
        facts.above[index].reset();
    }
    for (std::optional<ComparedInField>& field : facts.fields)
    {
      const bool bears = field && ((field->left >= 0 && (bearing & Bit(field->left))) ||
                                   (field->right >= 0 && (bearing & Bit(field->right))));
      if (!bears)
        field.reset();
    }
    facts.tested &= spans;
    return facts;
  }

  void Reach(u32 address, const Facts& facts)
  {
    if (!m_scope.Contains(address))
      return;
    const Slot& place = m_flow.At(address);
    if (place.is_entry && place.in_kernel)
      return;
    std::optional<Facts>& there = m_before[Index(address)];
    const Facts brought = place.is_entry ? TestedAtWayIn(address, facts) : facts;
    const Facts met = there ? Meet(*there, brought) : brought;
    if (!there || met != *there)
    {
      there = met;
      m_pending.insert(Index(address));
    }
  }

  void Seed(size_t index)
  {
    m_before[index] = Facts{};
    m_pending.insert(index);
  }

  void Settle()
  {
    const std::span<const Slot> slots = m_flow.GetSlots(m_scope);
    while (!m_pending.empty())
    {
      const size_t index = *m_pending.begin();
      m_pending.erase(m_pending.begin());
      const Slot& slot = slots[index];
      Facts facts = *m_before[index];
      if (const auto tested = m_tests->find(slot.op.address); tested != m_tests->end())
      {
        for (const size_t span : tested->second)
          facts.tested |= u64{1} << span;
      }
      const Facts after = After(slot, facts);
      if (!slot.IsBranch() || slot.IsCall() || slot.IsConditional())
      {
        Facts fallen = after;
        if (slot.IsBranch() && !slot.IsCall())
          LearnFromBranch(fallen, slot, false);
        Reach(slot.Next(), fallen);
      }
      if (slot.IsDirectBranch())
      {
        Facts taken = slot.IsCall() ? Facts{} : after;
        if (!slot.IsCall())
          LearnFromBranch(taken, slot, true);
        Reach(slot.op.branch_target, taken);
      }
      for (const u32 target : slot.target_list)
        Reach(target, Facts{});
    }
  }

  const ChunkFlow& m_flow;
  StaticRecompRange m_scope;
  const std::vector<BoundedSpan>* m_spans = nullptr;
  const std::map<u32, std::vector<size_t>>* m_tests = nullptr;
  const std::vector<std::vector<StaticRecompRange>>* m_regions = nullptr;
  bool m_keeps_all = false;
  std::vector<bool> m_forgets_all;
  std::vector<Registers> m_written;
  std::vector<std::optional<Facts>> m_before;
  // The places whose facts have changed since they were last passed on, in the order of the code.
  std::set<size_t> m_pending;
};

// The innermost loop of the function that holds each of its instructions: the one with the last
// head.
std::vector<std::optional<StaticRecompRange>> LoopsAround(std::span<const Slot> slots)
{
  std::vector<std::optional<StaticRecompRange>> around(slots.size());
  for (size_t head = 0; head < slots.size(); ++head)
  {
    const u32 end = slots[head].loop_end;
    for (size_t index = head; end != 0 && index < slots.size() && slots[index].op.address < end;
         ++index)
      around[index] = StaticRecompRange{slots[head].op.address, end};
  }
  return around;
}

GPRSet GPRsWrittenIn(std::span<const Slot> slots, StaticRecompRange loop)
{
  GPRSet written = 0;
  for (const Slot& slot : slots)
  {
    if (loop.Contains(slot.op.address))
      written |= GPRSet(WrittenBy(slot).Mask());
  }
  return written;
}

bool Holds(const std::vector<StaticRecompRange>& region, u32 address)
{
  return std::ranges::any_of(
      region, [address](StaticRecompRange range) { return range.Contains(address); });
}

// The span of a reach's own, where the facts show that its test covers it.
std::optional<size_t> SpanCovering(const std::vector<BoundedSpan>& spans, const Reach& reach,
                                   bool stores, u64 tested)
{
  for (size_t index = 0; index < spans.size(); ++index)
  {
    const BoundedSpan& span = spans[index];
    const bool bounds = span.IsBoundByCount() ? reach.most && u64(*reach.most) < span.count
                                              : (reach.bounds & Bit(span.bound)) != 0;
    if ((tested >> index & 1) && span.base == reach.base && span.scale == reach.scale && bounds &&
        reach.displacement >= span.lowest && reach.displacement <= span.highest &&
        (span.stores || !stores))
      return index;
  }
  return std::nullopt;
}

// Whether the instruction keeps what a span's test has found.
bool LeavesAlone(const Slot& slot, const BoundedSpan& span)
{
  const Registers written = WrittenBy(slot);
  return !slot.in_kernel && !ForgetsAll(slot) && !written[span.base] &&
         (span.IsBoundByCount() || !written[span.bound]);
}

// The instructions of a loop's stretch of code from which the code may come back to its head
// without leaving the stretch: a function's way out that the compiler has laid out in the middle
// of its loop, as an epilogue that restores the registers, is not of them.
std::set<u32> GoingRound(std::span<const Slot> slots, StaticRecompRange loop)
{
  const auto first =
      std::ranges::find_if(slots, [&](const Slot& slot) { return slot.op.address == loop.start; });
  const std::span<const Slot> body(first, (loop.end - loop.start) / sizeof(u32));
  std::vector<bool> round(body.size());
  const auto goes_round = [&](u32 address) {
    return address == loop.start ||
           (loop.Contains(address) && round[(address - loop.start) / sizeof(u32)]);
  };
  for (bool more = true; more;)
  {
    more = false;
    for (size_t index = body.size(); index-- > 0;)
    {
      const Slot& slot = body[index];
      const bool falls = !slot.IsBranch() || slot.IsConditional() || slot.IsCall();
      const bool comes_back =
          (falls && goes_round(slot.Next())) ||
          (slot.IsDirectBranch() && !slot.IsCall() && goes_round(slot.op.branch_target));
      if (comes_back && !round[index])
        round[index] = more = true;
    }
  }
  std::set<u32> going;
  for (size_t index = 0; index < body.size(); ++index)
  {
    if (round[index])
      going.insert(body[index].op.address);
  }
  return going;
}

// A span that a count bounds needs only its base to stay, and is worth its test only where that
// runs once as the code comes to all the loops around the access: the outermost of them must leave
// the base alone in all its rounds. A test on the way into a loop inside another would run in each
// of the outer loop's rounds, as where an interpreter's loop over its instructions decodes a
// register's number with a mask.
std::optional<StaticRecompRange> OutermostLoopLeaving(std::span<const Slot> slots, u32 address,
                                                      int base, const std::set<u32>& left_out)
{
  if (left_out.contains(address))
    return std::nullopt;
  const BoundedSpan span{base, BoundedSpan::NO_BOUND, 1, 0, 0, false, 1};
  for (const Slot& head : slots)
  {
    const StaticRecompRange loop{head.op.address, head.loop_end};
    if (head.loop_end == 0 || !loop.Contains(address) || head.loop_end > slots.back().Next())
      continue;
    const std::set<u32> going = GoingRound(slots, loop);
    if (!going.contains(address))
      continue;
    const bool leaves_alone = std::ranges::all_of(slots, [&](const Slot& slot) {
      return !going.contains(slot.op.address) || LeavesAlone(slot, span);
    });
    return leaves_alone ? std::optional{loop} : std::nullopt;
  }
  return std::nullopt;
}

FactsAtWayIn FactsOf(const Facts& facts)
{
  FactsAtWayIn way_in;
  for (int index = 0; index < GPRS; ++index)
  {
    const Value& value = facts.registers[index];
    for (GPRSet below = value.below; below != 0; below &= below - 1)
      way_in.below.push_back({index, LowestOf(below)});
    if (value.scaled)
    {
      for (GPRSet bounds = value.scaled->bounds; bounds != 0; bounds &= bounds - 1)
      {
        way_in.scaled.push_back({index, value.scaled->base, value.scaled->displacement,
                                 value.scaled->scale, LowestOf(bounds)});
      }
    }
    if (facts.above[index])
      way_in.above.push_back({index, *facts.above[index]});
  }
  for (size_t field = 0; field < facts.fields.size(); ++field)
  {
    if (facts.fields[field])
      way_in.fields.push_back({int(field), *facts.fields[field]});
  }
  for (size_t span = 0; span < MOST_SPANS; ++span)
  {
    if (facts.tested >> span & 1)
      way_in.spans.push_back(span);
  }
  return way_in;
}
}  // namespace

BoundedIndexes FindBoundedIndexes(const ChunkFlow& flow, StaticRecompRange scope,
                                  const std::set<u32>& left_out)
{
  const std::span<const Slot> slots = flow.GetSlots(scope);
  const auto index_of = [&scope](u32 address) { return (address - scope.start) / sizeof(u32); };
  const auto may_cover = [&](const Slot& slot) {
    return !slot.in_kernel && !left_out.contains(slot.op.address);
  };
  // Only an unsigned comparison of two registers bounds an index by a register, or a mask by a
  // count, and only a loop repays the test.
  const bool may_bound = std::ranges::any_of(slots, [](const Slot& slot) {
    const OpId id = slot.op.Id();
    return (id == OpId::cmpl || id == OpId::rlwinmx || id == OpId::andi_rc) && !slot.in_kernel;
  });
  const bool loops = std::ranges::any_of(
      slots, [](const Slot& slot) { return slot.loop_end != 0 && !slot.in_kernel; });
  if (!may_bound || !loops)
    return {};
  Analysis analysis(flow, scope);

  // The spans that the facts would give, were every one tested.
  std::vector<BoundedSpan> spans;
  std::vector<std::vector<StaticRecompRange>> regions;
  {
    const std::vector<std::optional<Facts>> known = analysis.Run({}, {}, {}, true);
    const std::vector<std::optional<StaticRecompRange>> loops = LoopsAround(slots);
    std::map<u32, GPRSet> written_in_loops;
    for (const Slot& slot : slots)
    {
      const std::optional<Facts>& facts = known[index_of(slot.op.address)];
      if (!facts || !may_cover(slot))
        continue;
      const std::optional<Reach> reach = ReachOf(slot, *facts);
      const bool by_count = reach && reach->bounds == 0;
      const std::optional<StaticRecompRange> loop =
          by_count ? OutermostLoopLeaving(slots, slot.op.address, reach->base, left_out)
                   : loops[index_of(slot.op.address)];
      if (!reach || !loop)
        continue;
      // Of the registers that bound the index, one that the loop leaves alone can be tested.
      auto [written, is_new] = written_in_loops.try_emplace(loop->start, 0);
      if (is_new)
        written->second = GPRsWrittenIn(slots, *loop);
      const GPRSet kept_bounds = reach->bounds & ~written->second;
      const int bound = by_count           ? BoundedSpan::NO_BOUND
                        : kept_bounds != 0 ? LowestOf(kept_bounds)
                                           : LowestOf(reach->bounds);
      const u32 count = by_count ? *reach->most + 1 : 0;
      const auto span = std::ranges::find_if(spans, [&](const BoundedSpan& found) {
        return found.base == reach->base && found.bound == bound && found.scale == reach->scale;
      });
      const bool stores = slot.op.info->IsStore();
      if (span == spans.end())
      {
        spans.push_back({reach->base, bound, reach->scale, reach->displacement, reach->displacement,
                         stores, count});
        regions.push_back({*loop});
        continue;
      }
      span->lowest = std::min(span->lowest, reach->displacement);
      span->highest = std::max(span->highest, reach->displacement);
      span->stores |= stores;
      span->count = std::max(span->count, count);
      std::vector<StaticRecompRange>& region = regions[size_t(span - spans.begin())];
      const auto same = [&loop](StaticRecompRange range) {
        return range.start == loop->start && range.end == loop->end;
      };
      if (std::ranges::none_of(region, same))
        region.push_back(*loop);
    }
  }

  // Each span's loops must leave its registers alone, and each way into them from the rest of
  // the function must be a place for its test.
  std::vector<bool> in_loops;
  for (const std::optional<StaticRecompRange>& loop : LoopsAround(slots))
    in_loops.push_back(loop.has_value());
  std::vector<BoundedSpan> kept;
  std::vector<std::vector<StaticRecompRange>> kept_regions;
  std::map<u32, std::vector<size_t>> tests;
  const auto fit_for = [&](const Slot& slot, const BoundedSpan& span) {
    return !left_out.contains(slot.op.address) && LeavesAlone(slot, span);
  };
  for (size_t index = 0; index < spans.size() && kept.size() < MOST_SPANS; ++index)
  {
    const BoundedSpan& span = spans[index];
    const std::vector<StaticRecompRange>& region = regions[index];
    std::set<u32> going_round;
    if (span.IsBoundByCount())
    {
      for (const StaticRecompRange loop : region)
        going_round.merge(GoingRound(slots, loop));
    }
    bool fits = true;
    std::vector<u32> places;
    for (const Slot& slot : slots)
    {
      const u32 address = slot.op.address;
      // A loop with a test of its own inside a span's loop keeps the span's test as it passes
      // through, so long as it leaves the span's registers alone.
      if (Holds(region, address))
      {
        if (!span.IsBoundByCount())
          fits &= fit_for(slot, span);
        else if (going_round.contains(address))
          fits &= LeavesAlone(slot, span);
        continue;
      }
      const bool falls_in = (!slot.IsBranch() || slot.IsConditional()) && !slot.IsCall() &&
                            Holds(region, slot.Next());
      const bool branches_in =
          slot.IsDirectBranch() && !slot.IsCall() && Holds(region, slot.op.branch_target);
      if (!falls_in && !branches_in)
        continue;
      fits &= fit_for(slot, span);
      // That of a span that a count bounds runs once as the code comes to its loops.
      fits &= !span.IsBoundByCount() || !in_loops[index_of(address)];
      places.push_back(address);
    }
    if (!fits || places.empty())
      continue;
    for (const u32 address : places)
      tests[address].push_back(kept.size());
    kept.push_back(span);
    kept_regions.push_back(region);
  }

  // A span that covers nothing is not tested, and the facts that bear on it alone are not
  // tested where the jump table comes in either.
  for (;;)
  {
    BoundedIndexes found;
    if (kept.empty())
      return found;
    const std::vector<std::optional<Facts>> known = analysis.Run(kept, tests, kept_regions, false);
    std::vector<bool> covers(kept.size());
    for (const Slot& slot : slots)
    {
      const std::optional<Facts>& facts = known[index_of(slot.op.address)];
      if (!facts || !may_cover(slot))
        continue;
      const std::optional<Reach> reach = ReachOf(slot, *facts);
      if (!reach)
        continue;
      const std::optional<size_t> span =
          SpanCovering(kept, *reach, slot.op.info->IsStore(), facts->tested);
      if (!span)
        continue;
      found.accesses[slot.op.address] = *span;
      covers[*span] = true;
    }
    if (std::ranges::find(covers, false) == covers.end())
    {
      found.spans = kept;
      found.tests = tests;
      for (const Slot& slot : slots)
      {
        const std::optional<Facts>& facts = known[index_of(slot.op.address)];
        if (!slot.is_entry || slot.in_kernel || !facts)
          continue;
        FactsAtWayIn way_in = FactsOf(*facts);
        if (!way_in.Empty())
          found.ways_in[slot.op.address] = std::move(way_in);
      }
      return found;
    }
    std::vector<size_t> numbers(kept.size());
    std::vector<BoundedSpan> covering;
    std::vector<std::vector<StaticRecompRange>> covering_regions;
    for (size_t span = 0; span < kept.size(); ++span)
    {
      numbers[span] = covering.size();
      if (!covers[span])
        continue;
      covering.push_back(kept[span]);
      covering_regions.push_back(kept_regions[span]);
    }
    std::map<u32, std::vector<size_t>> covering_tests;
    for (const auto& [address, tested] : tests)
    {
      for (const size_t span : tested)
      {
        if (covers[span])
          covering_tests[address].push_back(numbers[span]);
      }
    }
    kept = std::move(covering);
    kept_regions = std::move(covering_regions);
    tests = std::move(covering_tests);
  }
}
}  // namespace ChunkGen

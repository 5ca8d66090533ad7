#include "Passes/Residency.h"

#include <algorithm>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "Core/PowerPC/Registers.h"
#include "Operands.h"
#include "Passes/Rounds.h"

namespace ChunkGen
{
namespace
{
// Comparisons, record forms and branches reach the condition register only through the writer,
// which can keep it in a local.
bool ReachesFieldsThroughWriter(const Slot& slot)
{
  const BlockAnalysis::AnalyzedOp& op = slot.op;
  if (op.crs_read.Count() == 0 && op.crs_written.Count() == 0)
    return true;
  if (slot.IsBranch() || slot.operation.kind == Operation::Kind::Compare)
    return true;
  return RecordsResult(*op.info, op.inst) && op.crs_read.Count() == 0 &&
         op.crs_written == Common::BitSet8{0};
}
}  // namespace

WindowPassage PassageOf(const Slot& slot, CopyTests copy, const AccessRuns& runs,
                        const LoopWindow& window)
{
  if (copy.hoists_tests && window.Covers(slot.op.address))
    return WindowPassage::PastLoopTest;
  if (copy.tests_runs && runs.At(slot.op.address))
    return WindowPassage::ThroughRunTest;
  return WindowPassage::OwnTest;
}

bool TakesFPSCRFromWriter(const Slot& slot)
{
  return slot.operation.text.find("(s, fpscr,") != std::string_view::npos;
}

bool ReachesFPSCRInBlock(const Slot& slot)
{
  const std::string_view text = slot.operation.text;
  const GekkoOPInfo& info = *slot.op.info;
  return info.Has(FL_USES_FPU) && !info.Has(FL_LOAD_STORE) && !TakesFPSCRFromWriter(slot) &&
         (text.find("ppc_") != std::string_view::npos ||
          text.find("s.fpscr") != std::string_view::npos);
}

RegisterResidency::RegisterResidency(const ChunkFlow& flow, const Places& places,
                                     const AccessRuns& runs, const LoopWindow& window,
                                     u32 tested_head)
    : m_flow(flow), m_places(places), m_runs(runs), m_window(window), m_tested_head(tested_head)
{
  if (!places.is_kernel)
  {
    m_written_first = FindWrittenFirst(CopyTests{});
    FindUnwrittenInputs();
    FindRoundsLeft();
    return;
  }
  Registers read;
  Registers written;
  for (const Slot& slot : flow.GetSlots(places.scope))
  {
    read |= ReadBy(slot);
    written |= WrittenBy(slot);
  }
  m_kernel_registers = read | written;
  for (const Slot& slot : flow.GetSlots(places.scope))
    m_floats_held_back |= HalvesWrittenBy(slot);
  m_holds_fields = std::ranges::all_of(flow.GetSlots(places.scope), ReachesFieldsThroughWriter);
  m_holds_fpscr = std::ranges::any_of(flow.GetSlots(places.scope), TakesFPSCRFromWriter);
  m_carried = CarriedAcrossRounds();
  m_held_back = written & (m_carried | Registers{CTR, CA});
  // The copy past the kernel's own window test writes first what its covered accesses let it. A
  // nest inside the round has a window of its own, which covers only the nest's copy, and the
  // function's code around that copy sees the block as the first copy does.
  const bool tests_runs = !runs.places.empty();
  m_written_first_in_copies[{tests_runs, false}] = FindWrittenFirst({tests_runs, false});
  m_written_first_in_copies[{false, false}] = FindWrittenFirst({});
  if (!window.bases.empty() && tested_head == 0)
    m_written_first_in_copies[{tests_runs, true}] = FindWrittenFirst({tests_runs, true});
  FindHeldToRoundEnd();
  FindRoundsLeft();
}

// A register that a kernel's round writes last and no longer reads, where only slow paths and the
// ways out may look before the next round writes it again, costs a store each round if it goes to
// the block, and a host register for the rest of the round if the round holds it to its end for
// them. The round holds such registers while the kernel carries no more across its places and
// branch back than a nest holds, those that are in use the longest anyway first.
void RegisterResidency::FindHeldToRoundEnd()
{
  constexpr size_t MOST_CARRIED = 10;
  const Slot* const closing = ClosingBranch();
  if (!closing)
    return;
  const Slot& head = m_flow.At(closing->op.branch_target);
  const std::span<const Slot> round = m_flow.GetSlots({head.op.address, closing->Next()});
  const Registers gprs = Registers::FirstN(CTR);
  m_held_to_round_end = LoopInputs(head);
  std::map<int, size_t> first_writes;
  std::map<int, size_t> last_writes;
  std::map<int, size_t> last_uses;
  for (size_t position = 0; position < round.size(); ++position)
  {
    for (const int index : (ReadBy(round[position]) | WrittenBy(round[position])) & gprs)
      last_uses[index] = position;
    for (const int index : WrittenBy(round[position]) & gprs & ~m_held_back)
    {
      first_writes.try_emplace(index, position);
      last_writes[index] = position;
    }
  }
  const CopyTests first{!m_runs.places.empty(), false};
  size_t carried = ((m_carried | m_held_to_round_end) & gprs).Count();
  // The stretch of the round in which each would be held for nothing else: from its last use to
  // the branch back, and from the head to its first write.
  std::vector<std::pair<size_t, int>> holds;
  for (const auto& [index, last] : last_writes)
  {
    if (m_held_to_round_end[index])
      continue;
    const Slot& writer = round[last];
    // A write that only slow paths see without holding needs no place among those held, but its
    // register counts among those that the round carries.
    if (SightOfWrite(writer, index, first) == Sight::SlowPaths)
    {
      ++carried;
      continue;
    }
    m_held_to_round_end.Set(index);
    if (SightOfWrite(writer, index, first) == Sight::SlowPaths)
      holds.emplace_back(round.size() - last_uses[index] + first_writes[index], index);
    m_held_to_round_end.Clear(index);
  }
  std::ranges::sort(holds);
  for (const auto& [stretch, index] : holds)
  {
    if (carried >= MOST_CARRIED)
      break;
    m_held_to_round_end.Set(index);
    ++carried;
  }
}

// As the first copy writes them, which the others follow; but the copy of a chunk's loop past its
// window test writes its own rounds. There the covered accesses look at nothing, so a register that
// the round writes is seen only where the copy leaves, and is left to the next round. It leaves all
// that the first copy's rounds leave as well, which the test hands over unstored as it goes in.
void RegisterResidency::FindRoundsLeft()
{
  const CopyTests first{!m_runs.places.empty(), false};
  if (const Slot* const closing = ClosingBranch())
    m_left_to_next_round = LeftToNextRound(*closing, first);
  if (const Slot* const closing = ClosingBranchOfTestedLoop())
    m_left_at_round_heads[m_tested_head] = LeftToNextRound(*closing, {first.tests_runs, true});
  const u32 copy_end = m_tested_head != 0 ? m_flow.At(m_tested_head).loop_end : 0;
  for (const Slot& slot : m_flow.GetSlots(m_places.scope))
  {
    if (m_places.is_kernel || slot.round_head != slot.op.address)
      continue;
    const Slot& closing = *ClosingBranchOf(slot);
    Registers left = LeftToNextRound(closing, first);
    if (slot.op.address >= m_tested_head && slot.op.address < copy_end)
      left |= LeftToNextRound(closing, {first.tests_runs, true});
    m_left_at_round_heads[slot.op.address] = left;
  }
}

const Slot* RegisterResidency::ClosingBranchOf(const Slot& slot) const
{
  return m_places.is_kernel ? ClosingBranch() : ClosingBranchOfRound(m_flow, slot);
}

// A loop inside a kernel's round whose copy past its own window test this is closes its round by
// a branch back to its head at its end. The kernel's own loop has the kernel's round.
const Slot* RegisterResidency::ClosingBranchOfTestedLoop() const
{
  if (!m_places.is_kernel || m_tested_head == 0 || m_tested_head == m_places.scope.start)
    return nullptr;
  const Slot& head = m_flow.At(m_tested_head);
  if (!m_places.scope.Contains(head.loop_end - sizeof(u32)))
    return nullptr;
  const Slot& last = m_flow.At(head.loop_end - sizeof(u32));
  return last.IsDirectBranch() && !last.IsCall() && last.op.branch_target == m_tested_head
             ? &last
             : nullptr;
}

// In that copy of a kernel's loop, the round of an instruction inside the loop is the loop's own.
const Slot* RegisterResidency::ClosingBranchIn(const Slot& slot, CopyTests copy) const
{
  const Slot* const closing = copy.hoists_tests ? ClosingBranchOfTestedLoop() : nullptr;
  return closing && slot.op.address >= m_tested_head && slot.op.address < closing->Next()
             ? closing
             : ClosingBranchOf(slot);
}

const Slot* RegisterResidency::ClosingBranch() const
{
  if (!m_places.is_kernel)
    return nullptr;
  const StaticRecompRange scope = m_places.scope;
  const Slot& last = m_flow.At(scope.end - sizeof(u32));
  return last.IsDirectBranch() && !last.IsCall() && last.op.branch_target == scope.start ? &last
                                                                                         : nullptr;
}

// A round that leaves by a branch counting CTR down in its middle, such as a search bounded by a
// count, and closes on a comparison counts its rounds so as well.
bool RegisterResidency::CountsRoundsInCTR(const Slot& closing) const
{
  const auto counts_down = [](const Slot& slot) {
    return slot.DecrementsCTR() && slot.IsDirectBranch() && !slot.IsCall();
  };
  const auto touches_otherwise = [&](const Slot& slot) {
    return (slot.DecrementsCTR() && !counts_down(slot)) || MovesSpecialRegister(slot, SPR_CTR) ||
           (slot.IsBranch() && slot.op.Id() == OpId::bcctrx) ||
           slot.operation.kind == Operation::Kind::Untranslated;
  };
  const std::span<const Slot> round = m_flow.GetSlots({closing.op.branch_target, closing.Next()});
  return std::ranges::any_of(round, counts_down) && !std::ranges::any_of(round, touches_otherwise);
}

Registers RegisterResidency::LoopInputs(const Slot& head) const
{
  Registers carried;
  Registers written;
  for (const Slot& slot : m_flow.GetSlots({head.op.address, head.loop_end}))
  {
    if (slot.is_entry && &slot != &head)
      break;
    carried |= ReadBy(slot) & ~written;
    written |= WrittenBy(slot);
  }
  return carried;
}

Registers RegisterResidency::FirstReads(const Slot& from) const
{
  Registers read;
  Registers written;
  for (const Slot& slot : m_flow.GetSlots({from.op.address, m_places.scope.end}))
  {
    if (&slot != &from && (slot.is_entry || slot.is_target))
      break;
    read |= ReadBy(slot) & ~written & ~Registers{CTR, CA};
    written |= WrittenBy(slot);
    if (slot.IsBranch() || slot.operation.kind == Operation::Kind::Untranslated)
      break;
  }
  return read;
}

// What a kernel's loops hand from one round to the next: the registers live where a round begins,
// and where the chunk may come into a round, as into a loop that the compiler has turned round.
// These are in use there in any case, and so cost little to hold back.
Registers RegisterResidency::CarriedAcrossRounds() const
{
  const StaticRecompRange scope = m_places.scope;
  const std::span<const Slot> body = m_flow.GetSlots(scope);
  const auto index_of = [&](u32 address) { return (address - scope.start) / sizeof(u32); };
  // Before each slot, and past the end, where the kernel has returned.
  std::vector<Registers> live(body.size() + 1);
  for (bool changed = true; changed;)
  {
    changed = false;
    for (size_t index = body.size(); index-- > 0;)
    {
      const Slot& slot = body[index];
      Registers after;
      if (!slot.IsBranch() || slot.IsConditional())
        after |= live[index + 1];
      if (slot.IsDirectBranch() && scope.Contains(slot.op.branch_target))
        after |= live[index_of(slot.op.branch_target)];
      const Registers before = ReadBy(slot) | (after & ~WrittenBy(slot));
      changed |= before != live[index];
      live[index] = before;
    }
  }

  Registers carried;
  for (size_t index = 0; index < body.size(); ++index)
  {
    if (m_places.IsLabel(body[index]))
      carried |= live[index];
  }
  return carried;
}

// What a place takes in locals that may be newer than the state block: what its ways in hand over,
// and what the round before it leaves there.
Registers RegisterResidency::KeptAt(const Slot& label) const
{
  // Only the round itself comes to a place inside it, with what the round before it left.
  const bool is_inside_round = !m_places.is_kernel && label.round_head != 0 && !label.is_entry;
  const Registers kept =
      label.held_registers | LeftAt(is_inside_round ? m_flow.At(label.round_head) : label);
  return kept & ~WrittenFirstAt(label);
}

// All that a place has in locals where the code past the jump table's way in goes on.
Registers RegisterResidency::HeldAt(const Slot& label) const
{
  Registers held = KeptAt(label) | label.held_inputs;
  if (m_places.IsLoopHead(label))
    held |= CarriedRegisters(label);
  if (m_places.IsListed(label))
    held |= FirstReads(label);
  if (m_places.IsLoopHead(label) || m_places.IsListed(label))
    held |= UnwrittenInputsAround(label);
  return held & ~WrittenFirstAt(label);
}

void RegisterResidency::FindUnwrittenInputs()
{
  const Registers gprs = Registers::FirstN(CTR);
  for (const Slot& head : m_flow.GetSlots(m_places.scope))
  {
    if (head.loop_end == 0 || head.in_kernel || !m_places.IsLoopHead(head))
      continue;
    Registers read;
    Registers written;
    bool stays_inside = true;
    for (const Slot& slot : m_flow.GetSlots({head.op.address, head.loop_end}))
    {
      read |= ReadBy(slot);
      written |= WrittenBy(slot);
      stays_inside &= !slot.IsCall() && !slot.in_kernel && !m_places.IsKernelCall(slot) &&
                      slot.operation.kind != Operation::Kind::Untranslated &&
                      (!slot.IsBranch() || slot.IsDirectBranch());
    }
    const Registers unwritten = read & ~written & gprs;
    if (stays_inside && !unwritten.Empty())
      m_unwritten_inputs[head.op.address] = {head.loop_end, unwritten};
  }
}

// A place inside several such loops keeps what each of them leaves unwritten.
Registers RegisterResidency::UnwrittenInputsAround(const Slot& label) const
{
  const u32 address = label.op.address;
  Registers unwritten;
  for (const auto& [head, loop] : m_unwritten_inputs)
  {
    if (head > address)
      break;
    if (address < loop.first)
      unwritten |= loop.second;
  }
  return unwritten;
}

Registers RegisterResidency::WrittenFirstAt(const Slot& label) const
{
  return WrittenFirstAt(label.op.address);
}

Registers RegisterResidency::WrittenFirstAt(u32 address) const
{
  const auto found = m_written_first.find(address);
  return found == m_written_first.end() ? Registers{} : found->second;
}

Registers RegisterResidency::WrittenFirstAt(const Slot& label, CopyTests copy) const
{
  return WrittenFirstAt(label.op.address, copy);
}

Registers RegisterResidency::WrittenFirstAt(u32 address, CopyTests copy) const
{
  if (!m_places.is_kernel)
    return WrittenFirstAt(address);
  const auto of_copy = m_written_first_in_copies.find({copy.tests_runs, copy.hoists_tests});
  if (of_copy == m_written_first_in_copies.end())
    return {};
  const auto found = of_copy->second.find(address);
  return found == of_copy->second.end() ? Registers{} : found->second;
}

// Only a jump forward inside the function goes on without looking: a branch back may end the
// dispatch, and a call, an indirect branch, a kernel that a chunk runs and a way out find the
// registers in the block. The slow paths of a chunk's accesses are counted as every copy of the
// chunk writes them, the first included; a kernel's, as the copy writes them.
bool RegisterResidency::LooksAtBlockOnItsWay(const Slot& slot, CopyTests copy) const
{
  if ((slot.in_kernel && !m_places.is_kernel) || m_places.IsKernelCall(slot) ||
      slot.operation.kind == Operation::Kind::Untranslated)
    return true;
  if (slot.IsBranch())
  {
    return slot.IsCall() || !slot.IsDirectBranch() ||
           !m_places.scope.Contains(slot.op.branch_target) ||
           slot.op.branch_target <= slot.op.address;
  }
  return SightOfOperation(slot, copy) != Sight::None;
}

// A search backwards over the function's slots, in which every edge that it follows leads forward,
// so that one walk finds all.
std::map<u32, Registers> RegisterResidency::FindWrittenFirst(CopyTests copy) const
{
  const StaticRecompRange scope = m_places.scope;
  const std::span<const Slot> body = m_flow.GetSlots(scope);
  const auto index_of = [&](u32 address) { return (address - scope.start) / sizeof(u32); };
  const Registers all = ~Registers{};
  // Before each slot, what somebody may see before it is written; past the end, the way out.
  std::vector<Registers> seen(body.size() + 1, all);
  for (size_t index = body.size(); index-- > 0;)
  {
    const Slot& slot = body[index];
    if (LooksAtBlockOnItsWay(slot, copy))
      continue;
    Registers after;
    if (!slot.IsBranch() || slot.IsConditional())
      after |= seen[index + 1];
    if (slot.IsBranch())
      after |= seen[index_of(slot.op.branch_target)];
    seen[index] = ReadBy(slot) | (after & ~WrittenBy(slot));
  }
  const Registers gprs = Registers::FirstN(CTR);
  std::map<u32, Registers> written_first_at;
  for (size_t index = 0; index < body.size(); ++index)
  {
    const Registers written_first = gprs & ~seen[index];
    if (m_places.IsLabel(body[index]) && !written_first.Empty())
      written_first_at[body[index].op.address] = written_first;
  }
  return written_first_at;
}

bool RegisterResidency::IsComePastWayIn(const Slot& label) const
{
  return m_places.IsLoopHead(label) || m_places.IsListed(label) ||
         (m_places.IsEntry(label) && !HeldAt(label).Empty());
}

// The registers that a loop reads first, and keeps in locals from one round to the next, with
// those that a round leaves there unstored. A kernel keeps all its registers there.
Registers RegisterResidency::CarriedRegisters(const Slot& head) const
{
  return m_places.is_kernel ? m_kernel_registers : LoopInputs(head) | LeftAt(head);
}

// Who may look at the state block for a register that `slot` writes, before the straight code
// after it writes the register again. The slow path of an access can store the register from its
// local, where the code goes on to read it in any case, so that it is in use there already, or
// where the code read it last no more than a couple of instructions before that slow path.
//
// A kernel's round that its last branch closes goes on round to the next one: the ways out of that
// branch store what the round has left in locals, and so does the first test that looks at the
// state block in the next round, before the register is written again. Holding a register to the
// end of the round costs nothing where the round reads it after its last slow path in any case, or
// where the next round reads it first, and the next round's first test is seldom far; a round that
// carries few registers holds a few more there (see FindHeldToRoundEnd). A short loop of a chunk,
// which uses few registers, holds each to the end of its round.
Sight RegisterResidency::SightOfWrite(const Slot& slot, int index, CopyTests copy) const
{
  Sight sight = Sight::None;
  bool awaits_read = false;
  const Slot* const closing = ClosingBranchIn(slot, copy);
  const u32 start = closing ? closing->op.branch_target : m_places.scope.start;
  const u32 end = closing ? closing->Next() : m_places.scope.end;
  // A chunk's round uses so few registers that the host holds them all to its end, and so does that
  // of a kernel's loop past its own test. In a kernel's round, a register that the next round reads
  // before it writes it is in use to the end in any case, and so are the few others that it holds
  // there.
  const bool is_held_to_end =
      closing && (!m_places.is_kernel || closing != ClosingBranch() || m_held_to_round_end[index]);
  const std::span<const Slot> next_round =
      closing ? m_flow.GetSlots({start, slot.Next()}) : std::span<const Slot>{};
  bool is_next_round = false;
  // A value that the code no longer reads goes to the block at once, rather than being held for
  // the slow paths ahead, unless the last of them lies so close past its last use that the host
  // holds it only a little longer, as a flag tested just before a load writes its register over.
  // A constant costs the host no register, however far the slow paths that store it lie.
  constexpr int SHORT_HOLD = 2;
  const bool is_constant = WritesConstant(slot, index);
  int position = 0;
  int last_use = 0;
  int last_sight = 0;
  const auto store_unread = [&] {
    return awaits_read && !is_constant && !is_next_round && last_sight - last_use > SHORT_HOLD
               ? Sight::StateBlock
               : sight;
  };
  for (const std::span<const Slot> part : {m_flow.GetSlots({slot.Next(), end}), next_round})
  {
    for (const Slot& next : part)
    {
      ++position;
      // Past a place that writes it first, nobody sees what this one wrote.
      const bool is_round_start = is_next_round && &next == &m_flow.At(start);
      if (m_places.IsLabel(next) && !is_round_start && WrittenFirstAt(next, copy)[index])
        return store_unread();
      if (HandsOn(next, index))
        return Sight::SlowPaths;
      awaits_read &= !ReadBy(next)[index];
      if (ReadBy(next)[index])
        last_use = position;
      Sight seen = closing && IsPlaceInsideRound(next, start) ? SightInsideRound(next, copy)
                                                              : SightOfRegistersAt(next, copy);
      // Nor does the way of a branch forward to such a place store it; a branch back may end the
      // dispatch first.
      if (seen == Sight::SlowPaths && next.IsBranch() && next.op.branch_target > next.op.address &&
          WrittenFirstAt(next.op.branch_target, copy)[index])
      {
        seen = Sight::None;
      }
      // A move of CTR or XER finds it, or the carry, in the state block.
      if ((index == CTR && MovesSpecialRegister(next, SPR_CTR)) ||
          (index == CA && MovesSpecialRegister(next, SPR_XER)))
      {
        seen = Sight::StateBlock;
      }
      if (&next == closing)
      {
        if (awaits_read && !is_held_to_end)
          return Sight::StateBlock;
        seen = Sight::SlowPaths;
      }
      else if (is_next_round && &next == &m_flow.At(start))
      {
        seen = SightOfOperation(next, copy);
      }
      switch (seen)
      {
      case Sight::StateBlock:
        return Sight::StateBlock;
      case Sight::SlowPaths:
        if (is_next_round && sight == Sight::SlowPaths && awaits_read)
          return Sight::StateBlock;
        sight = Sight::SlowPaths;
        awaits_read |= !ReadBy(next)[index];
        last_sight = position;
        break;
      case Sight::None:
        break;
      }
      if (WrittenBy(next)[index])
        return store_unread();
      if (&next == closing)
      {
        is_next_round = true;
        awaits_read = false;
      }
    }
  }
  return Sight::StateBlock;
}

// `li` and `lis` write a constant.
bool RegisterResidency::WritesConstant(const Slot& slot, int index) const
{
  const OpId id = slot.op.Id();
  return index < CTR && (id == OpId::addi || id == OpId::addis) && slot.op.inst.RA() == 0 &&
         int(slot.op.inst.RD()) == index;
}

// A place inside the round of a chunk's short loop that no entry shares, such as where GCC enters
// a loop that it has turned round, takes in locals what the round leaves to the next. The way in
// from outside reads what it takes, and a write that the round does not leave is stored where the
// code falls into the place, as before any other place.
bool RegisterResidency::IsPlaceInsideRound(const Slot& slot, u32 head) const
{
  return !m_places.is_kernel && slot.round_head == head && slot.op.address != head &&
         !slot.is_entry && m_places.IsLabel(slot);
}

// Who looks at the block there, but for the ways that come in from elsewhere.
Sight RegisterResidency::SightInsideRound(const Slot& slot, CopyTests copy) const
{
  if (slot.IsDirectBranch() && slot.IsConditional() && !slot.IsCall())
    return Sight::SlowPaths;
  return SightOfOperation(slot, copy);
}

// The registers that a round leaves in locals at its closing branch, which the next round then
// holds as unstored from its start.
Registers RegisterResidency::LeftToNextRound(const Slot& closing, CopyTests copy) const
{
  std::map<int, const Slot*> last_writers;
  for (const Slot& slot : m_flow.GetSlots({closing.op.branch_target, closing.Next()}))
  {
    for (const int index : WrittenBy(slot))
      last_writers[index] = &slot;
  }
  Registers left;
  for (const auto& [index, slot] : last_writers)
  {
    const bool assigns =
        slot->operation.kind == Operation::Kind::Result || UpdatesBase(*slot->op.info);
    if (index < CTR && !m_held_back[index] && assigns &&
        SightOfWrite(*slot, index, copy) == Sight::SlowPaths)
    {
      left.Set(index);
    }
  }
  left.Set(CTR, !m_held_back[CTR] && CountsRoundsInCTR(closing));
  return left;
}

// What a loop head takes unstored from the round before.
Registers RegisterResidency::LeftAt(const Slot& head) const
{
  if (m_places.is_kernel && head.op.address == m_places.scope.start)
    return m_left_to_next_round;
  const auto left = m_left_at_round_heads.find(head.op.address);
  return left == m_left_at_round_heads.end() ? Registers{} : left->second;
}

// Whether the place that the code comes to at `next`, or goes to from there, takes the register in
// its local as it is, so that the block need not have it.
bool RegisterResidency::HandsOn(const Slot& next, int index) const
{
  if (m_places.IsLabel(next))
    return next.held_registers[index];
  if (!next.IsBranch())
    return false;
  // The way back of a loop holds it through the loop, and the code past the loop stores it where
  // anything looks.
  if (next.IsConditional())
  {
    return next.IsDirectBranch() && !next.IsCall() &&
           m_places.scope.Contains(next.op.branch_target) &&
           next.op.branch_target <= next.op.address &&
           m_flow.At(next.op.branch_target).held_registers[index];
  }
  if (next.IsDirectBranch())
  {
    return m_places.scope.Contains(next.op.branch_target) &&
           m_flow.At(next.op.branch_target).held_registers[index];
  }
  return !next.IsCall() && !next.target_list.empty() &&
         std::ranges::all_of(next.target_list,
                             [&](u32 address) { return m_flow.At(address).held_registers[index]; });
}

// A branch that may be taken stores on its way whatever the path has left unstored, as the slow
// path of a load or store does, and the way on past it need not.
Sight RegisterResidency::SightOfRegistersAt(const Slot& slot, CopyTests copy) const
{
  if (!m_places.IsLabel(slot) && slot.IsDirectBranch() && slot.IsConditional() && !slot.IsCall())
    return Sight::SlowPaths;
  return SightAt(slot, copy);
}

// Where the code may come in, and where it branches or calls the host, the state block must be up
// to date. A load or store that tests the window itself looks at it only on its slow path, and a
// run's test only where it goes on in the other copy.
Sight RegisterResidency::SightAt(const Slot& slot, CopyTests copy) const
{
  return m_places.IsLabel(slot) ? Sight::StateBlock : SightOfOperation(slot, copy);
}

// Whether the straight code before an instruction has tested MSR[FP] on every path, so that its
// own test, which may leave, is not written.
bool RegisterResidency::IsFPUChecked(const Slot& slot) const
{
  if (m_places.fpu_tested_at_call)
    return true;
  for (const Slot* before = &slot;
       !m_places.IsLabel(*before) && before->op.address > m_places.scope.start;)
  {
    --before;
    if (before->IsBranch() || before->op.Id() == OpId::mtmsr || m_places.IsKernelCall(*before))
      return false;
    if (before->op.info->Has(FL_USES_FPU))
      return true;
  }
  return false;
}

// A floating-point instruction looks at no guest register once MSR[FP] has been tested, but its
// test may leave; one that reaches the host on its main path sees them all.
Sight RegisterResidency::SightOfOperation(const Slot& slot, CopyTests copy) const
{
  const u32 address = slot.op.address;
  const Operation::Kind kind = slot.operation.kind;
  const GekkoOPInfo& info = *slot.op.info;
  if (kind != Operation::Kind::Result && kind != Operation::Kind::Compare &&
      kind != Operation::Kind::Action)
    return Sight::StateBlock;
  if (info.Has(FL_USES_FPU))
  {
    if (!IsFPUChecked(slot) || (info.Has(FL_LOAD_STORE) && !slot.operation.HasSlowPath()))
      return Sight::StateBlock;
    if (!info.Has(FL_LOAD_STORE))
      return Sight::None;
  }
  switch (PassageOf(slot, copy, m_runs, m_window))
  {
  case WindowPassage::PastLoopTest:
    return Sight::None;
  case WindowPassage::ThroughRunTest:
    return m_runs.At(address)->first == address ? Sight::SlowPaths : Sight::None;
  case WindowPassage::OwnTest:
    break;
  }
  if (slot.operation.HasSlowPath())
    return Sight::SlowPaths;
  // A load or store without a way through the window is a routine that finds its registers in the
  // block. The texts of other instructions reach only the block's special registers and fields.
  return info.Has(FL_LOAD_STORE) ? Sight::StateBlock : Sight::None;
}
}  // namespace ChunkGen

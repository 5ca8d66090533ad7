#include "Passes/RunOfRounds.h"

#include "Passes/CountedRounds.h"

namespace ChunkGen
{
namespace
{
// What the round passes on of what it finds in its registers where it starts: the halves that an
// instruction passes on into its result before anything of the round writes them.
FloatHalves PassedOnFromHead(std::span<const Slot> round)
{
  FloatHalves passed_on;
  for (auto slot = round.rbegin(); slot != round.rend(); ++slot)
  {
    passed_on = passed_on.Without(HalvesWrittenBy(*slot));
    passed_on |= HalvesPassedOn(*slot);
  }
  return passed_on;
}
}  // namespace

std::optional<FloatHalves> WatchedOverRounds(const ChunkFlow& flow, const Slot& head,
                                             const FloatRun& run)
{
  if (head.loop_end == 0 || run.first != head.op.address)
    return std::nullopt;
  const Slot& closing = flow.At(head.loop_end - sizeof(u32));
  if (!ClosesCountedRound(closing, head) || run.end != closing.op.address)
    return std::nullopt;
  if (run.rounds_to_single || run.notes_rounding || run.ties || run.rounds_doubles)
    return std::nullopt;
  const std::span<const Slot> round = flow.GetSlots({run.first, run.end});
  const bool is_arithmetic = std::ranges::all_of(round, [](const Slot& slot) {
    const RunRole role = RoleInFloatRun(slot);
    return role == RunRole::Arithmetic || role == RunRole::Move;
  });
  if (!is_arithmetic || run.watched.size() != round.size())
    return std::nullopt;
  // Each watched result must stay in its register to the end of the round, and the next round
  // pass it on before it writes the register.
  const FloatHalves passed_on = PassedOnFromHead(round);
  FloatHalves watched;
  FloatHalves written_after;
  for (size_t at = round.size(); at-- > 0;)
  {
    const FloatHalves& result = run.watched[at];
    if (!result.Without(passed_on).Empty() || !(result & written_after).Empty())
      return std::nullopt;
    watched |= result;
    written_after |= HalvesWrittenBy(round[at]);
  }
  return watched;
}
}  // namespace ChunkGen

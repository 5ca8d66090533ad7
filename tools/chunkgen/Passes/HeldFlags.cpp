/*
 * Works out at which places a held flag may be clear, as a search over pairs of place and field.
 * The Note methods only gather facts, Settle turns them into m_maybe_clear, and AlwaysHeld reads
 * that, so a way noted later counts only once Settle has run again.
 */
#include "Passes/HeldFlags.h"

#include <utility>
#include <vector>

namespace ChunkGen
{
void HeldFlags::NoteTaking(u32 place, Common::BitSet8 fields)
{
  m_ways[place].taken |= fields;
}

void HeldFlags::NoteCleared(u32 place, int field)
{
  m_ways[place].cleared.Set(field);
}

void HeldFlags::NotePassed(u32 place, int field, u32 from)
{
  Ways& ways = m_ways[place];
  // A way from a place back to itself leaves the flag as it was there.
  if (from != place)
    ways.passed_from[size_t(field)].insert(from);
}

// A field may be clear where a way clears it, and then wherever a way passes it on from there.
void HeldFlags::Settle()
{
  m_maybe_clear.clear();
  std::map<std::pair<u32, int>, std::vector<u32>> passed_to;
  std::vector<std::pair<u32, int>> clear;
  for (const auto& [place, ways] : m_ways)
  {
    for (int field = 0; field < 8; ++field)
    {
      if (ways.cleared[field])
        clear.emplace_back(place, field);
      for (const u32 from : ways.passed_from[size_t(field)])
      {
        if (const auto source = m_ways.find(from);
            source != m_ways.end() && source->second.taken[field])
          passed_to[{from, field}].push_back(place);
        else
          clear.emplace_back(place, field);
      }
    }
  }
  while (!clear.empty())
  {
    const auto [place, field] = clear.back();
    clear.pop_back();
    Common::BitSet8& fields = m_maybe_clear[place];
    // Handling each pair once ends the search where places pass a field round in a circle.
    if (fields[field])
      continue;
    fields.Set(field);
    if (const auto to = passed_to.find({place, field}); to != passed_to.end())
    {
      for (const u32 next : to->second)
        clear.emplace_back(next, field);
    }
  }
}

Common::BitSet8 HeldFlags::AlwaysHeld(u32 place, Common::BitSet8 fields) const
{
  const auto found = m_maybe_clear.find(place);
  // A place without an entry gets `fields` back whole.
  return found == m_maybe_clear.end() ? fields : fields & ~found->second;
}
}  // namespace ChunkGen

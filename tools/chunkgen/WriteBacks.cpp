/*
 * Gives accesses an expression that builds their write-back, and prints the struct types that
 * those expressions name. Use files each type under its statement text and Write defines the filed
 * types whose names occur in a text, so Write has to follow the Use calls that made it.
 */
#include "WriteBacks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace ChunkGen
{
std::string WriteBacks::Use(const std::string& statements,
                            const std::vector<WriteBackValue>& values,
                            const std::vector<int>& registers, std::string_view budget,
                            std::string_view uncounted)
{
  // The statements alone are the key. The struct's members come from the first caller's values and
  // are filled by position, so later callers with the same statements must pass the same values in
  // the same order.
  auto found = m_shared.find(statements);
  if (found == m_shared.end())
  {
    const std::string name = fmt::format("write_back_{:08x}_{}", m_chunk, m_shared.size());
    found = m_shared.emplace(statements, Shared{name, values, registers, statements}).first;
  }
  std::string text = fmt::format("{}{{s, {}, {}", found->second.name, budget, uncounted);
  for (const WriteBackValue& value : values)
    text += ", " + (value.value.empty() ? value.name : value.value);
  return text + "}";
}

// The object carries the values to the access's slow path, which stores them: after inlining, its
// members are the locals themselves.
std::string WriteBacks::Write(std::string_view text) const
{
  std::string written;
  for (const auto& [statements, shared] : m_shared)
  {
    // The brace ends the name: without it, a number 1 would also be found in a use of number 12.
    if (text.find(shared.name + "{") == std::string_view::npos)
      continue;
    std::vector<std::string> names = {"s", "budget", "uncounted"};
    std::vector<std::string> members = {"  CPUState& s;", "  s64 budget;", "  u32 uncounted;"};
    for (const WriteBackValue& value : shared.values)
    {
      names.push_back(value.name);
      members.push_back(fmt::format("  {} {};", value.type, value.name));
    }
    written += fmt::format(
        "struct {}\n{{\n  [[gnu::always_inline]] void operator()() const\n  {{\n", shared.name);
    written += fmt::format("    auto [{}] = *this;\n", fmt::join(names, ", "));
    for (const int index : shared.registers)
      written += fmt::format("    const FloatRegister f{0}{{ps0_{0}, ps1_{0}, {0}}};\n", index);
    // For blank statements the search gives npos, which plus 1 is 0, so nothing remains.
    const std::string_view stores =
        std::string_view(statements).substr(0, statements.find_last_not_of(' ') + 1);
    written += fmt::format("    s.cycles = budget - BUDGET_BIAS - uncounted;{}{}\n  }}\n\n",
                           stores.empty() ? "" : " ", stores);
    written += fmt::format("{}\n}};\n\n", fmt::join(members, "\n"));
  }
  return written;
}
}  // namespace ChunkGen

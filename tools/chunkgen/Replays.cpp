#include "Replays.h"

#include <fmt/format.h>

namespace ChunkGen
{
std::string Replays::Use(const std::vector<std::string>& statements, FloatRegisters named,
                         FloatRegisters written)
{
  std::string body = "{\n  u32& fpscr = s.fpscr;\n";
  for (const int index : named)
  {
    body += fmt::format(
        "  u64 ps0_{0}, ps1_{0};\n  const FloatRegister f{0}{{ps0_{0}, ps1_{0}, {0}}};\n"
        "  TakeFromBlock(s, f{0});\n",
        index);
  }
  for (const std::string& statement : statements)
    body += fmt::format("  {};\n", statement);
  for (const int index : written)
    body += fmt::format("  PutInBlock(s, f{});\n", index);
  body += "}\n";

  auto found = m_shared.find(body);
  if (found == m_shared.end())
  {
    const std::string name = fmt::format("replay_{:08x}_{}", m_chunk, m_shared.size());
    found = m_shared.emplace(body, Shared{name, body}).first;
  }
  return found->second.name;
}

// Apart from the large functions that call them, they cost the compiler little; inline, they cost
// it about as much as the plain ways.
std::string Replays::Write(std::string_view text) const
{
  std::string written;
  for (const auto& [body, shared] : m_shared)
  {
    if (text.find(shared.name + "(") == std::string_view::npos)
      continue;
    written += fmt::format("[[gnu::noinline]] static void {}(CPUState& s)\n{}\n", shared.name,
                           shared.body);
  }
  return written;
}
}  // namespace ChunkGen

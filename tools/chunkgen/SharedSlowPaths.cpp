#include "SharedSlowPaths.h"

#include <fmt/format.h>

namespace ChunkGen
{
namespace
{
constexpr std::string_view LOAD = "Load<";
constexpr std::string_view STORE = "Store<";
constexpr std::string_view OF_ADDRESS = "(s, ram, ea, ";

// The local that carries what an access loads or stores, as wide as its register: a narrower
// one would cost the main path a widening at each access.
template <typename Access>
std::string_view ValueOf(const Access& access)
{
  if (access.type == "u64")
    return access.is_store ? "stored64" : "loaded64";
  return access.is_store ? "stored32" : "loaded32";
}

// Nothing but addresses worked out and comments: the stretch's values are as they were.
bool HoldsOnlyAddresses(std::string_view text)
{
  while (!text.empty())
  {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (!line.empty() && !line.starts_with("// ") && !line.starts_with("ea = "))
      return false;
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return true;
}
}  // namespace

std::optional<SharableAccess> FindSharableAccess(std::string_view text, size_t hook,
                                                 std::string_view hook_name)
{
  const size_t end = hook + hook_name.size() + 1;
  if (end > text.size() || text[end - 1] != ')')
    return std::nullopt;
  const size_t load = text.rfind(LOAD, hook);
  const size_t store = text.rfind(STORE, hook);
  SharableAccess access;
  access.is_store =
      store != std::string_view::npos && (load == std::string_view::npos || store > load);
  access.start = access.is_store ? store : load;
  if (access.start == std::string_view::npos)
    return std::nullopt;
  // A store is the whole instruction; a load may be part of what the instruction makes of it.
  if (access.is_store && (access.start != 0 || end != text.size()))
    return std::nullopt;
  const size_t type = access.start + (access.is_store ? STORE : LOAD).size();
  const size_t type_end = text.find('>', type);
  if (type_end == std::string_view::npos ||
      text.substr(type_end + 1, OF_ADDRESS.size()) != OF_ADDRESS)
    return std::nullopt;
  access.type = text.substr(type, type_end - type);
  // What lies between the address and the hook: the value of a store, and the pc.
  const size_t arguments = type_end + 1 + OF_ADDRESS.size();
  if (hook < arguments + 2 || text.substr(hook - 2, 2) != ", ")
    return std::nullopt;
  const std::string_view values = text.substr(arguments, hook - 2 - arguments);
  const size_t last = values.rfind(", ");
  if (access.is_store != (last != std::string_view::npos))
    return std::nullopt;
  access.pc = access.is_store ? values.substr(last + 2) : values;
  if (access.is_store)
    access.value = values.substr(0, last);
  if (access.pc.find_first_of("(), ") != std::string::npos)
    return std::nullopt;
  access.end = end;
  return access;
}

// A load writes its register, which would then meet the body changed from access to access and
// hold the compiler back on the main path after each: only stores share a body.
SharedSlowPaths::Taken SharedSlowPaths::Take(std::string_view text, const SharableAccess& access,
                                             std::string shared_use, u32 cycles)
{
  std::string key =
      fmt::format("{}{}> {}", access.is_store ? STORE : LOAD, access.type, shared_use);
  const bool joins = access.is_store && !m_bodies.empty() && key == m_key && m_end <= text.size() &&
                     HoldsOnlyAddresses(text.substr(m_end));
  if (!joins)
  {
    m_key = std::move(key);
    m_bodies.push_back({std::move(shared_use), access.is_store, access.type});
  }
  const size_t body = m_bodies.size() - 1;
  const u32 number = m_bodies[body].accesses++;
  const std::string reach =
      fmt::format("SHARED_SLOW_PATH({}, {}, {}, {}, {})", access.is_store ? "stores" : "loads",
                  access.pc, cycles, body, number);
  const std::string_view name = ValueOf(access);
  if (access.is_store)
  {
    return {fmt::format("{} = {}; {} StoreIntoWindow<{}>(ram, slow_offset, {})", name, access.value,
                        reach, access.type, name)};
  }
  return {fmt::format("{} {} = LoadFromWindow<{}>(ram, slow_offset);", reach, name, access.type),
          std::string(name)};
}

void SharedSlowPaths::Finish(std::string& text, size_t locals) const
{
  if (m_bodies.empty())
    return;
  text += "  return;\n";
  for (size_t index = 0; index < m_bodies.size(); ++index)
  {
    const Body& body = m_bodies[index];
    text += fmt::format("slow_path_{}:\n  {}();\n", index, body.use);
    const std::string_view name = ValueOf(body);
    text += body.is_store ? fmt::format("  StoreOutsideWindow<{}>(s, slow_offset, {}, slow_pc);\n",
                                        body.type, name)
                          : fmt::format("  {} = LoadOutsideWindow<{}>(s, slow_offset, slow_pc);\n",
                                        name, body.type);
    if (body.accesses == 1)
    {
      text += fmt::format("  goto past_slow_path_{}_0;\n", index);
      continue;
    }
    text += "  switch (HiddenAccessNumber(slow_at))\n  {\n";
    for (u32 number = 0; number < body.accesses; ++number)
      text += fmt::format("  case {}: goto past_slow_path_{}_{};\n", number, index, number);
    text += "  default: __builtin_unreachable();\n  }\n";
  }
  text.insert(locals, fmt::format("  u64 slow_offset, loaded64, stored64;\n"
                                  "  u32 loaded32, stored32, slow_pc, {}, slow_at;\n",
                                  CYCLES));
}
}  // namespace ChunkGen

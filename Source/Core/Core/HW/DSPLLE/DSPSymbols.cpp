/*
 * Turns DSP code into numbered lines of text and answers lookups between line numbers and
 * instruction addresses. DisassembleRange appends to one shared map and goes on from the last line
 * number, so a fresh listing needs ClearSymbols first. Every public function takes the same mutex
 * for its work on the map, and the lookups return copies, so nothing handed out refers to the map
 * after the lock is gone.
 */
#include "Core/HW/DSPLLE/DSPSymbols.h"

#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "Common/Logging/Log.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPDisassembler.h"

namespace DSP::Symbols
{
namespace
{
struct SymbolMap
{
  std::map<int, u16> line_to_address;
  std::map<u16, int> address_to_line;
  std::vector<std::string> lines;
  int line_counter = 0;
};

// The DSP thread rebuilds it while a debugger's display may read it.
std::mutex s_mutex;
SymbolMap s_map;

template <typename Map, typename Key>
auto Find(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type>
{
  const auto entry = map.find(key);
  if (entry == map.end())
    return std::nullopt;
  return entry->second;
}
}  // namespace

void ClearSymbols()
{
  const std::lock_guard lock(s_mutex);
  s_map = {};
}

void DisassembleRange(const DSPCoreState& state, u16 start, u32 end)
{
  DisassemblerSettings settings;
  settings.show_words = true;
  settings.show_address = true;
  settings.symbolic_addresses = true;
  settings.symbolic_registers = true;
  settings.lowercase_mnemonics = true;
  const DSPDisassembler disassembler(settings);
  // The memory is chosen once, from the start address, so one call should cover code in only one
  // of the two memories.
  const std::span<const u16> code =
      start >= IROM_BASE ? std::span(state.irom, IROM_WORDS) : std::span(state.iram, IRAM_WORDS);

  const std::lock_guard lock(s_mutex);
  for (u32 address = start; address < end;)
  {
    s_map.line_to_address[s_map.line_counter] = u16(address);
    s_map.address_to_line[u16(address)] = s_map.line_counter;
    u16 pc = u16(address);
    std::string text;
    if (!disassembler.DisassembleInstruction(code, pc, text))
    {
      LOG_ERROR(DSPLLE, "disasm failed at {:04x}", address);
      return;
    }
    // pc has 16 bits, so an instruction that ends at 0xFFFF wraps it to 0. A pc that has not moved
    // forward therefore ends the loop, which would otherwise begin again at address 0.
    address = address < pc ? pc : end;
    s_map.lines.push_back(std::move(text));
    ++s_map.line_counter;
  }
}

int LineCount()
{
  const std::lock_guard lock(s_mutex);
  return s_map.line_counter;
}

std::optional<std::string> GetLine(int line)
{
  const std::lock_guard lock(s_mutex);
  if (line < 0 || size_t(line) >= s_map.lines.size())
    return std::nullopt;
  return s_map.lines[line];
}

std::optional<u16> LineToAddress(int line)
{
  const std::lock_guard lock(s_mutex);
  return Find(s_map.line_to_address, line);
}

std::optional<int> AddressToLine(u16 address)
{
  const std::lock_guard lock(s_mutex);
  return Find(s_map.address_to_line, address);
}
}  // namespace DSP::Symbols

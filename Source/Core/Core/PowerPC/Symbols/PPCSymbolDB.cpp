/*
 * Looks up symbols by address and adds them, either by scanning code or from a given name and
 * size. The static methods work on maps passed to them, so they serve the live database as well as
 * maps that are still being read. Layers and callers are worked out in separate passes, which need
 * the maps to be complete.
 */
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"

#include "Common/Logging/Log.h"
#include "Core/PowerPC/Symbols/FunctionScanner.h"

using Common::Symbol;

const Symbol* PPCSymbolDB::LookupAddress(u32 address) const
{
  std::lock_guard lock(m_mutex);
  // The first symbol past the address; the one before it is the only candidate.
  const auto above = m_functions.upper_bound(address);
  if (above == m_functions.begin())
    return nullptr;

  const auto& [start, symbol] = *std::prev(above);
  // The equality lets a symbol of size 0 be found at its start. One at 0x80003100 of size 0x20
  // holds 0x8000311F but not 0x80003120.
  return address == start || address - start < symbol.size ? &symbol : nullptr;
}

std::string PPCSymbolDB::DescribeAddress(u32 address) const
{
  std::lock_guard lock(m_mutex);
  // Locks m_mutex a second time, so the mutex has to be recursive.
  const Symbol* const symbol = LookupAddress(address);
  return symbol ? symbol->name : " --- ";
}

const Symbol* PPCSymbolDB::AnalyzeAndAddFunction(const Core::CPUThreadGuard& guard, u32 start)
{
  std::lock_guard lock(m_mutex);
  Symbol scanned;
  // Scanned into a local symbol, so that a failed scan leaves nothing in the map.
  if (m_functions.contains(start) || !BlockAnalysis::ScanFunction(guard, start, scanned))
    return nullptr;

  // The checksum index stores pointers, so the symbol must be in its final place in the map before
  // it is indexed.
  Symbol& symbol = m_functions[start] = std::move(scanned);
  m_checksums[symbol.hash].insert(&symbol);
  return &symbol;
}

void PPCSymbolDB::AddSymbol(const Core::CPUThreadGuard& guard, u32 start, u32 size,
                            const std::string& name, const std::string& object_file,
                            Symbol::Type type)
{
  std::lock_guard lock(m_mutex);
  AddSymbol(guard, start, size, name, object_file, type, m_functions, m_checksums);
}

void PPCSymbolDB::AddSymbol(const Core::CPUThreadGuard& guard, u32 start, u32 size,
                            const std::string& name, const std::string& object_file,
                            Symbol::Type type, FunctionMap& functions, ChecksumIndex& checksums)
{
  const auto [entry, is_new] = functions.try_emplace(start);
  Symbol& symbol = entry->second;
  symbol.Rename(name);
  symbol.object_file = object_file;
  symbol.address = start;
  symbol.type = type;

  if (!is_new)
  {
    // The range includes its last word: 0x10 bytes at 0x80003100 end at 0x8000310C. A size below
    // one word would put the last word before the start.
    symbol.hash = size < sizeof(u32)
                      ? 0
                      : Common::ComputeFunctionChecksum(guard, start, start + size - sizeof(u32));
  }
  else if (type == Symbol::Type::Function)
  {
    // A size of 0 sets no limit, and the size that the scan finds is kept. Any other size bounds
    // the scan and replaces its result below, even if the scan met a closing return earlier.
    BlockAnalysis::ScanFunction(guard, start, symbol, size);
    checksums[symbol.hash].insert(&symbol);
    if (size == 0)
      return;
    if (symbol.size != size)
    {
      LOG_WARNING(SYMBOLS, "Analysed symbol ({}) size mismatch, {} expected but {} computed", name,
                  size, symbol.size);
    }
  }
  symbol.size = size;
}

void PPCSymbolDB::AddNote(u32 start, u32 size, const std::string& name, NoteMap& notes)
{
  Common::Note& note = notes[start];
  note.name = name;
  note.address = start;
  note.size = size;
}

void PPCSymbolDB::AssignNoteLayers(NoteMap& notes)
{
  for (auto& [start, note] : notes)
    note.layer = 0;

  for (const auto& [start, outer] : notes)
  {
    // Each note raises those that start inside it. With notes at 0x100 and 0x110 of 0x40 bytes
    // each and a third at 0x118, the layers become 0, 1 and 2.
    for (auto inner = notes.upper_bound(start);
         inner != notes.end() && inner->first - start < outer.size; ++inner)
    {
      ++inner->second.layer;
    }
  }
}

void PPCSymbolDB::LinkCallers(FunctionMap& functions)
{
  for (auto& [start, function] : functions)
    function.callers.clear();

  for (const auto& [start, caller] : functions)
  {
    for (const Common::SymbolCall& call : caller.calls)
    {
      // Calls to addresses where no symbol starts are left out.
      if (const auto callee = functions.find(call.function); callee != functions.end())
        callee->second.callers.push_back({start, call.call_address});
    }
  }
}

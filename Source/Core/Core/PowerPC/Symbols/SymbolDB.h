// The names of a guest program's functions and variables. Every operation takes the lock; a pointer
// that one answers is good until the database next changes, which happens on the CPU thread.

#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace Core
{
class CPUThreadGuard;
}

namespace Common
{
struct SymbolCall
{
  bool operator==(const SymbolCall&) const = default;

  u32 function;
  u32 call_address;
};

struct Symbol
{
  enum class Type
  {
    Function,
    Data,
  };

  enum Flags : u32
  {
    LEAF = 0x2,
    INDIRECT_BRANCH = 0x8,
    // No conditional branch within the function.
    STRAIGHT = 0x20,
  };

  void Rename(std::string new_name);

  std::string name;
  // The name up to its parameter list or its first space.
  std::string function_name;
  std::string object_file;
  std::vector<SymbolCall> callers;
  std::vector<SymbolCall> calls;
  u32 hash = 0;
  u32 address = 0;
  u32 flags = 0;
  u32 size = 0;
  Type type = Type::Function;
  // The position in address order.
  int index = 0;
  bool analyzed = false;
};

struct Note
{
  std::string name;
  u32 address = 0;
  u32 size = 0;
  // How many earlier notes cover this one's start.
  int layer = 0;
};

class SymbolDB
{
public:
  // By start address. Variables are among the functions.
  using FunctionMap = std::map<u32, Symbol>;
  using NoteMap = std::map<u32, Note>;
  using ChecksumIndex = std::map<u32, std::set<Symbol*>>;

  virtual ~SymbolDB() = default;

  virtual const Symbol* LookupAddress(u32) const { return nullptr; }
  virtual const Symbol* AnalyzeAndAddFunction(const Core::CPUThreadGuard&, u32) { return nullptr; }

  // False when there was nothing to clear.
  bool Clear();
  bool IsEmpty() const;

  void Index();
  static void Index(FunctionMap& functions);

  // By function name, in address order.
  std::vector<const Symbol*> GetSymbolsFromName(std::string_view name) const;
  NoteMap GetNotes() const;

protected:
  FunctionMap m_functions;
  NoteMap m_notes;
  ChecksumIndex m_checksums;
  // The path of the map file that the contents came from.
  std::string m_map_name;
  mutable std::recursive_mutex m_mutex;
};

// Identifies the code from `first` to `last` wherever it is linked: immediates, displacements and
// branch targets are left out.
u32 ComputeFunctionChecksum(const Core::CPUThreadGuard& guard, u32 first, u32 last);
}  // namespace Common

// The symbols of the running program. They come from its executable, from a linker's map file in
// the user's Maps folder, or from scanning its code.

#pragma once

#include <string>

#include "Core/PowerPC/Symbols/SymbolDB.h"

class PPCSymbolDB final : public Common::SymbolDB
{
public:
  // The symbol that starts at the address or holds it.
  const Common::Symbol* LookupAddress(u32 address) const override;
  // The name of that symbol, or " --- ".
  std::string DescribeAddress(u32 address) const;

  // Null when a symbol starts there already, or when no function does.
  const Common::Symbol* AnalyzeAndAddFunction(const Core::CPUThreadGuard& guard,
                                              u32 start) override;
  // Updates a symbol that starts at the same address. A function of size 0 is measured.
  void AddSymbol(const Core::CPUThreadGuard& guard, u32 start, u32 size, const std::string& name,
                 const std::string& object_file, Common::Symbol::Type type);

  // Replaces the contents; false, and no change, when the file cannot be read. Of a `bad` map, one
  // made for another build, only functions that lie between two returns are taken.
  bool LoadMap(const Core::CPUThreadGuard& guard, const std::string& path, bool bad = false);
  // Loads the running game's map, or clears the database if there is none. True after a change.
  bool LoadMapForGame(const Core::CPUThreadGuard& guard);
  // Whether the running game has a map. Either argument may be null.
  static bool LocateMapFile(std::string* existing_path, std::string* writable_path);

  // "f (entry of X)" becomes "X::f", unless X is a section.
  static void RewriteEntryOfName(std::string& name);

private:
  class MapReader;

  static void AddSymbol(const Core::CPUThreadGuard& guard, u32 start, u32 size,
                        const std::string& name, const std::string& object_file,
                        Common::Symbol::Type type, FunctionMap& functions,
                        ChecksumIndex& checksums);
  static void AddNote(u32 start, u32 size, const std::string& name, NoteMap& notes);
  static void AssignNoteLayers(NoteMap& notes);
  static void LinkCallers(FunctionMap& functions);
};

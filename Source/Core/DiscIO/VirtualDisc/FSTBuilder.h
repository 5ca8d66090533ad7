// Writes a file-system table for a tree of files and gives each file its place on a virtual disc.
// Read times, save states and the sync hash all depend on this layout.

#pragma once

#include <optional>

#include "DiscIO/VirtualDisc/DiscContent.h"

namespace DiscIO
{
class FileInfo;

// Its offset counts from the start of its file. The pieces need not cover the file.
using ContentPiece = DiscContent;

struct FSTBuildEntry
{
  using Pieces = std::vector<ContentPiece>;
  using Children = std::vector<FSTBuildEntry>;

  static FSTBuildEntry FileOf(std::string name, ContentPiece piece, const void* tag = nullptr);

  bool IsFile() const { return std::holds_alternative<Pieces>(content); }

  // Adds a file's pieces to a disc on which it starts at `address`.
  void Place(u64 address, DiscContentSet& contents) const;

  std::string name;
  // The bytes of a file, or the entries at any depth below a directory.
  u64 size = 0;
  std::variant<Pieces, Children> content;
  // Finds an entry again after a hook has changed the list that holds it.
  const void* tag = nullptr;
};

FSTBuildEntry::Children BuildEntriesFromHostFolder(const std::string& folder);
FSTBuildEntry::Children BuildEntriesFromFileSystem(const Partition& partition,
                                                   const FileInfo& directory);

struct FSTLayout
{
  u64 table_size;
  u64 data_end;
};

// Adds the table at `address` and the files behind it. Logs an error and gives nothing for a tree
// that the table's fields cannot describe.
std::optional<FSTLayout> BuildFST(FSTBuildEntry::Children entries, u64 address, u32 address_shift,
                                  DiscContentSet& contents);
}  // namespace DiscIO
